// The soak player in the test run: a few seeds play levels 1 to 45 (the first downloaded pack
// from the real game server included) with every invariant checked after every frame, and one
// profile lives through SIGKILL at random moments, each restart checked the same way (the
// snapshot on disk must rebuild the pile). `make soak` runs the long one.
#include "support/game_server.h"
#include "support/live_driver.h"
#include "support/run_driver.h"

#include "profile/keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <random>
#include <thread>

using testing_support::GameServer;
using testing_support::LiveDriver;
using nlohmann::json;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct SoakRun {
    int status = -1;
    std::string output;
};

std::vector<std::string> soakArgs(const fs::path& data, const GameServer& server, int seed, int levels,
                                  std::optional<int> from = std::nullopt) {
    std::vector<std::string> args = {"--soak", std::to_string(seed), "--levels", std::to_string(levels),
                                     "--data-dir", data.string(), "--server", server.root(),
                                     "--set", "geolocation=" + server.root() + "country"};
    if (from) args.insert(args.end(), {"--from", std::to_string(*from)});
    return args;
}

// Runs the soak to its end, or kills it after `life` of wall time.
SoakRun soak(const std::vector<std::string>& args, const fs::path& err,
             std::optional<std::chrono::milliseconds> life = std::nullopt) {
    LiveDriver game(args, err);
    SoakRun run;
    const auto deadline = Clock::now() + (life ? *life : std::chrono::minutes(5));
    while (auto line = game.nextLine(deadline)) run.output += *line + "\n";
    if (life) {
        game.kill();
        while (auto line = game.nextLine(Clock::now())) run.output += *line + "\n";
        return run;
    }
    run.status = game.wait();
    return run;
}

struct Soak : ::testing::Test {
    fs::path dir;
    std::unique_ptr<GameServer> server;
    void SetUp() override {
        if (const auto why = GameServer::missing(); !why.empty()) GTEST_SKIP() << why;
        dir = testing_support::freshDataDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        server = std::make_unique<GameServer>(GameServer::builtPacks(), dir / "server");
        ASSERT_TRUE(server->start()) << "the game server did not start; see " << (dir / "server").string();
    }
    // The soak wins `levels` levels with no broken invariant, the first pack from the server.
    void playsClean(int seed, std::optional<int> from, int levels) {
        const fs::path data = dir / "game";
        const SoakRun run = soak(soakArgs(data, *server, seed, levels, from), dir / "soak.log");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(" won " + std::to_string(levels) + ","), std::string::npos) << run.output;
        EXPECT_EQ(server->requestsFor("/Plindo/levelPack_41.pak"), 1) << "the first pack comes from the server";
    }
    void TearDown() override {
        if (server) server->stop();
        if (!HasFailure() && !dir.empty()) fs::remove_all(dir);
    }
};

} // namespace

// Levels 1 to 45 on one seed, and 31 to 45 (the first downloaded pack again) on another.
TEST_F(Soak, LevelsOneToFortyFiveHoldEveryInvariant) { playsClean(3, std::nullopt, 45); }
TEST_F(Soak, LevelsThirtyOneToFortyFiveHoldEveryInvariantOnAnotherSeed) { playsClean(8, 31, 15); }

// The last level the server has, then the end of the content: the soak stops there, clean.
TEST_F(Soak, StopsCleanWhereTheLevelsEnd) {
    const SoakRun run = soak(soakArgs(dir / "game", *server, 9, 5, 200), dir / "soak.log");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("levels 200-200 won 1, no levels after 200,"), std::string::npos) << run.output;
}

// A signal in the middle of a long run ends it soon, with the line of what it played so far
// and the shell's status for that signal.
TEST_F(Soak, SigintAndSigtermEndTheRunWithItsPartialLine) {
    const std::pair<int, const char*> signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};
    for (const auto& [signal, name] : signals) {
        SCOPED_TRACE(name);
        const fs::path log = dir / (std::string(name) + ".log");
        LiveDriver game(soakArgs(dir / name, *server, 4, 200), log);
        const auto logText = [&] {
            std::ifstream in(log);
            return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        };
        // The signal once the first level is won, so the line has levels in it.
        const auto until = Clock::now() + std::chrono::seconds(120);
        while (logText().find("soak seed 4: level won, 1 of 200") == std::string::npos && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_NE(logText().find("soak seed 4: level won, 1 of 200"), std::string::npos) << "no progress line on stderr";
        game.signal(signal);
        std::string output;
        while (auto line = game.nextLine(Clock::now() + std::chrono::seconds(20))) output += *line + "\n";
        ASSERT_NE(output.find("soak seed 4: interrupted by " + std::string(name) + " at level "), std::string::npos)
            << "no partial line within 20 s of the signal: " << output;
        EXPECT_NE(output.find("levels 1-"), std::string::npos) << output;
        EXPECT_NE(output.find(", frames "), std::string::npos) << output;
        EXPECT_EQ(game.wait(), 128 + signal);
    }
}

TEST_F(Soak, AProfileKilledAtRandomMomentsResumesWhatItsSnapshotHolds) {
    const fs::path data = dir / "game";
    std::mt19937 random(11);
    for (int cycle = 0; cycle < 4; ++cycle) {
        const auto life = std::chrono::milliseconds(std::uniform_int_distribution<int>(150, 900)(random));
        const SoakRun run = soak(soakArgs(data, *server, 40 + cycle, 6, 7), dir / ("run-" + std::to_string(cycle) + ".log"), life);
        EXPECT_EQ(run.output.find("FAILED"), std::string::npos) << "run " << cycle << ":\n" << run.output;
    }
    const SoakRun last = soak(soakArgs(data, *server, 50, 2), dir / "last.log");
    EXPECT_EQ(last.status, 0) << last.output;
}

// A broken invariant ends the run at once with what it needs to be played again: here a
// damaged snapshot that brings an object back at seven times its size.
TEST(SoakReport, ABrokenInvariantNamesTheSeedLevelFrameLastActionsAndTheReplay) {
    const fs::path data = testing_support::freshDataDir("soak-report");
    const json grown = {{"float", 7.0}};
    const auto made = testing_support::runDriver(
        data,
        {{"prefs", {{std::string(pairpile::storedKey(pairpile::Field::Level)), {{"int", 2}}},
                    {std::string(pairpile::storedKey(pairpile::Field::StartingGoodsGiven)), {{"int", 1}}}}},
         {"steps", json::array({{{"scene", 2}}, {{"seconds", 3}},
                                {{"set", {{"2_1_scalex", grown}, {"2_1_scaley", grown}, {"2_1_scalez", grown}}}}})}},
        {"--set", "server=http://127.0.0.1:9/", "--set", "geolocation=http://127.0.0.1:9/country"});
    ASSERT_EQ(made.status, 0) << made.err;
    const SoakRun run = soak({"--soak", "5", "--levels", "1", "--data-dir", data.string(), "--set",
                              "server=http://127.0.0.1:9/", "--set", "geolocation=http://127.0.0.1:9/country"},
                             data / "soak.log");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("soak seed 5: FAILED at level 2, frame "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("has scale (7.00, 7.00, 7.00) outside a merge"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("last actions:"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("replay: pairpile --soak 5 --levels 1 --data-dir "), std::string::npos) << run.output;
    if (!HasFailure()) fs::remove_all(data);
}
