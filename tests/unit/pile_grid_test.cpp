// The pile grid every fresh build lays its objects on, the random order of a pass, and the
// layers of the game code: the level and flow components know scenes only by number.
#include "level/pile_grid.h"
#include "platform/device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using pairpile::advancePileCursor;
using pairpile::pileGridStart;

namespace {

std::vector<pp::Vec3> slots(int n) {
    std::vector<pp::Vec3> out;
    pp::Vec3 c = pileGridStart();
    for (int i = 0; i < n; ++i) {
        out.push_back(c);
        advancePileCursor(c);
    }
    return out;
}

void expectAt(const pp::Vec3& got, float x, float y, float z, int slot) {
    EXPECT_NEAR(got.x, x, 1e-4f) << "slot " << slot;
    EXPECT_NEAR(got.y, y, 1e-4f) << "slot " << slot;
    EXPECT_NEAR(got.z, z, 1e-4f) << "slot " << slot;
}

} // namespace

TEST(PileGrid, SevenColumnsEightRowsAndLaterLayersStartingAtFour) {
    const auto s = slots(60);
    const float columns[] = {-2.2f, -1.5f, -0.8f, -0.1f, 0.6f, 1.3f, 2.0f};
    const float firstRows[] = {4.1f, 3.4f, 2.7f, 2.0f, 1.3f, 0.6f, -0.1f, -0.8f};
    for (int i = 0; i < 56; ++i) expectAt(s[i], columns[i % 7], 4.5f, firstRows[i / 7], i);
    // The 57th object opens the second layer; with 30 pairs the last four of the second pass
    // lie there.
    expectAt(s[56], -2.2f, 5.2f, 4.0f, 56);
    expectAt(s[57], -1.5f, 5.2f, 4.0f, 57);
    expectAt(s[59], -0.1f, 5.2f, 4.0f, 59);
    const auto deep = slots(57 + 56);
    expectAt(deep[56 + 55], 2.0f, 5.2f, -0.9f, 56 + 55);
    expectAt(deep[56 + 56], -2.2f, 5.9f, 4.0f, 56 + 56);
}

TEST(PileGrid, APassDrawsEveryIndexOnceInAnOrderTheSeedDecides) {
    pp::ScriptedDevice device;
    device.seed(3);
    pairpile::PlacedMarks marks{};
    std::vector<int> first;
    for (int i = 0; i < 30; ++i) first.push_back(pairpile::drawUnplaced(device, marks, 29));
    EXPECT_EQ(std::set<int>(first.begin(), first.end()).size(), 30u);
    EXPECT_EQ(*std::max_element(first.begin(), first.end()), 29);

    marks.fill(false);
    std::vector<int> second;
    for (int i = 0; i < 30; ++i) second.push_back(pairpile::drawUnplaced(device, marks, 29));
    EXPECT_NE(first, second) << "two passes came out in the same order";

    // A bound beyond the marks is held within them.
    marks.fill(true);
    marks.back() = false;
    EXPECT_EQ(pairpile::drawUnplaced(device, marks, 5000), 999);
}

TEST(GameLayers, LevelAndFlowComponentsDoNotReachIntoTheSceneLayouts) {
    namespace fs = std::filesystem;
    for (const char* folder : {"src/level", "src/flow"}) {
        for (const auto& entry : fs::directory_iterator(fs::path(PAIRPILE_SOURCE_DIR) / folder)) {
            std::ifstream in(entry.path());
            int number = 0;
            for (std::string line; std::getline(in, line);) {
                ++number;
                EXPECT_EQ(line.rfind("#include \"scenes/", 0), std::string::npos)
                    << entry.path().string() << ":" << number << ": " << line;
            }
        }
    }
}
