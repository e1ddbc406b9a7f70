// The fresh pile of a level, as placements.
#include "level/level_build.h"

#include "level/pile_grid.h"
#include "platform/device.h"

#include <algorithm>

namespace pairpile {

namespace {
constexpr int kTutorialPairs = 6;
} // namespace

// The returned draw holds a reference to the device, so the device must outlive it.
RandomDraw drawsFrom(pp::Device& device) {
    return [&device](int lo, int hi) { return device.randomInt(lo, hi); };
}

std::vector<Placement> buildLevel(int level, int templates, const RandomDraw& draw) {
    std::vector<Placement> placed;
    if (level == 1) {
        // Template 1 is left out here: pair i takes template i + 1, so only templates - 1 pairs
        // can be filled. With 4 templates, pairs 1 to 3 use templates 2 to 4.
        const int pairs = std::min(kTutorialPairs, templates - 1);
        for (const bool twin : {false, true})
            for (int i = 1; i <= pairs; ++i)
                placed.push_back({i + 1, i, twin, std::to_string(i) + (twin ? " clone" : ""),
                                  pp::Vec3(twin ? -1.0f : 1.0f, 4.5f, 4.0f - i)});
        return placed;
    }
    PlacedMarks marks{};
    const int count = std::min(templates, static_cast<int>(marks.size()));
    pp::Vec3 cursor = pileGridStart();
    for (const bool twin : {false, true}) {
        // Cleared for each pass so that the twins can draw every template again; the cursor is not
        // reset, so they take the slots after the first pass.
        marks.fill(false);
        for (int k = 0; k < count; ++k) {
            const int n = drawUnplaced(draw, marks, count - 1) + 1;
            placed.push_back({n, n, twin, std::to_string(n) + (twin ? " (Clone)" : ""), cursor});
            advancePileCursor(cursor);
        }
    }
    return placed;
}

} // namespace pairpile
