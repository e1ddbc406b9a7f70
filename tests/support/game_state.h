// The running engine's play state, run state and settings, for tests that look at or set
// them (the engine is the last one made: pp::Engine::current()).
#pragma once

#include "platform/engine/engine.h"
#include "play/doors.h"
#include "play/pile_object.h"
#include "play/play_state.h"
#include "profile/run_state.h"
#include "profile/tunables.h"
#include "ranking/json_helper.h"

namespace testing_support {

// The play state of the scene that is up (there must be one).
inline pairpile::PlayState& play() { return pairpile::playState(*pp::Engine::current().scene()); }
// The doors of the game scene that is up (there must be one).
inline pairpile::Doors& doors() { return *pairpile::pileTable(*pp::Engine::current().scene()).doors; }
inline pairpile::RunState& run() { return pairpile::runState(pp::Engine::current()); }
inline pairpile::GameSettings& settings() { return pairpile::gameSettings(pp::Engine::current()); }
inline pairpile::RankingLists<pairpile::PlayerPosition>& rankingLists() {
    return pairpile::rankingLists(pp::Engine::current());
}

} // namespace testing_support
