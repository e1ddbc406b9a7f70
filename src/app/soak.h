// The soak player: from a seed, plays the real game through the real pointer for a number of
// levels, mixing what players do (pairs, wrong objects, throws, boosters at odd moments,
// pause, the menu and back, timeouts and continues, chests and free coins, scene switches in
// the middle of an animation), and checks the game's invariants after every frame. A broken
// invariant ends the run with the seed, the level, the frame, the last actions and the
// command that plays the same run again.
#pragma once

#include "app/settings.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pairpile {

struct SoakOptions {
    std::filesystem::path dataDir;
    std::uint64_t seed = 1;
    int levels = 10;                 // levels to win before the run ends
    std::optional<int> fromLevel;    // a profile still at level 1 starts at this level instead
    Settings settings;
    bool keepGoing = false;          // report each kind of broken invariant once and play on
    std::set<std::string> without;   // actions left out of the mix (kSoakActions)
};

// What the soak player mixes into straight play, by the names --without takes.
extern const std::vector<std::string> kSoakActions;

// One line on `out` when the levels were won or the content ended before (0), or the failure
// report (1). A run that cannot go on for reasons outside the game (no server for a pack)
// reports that and gives 3. SIGINT or SIGTERM ends the run after its frame with the partial
// line ("interrupted by SIGINT ...") and 128 + the signal. Each level won writes a progress
// line on stderr.
int runSoak(const SoakOptions& options, std::ostream& out);

} // namespace pairpile
