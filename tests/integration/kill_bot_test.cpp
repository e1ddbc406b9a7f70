// The game killed at random moments while the bot plays, fifty times on one data folder: every
// restart opens the profile, keeps all the progress the killed run had made durable, and
// resumes the level in progress as its snapshot holds it.
//
// What a run made durable: the bot step dumps after every frame, and the engine flushes the
// store at the end of each frame, before the dump is written. So the last whole dump line a
// killed run left in its pipe shows a state that was in the store when it died.
#include "support/live_driver.h"
#include "support/run_driver.h"

#include "platform/prefs.h"
#include "profile/keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <set>

using nlohmann::json;
using pairpile::Field;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string key(Field id) { return std::string(pairpile::storedKey(id)); }

// The first and the last whole line a killed run wrote.
struct RunLines {
    std::string first;
    std::string second;
    std::string last;
};

// Starts the game (in the main menu, as a player does) on `dir`, kills it `life` after its first dump, and keeps
// what it wrote.
RunLines runAndKill(const fs::path& dir, const fs::path& script, std::chrono::milliseconds life) {
    testing_support::LiveDriver game(dir, script, {"--seed", "3"});
    RunLines lines;
    const auto keep = [&lines](std::string line) {
        if (lines.first.empty()) lines.first = line;
        else if (lines.second.empty()) lines.second = line;
        lines.last = std::move(line);  // only these two: a run writes megabytes
    };
    // The clock starts once the game is up, so a slow machine still kills it during play.
    if (auto line = game.nextLine(Clock::now() + std::chrono::seconds(20))) keep(std::move(*line));
    const auto deadline = Clock::now() + life;
    while (auto line = game.nextLine(deadline)) keep(std::move(*line));
    game.kill();
    while (auto line = game.nextLine(Clock::now())) keep(std::move(*line));
    return lines;
}

// The store as the killed run left it, read from a copy so the game's own files stay untouched.
std::unique_ptr<pp::Prefs> storeCopy(const fs::path& dir, const fs::path& copy) {
    fs::remove_all(copy);
    fs::create_directories(copy);
    for (const char* name : {"prefs.db", "prefs.db-wal", "prefs.db-shm"})
        if (fs::exists(dir / name)) fs::copy_file(dir / name, copy / name);
    return pp::openSqlitePrefs(copy / "prefs.db");
}

int intOf(const json& prefs, const std::string& k) {
    return prefs.contains(k) && prefs[k].contains("int") ? prefs[k]["int"].get<int>() : 0;
}

// Every star the player has earned: the ones waiting, the ones counted, and the ones paid out
// as star chests. Nothing the game does makes this smaller.
int starsEarned(const json& prefs) {
    return intOf(prefs, key(Field::Stars)) + intOf(prefs, key(Field::PendingStars)) +
           1000 * intOf(prefs, key(Field::StarChestsOpened));
}

std::string starParts(const json& prefs) {
    return std::to_string(intOf(prefs, key(Field::Stars))) + "/" + std::to_string(intOf(prefs, key(Field::PendingStars))) +
           "/" + std::to_string(intOf(prefs, key(Field::StarChestsOpened)));
}

json prefsJson(const pp::Prefs& prefs) {
    json all = json::object();
    for (const auto& e : prefs.entries()) {
        switch (e.value.type) {
        case pp::PrefType::Int: all[e.key] = {{"int", e.value.i}}; break;
        case pp::PrefType::Float: all[e.key] = {{"float", e.value.f}}; break;
        case pp::PrefType::Text: all[e.key] = {{"text", e.value.text}}; break;
        }
    }
    return all;
}

using testing_support::shown;

float floatOf(const json& prefs, const std::string& k) {
    return prefs.contains(k) && prefs[k].contains("float") ? prefs[k]["float"].get<float>() : 0.0f;
}

} // namespace

