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

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Every pile object carries the pair its name shows ("n"; "n (Clone)", or "n clone" on the
// first level, for the second of the two): the snapshot keeps a pair under its name, the
// doors clear it by its kind.
inline void expectKindsAsNamed(const std::vector<pp::Object*>& pile) {
    for (const pp::Object* o : pile) {
        const auto* p = o->get<pairpile::PileObject>();
        ASSERT_TRUE(p) << o->name();
        const std::string& name = o->name();
        EXPECT_EQ(std::to_string(p->kind()), name.substr(0, name.find(' '))) << name;
        EXPECT_EQ(p->twin(), name.find(' ') != std::string::npos) << name;
    }
}

} // namespace testing_support
