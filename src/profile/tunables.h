// The game's tunables and tables, in one place. Constants: nothing changes them at run time.
#pragma once

#include <array>

namespace pairpile {

namespace detail {

// Entry L - 1 is the duration in seconds of level L: 60, then 30 up to level 6, then a minute
// more per level from 420 at level 7 up to 1200 at level 20, and 1200 after that.
constexpr std::array<int, 112> makeLevelTimes() {
    std::array<int, 112> times{};
    for (int level = 1; level <= 112; ++level) {
        int seconds = 1200;
        if (level == 1) seconds = 60;
        else if (level <= 6) seconds = 30;
        else if (level <= 20) seconds = 420 + 60 * (level - 7);
        times[level - 1] = seconds;
    }
    return times;
}

// Entry p is the level after which object pack p + 1 is revealed. The first three were placed
// by hand; from there on one pack every 20 levels.
constexpr std::array<int, 1114> makeNewPacksLevel() {
    std::array<int, 1114> levels{};
    levels[0] = 2;
    levels[1] = 12;
    levels[2] = 32;
    for (int p = 3; p < 1114; ++p) levels[p] = 20 * p - 18;
    return levels;
}

} // namespace detail

namespace tune {

inline constexpr std::array<int, 112> kLevelTimes = detail::makeLevelTimes();
inline constexpr std::array<int, 1114> kNewPackLevels = detail::makeNewPacksLevel();

inline constexpr float kMagnetDistance = 1.7f;         // a released object this near a door is drawn in
inline constexpr int kContinueSeconds = 20;            // seconds a continue gives back
inline constexpr double kFreeCoinPauseMs = 2.16e7;     // between two free-coin claims (6 h)
inline constexpr double kFreeTimePauseMs = 60000;      // rest of the free time extension
inline constexpr double kVideoPackRefillMs = 30000;    // until the video pack refills
inline constexpr int kFlyingStarsAtOnce = 10;          // stars that fly when many come at once
// The main menu's level progress bar runs between these two fill values.
inline constexpr float kLevelProgressStart = 0.085f;
inline constexpr float kLevelProgressEnd = 0.914f;

} // namespace tune

} // namespace pairpile