TEST(KillDuringBotPlay, RestartsKeepEveryFlushedGainAndResumeTheSnapshot) {
    const auto dir = testing_support::freshDataDir("kill-bot");
    const auto data = dir / "game";
    fs::create_directories(data);
    const auto script = dir / "bot.json";
    // The menu settles stars won before the kill; play then resumes the level in progress.
    std::ofstream(script) << json{{"steps", json::array({{{"frames", 1}},
                                                         {{"dump", "start"}},
                                                         {{"click", "LoadSceneByNum"}},
                                                         {{"frames", 2}},
                                                         {{"dump", "resumed"}},
                                                         {{"bot", {{"seconds", 600}, {"dump_every", 1}}}}})}}
                                 .dump();
    // The tutorial level keeps no snapshot and takes longer than a run lives: start past it.
    const auto setup = testing_support::runDriver(
        data, {{"prefs", {{key(Field::Level), {{"int", 2}}}, {key(Field::Coins), {{"int", 20}}}}},
               {"steps", json::array({{{"frames", 1}}})}});
    ASSERT_EQ(setup.status, 0) << setup.err;
    std::mt19937 random(20261223);
    std::uniform_int_distribution<int> lifeMs(100, 700);
    json before;  // the last state the previous run made durable
    int resumed = 0;
    int highestLevel = 0;
    for (int run = 0; run < 50; ++run) {
        const std::string at = "run " + std::to_string(run) + ": ";
        const RunLines lines = runAndKill(data, script, std::chrono::milliseconds(lifeMs(random)));
        ASSERT_FALSE(lines.first.empty()) << at << "the game wrote nothing";
        const json start = json::parse(lines.first);
        ASSERT_EQ(start["label"], "start") << at;

        // The profile opened as it was: nothing moved aside, nothing flushed lost.
        for (const auto& line : start["log"])
            ASSERT_EQ(line.get<std::string>().find("not a usable preferences store"), std::string::npos) << at << line;
        for (const auto& entry : fs::directory_iterator(data))
            ASSERT_EQ(entry.path().filename().string().find(".broken-"), std::string::npos) << at << entry.path();
        const json& opened = start["prefs"];
        if (!before.is_null()) {
            const json& was = before["prefs"];
            if (before["store"].contains(key(Field::Level))) {
                EXPECT_EQ(intOf(opened, key(Field::Level)), intOf(before["store"], key(Field::Level))) << at;
            }
            EXPECT_GE(intOf(opened, key(Field::Level)), intOf(was, key(Field::Level))) << at << "level went back";
            EXPECT_GE(starsEarned(opened), starsEarned(was))
                << at << "stars went back: star, waiting, chests " << starParts(opened) << " after " << starParts(was)
                << ", store left " << starParts(before["store"]) << "; log " << start["log"].dump();
            // Coins are spent only on the fail panel's offer, which shows for a frame first.
            if (!shown(before, "PanelFail")) {
                EXPECT_GE(intOf(opened, key(Field::Coins)), intOf(was, key(Field::Coins))) << at << "coins went back";
            }
        }

        // A level with a snapshot comes back as the snapshot holds it: the same pairs, where
        // they were. The snapshot is read from the store this run will leave for the next one
        // only after it dies, so it is read here from the store of the previous run instead.
        const json resumedDump = lines.second.empty() ? json() : json::parse(lines.second);
        if (!before.is_null() && resumedDump.is_object() && resumedDump["label"] == "resumed" && resumedDump["scene"] == 2) {
            const json& store = before["store"];
            const int level = intOf(store, key(Field::Level));
            std::set<std::string> expected;
            for (int n = 1; n <= 500; ++n) {
                const std::string base = std::to_string(level) + "_" + std::to_string(n) + "_position";
                const float x = floatOf(store, base + "x"), y = floatOf(store, base + "y"), z = floatOf(store, base + "z");
                if (store.contains(base + "x") && x * x + y * y + z * z >= 1e-10f) {
                    expected.insert(std::to_string(n));
                    expected.insert(std::to_string(n) + " (Clone)");
                }
            }
            if (!expected.empty() && level <= 40) {
                ++resumed;
                std::set<std::string> pile;
                for (const auto& o : resumedDump["objects"]) {
                    if (o["tag"] != "object" || !o["active"].get<bool>()) continue;
                    const std::string name = o["name"];
                    pile.insert(name);
                    const bool twin = name.find(' ') != std::string::npos;
                    const std::string base = std::to_string(level) + "_" + name.substr(0, name.find(' ')) +
                                             (twin ? "_clone_position" : "_position");
                    const float dx = o["pos"][0].get<float>() - floatOf(store, base + "x");
                    const float dy = o["pos"][1].get<float>() - floatOf(store, base + "y");
                    const float dz = o["pos"][2].get<float>() - floatOf(store, base + "z");
                    // Two frames in, a pair restored in the doors is already being pulled together.
                    EXPECT_LT(std::sqrt(dx * dx + dy * dy + dz * dz), 1.0f) << at << name << " is not where it was saved";
                }
                EXPECT_EQ(pile, expected) << at << "level " << level;
            }
        }

        // What this run left: its last whole line, and the store itself after its death.
        const json last = json::parse(lines.last);
        const auto store = storeCopy(data, dir / "copy");
        before = last;
        before["store"] = prefsJson(*store);
        // The state that line shows had been flushed before it was written.
        EXPECT_GE(intOf(before["store"], key(Field::Level)), intOf(last["prefs"], key(Field::Level))) << at;
        EXPECT_GE(starsEarned(before["store"]), starsEarned(last["prefs"])) << at;
        highestLevel = std::max(highestLevel, intOf(before["store"], key(Field::Level)));
    }
    EXPECT_GE(resumed, 25) << "too few restarts had a level in progress to resume";
    EXPECT_GE(highestLevel, 3) << "the bot made too little progress to test anything";
    if (!HasFailure()) fs::remove_all(dir);
}
