// The level flow through the real game in the headless driver, with the built-in levels: the
// countdown's texts, a win by hints, a timeout with its fail panel and the restart, pause and
// resume, and the way on to the menu when a chest is due.
#include "support/run_driver.h"

#include "profile/keys.h"

#include <gtest/gtest.h>

#include <algorithm>

using nlohmann::json;
using pairpile::Field;
using testing_support::runDriver;

namespace {

std::string key(Field id) { return std::string(pairpile::storedKey(id)); }
json intValue(int v) { return {{"int", v}}; }
// Builds the typed form the driver takes, both for a starting profile and for a "set" step:
// prefs({{Field::Level, 2}}) gives one entry, the level's stored key holding {"int": 2}.
json prefs(std::initializer_list<std::pair<Field, int>> values) {
    json p = json::object();
    for (const auto& [id, v] : values) p[key(id)] = intValue(v);
    return p;
}

// A key the profile doesn't hold reads as 0, so this can't tell an unset value from a stored zero.
int prefInt(const json& dump, Field id) {
    const json& p = dump["prefs"];
    return p.contains(key(id)) ? p[key(id)]["int"].get<int>() : 0;
}
using testing_support::shown;
// Returns a marker for a text that isn't on screen, so a failed comparison prints "<not shown>"
// and the test goes on to its other checks.
std::string text(const json& dump, const std::string& name) {
    const auto& texts = dump["ui"]["texts"];
    return texts.contains(name) ? texts[name].get<std::string>() : "<not shown>";
}
using testing_support::pileCount;

// Gives each test a data folder named after itself, so no profile carries over from one test to
// another. The folder goes in TearDown even when the test has failed.
struct LevelFlowDriver : ::testing::Test {
    std::filesystem::path dir = testing_support::freshDataDir(
        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::vector<json> run(const json& script) {
        // Scene 2 is the game scene, so a script starts in the level without passing through the
        // menu. The fixed seed keeps the pile the same from run to run.
        const auto r = runDriver(dir, script, {"--seed", "3", "--scene", "2"});
        // A fatal ASSERT can't be used in a function that returns a value. The callers therefore
        // check the number of dumps before they index them.
        EXPECT_EQ(r.status, 0) << r.err;
        return r.dumps;
    }
};

// Clicks the hint once per pair, with time for each pair to fly in and merge.
json hintsFor(int pairs) {
    json steps = json::array();
    for (int i = 0; i < pairs; ++i) {
        // Every click spends one hint from the profile, so the caller must stock at least as many
        // as there are pairs.
        steps.push_back({{"click", "BtnLight"}});
        steps.push_back({{"seconds", 3}});
    }
    return steps;
}

} // namespace

TEST_F(LevelFlowDriver, CountdownTextsOfAFreshAndOfResumedLevels) {
    json steps = json::array({{{"frames", 1}}, {{"dump", "fresh"}}});
    for (const int saved : {90, 61, 606}) {
        // The saved time has to be stored before the scene is loaded again, as the countdown picks
        // it up at the scene start.
        steps.push_back({{"set", prefs({{Field::SavedLevelSeconds, saved}})}});
        steps.push_back({{"scene", 2}});
        steps.push_back({{"frames", 2}});
        steps.push_back({{"dump", std::to_string(saved)}});
    }
    const auto dumps = run({{"prefs", prefs({{Field::Level, 2}})}, {"steps", steps}});
    ASSERT_EQ(dumps.size(), 4u);
    // The countdown drops fractions and has already run for a frame or two, so it shows one second
    // less than it started from: 30 gives 0:29, 61 gives 1:00, and 606, ten minutes and six
    // seconds, gives 10:05.
    EXPECT_EQ(text(dumps[0], "TextTime"), "0:29");
    EXPECT_EQ(text(dumps[1], "TextTime"), "1:29");
    EXPECT_EQ(text(dumps[2], "TextTime"), "1:00");
    EXPECT_EQ(text(dumps[3], "TextTime"), "10:05");
}

TEST_F(LevelFlowDriver, WinningLevelTwoByHintsRaisesTheLevelAndBanksItsStars) {
    // Two seconds to settle and three for each of the three pairs make 11, well inside the level's
    // 30 seconds.
    json steps = json::array({{{"seconds", 2}}, {{"dump", "settled"}}});
    for (const auto& s : hintsFor(3)) steps.push_back(s);
    steps.push_back({{"dump", "won"}});
    const auto dumps = run({{"prefs", prefs({{Field::Level, 2}, {Field::Hints, 5}, {Field::Freezes, 1}})},
                            {"steps", steps}});
    ASSERT_EQ(dumps.size(), 2u);
    EXPECT_EQ(pileCount(dumps[0]), 6);
    const json& won = dumps[1];
    EXPECT_EQ(pileCount(won), 0);
    EXPECT_EQ(prefInt(won, Field::Level), 3);
    const int earned = won["statics"]["GameStaticClass"]["tmpStar"].get<int>();
    EXPECT_GT(earned, 0);
    // The stars of a win go to PendingStars first. The amount is compared with the game's own
    // count for the level, so the test doesn't depend on how many stars a win is worth.
    EXPECT_EQ(prefInt(won, Field::PendingStars), earned);
    EXPECT_EQ(prefInt(won, Field::Hints), 2);
    EXPECT_TRUE(shown(won, "PanelFinishLevel"));
    // The panel names the level just won, although the stored level has already moved on to 3.
    EXPECT_EQ(text(won, "TextFinishedLevel"), "2");
    EXPECT_FALSE(shown(won, "PanelFail"));
}

TEST_F(LevelFlowDriver, LevelThreeFailsWhenItsTimeRunsOutAndRestartsWithFullTime) {
    const auto dumps = run({{"prefs", prefs({{Field::Level, 3}})},
                            {"steps", json::array({{{"seconds", 27}}, {{"dump", "playing"}},
                                                   {{"seconds", 5}}, {{"dump", "failed"}},
                                                   {{"click", "resetLevel"}}, {{"frames", 1}},
                                                   {{"dump", "restarted"}}})}});
    ASSERT_EQ(dumps.size(), 3u);
    EXPECT_FALSE(shown(dumps[0], "PanelFail"));
    EXPECT_TRUE(shown(dumps[1], "PanelFail"));
    EXPECT_EQ(text(dumps[1], "TextTime"), "0:00");
    const json& again = dumps[2];
    EXPECT_EQ(again["scene"], 2);
    EXPECT_FALSE(shown(again, "PanelFail"));
    EXPECT_EQ(text(again, "TextTime"), "0:29");
    EXPECT_EQ(prefInt(again, Field::Level), 3);
    // All four pairs are back and the level is still 3: a failed try costs no progress.
    EXPECT_EQ(pileCount(again), 8);
}

TEST_F(LevelFlowDriver, LevelOneNeverFails) {
    // Without prefs the profile is fresh and starts at level 1. After 63 seconds a 30 second limit
    // would have run out twice over.
    const auto dumps = run({{"steps", json::array({{{"seconds", 63}}, {{"dump", "late"}}})}});
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(prefInt(dumps[0], Field::Level), 1);
    EXPECT_FALSE(shown(dumps[0], "PanelFail"));
    EXPECT_FALSE(shown(dumps[0], "TimePanel"));
}

TEST_F(LevelFlowDriver, PauseSetsTheTimeScaleToZeroAndResumeToOne) {
    const auto dumps = run({{"prefs", prefs({{Field::Level, 3}})},
                            {"steps", json::array({{{"seconds", 1}}, {{"click", "BtnPause"}}, {{"seconds", 3}},
                                                   {{"dump", "paused"}}, {{"click", "resumeGame"}},
                                                   {{"dump", "resumed"}}})}});
    ASSERT_EQ(dumps.size(), 2u);
    EXPECT_EQ(dumps[0]["time_scale"], 0.0);
    EXPECT_TRUE(shown(dumps[0], "PanelPause"));
    EXPECT_EQ(dumps[1]["time_scale"], 1.0);
    EXPECT_FALSE(shown(dumps[1], "PanelPause"));
}

TEST_F(LevelFlowDriver, NextAfterLevelFourGoesToTheMenuForTheLevelChest) {
    json steps = json::array({{{"seconds", 2}}});
    for (const auto& s : hintsFor(4)) steps.push_back(s);
    steps.push_back({{"dump", "won"}});
    steps.push_back({{"click", "goNextLevel"}});
    steps.push_back({{"frames", 1}});
    steps.push_back({{"dump", "next"}});
    const auto dumps = run({{"prefs", prefs({{Field::Level, 4}, {Field::Hints, 9}, {Field::Freezes, 1},
                                             {Field::StartingGoodsGiven, 1}})},
                            {"steps", steps}});
    ASSERT_EQ(dumps.size(), 2u);
    EXPECT_TRUE(shown(dumps[0], "PanelFinishLevel"));
    const int earned = prefInt(dumps[0], Field::PendingStars);  // waiting for the menu
    // Without this check the last comparison could pass as 0 == 0, with no stars won or moved.
    EXPECT_GT(earned, 0);
    EXPECT_EQ(prefInt(dumps[0], Field::Stars), 0);
    // The menu opens the chest and settles the stars: nothing is lost on the way.
    const json& menu = dumps[1];
    EXPECT_EQ(menu["scene"], 0);
    EXPECT_EQ(prefInt(menu, Field::Level), 5);
    EXPECT_TRUE(shown(menu, "RewardLevel"));
    // The chest is measured against the dump taken at the win, so hints spent during the level
    // don't matter: it adds exactly 2 hints and 11 coins.
    EXPECT_EQ(prefInt(menu, Field::Hints), prefInt(dumps[0], Field::Hints) + 2);
    EXPECT_EQ(prefInt(menu, Field::Coins), prefInt(dumps[0], Field::Coins) + 11);
    EXPECT_EQ(prefInt(menu, Field::PendingStars), 0);
    // Stars stood at 0 at the win, so the whole amount here came from PendingStars, which the menu
    // emptied in the same step.
    EXPECT_EQ(prefInt(menu, Field::Stars), earned);
}
