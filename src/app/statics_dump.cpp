// Lists the play state, the run state, the settings and the tunables by the names the driver's
// scripts read.
#include "app/statics_dump.h"

#include "platform/engine/engine.h"
#include "platform/numbers.h"
#include "play/doors.h"
#include "play/play_state.h"
#include "profile/run_state.h"
#include "profile/tunables.h"

namespace pairpile {

namespace {

// The double that prints like the float does, so a dump shows the value as it was written.
double shortest(float value) { return pp::shortestOf(value); }

// Two returns instead of a conditional expression, because a string and nullptr have no common
// type; each converts to JSON on its own, nullptr as null.
nlohmann::json nameOf(const pp::Object* slot) {
    if (slot) return slot->name();
    return nullptr;
}

} // namespace

// Builds a fresh JSON value from the current state on each call and changes nothing in the engine.
// The keys are fixed text independent of the member names: renaming play.stars is harmless, while
// changing "tmpStar" breaks the scripts that read it.
nlohmann::json dumpStatics(const pp::Engine& engine) {
    const PlayState& play = currentPlayState(engine);
    const DoorSlots slots = currentDoorSlots(engine);
    const RunState& run = runState(engine);
    const GameSettings& settings = gameSettings(engine);
    // A braced list of pairs that all start with a string becomes a JSON object. Float values go
    // through shortest first, because widening 0.1f to double directly would print
    // 0.10000000149011612.
    nlohmann::json game = {
        {"tmpStar", play.stars},
        {"objectX", shortest(play.edge.objectX)},
        {"objectZ", shortest(play.edge.objectZ)},
        {"mouseX", shortest(play.edge.pointerX)},
        {"mouseZ", shortest(play.edge.pointerZ)},
        {"touchLeft", play.edge.left},
        {"touchRight", play.edge.right},
        {"touchTop", play.edge.top},
        {"touchBottom", play.edge.bottom},
        {"clickedLightBtn", play.hintFlying},
        {"objectInLeftDoor", nameOf(slots.left)},
        {"objectInRightDoor", nameOf(slots.right)},
        {"magnetDistance", shortest(tune::kMagnetDistance)},
        {"baseUrl", settings.packRoot()},
        {"baseUrlAndroid", settings.cacheFolder},
        {"initLevelIsFinish", play.pileReady},
        {"supportMail", settings.supportMail},
        {"LevelProgressStart", shortest(tune::kLevelProgressStart)},
        {"LevelProgressEnd", shortest(tune::kLevelProgressEnd)},
        {"firstClickToObject", play.pilePressed},
        {"adsIsStart", run.adInProgress},
        {"countShowedAdsOnTimeGame", play.timedAdsShown},
        {"bonuseStopTime", tune::kContinueSeconds},
        {"memoryIsCleared", play.snapshotDropped},
    };
    // Mostly run state and tunables. "fistStartGame" is the inverse of its field: it reads true
    // until gameSceneStarted is set, then false.
    nlohmann::json statics = {
        {"playSoundOnClickBtn", run.clickSoundPending},
        {"timePauseFreeCoin", tune::kFreeCoinPauseMs},
        {"timePauseFreeTime", tune::kFreeTimePauseMs},
        {"timeRewardAdsPack", tune::kVideoPackRefillMs},
        {"starCountForEffect", tune::kFlyingStarsAtOnce},
        {"fistStartGame", !run.gameSceneStarted},
        {"rankingRetryAt", run.rankingRetryAt},
    };
    // Both objects are moved into the result and must not be used after this line.
    return {{"GameStaticClass", std::move(game)}, {"StaticClass", std::move(statics)}};
}

} // namespace pairpile
