// The build of a fresh level as placements: the same draw gives the same pile, every template
// lies twice (a first pass, then its twins), and the first level is the fixed tutorial.
#include "level/level_build.h"
#include "level/pile_grid.h"
#include "platform/device.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using pairpile::buildLevel;
using pairpile::drawsFrom;
using pairpile::Placement;

namespace {

std::vector<Placement> built(int level, int templates, std::uint64_t seed) {
    pp::ScriptedDevice device;
    device.seed(seed);
    return buildLevel(level, templates, drawsFrom(device));
}

} // namespace

TEST(BuildLevel, TheSameDrawGivesTheSamePlacementsAndAnotherDrawAnotherOrder) {
    const auto first = built(12, 9, 77);
    EXPECT_EQ(built(12, 9, 77), first);
    EXPECT_NE(built(12, 9, 78), first);
}

TEST(BuildLevel, EveryTemplateLiesOnceInEachPassOnSuccessiveGridSlots) {
    for (const int templates : {1, 9, 60}) {
        SCOPED_TRACE(templates);
        const auto placed = built(41, templates, 5);
        ASSERT_EQ(placed.size(), 2u * templates);
        pp::Vec3 slot = pairpile::pileGridStart();
        std::map<int, std::vector<std::string>> names;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            EXPECT_EQ(placed[i].position, slot) << i;
            EXPECT_EQ(placed[i].twin, i >= static_cast<std::size_t>(templates)) << i;
            EXPECT_EQ(placed[i].pair, placed[i].templateNumber) << i;
            pairpile::advancePileCursor(slot);
            names[placed[i].templateNumber].push_back(placed[i].name);
        }
        ASSERT_EQ(names.size(), static_cast<std::size_t>(templates));
        for (const auto& [n, seen] : names)
            EXPECT_EQ(seen, (std::vector<std::string>{std::to_string(n), std::to_string(n) + " (Clone)"}));
    }
    EXPECT_TRUE(built(41, 0, 5).empty());
}

TEST(BuildLevel, TheFirstLevelIsTheTutorialsTwoColumnsAndDrawsNothing) {
    const pairpile::RandomDraw refuse = [](int, int) -> int {
        ADD_FAILURE() << "the tutorial drew a random number";
        return 0;
    };
    const auto placed = buildLevel(1, 7, refuse);
    ASSERT_EQ(placed.size(), 12u);
    for (int i = 1; i <= 6; ++i) {
        EXPECT_EQ(placed[i - 1], (Placement{i + 1, i, false, std::to_string(i), pp::Vec3(1.0f, 4.5f, 4.0f - i)}));
        EXPECT_EQ(placed[i + 5], (Placement{i + 1, i, true, std::to_string(i) + " clone", pp::Vec3(-1.0f, 4.5f, 4.0f - i)}));
    }
    // Fewer templates than the tutorial wants: as many pairs as there are, template 1 unused.
    EXPECT_EQ(buildLevel(1, 4, refuse).size(), 6u);
    EXPECT_TRUE(buildLevel(1, 1, refuse).empty());
}
