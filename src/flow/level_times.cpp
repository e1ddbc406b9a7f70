// LevelTimes: the countdown task.
#include "flow/level_times.h"

namespace pairpile {

pp::Task LevelTimes::startTimer() { co_return; }

} // namespace pairpile
