/*
 * Joins a pack's folder name and download address from its number; baseUrl must bring its own
 * closing slash.
 */
#include "content/packs.h"

#include "platform/archive.h"
#include "platform/download_cache.h"

namespace pairpile {

std::string packFolderName(int pack) { return pp::packFolderName(kPackFolderPrefix, pack); }

std::string packUrl(std::string_view baseUrl, int pack) {
    return std::string(baseUrl) + packFolderName(pack) + std::string(pp::kArchiveExtension);
}

} // namespace pairpile
