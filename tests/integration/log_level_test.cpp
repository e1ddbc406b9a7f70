// The game's --log-level: which lines reach standard error (the driver's dump keeps its own).
#include "support/run_driver.h"

#include <pairpile/version.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs the game through the driver once per log level and searches the captured standard error for
// the start line and the data folder line. Each pass gets a fresh data folder and removes it at
// the end, and a last run passes a level name the game must refuse.
TEST(LogLevel, ChoosesTheLinesOnStandardError) {
    const struct {
        std::vector<std::string> args;
        // With no arguments, info lines are expected and debug lines are not.
        bool info;
        bool debug;
    } cases[] = {
        {{}, true, false},
        {{"--log-level", "debug"}, true, true},
        {{"--log-level", "warn"}, false, false},
    };
    const nlohmann::json script = {{"steps", {{{"frames", 2}}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto dir = testing_support::freshDataDir("log-level");
        const auto run = testing_support::runDriver(dir, script, c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        const bool started = run.err.find(std::string("info pairpile ") + pairpile::kVersion + " starting") != std::string::npos;
        EXPECT_EQ(started, c.info) << run.err;
        EXPECT_EQ(run.err.find("debug data folder " + dir.string()) != std::string::npos, c.debug) << run.err;
        if (!c.info) {
            // Stronger than the missing start line: no info line from anywhere may get through.
            EXPECT_EQ(run.err.find(" info "), std::string::npos) << run.err;
        }
        std::filesystem::remove_all(dir);
    }
    const auto dir = testing_support::freshDataDir("log-level");
    const auto loud = testing_support::runDriver(dir, script, {"--log-level", "loud"});
    // The refusal must also name the option on standard error.
    EXPECT_NE(loud.status, 0);
    EXPECT_NE(loud.err.find("--log-level"), std::string::npos) << loud.err;
    std::filesystem::remove_all(dir);
}

} // namespace
