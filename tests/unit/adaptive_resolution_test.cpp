// The drawing resolution follows what the device sustains: frames that run long cost the
// multisampling and then resolution until they fit the budget, frames with room win them back,
// and a step that ran long is not flipped back and forth.
#include "platform/render/adaptive_resolution.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A device whose frame costs a fixed part plus a part that goes with the pixels drawn.
struct Device {
    double fixedMs, fullPixelsMs;
    double frame(const pp::AdaptiveResolution& r) const {
        const double pixels = double(r.scale()) * r.scale() * (r.multisample() ? 2.0 : 1.0);
        return fixedMs + fullPixelsMs * pixels;
    }
};

struct Played {
    int changes = 0;
    double lastMs = 0.0;
};

// Plays `seconds` of frames on `device`.
Played play(pp::AdaptiveResolution& r, const Device& device, double seconds) {
    Played run;
    for (double t = 0.0; t < seconds * 1000.0;) {
        run.lastMs = device.frame(r);
        t += run.lastMs;
        if (r.frame(run.lastMs)) ++run.changes;
    }
    return run;
}

} // namespace

TEST(AdaptiveResolution, SettlesWhereTheFramesFitTheBudget) {
    const struct {
        const char* device;
        Device cost;
        float lowestScale, highestScale;
        bool multisample;
    } cases[] = {
        // A phone's software GPU: 5 frames a second at full size with multisampling.
        {"slow", {8.0, 95.0}, 0.35f, 0.6f, false},
        {"a little slow", {8.0, 30.0}, 0.75f, 1.0f, false},
        {"fast", {4.0, 5.0}, 1.0f, 1.0f, true},
    };
    for (const auto& c : cases) {
        pp::AdaptiveResolution r;
        const Played first = play(r, c.cost, 10.0);
        EXPECT_LE(first.lastMs, 1000.0 / 30.0) << c.device;
        EXPECT_GE(r.scale(), c.lowestScale) << c.device;
        EXPECT_LE(r.scale(), c.highestScale) << c.device;
        EXPECT_EQ(r.multisample(), c.multisample) << c.device;
        // Once settled it stays: no step tried again and again.
        const float settled = r.scale();
        const Played later = play(r, c.cost, 60.0);
        EXPECT_LE(later.changes, 12) << c.device << ": flips between steps";
        EXPECT_NEAR(r.scale(), settled, 0.2f) << c.device;
        EXPECT_LE(later.lastMs, 1000.0 / 30.0 * 1.2) << c.device;
    }
}

TEST(AdaptiveResolution, ReactsWithinAFewSecondsAndWinsTheResolutionBackWhenThereIsRoom) {
    pp::AdaptiveResolution r;
    const Device slow{8.0, 180.0};
    play(r, slow, 3.0);
    EXPECT_FALSE(r.multisample());
    EXPECT_LT(r.scale(), 0.5f);
    // The load goes (another tab closed): full size, then multisampling, come back.
    play(r, Device{2.0, 3.0}, 30.0);
    EXPECT_EQ(r.scale(), 1.0f);
    EXPECT_TRUE(r.multisample());
}

TEST(AdaptiveResolution, NeverBelowItsLowestScale) {
    pp::AdaptiveResolution r;
    play(r, Device{200.0, 10.0}, 20.0);  // too slow whatever is drawn
    EXPECT_FLOAT_EQ(r.scale(), pp::AdaptiveResolution::Settings{}.lowest);
}
