// ChestCheck: the chest rules at the end of a won level.
#include "flow/chest_check.h"

#include "flow/level_events.h"
#include "platform/engine/scene.h"
#include "profile/player.h"

namespace pairpile {

namespace {
constexpr int kStarChest = 1000;     // stars that make a star chest due
constexpr int kLevelChestEvery = 5;  // a level chest is due at every fifth level
} // namespace

ChestCheck::ChestCheck(Player& player) : player(&player) {}

void ChestCheck::awake() {
    heard_ = levelEvents(scene()).leavingWonLevel.subscribe([this](bool& menuFirst) {
        if (levelChestDue() || starChestDue()) menuFirst = true;
    });
}

bool ChestCheck::levelChestDue() {
    if (!player) return false;
    const int level = player->level();
    return level % kLevelChestEvery == 0 && player->lastChestLevel() != level;
}

bool ChestCheck::starChestDue() {
    if (!player) return false;
    if (player->pendingStars() + player->stars() >= kStarChest) return true;
    player->setStars(player->stars() + player->pendingStars());
    return false;
}

} // namespace pairpile
