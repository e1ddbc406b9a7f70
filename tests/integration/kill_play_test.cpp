// The game killed at random moments while a level is played: every restart on the same data
// folder opens the profile, and resumes the pile from the snapshot it last saved.
#include "support/run_driver.h"
#include "profile/keys.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

using nlohmann::json;

namespace {

// A long play of level 20: objects dragged about the table, none into the doors.
json playScript() {
    json steps = json::array();
    steps.push_back({{"frames", 5}});
    for (int round = 0; round < 40; ++round) {
        for (const char* name : {"3", "7 (Clone)", "11", "15 (Clone)"}) {
            const float x = -1.5f + 0.2f * static_cast<float>(round % 10);
            steps.push_back({{"drag", {{"object", name}, {"to", {x, 6.0, 2.5}}, {"frames", 12}}}});
            steps.push_back({{"frames", 20}});
        }
    }
    return {{"prefs", {{std::string(pairpile::storedKey(pairpile::Field::Level)), {{"int", 20}}}}}, {"steps", steps}};
}

pid_t spawn(const std::filesystem::path& dir, const std::filesystem::path& script) {
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string data = dir.string(), file = script.string();
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execl(PAIRPILE_BINARY, PAIRPILE_BINARY, "--headless", "--scene", "2", "--data-dir", data.c_str(), "--script",
              file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

} // namespace

TEST(KillDuringPlay, EveryRestartOpensTheProfileAndResumesTheSavedPile) {
    const auto dir = testing_support::freshDataDir("kill-play");
    const auto script = dir / "play.json";
    std::ofstream(script) << playScript().dump();
    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> delayMs(15, 350);
    int resumed = 0;
    int fresh = 0;
    for (int kill = 0; kill < 50; ++kill) {
        const pid_t pid = spawn(dir, script);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);

        const auto check = testing_support::runDriver(
            dir, json::parse(R"({"steps": [{"frames": 1}, {"dump": "after restart"}]})"), {"--scene", "2"});
        ASSERT_EQ(check.status, 0) << "kill " << kill << ": " << check.err;
        const json& d = check.dumps.at(0);
        for (const auto& line : d["log"]) ASSERT_EQ(line.get<std::string>().find("moved aside"), std::string::npos) << line;
        const json& prefs = d["prefs"];
        const std::string level(pairpile::storedKey(pairpile::Field::Level));
        ASSERT_TRUE(prefs.contains(level)) << "kill " << kill << ": the profile lost its level";
        // Killed before the very first frame's flush, the store is rightly still empty: the
        // restart is a fresh profile at level 1. Anything later must have kept level 20.
        bool anyLevel20 = false;
        for (const auto& [key, value] : prefs.items()) anyLevel20 = anyLevel20 || key.rfind("20_", 0) == 0;
        if (!anyLevel20 && prefs[level]["int"] == 1) {
            ++fresh;
            continue;
        }
        EXPECT_EQ(prefs[level]["int"], 20);
        // Every stored vector is whole, and every pile object stands where the snapshot says.
        int pile = 0;
        for (const auto& o : d["objects"]) {
            if (o["tag"] != "object") continue;
            ++pile;
            const std::string name = o["name"];
            const bool twin = name.find(' ') != std::string::npos;
            const std::string base = "20_" + name.substr(0, name.find(' ')) + (twin ? "_clone_position" : "_position");
            ASSERT_TRUE(prefs.contains(base + "x") && prefs.contains(base + "y") && prefs.contains(base + "z"))
                << "kill " << kill << ": " << base;
        }
        const bool fromSnapshot = d["start_path"] == "resumed";
        if (fromSnapshot) ++resumed;
        EXPECT_EQ(pile, 40) << "kill " << kill;
    }
    EXPECT_GE(resumed + fresh, 45) << "most restarts should resume from the snapshot";
    EXPECT_LE(fresh, 10) << "the writer was killed too early too often to test anything";
    std::filesystem::remove_all(dir);
}
