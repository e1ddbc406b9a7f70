// LoadLevelAssetByUrl until level packs land: nothing is cached and nothing is shown.
#include "level/load_level_asset_by_url.h"

#include <spdlog/spdlog.h>

namespace pairpile {

bool LoadLevelAssetByUrl::assetIsExists() { return false; }
void LoadLevelAssetByUrl::loadAssetFromFile() {}
std::map<int, pp::Object*> LoadLevelAssetByUrl::getGeneratedArray() { return {}; }
void LoadLevelAssetByUrl::enableLoadNewLevelsPanel() {
    spdlog::info("level packs: the download panel is not available yet");
}

} // namespace pairpile
