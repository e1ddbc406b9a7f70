// LevelEvents: what becomes of the level in play, told to whoever acts on it. Game and the
// countdown publish; the interstitial triggers (ads/generate_ads.h) and the chest check
// (flow/chest_check.h) subscribe, so the outcome code names neither.
//
// The scene owns them (pp::Scene::state), so a subscription made in a component's start
// hears only its own scene's level.
#pragma once

#include "platform/engine/scene.h"
#include "platform/engine/signal.h"

namespace pairpile {

enum class LevelEvent {
    Lost,              // the time ran out (never on the first level)
    NextLevel,         // the next level is loading after a win
    RestartAfterLoss,  // the lost level starts again
    ResumeAfterPause,  // the pause panel closed
    LeftForMenu,       // the player left the level for the main menu
    TimedBreak,        // a stretch of play has passed with the hand free (the timed ads)
};

struct LevelEvents {
    // After the fact.
    pp::Signal<LevelEvent> happened;
    // Asked once a won level is left, before the next one loads: a subscriber that wants the
    // main menu first (where a due chest opens) sets `menuFirst`.
    pp::Signal<bool&> leavingWonLevel;
};

inline LevelEvents& levelEvents(const pp::Scene& scene) { return scene.state<LevelEvents>(); }

} // namespace pairpile
