// LevelTimes: the level's countdown. Its task is started by Game; the countdown itself lands
// with the level flow.
#pragma once

#include "platform/engine/component.h"

namespace pairpile {

class LevelTimes : public pp::ComponentOf<LevelTimes> {
public:
    pp::Task startTimer();
};

} // namespace pairpile
