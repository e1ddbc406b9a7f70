// SaveCurrentLevel: what the game scene needs of the snapshot until saving and restoring land.
#include "level/save_current_level.h"

#include "platform/engine/engine.h"

#include <spdlog/spdlog.h>

#include <string>

namespace pairpile {

bool SaveCurrentLevel::checkSavedLevelToHas() { return false; }

void SaveCurrentLevel::loadLevel() { spdlog::info("level snapshot: restoring is not available yet"); }

int SaveCurrentLevel::getMaxLevelInResource() {
    if (maxLevel_ >= 0) return maxLevel_;
    auto& resources = engine().resources();
    int level = 1;
    while (level <= 1000 && resources.exists("Levels/" + std::to_string(level) + "/1")) ++level;
    maxLevel_ = level - 1;
    return maxLevel_;
}

void SaveCurrentLevel::startSaveGame() {}

void SaveCurrentLevel::clearObjectByName(const std::string& name) {
    spdlog::debug("level snapshot: clear pair '{}'", name);
}

} // namespace pairpile
