// Where the game's data files live: $PAIRPILE_ASSETS when set, else the installed folder next
// to the program (<prefix>/share/pairpile/assets), else the source tree the build came from.
#pragma once

#include <filesystem>

namespace pp {

std::filesystem::path assetRoot();

} // namespace pp
