// The ranges of the profile's values, checked once when the game starts: a tampered or damaged
// store is brought back into them before any scene reads it, so no screen shows and no request
// sends a value the game cannot have made (a negative balance, level -1, a stamp past the
// year 9999).
//
// - Counts (coins, stars, booster stocks, videos left, chests opened, packs revealed, the
//   ranking position, the saved level's stars) are 0 or more.
// - The level is 1 to kHighestLevel; 0 stays, as it means "not stored yet" (the first start
//   grants on it). The level of the last level chest is 0 to kHighestLevel.
// - The saved level's seconds are 0 (none saved) to the longest level's duration.
// - The pack progress is a percentage, 0 to 100 (not a number reads as 0).
// - Time stamps that parse are 0 to the clock's end (year 9999); one past that end is set to
//   now. A stamp that does not parse is left as it is: it already reads as "never".
//
// Only values out of range are written, and all of them are named in one log line; values of
// another type than the key's and missing keys are left alone.
#pragma once

#include <string>
#include <vector>

namespace pp {
class Prefs;
}

namespace pairpile {

// The highest level the game's screens are laid out for (four digits).
constexpr int kHighestLevel = 9999;

// Brings the store's values into range as above; `nowMs` is the device clock, `longestLevel`
// the longest level's seconds. Gives what it changed, as "key: old -> new", for tests; logs it.
std::vector<std::string> bringProfileIntoRange(pp::Prefs& prefs, double nowMs, int longestLevelSeconds);

} // namespace pairpile
