// The main menu through the real game in the headless driver: what a profile shows when the
// game starts, the chests and the stars from play, a claim followed at once by play, the
// free-coin boundary on the driver's clock, settings across a restart, the name entry and the
// developer panel.
#include "support/run_driver.h"

#include "profile/keys.h"
#include "profile/timestamp.h"

#include <gtest/gtest.h>

#include <algorithm>

using nlohmann::json;
using pairpile::Field;

namespace {

// Each test plays a script of steps in the driver and compares the dumps it returns with the
// expected profile, texts and objects. The helpers turn a Field into its stored key, so scripts
// and dumps address the profile by the same names. The fixture owns one data folder per test, and
// runs within a test share it, so a later run starts from the profile an earlier one saved unless
// the folder is wiped between them.
std::string key(Field id) { return std::string(pairpile::storedKey(id)); }
// Builds the shape that prefInt reads back, an object from stored key to {"int": value}. It covers
// integer fields only; texts sit under "text" and are compared directly in the tests.
json prefs(std::initializer_list<std::pair<Field, int>> values) {
    json p = json::object();
    for (const auto& [id, v] : values) p[key(id)] = {{"int", v}};
    return p;
}
// A key that is absent reads as 0, so an expected 0 does not prove that anything was stored. Use
// hasPref where that difference matters.
int prefInt(const json& dump, Field id) {
    const json& p = dump["prefs"];
    return p.contains(key(id)) ? p[key(id)]["int"].get<int>() : 0;
}
bool hasPref(const json& dump, Field id) { return dump["prefs"].contains(key(id)); }
using testing_support::shown;
// A text missing from the dump yields a marker instead of an exception, so a failed comparison
// prints a readable reason and the test goes on.
std::string text(const json& dump, const std::string& name) {
    const auto& texts = dump["ui"]["texts"];
    return texts.contains(name) ? texts[name].get<std::string>() : "<not shown>";
}
// Stars of the menu's counter in the air.
int starsFlying(const json& dump) {
    int n = 0;
    // The comparison adds 0 or 1 per object; clones that exist but are inactive are left out of
    // the count.
    for (const auto& o : dump["objects"]) n += o["name"] == "flyStar(Clone)" && o["active"].get<bool>();
    return n;
}

// Milliseconds, like the clock_ms steps that take them. Both are whole numbers a double holds
// exactly, so adding 1 to their sum really moves the clock by one millisecond.
constexpr double kT0 = 1.7e12;
constexpr double kSixHours = 2.16e7;

struct MainMenuDriver : ::testing::Test {
    // GoogleTest builds a new fixture for each test, so the folder is named after the test that is
    // running.
    std::filesystem::path dir = testing_support::freshDataDir(
        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Runs after a failed ASSERT too, so the folder goes away however the test ends.
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Nothing answers on port 9: the ranking requests fail at once and change nothing.
    std::vector<json> run(const json& script, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--seed", "3", "--set", "server=http://127.0.0.1:9/",
                                         "--set", "geolocation=http://127.0.0.1:9/country"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = testing_support::runDriver(dir, script, args);
        // An ASSERT cannot be used in a function that returns a value, so a failed run still
        // returns its dumps. That is why callers assert the number of dumps before indexing them.
        EXPECT_EQ(r.status, 0) << r.err;
        return r.dumps;
    }
};

// The script sets no prefs, so the values checked here are those the game itself puts into an
// empty folder.
TEST_F(MainMenuDriver, TheGameStartsInTheMenuAndAFreshProfileGetsItsStart) {
    const auto dumps = run({{"steps", json::array({{{"frames", 1}}, {{"dump", "fresh"}}})}});
    ASSERT_EQ(dumps.size(), 1u);
    const json& d = dumps[0];
    EXPECT_EQ(d["scene"], 0);
    EXPECT_EQ(prefInt(d, Field::Coins), 20);
    EXPECT_EQ(prefInt(d, Field::Level), 1);
    EXPECT_EQ(prefInt(d, Field::Vibration), 1);
    EXPECT_EQ(text(d, "TextCoins"), "20");
    EXPECT_EQ(text(d, "TextLevel"), "1");
    EXPECT_EQ(text(d, "TextLevelChest"), "1/5");
    EXPECT_FALSE(shown(d, "RewardLevel"));
    EXPECT_FALSE(shown(d, "RankingNote"));
}

// Level 10 is five past the last chest at 5, so the chest opens and the next goal becomes 15. With
// StartingGoodsGiven set, the sums hold the chest's reward alone: 1 + 3 hints and 20 + 12 coins.
// Both are in the profile while the panel is still open, before any claim.
TEST_F(MainMenuDriver, LevelTenAfterTheChestOfFiveOpensTheLevelChest) {
    const auto dumps = run({{"prefs", prefs({{Field::Level, 10}, {Field::LastChestLevel, 5},
                                             {Field::Coins, 20}, {Field::Hints, 1}, {Field::StartingGoodsGiven, 1}})},
                            {"steps", json::array({{{"frames", 1}}, {{"dump", "chest"}}})}});
    ASSERT_EQ(dumps.size(), 1u);
    const json& d = dumps[0];
    EXPECT_TRUE(shown(d, "RewardLevel"));
    EXPECT_EQ(text(d, "TextLevelChest"), "10/15");
    EXPECT_EQ(text(d, "TextLight"), "+3");
    EXPECT_EQ(text(d, "TextCoin"), "+12");
    EXPECT_EQ(prefInt(d, Field::Hints), 4);
    EXPECT_EQ(prefInt(d, Field::Coins), 32);
    EXPECT_EQ(prefInt(d, Field::LastChestLevel), 10);
}

TEST_F(MainMenuDriver, StarsFromPlayFlyIntoTheCounterOrOpenTheStarChest) {
    struct Case {
        int star, pending, total, flying;
        bool chest;
    };
    // 990 + 30 = 1020 passes the 1000 of the star chest, which leaves 20 and sends no stars
    // flying. The other two stay below it: 15 pending stars send 15 into the air, while 30 send
    // only 10, yet the total still grows by the full 30.
    const Case cases[] = {{990, 30, 20, 0, true}, {100, 15, 115, 15, false}, {100, 30, 130, 10, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("Star " + std::to_string(c.star) + ", TmpStar " + std::to_string(c.pending));
        // The cases share the test's folder. Without the wipe, the chest count and stars of the
        // first case would carry over into the next.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // A level first, so this menu is not the first after launch; the stars arrive as a won
        // level leaves them.
        const json steps = json::array({{{"frames", 1}},
                                        {{"set", prefs({{Field::Stars, c.star}, {Field::PendingStars, c.pending}})}},
                                        {{"scene", 0}},
                                        {{"frames", 1}},
                                        {{"dump", "menu"}}});
        const auto dumps = run({{"prefs", prefs({{Field::Level, 3}, {Field::StartingGoodsGiven, 1}})}, {"steps", steps}},
                               {"--scene", "2"});
        ASSERT_EQ(dumps.size(), 1u);
        const json& d = dumps[0];
        EXPECT_EQ(d["scene"], 0);
        EXPECT_EQ(prefInt(d, Field::Stars), c.total);
        EXPECT_EQ(prefInt(d, Field::PendingStars), 0);
        // Counted one frame after the menu loads, while the stars are still in the air; the
        // profile already holds the full total by then.
        EXPECT_EQ(starsFlying(d), c.flying);
        EXPECT_EQ(shown(d, "RewardStar"), c.chest);
        if (c.chest) {
            EXPECT_EQ(prefInt(d, Field::StarChestsOpened), 1);
            EXPECT_EQ(text(d, "TextStarChest"), "20/1000");
        }
    }
}

// Leaves the menu right after the claim, before the counter has caught up, to show that the coins
// do not depend on the counter finishing.
TEST_F(MainMenuDriver, AClaimFollowedAtOnceByPlayLeavesEveryCoinInTheProfile) {
    const auto dumps = run({{"prefs", prefs({{Field::Level, 10}, {Field::LastChestLevel, 5},
                                             {Field::Coins, 20}, {Field::StartingGoodsGiven, 1}})},
                            {"steps", json::array({{{"frames", 1}},
                                                   {{"click", "Claim"}},
                                                   {{"dump", "claimed"}},
                                                   {{"click", "LoadSceneByNum"}},
                                                   {{"frames", 1}},
                                                   {{"dump", "playing"}}})}});
    ASSERT_EQ(dumps.size(), 2u);
    EXPECT_FALSE(shown(dumps[0], "RewardLevel"));
    // The label still shows the old 20 while the profile already has 20 + 12 = 32.
    EXPECT_EQ(text(dumps[0], "TextCoins"), "20");
    EXPECT_EQ(prefInt(dumps[0], Field::Coins), 32);
    EXPECT_EQ(dumps[1]["scene"], 2);
    EXPECT_EQ(prefInt(dumps[1], Field::Coins), 32);
}

// Walks the clock over the boundary: the first click pays 10 on top of the starting 20, clicks at
// exactly six hours change nothing, and one millisecond more pays 15, giving 45.
TEST_F(MainMenuDriver, AFreeCoinClickExactlySixHoursLaterIsIgnoredAMillisecondLaterPays) {
    const auto dumps = run({{"steps", json::array({{{"clock_ms", kT0}},
                                                   {{"frames", 1}},
                                                   {{"click", "FreeCoin"}},
                                                   {{"dump", "claimed"}},
                                                   {{"clock_ms", kT0 + kSixHours}},
                                                   {{"click", "FreeCoin"}},
                                                   {{"click", "RewardCoin"}},
                                                   {{"dump", "at six hours"}},
                                                   {{"clock_ms", kT0 + kSixHours + 1}},
                                                   {{"click", "RewardCoin"}},
                                                   {{"dump", "a millisecond later"}}})}});
    ASSERT_EQ(dumps.size(), 3u);
    EXPECT_EQ(prefInt(dumps[0], Field::Coins), 30);
    // The clock was set before the click, so the stored time is known to the millisecond.
    EXPECT_EQ(dumps[0]["prefs"][key(Field::FreeCoinTakenAt)]["text"], pairpile::formatTimeStamp(kT0));
    EXPECT_EQ(prefInt(dumps[1], Field::Coins), 30);
    EXPECT_EQ(prefInt(dumps[2], Field::Coins), 45);
    // The paying click moves the stored time forward, so the next wait counts from here.
    EXPECT_EQ(dumps[2]["prefs"][key(Field::FreeCoinTakenAt)]["text"], pairpile::formatTimeStamp(kT0 + kSixHours + 1));
}

TEST_F(MainMenuDriver, SettingsTogglesPersistAcrossARestart) {
    // The first run matters only for what it saves. The second passes no prefs, so its state comes
    // from the same folder.
    run({{"steps", json::array({{{"frames", 1}}, {{"click", "BtnSettings"}}, {{"frames", 1}},
                                {{"click", "VolumeUp"}}, {{"click", "VibrateEnable"}}})}});
    const auto dumps = run({{"steps", json::array({{{"frames", 1}}, {{"click", "BtnSettings"}}, {{"frames", 1}},
                                                   {{"dump", "after restart"}}})}});
    ASSERT_EQ(dumps.size(), 1u);
    const json& d = dumps[0];
    EXPECT_EQ(prefInt(d, Field::Sound), 0);
    EXPECT_EQ(prefInt(d, Field::Vibration), 0);
    // The icons back up the zeros above, which prefInt would also give for missing keys.
    EXPECT_TRUE(shown(d, "VolumeMute"));
    EXPECT_FALSE(shown(d, "VolumeUp"));
    EXPECT_TRUE(shown(d, "VibrateTurnOff"));
    EXPECT_FALSE(shown(d, "VibrateEnable"));
}

// Confirming an empty name must leave the entry open, since the script types into it without
// opening it again. The typed name keeps its outer spaces.
TEST_F(MainMenuDriver, AnEmptyNameStoresNothingATypedOneIsStoredAsTyped) {
    const auto dumps = run({{"steps", json::array({{{"frames", 1}}, {{"click", "BtnSettings"}}, {{"frames", 1}},
                                                   {{"click", "checkName"}}, {{"click", "Confirm"}},
                                                   {{"dump", "empty"}}, {{"type", " Ann "}}, {{"click", "Confirm"}},
                                                   {{"dump", "typed"}}})}});
    ASSERT_EQ(dumps.size(), 2u);
    EXPECT_FALSE(hasPref(dumps[0], Field::Name));
    EXPECT_TRUE(shown(dumps[0], "NameContent"));
    EXPECT_EQ(dumps[1]["prefs"][key(Field::Name)]["text"], " Ann ");
    // Only the name entry closes; the settings panel beneath it stays.
    EXPECT_FALSE(shown(dumps[1], "NameContent"));
    EXPECT_TRUE(shown(dumps[1], "PanelSettings"));
}

TEST_F(MainMenuDriver, TheDeveloperPanelOperatesOnlyWithItsSetting) {
    const json steps = json::array({{{"frames", 1}}, {{"click", "BtnDeveloper"}}, {{"click", "addCoin"}},
                                    {{"click", "addCoin"}}, {{"click", "addLevel"}}, {{"click", "removeStar"}},
                                    {{"frames", 1}}, {{"dump", "operated"}}});
    const auto dumps = run({{"steps", steps}}, {"--set", "developer_panel=true"});
    ASSERT_EQ(dumps.size(), 1u);
    const json& d = dumps[0];
    // Two clicks on the starting 20 coins, one coin each.
    EXPECT_EQ(prefInt(d, Field::Coins), 22);
    EXPECT_EQ(prefInt(d, Field::Level), 2);
    // One click takes 50 from a fresh profile's 0; the count is not held at zero.
    EXPECT_EQ(prefInt(d, Field::Stars), -50);
    EXPECT_EQ(text(d, "textLevel"), "2");

    // Calls the driver directly because the fixture's run expects status 0. Without the setting
    // the button is not active, so the click step itself ends the run with status 2.
    const auto refused = testing_support::runDriver(dir, {{"steps", json::array({{{"frames", 1}}, {{"click", "BtnDeveloper"}}})}});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("no active widget named 'BtnDeveloper'"), std::string::npos) << refused.err;
}

} // namespace
