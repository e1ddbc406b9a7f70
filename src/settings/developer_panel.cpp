// The developer panel's operations.
#include "settings/developer_panel.h"

#include "platform/engine/engine.h"
#include "platform/ui.h"
#include "profile/keys.h"
#include "profile/player.h"
#include "play/play_state.h"
#include "profile/timestamp.h"
#include "ranking/network.h"

#include <spdlog/spdlog.h>

#include <string>

namespace pairpile {

namespace {
// Changes stored progress directly from button presses, mostly by reading a value through a
// temporary Player and writing the changed one back. The Player found in start serves only the
// display in update, which leaves the texts alone without one. Adding stars and clearing saved
// poses also touch the scene's play state, so the running scene learns of the change as well as
// the profile.
constexpr int kStars = 50;
constexpr int kLastPair = 199;
} // namespace

void DeveloperPanel::start() {
    player = scene().findObjectOfType<Player>();
    network = scene().findObjectOfType<Network>();
}

void DeveloperPanel::update() {
    if (!player) return;
    if (textLevel) textLevel->text = std::to_string(player->level());
    if (textPosition) textPosition->text = std::to_string(player->rankingPosition());
}

// The profile keeps no state of its own, so the operations need no Player of the scene.
void DeveloperPanel::addLevel() { Player{}.setLevel(Player{}.level() + 1); }
void DeveloperPanel::removeLevel() { Player{}.setLevel(Player{}.level() - 1); }
void DeveloperPanel::addCoin() { Player{}.addCoins(1); }
void DeveloperPanel::removeCoin() { Player{}.addCoins(-1); }

void DeveloperPanel::addStar() {
    playState(scene()).stars += kStars;
    // The pending count is raised by the same 50 as the play state's stars, on top of what was
    // already pending.
    Player{}.setPendingStars(Player{}.pendingStars() + kStars);
}

void DeveloperPanel::removeStar() { Player{}.setStars(Player{}.stars() - kStars); }

void DeveloperPanel::getFreeCoin() { Player{}.setFreeCoinTakenAtMs(nowMs()); }

void DeveloperPanel::onClickRanking() {
    if (rankingNote) rankingNote->setActive(false);
    Profile{}.setPositionChanged(false);
}

void DeveloperPanel::removeValues() { engine().prefs().removeAll(); }

void DeveloperPanel::removedSavedLevels() {
    deleteSavedPoses(false);
    playState(scene()).snapshotDropped = true;
    spdlog::info("developer panel: the saved level is cleared");
}

void DeveloperPanel::showSavedLevels() { deleteSavedPoses(true); }

void DeveloperPanel::deleteSavedPoses(bool logScales) {
    // Only the current level's keys are built, so poses saved under other levels stay. Level 12,
    // pair 3 gives "12_3_position", "12_3_scale", "12_3_clone_position" and "12_3_clone_scale".
    const std::string level = std::to_string(Player{}.level());
    for (int i = 1; i <= kLastPair; ++i) {
        const std::string prefix = level + "_" + std::to_string(i);
        const std::string position = prefix + "_position";
        // A zero position counts as nothing saved, and the pair is skipped with its other three
        // keys unread. Pairs may be missing anywhere in the range, so the loop goes on to the last
        // one.
        if (Load::loadVector3(position) == pp::Vec3(0.0f)) continue;
        Load::deleteVector3(position);
        Load::deleteVector3(prefix + "_scale");
        Load::deleteVector3(prefix + "_clone_position");
        Load::deleteVector3(prefix + "_clone_scale");
        spdlog::info("{} keyPos ***", position);
        if (logScales) spdlog::info("{} keyPos ***", prefix + "_scale");
    }
}

} // namespace pairpile
