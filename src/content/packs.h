// The level packs' names: the folder a pack is kept in under the download cache, and where
// the game's server serves it. Both are what the server and the caches on players' disks
// already hold, so they never change.
#pragma once

#include <string>
#include <string_view>

namespace pairpile {

inline constexpr std::string_view kPackFolderPrefix = "levelPack_";

// "levelPack_" + pack.
std::string packFolderName(int pack);
// baseUrl + "levelPack_" + pack + ".pak".
std::string packUrl(std::string_view baseUrl, int pack);

} // namespace pairpile
