// The headless driver as people use it: scripts in, JSON dumps out, exit status 2 for a
// script that is not valid.
#include "support/run_driver.h"
#include "profile/keys.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

using nlohmann::json;
using testing_support::runDriver;

namespace {
// Every test works in its own data folder, named after the running test, so a profile written by
// one test can't reach another. The member initialiser runs while the fixture is being
// constructed, when the current test's info is already set. TearDown removes the folder, dumps and
// all.
struct DriverTest : ::testing::Test {
    std::filesystem::path dir = testing_support::freshDataDir(
        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void TearDown() override { std::filesystem::remove_all(dir); }
};
} // namespace

// Scripts and dumps index their prefs block by the stored key string. These constants come from
// storedKey, so the tests follow a change of a stored key without being edited.
const std::string kLevel(pairpile::storedKey(pairpile::Field::Level));
const std::string kName(pairpile::storedKey(pairpile::Field::Name));
const std::string kCoins(pairpile::storedKey(pairpile::Field::Coins));
const std::string kStars(pairpile::storedKey(pairpile::Field::Stars));

TEST_F(DriverTest, ProfileKeysShowUnderTheirStoredKeyStrings) {
    // With nested braces, nlohmann builds an object only when each element is a pair that starts
    // with a string. The outer list and prefs therefore become objects, while the three one-entry
    // objects under "steps" become an array, which keeps them in order.
    const json script = {{"prefs", {{kLevel, {{"int", 7}}}}},
                         {"steps", {{{"frames", 1}}, {{"set", {{kName, {{"text", "ann"}}}}}}, {{"dump", "level seven"}}}}};
    const auto run = runDriver(dir, script, {"--scene", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.dumps.size(), 1u);
    const json& d = run.dumps[0];
    EXPECT_EQ(d["label"], "level seven");
    // A pref is dumped with its type, as {"int": 7} or {"text": "ann"}, so this comparison also
    // fails if the number comes back as text.
    EXPECT_EQ(d["prefs"][kLevel], json({{"int", 7}}));
    EXPECT_EQ(d["prefs"][kName], json({{"text", "ann"}}));
    EXPECT_EQ(d["scene"], 2);
    // Of the three steps only "frames" advances the frame count; "set" and "dump" leave it at 1.
    EXPECT_EQ(d["frame"], 1);
    for (const char* key : {"time", "time_scale", "objects", "statics", "ui", "log"}) EXPECT_TRUE(d.contains(key)) << key;
    EXPECT_TRUE(d["statics"]["GameStaticClass"].contains("magnetDistance"));
}

TEST_F(DriverTest, AFreshProfileStartsAtLevelOneWithTwentyCoins) {
    const auto run = runDriver(dir, json::parse(R"({"steps": [{"frames": 2}, {"dump": "fresh"}]})"));
    ASSERT_EQ(run.status, 0) << run.err;
    // The script has no prefs block and no set step, so both values must have been written by the
    // game itself within the two frames.
    const json& prefs = run.dumps.at(0)["prefs"];
    EXPECT_EQ(prefs[kCoins], json({{"int", 20}}));
    EXPECT_EQ(prefs[kLevel], json({{"int", 1}}));
}

TEST_F(DriverTest, ValuesPersistAcrossRunsOnTheSameDataFolder) {
    const json set = {{"steps", {{{"set", {{kStars, {{"int", 55}}}}}}, {{"frames", 1}}}}};
    ASSERT_EQ(runDriver(dir, set).status, 0);
    // The second script sets nothing, so the 55 it dumps can only have come from the folder that
    // the first run left behind.
    const auto second = runDriver(dir, json::parse(R"({"steps": [{"dump": "again"}]})"));
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.dumps.at(0)["prefs"][kStars], json({{"int", 55}}));
}

TEST_F(DriverTest, SecondsAndFrameTimeDriveGameTime) {
    const auto run = runDriver(dir, json::parse(R"({"frame_ms": 20, "steps": [{"seconds": 1}, {"dump": "one second"}]})"));
    ASSERT_EQ(run.status, 0) << run.err;
    // One second at 20 ms a frame is 1 / 0.02 = 50 frames, and 50 * 0.02 brings game time back to
    // 1.0. The tolerance on the time below allows for rounding.
    EXPECT_EQ(run.dumps.at(0)["frame"], 50);
    EXPECT_NEAR(run.dumps.at(0)["time"].get<double>(), 1.0, 1e-6);
}

TEST_F(DriverTest, BadScriptsExitWithStatusTwoNamingTheStep) {
    struct Case {
        const char* script;
        const char* message;
    };
    // Steps are numbered from 1, so the unknown step that follows a valid "frames" is step 2. A
    // known step that fails also has its kind in brackets. The last two cases look only for that
    // prefix and leave the rest of the message free.
    const Case cases[] = {
        {R"({"steps": [)", "bad JSON"},
        {R"({"steps": [{"frames": 1}, {"jump": 3}]})", "step 2: unknown step 'jump'"},
        {R"({"steps": [{"press": {"object": "nothing here"}}]})", "step 1 (press): no active object named 'nothing here'"},
        {R"({"steps": [{"click": "NoSuchButton"}]})", "step 1 (click): no active widget named 'NoSuchButton'"},
        {R"({"steps": [{"set": {"Level": 3}}]})", "step 1 (set)"},
        {R"({"steps": [{"ads": {"ready": true, "result": "maybe"}}]})", "step 1 (ads)"},
    };
    for (const auto& c : cases) {
        const auto dirCase = testing_support::freshDataDir("bad");
        // The text is written to the file by hand because the first case isn't valid JSON and
        // couldn't be held in a json value. The stream is a temporary, so it is flushed and closed
        // at the end of this statement, before the driver reads the file.
        std::ofstream(dirCase / "raw.json") << c.script;
        const std::string command = std::string(PAIRPILE_BINARY) + " --headless --data-dir '" + dirCase.string() +
                                    "' --script '" + (dirCase / "raw.json").string() + "' 2>'" +
                                    (dirCase / "err").string() + "' >/dev/null";
        // std::system returns a wait status and not the exit code itself; WEXITSTATUS below takes
        // the code out of it.
        const int raw = std::system(command.c_str());
        std::ifstream errIn(dirCase / "err");
        std::string err((std::istreambuf_iterator<char>(errIn)), {});
        EXPECT_EQ(WEXITSTATUS(raw), 2) << c.script;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.script << " gave: " << err;
        std::filesystem::remove_all(dirCase);
    }
}

TEST_F(DriverTest, DumpListsSceneObjectsInCreationOrder) {
    const auto run = runDriver(dir, json::parse(R"({"steps": [{"frames": 1}, {"dump": "objects"}]})"), {"--scene", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    const json& objects = run.dumps.at(0)["objects"];
    ASSERT_FALSE(objects.empty());
    EXPECT_EQ(objects[0]["name"], "Main Camera");
    // The flag makes a missing door fail the test; without it the checks in the loop would simply
    // be skipped.
    bool sawDoor = false;
    for (const auto& o : objects) {
        if (o["name"] == "leftDoor") {
            sawDoor = true;
            EXPECT_EQ(o["tag"], "leftDoor");
            EXPECT_EQ(o["parent"], nullptr);
            EXPECT_EQ(o["pos"].size(), 3u);
        }
    }
    EXPECT_TRUE(sawDoor);
}

// The door leaves in the dump, followed through the bot's merges: shut while a pair is in the
// doors (merge included), open at rest.
TEST_F(DriverTest, TheDumpGivesTheDoorLeavesShutWhileAPairIsInTheDoors) {
    const json script = {{"prefs", {{kLevel, {{"int", 2}}}}},
                         {"steps", json::array({{{"frames", 3}}, {{"dump", "start"}},
                                                {{"bot", {{"seconds", 20}, {"dump_every", 2}}}}})}};
    const auto run = runDriver(dir, script, {"--scene", "2", "--seed", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_GT(run.dumps.size(), 100u);
    for (const char* door : {"leftDoor", "rightDoor"}) {
        const json& at = run.dumps.front()["doors"][door];
        EXPECT_EQ(at["close"], 0) << door;
        EXPECT_EQ(at["shut"], 0.0) << door;
    }
    // Two objects form a pair when their names agree up to the first space, so "5 a" and "5 b" are
    // both kind "5". If there is no space, find gives npos and substr keeps the whole name.
    const auto kind = [](const json& name) {
        const std::string s = name;
        return s.substr(0, s.find(' '));
    };
    int pairFrames = 0;
    double mostShut = 0.0;
    for (const json& d : run.dumps) {
        // Reading an absent key of a const json with [] is not allowed, so this check has to come
        // before the door values are read.
        if (!d["doors"].contains("leftDoor")) continue;  // the level won, the menu is up
        const json& left = d["statics"]["GameStaticClass"]["objectInLeftDoor"];
        const json& right = d["statics"]["GameStaticClass"]["objectInRightDoor"];
        // Taken before the pair check, so it covers every dump that has doors. The "close" value
        // must be 1 in each dump with a pair, but "shut" need only pass 0.9 once in the run.
        mostShut = std::max(mostShut, d["doors"]["leftDoor"]["shut"].get<double>());
        if (left.is_null() || right.is_null() || kind(left) != kind(right)) continue;
        ++pairFrames;
        for (const char* door : {"leftDoor", "rightDoor"})
            EXPECT_EQ(d["doors"][door]["close"], 1) << door << " open with a pair in the doors, frame " << d["frame"];
    }
    // Without a minimum number of pair dumps, a bot that never filled both doors would pass the
    // loop unchecked.
    EXPECT_GT(pairFrames, 10) << "the bot merged nothing";
    EXPECT_GT(mostShut, 0.9);
}

TEST_F(DriverTest, DumpGivesEachPileObjectItsScreenPointSoACarryCanBeChecked) {
    // Pressed on its screen point and carried down the table, object 3 stays under the pointer.
    json script = json::parse(R"({"steps": [
        {"frames": 100}, {"press": {"object": "3"}},
        {"move": {"screen": [330, 800]}}, {"dump": "a"},
        {"move": {"screen": [200, 500]}}, {"dump": "b"},
        {"move": {"screen": [520, 330]}}, {"dump": "c"}]})");
    // The level is added after parsing because its key is known only at run time and can't be part
    // of the raw string.
    script["prefs"] = {{kLevel, {{"int", 7}}}};
    const auto run = runDriver(dir, script, {"--scene", "2", "--seed", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.dumps.size(), 3u);
    // These repeat the "move" targets of the script above, in dump order, so change both together.
    const float pointers[3][2] = {{330, 800}, {200, 500}, {520, 330}};
    for (std::size_t i = 0; i < 3; ++i) {
        int pile = 0;
        for (const auto& o : run.dumps[i]["objects"]) {
            EXPECT_TRUE(o.contains("screen")) << o["name"];
            if (o["tag"] == "object") ++pile;
            if (o["name"] != "3") continue;
            const float dx = o["screen"][0].get<float>() - pointers[i][0];
            const float dy = o["screen"][1].get<float>() - pointers[i][1];
            // The distance is in screen units between the object's own point and the pointer. For
            // pointer (330, 800), an object at (342, 816) is hypot(12, 16) = 20 away and passes.
            EXPECT_LT(std::hypot(dx, dy), 30.0f) << "dump " << i << ": " << o["screen"].dump();
        }
        EXPECT_GT(pile, 0);
    }
}
