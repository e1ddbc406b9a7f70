// `pairpile --demo` drawn offscreen: the bot plays a fresh profile through the first five
// levels, one line and one finish-panel picture per level, kept in the data folder (never the
// folder it was started from).
#include "support/run_driver.h"

#include "platform/render/pictures.h"
#include "support/screenshot.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <string>

// Starts the real binary through a shell and judges it from outside, by its exit status, the
// result lines on its standard output and the PNG files it left behind.
TEST(Demo, PlaysTheFirstFiveLevelsWithALineAndAPictureEach) {
    const auto dir = testing_support::freshDataDir("demo");
    const auto shots = dir / "demo-screenshots";
    const auto startedIn = dir / "working-folder";
    std::filesystem::create_directories(startedIn);
    // The shell first enters an empty folder, so a file written by a relative path lands there and
    // fails the last check. Only standard error goes to the log; standard output comes back
    // through the pipe.
    const std::string command = "cd '" + startedIn.string() + "' && " + PAIRPILE_BINARY + " --demo --offscreen --data-dir '" +
                                dir.string() + "' 2>'" + (dir / "demo.log").string() + "'";
    FILE* out = ::popen(command.c_str(), "r");
    ASSERT_TRUE(out);
    std::string lines;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out)) lines += buffer;
    // pclose returns a wait status, not an exit code, so it has to be unpacked with the macros
    // below.
    const int status = ::pclose(out);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << lines << "see " << (dir / "demo.log");

    // Matches "level 3 won 12.4 s, 9 stars, 30 coins" or "level 3 lost"; the second group begins
    // with "won" only for a win.
    const std::regex line(R"(level (\d) (won \d+\.\d s, \d+ stars, \d+ coins|lost)\n)");
    int won = 0;
    for (auto it = std::sregex_iterator(lines.begin(), lines.end(), line); it != std::sregex_iterator(); ++it)
        won += (*it)[2].str().rfind("won", 0) == 0;
    EXPECT_EQ(won, 5) << lines;
    for (int level = 1; level <= 5; ++level) {
        const auto picture = pp::Pictures::loadPng((shots / ("level" + std::to_string(level) + ".png")).string());
        ASSERT_TRUE(picture) << "no picture of level " << level;
        EXPECT_GT(testing_support::distinctColours(*picture), 300) << "level " << level << " is flat or blank";
    }
    EXPECT_TRUE(std::filesystem::is_empty(startedIn)) << "the demo wrote into the folder it was started from";
    std::filesystem::remove_all(dir);
}
