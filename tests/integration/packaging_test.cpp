// How the project is built and shipped: `make run` builds only what the game and its local
// server need before the first frame, and the .deb carries stripped binaries.
#include "support/run_driver.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Standard output of a shell command and whether it exited 0.
std::pair<std::string, bool> shell(const std::string& command) {
    std::string out;
    // popen captures standard output alone, so a caller that wants error messages in the returned
    // text adds 2>&1 to its command.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {"", false};
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    // pclose waits for the command to end and returns a wait status, not an exit code. WEXITSTATUS
    // means something only after a normal exit, so a command killed by a signal counts as failed.
    const int status = ::pclose(pipe);
    return {out, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// The targets named after --target on the line of `make -n <goal>` that runs cmake --build.
std::vector<std::string> buildTargets(const std::string& goal, bool& buildsAll) {
    // With -n make prints the recipe's commands instead of running them, and BUILD given on the
    // command line overrides the makefile's own value.
    const auto [plan, ok] = shell("make -n -C '" PAIRPILE_SOURCE_DIR "' " + goal + " BUILD='" PAIRPILE_BUILD_DIR "' 2>&1");
    EXPECT_TRUE(ok) << plan;
    std::vector<std::string> targets;
    buildsAll = false;
    std::istringstream lines(plan);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("cmake --build") == std::string::npos) continue;
        const auto at = line.find("--target ");
        // A cmake --build line without --target builds the default target, so it adds no name and
        // only sets the flag.
        if (at == std::string::npos) {
            buildsAll = true;
            continue;
        }
        // The 9 is the length of "--target " with its space. From "--target a b -j8" the loop
        // takes a and b and stops at -j8; a hyphen inside a name does not end it.
        std::istringstream words(line.substr(at + 9));
        for (std::string word; words >> word && word.rfind("-", 0) != 0;) targets.push_back(word);
    }
    return targets;
}

} // namespace

TEST(Packaging, MakeRunBuildsTheGameAndTheServerButNoTestOrBenchmark) {
    bool buildsAll = true;
    const auto targets = buildTargets("run", buildsAll);
    EXPECT_FALSE(buildsAll) << "make run builds everything";
    ASSERT_FALSE(targets.empty());
    std::string names;
    for (const auto& t : targets) names += " " + t;
    // ninja's commands tool lists every command the targets depend on without running any, so a
    // test binary pulled in indirectly would show up too.
    const auto [commands, ok] = shell("ninja -C '" PAIRPILE_BUILD_DIR "' -t commands" + names);
    ASSERT_TRUE(ok) << commands;
    // The space after "-o pairpile " keeps it from matching a longer name such as pairpile-pack.
    for (const char* needed : {"-o pairpile ", "-o server/pairpile-server ", "pairpile-pack"})
        EXPECT_NE(commands.find(needed), std::string::npos) << "make run does not build " << needed;
    for (const char* extra : {"unit_tests", "integration_tests", "e2e_tests", "server_tests", "bench_"})
        EXPECT_EQ(commands.find(extra), std::string::npos) << "make run builds " << extra;

    buildTargets("test", buildsAll);
    EXPECT_TRUE(buildsAll) << "make test must build the tests too";
}

TEST(Packaging, TheDebianPackageCarriesStrippedBinaries) {
    const auto dir = testing_support::freshDataDir("package");
    const auto [log, packed] = shell("cpack --config '" PAIRPILE_BUILD_DIR "/CPackConfig.cmake' -B '" + dir.string() +
                                     "' 2>&1");
    ASSERT_TRUE(packed) << log;
    // The quote closes before the file name so that the shell expands the asterisk.
    const auto [extracted, ok] = shell("dpkg-deb -x '" + dir.string() + "'/pairpile-*.deb '" + (dir / "root").string() + "' 2>&1");
    ASSERT_TRUE(ok) << extracted;
    for (const char* binary : {"pairpile", "pairpile-server", "pairpile-pack"}) {
        const auto path = dir / "root/usr/bin" / binary;
        ASSERT_TRUE(std::filesystem::exists(path)) << binary;
        const auto [sections, read] = shell("readelf -S --wide '" + path.string() + "'");
        ASSERT_TRUE(read) << binary;
        EXPECT_EQ(sections.find(".debug_info"), std::string::npos) << binary << " carries debug info";
        // Removing debug info alone leaves .symtab in place, hence the second check; the .dynsym
        // of a stripped binary does not match it.
        EXPECT_EQ(sections.find(".symtab"), std::string::npos) << binary << " is not stripped";
    }
    std::filesystem::remove_all(dir);
}
