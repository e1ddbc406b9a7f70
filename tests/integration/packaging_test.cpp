// How the project is built and shipped: `make run` builds only what the game and its local
// server need before the first frame; two .debs, the game's and the server's, carry stripped
// binaries, the copyright file and the one version every program prints.
#include "support/run_driver.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Standard output of a shell command and whether it exited 0.
std::pair<std::string, bool> shell(const std::string& command) {
    std::string out;
    // The command runs through the shell and only its standard output is captured, so callers that
    // want error text in their failure messages append 2>&1 themselves.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {"", false};
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    // pclose waits for the command to end. WEXITSTATUS means something only after a normal exit,
    // so a command killed by a signal counts as failed. For a pipeline this is the status of its
    // last command.
    const int status = ::pclose(pipe);
    return {out, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// The targets named after --target on the line of `make -n <goal>` that runs cmake --build.
std::vector<std::string> buildTargets(const std::string& goal, bool& buildsAll) {
    // With -n make prints its commands instead of running them. BUILD on the command line
    // overrides the makefile's own setting, so the plan is about this build tree.
    const auto [plan, ok] = shell("make -n -C '" PAIRPILE_SOURCE_DIR "' " + goal + " BUILD='" PAIRPILE_BUILD_DIR "' 2>&1");
    EXPECT_TRUE(ok) << plan;
    std::vector<std::string> targets;
    buildsAll = false;
    std::istringstream lines(plan);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("cmake --build") == std::string::npos) continue;
        const auto at = line.find("--target ");
        // A cmake --build without --target builds the default target. The scan goes on, so targets
        // named on other lines are still collected.
        if (at == std::string::npos) {
            buildsAll = true;
            continue;
        }
        // The 9 skips "--target " itself. Words are taken up to the first that starts with a dash:
        // "--target a b-c -j 8" gives "a" and "b-c", because rfind at position 0 looks only at the
        // start of a word.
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
    // An empty list must stop the test here: ninja -t commands without names falls back to the
    // default targets and would answer a different question.
    ASSERT_FALSE(targets.empty());
    std::string names;
    for (const auto& t : targets) names += " " + t;
    // This lists, without running them, the commands for the targets and everything they depend
    // on, so a program pulled in only as a dependency shows up too.
    const auto [commands, ok] = shell("ninja -C '" PAIRPILE_BUILD_DIR "' -t commands" + names);
    ASSERT_TRUE(ok) << commands;
    // The space after "-o pairpile " keeps it from matching an output whose name merely begins
    // with pairpile, such as pairpile-pack.
    for (const char* needed : {"-o pairpile ", "-o server/pairpile-server ", "pairpile-pack"})
        EXPECT_NE(commands.find(needed), std::string::npos) << "make run does not build " << needed;
    for (const char* extra : {"unit_tests", "integration_tests", "e2e_tests", "server_tests", "bench_"})
        EXPECT_EQ(commands.find(extra), std::string::npos) << "make run builds " << extra;

    // Only the flag matters here. buildTargets resets it first, so the false left by the run goal
    // cannot leak into this check.
    buildTargets("test", buildsAll);
    EXPECT_TRUE(buildsAll) << "make test must build the tests too";
}

// The version as CMakeLists.txt's project() sets it: the one place it is written.
std::string projectVersion() {
    std::ifstream in(PAIRPILE_SOURCE_DIR "/CMakeLists.txt");
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::smatch found;
    // For "project(pairpile VERSION 1.2.3" group 1 is "1.2.3". An unreadable file leaves the text
    // empty and ends in the same empty result, which callers have to check. The match points into
    // text, so text must stay a named variable.
    if (!std::regex_search(text, found, std::regex(R"(project\(pairpile VERSION ([0-9]+\.[0-9]+\.[0-9]+))"))) return "";
    return found[1];
}

// The tests CTest found in the binaries: a name holds no printed parameter, so it stays the same
// from run to run (`ctest -R NAME` finds it again) and ctest's lines stay short.
TEST(Packaging, TestNamesCarryNoPrintedParameters) {
    // The globs stand outside the quotes so that the shell expands them. A pattern without files
    // only makes cat complain into /dev/null; the result is grep's status, which is a failure when
    // no line matches. Each output line is "add_test([=[" followed by the test's name.
    const auto [names, ok] = shell("cat '" PAIRPILE_BUILD_DIR "'/tests/*_tests.cmake '" PAIRPILE_BUILD_DIR
                                   "'/server/*_tests.cmake 2>/dev/null | grep -o 'add_test(\\[=\\[[^]]*'");
    ASSERT_TRUE(ok) << "no discovered tests in " PAIRPILE_BUILD_DIR;
    std::istringstream lines(names);
    int checked = 0;
    for (std::string line; std::getline(lines, line); ++checked) {
        // GoogleTest's test listing puts a # before a printed parameter, so one in a name means
        // the parameter got into it.
        EXPECT_EQ(line.find('#'), std::string::npos) << line;
        // The limit counts the 12 characters of "add_test([=[" too, which leaves 148 for the name.
        EXPECT_LE(line.size(), 160u) << line;
    }
    EXPECT_GT(checked, 0);
}

std::string architecture() {
    // dpkg's own name for the architecture, such as amd64, is the one Debian file names use; the
    // cut drops the newline after it.
    const auto [arch, ok] = shell("dpkg --print-architecture");
    return arch.substr(0, arch.find('\n'));
}

TEST(Packaging, EveryProgramPrintsTheProjectsOneVersion) {
    const std::string version = projectVersion();
    ASSERT_FALSE(version.empty()) << "no project(pairpile VERSION x.y.z) in CMakeLists.txt";
    const struct {
        const char* name;
        std::string binary;
    } programs[] = {{"pairpile", PAIRPILE_BINARY},
                    {"pairpile-server", PAIRPILE_BUILD_DIR "/server/pairpile-server"},
                    {"pairpile-pack", PAIRPILE_BUILD_DIR "/tools/pairpile-pack"}};
    for (const auto& p : programs) {
        const auto [printed, ok] = shell("'" + p.binary + "' --version 2>&1");
        EXPECT_TRUE(ok) << p.name << ": " << printed;
        // The comparison is exact and includes standard error, so one extra line or warning from a
        // program fails it.
        EXPECT_EQ(printed, std::string(p.name) + " " + version + "\n");
    }
}

// cpack makes two packages of this build (one test: each test runs in a process of its own, and
// packing takes a while): the game's and the server's, of the project's version, Debian-named.
TEST(Packaging, TheGameAndTheServerShipAsTwoPackagesOfTheProjectsVersion) {
    const std::string version = projectVersion();
    const auto dir = testing_support::freshDataDir("package");
    const auto [log, packed] = shell("cpack --config '" PAIRPILE_BUILD_DIR "/CPackConfig.cmake' -B '" + dir.string() +
                                     "' 2>&1");
    ASSERT_TRUE(packed) << log;
    // For version 1.2.3 on amd64 the server's file is pairpile-server_1.2.3_amd64.deb.
    const auto deb = [&](const std::string& package) {
        return (dir / (package + "_" + version + "_" + architecture() + ".deb")).string();
    };
    // Only the first line of the field's value is kept.
    const auto field = [&](const std::string& package, const std::string& name) {
        const auto value = shell("dpkg-deb -f '" + deb(package) + "' " + name).first;
        return value.substr(0, value.find('\n'));
    };
    // The flag is tar's status, so it is false when the package has no such control file, and the
    // text then holds tar's error.
    const auto control = [&](const std::string& package, const std::string& file) {
        return shell("dpkg-deb --ctrl-tarfile '" + deb(package) + "' | tar -xO ./" + file + " 2>&1");
    };
    for (const char* package : {"pairpile", "pairpile-server"}) {
        ASSERT_TRUE(std::filesystem::exists(deb(package))) << deb(package) << "\n" << log;
        EXPECT_EQ(field(package, "Package"), package);
        EXPECT_EQ(field(package, "Version"), version);
    }

    {
        SCOPED_TRACE("the game's package");
        // Each line of the listing ends with a path, so the newline in the names below pins the
        // end: "./usr/bin/pairpile\n" does not match pairpile-pack.
        const std::string game = shell("dpkg-deb -c '" + deb("pairpile") + "'").first;
        for (const char* held : {"./usr/bin/pairpile\n", "./usr/bin/pairpile-pack\n", "./usr/share/doc/pairpile/copyright\n",
                                 "./usr/share/pairpile/assets/catalogue.json\n",
                                 "./usr/share/applications/pairpile.desktop\n"})
            EXPECT_NE(game.find(held), std::string::npos) << held << " is not in pairpile:\n" << game;
        EXPECT_EQ(game.find("pairpile-server"), std::string::npos) << "the server is in the game's package";
        EXPECT_NE(field("pairpile", "Depends").find("fonts-dejavu-core"), std::string::npos);
    }
    {
        SCOPED_TRACE("the server's package");
        const std::string server = shell("dpkg-deb -c '" + deb("pairpile-server") + "'").first;
        for (const char* held : {"./usr/bin/pairpile-server\n", "./usr/share/pairpile/packs/levelPack_41.pak\n",
                                 "./usr/share/doc/pairpile-server/copyright\n", "./usr/share/doc/pairpile-server/README.md\n"})
            EXPECT_NE(server.find(held), std::string::npos) << held << " is not in pairpile-server:\n" << server;
        // Here the newline is essential, since ./usr/bin/pairpile-server is expected and begins
        // with the game's path. The other entries match anywhere in a path.
        for (const char* game : {"./usr/bin/pairpile\n", "pairpile-pack", "/assets/", "applications"})
            EXPECT_EQ(server.find(game), std::string::npos) << game << " is in pairpile-server";
        // What server/dist installs (the unit, the default settings) ships in it too.
        const struct {
            const char* source;
            const char* installed;
        } kit[] = {{"server/dist/pairpile-server.service", "/systemd/system/pairpile-server.service\n"},
                   {"server/dist/server.toml", "./etc/pairpile/server.toml\n"}};
        for (const auto& k : kit) {
            // A file is required in the package only if the source tree has it.
            if (std::filesystem::exists(std::string(PAIRPILE_SOURCE_DIR "/") + k.source)) {
                EXPECT_NE(server.find(k.installed), std::string::npos) << k.installed << " is not in pairpile-server";
            }
        }
        // The browser pages are checked only when a web build exists.
        if (std::filesystem::exists(PAIRPILE_WEB_BUILD "/index.html")) {
            for (const char* page : {"./usr/share/pairpile/web/index.html\n", "./usr/share/pairpile/web/pairpile.wasm\n"})
                EXPECT_NE(server.find(page), std::string::npos) << page << " is not in pairpile-server";
            EXPECT_EQ(server.find("/web/deps/"), std::string::npos) << "the browser build's libraries are in pairpile-server";
        }
        const std::string depends = field("pairpile-server", "Depends");
        // These are fragments, so "libsdl" also catches names with a version in them, such as
        // libsdl2-2.0-0.
        for (const char* desktop : {"libsdl", "libgl", "libepoxy", "libbullet", "fonts-", "iso-flags"})
            EXPECT_EQ(depends.find(desktop), std::string::npos) << "pairpile-server depends on " << desktop << ": " << depends;

        // Upgrades restart the service on the new binary (dpkg alone would leave the old one running).
        for (const char* script : {"postinst", "prerm", "postrm"}) {
            const auto [text, read] = control("pairpile-server", script);
            ASSERT_TRUE(read) << script << ": " << text;
            // sh -n parses the script without running it. Empty input would parse as well, which
            // is why the read is asserted first.
            const auto [syntax, valid] = shell("dpkg-deb --ctrl-tarfile '" + deb("pairpile-server") + "' | tar -xO ./" +
                                               script + " | sh -n 2>&1");
            EXPECT_TRUE(valid) << script << ": " << syntax;
        }
        EXPECT_NE(control("pairpile-server", "postinst").first.find("action=restart"), std::string::npos);
        if (std::filesystem::exists(PAIRPILE_SOURCE_DIR "/server/dist/server.toml")) {
            // The whole list is compared, so a second conffile fails too. dpkg keeps an
            // administrator's edits to files listed here when it upgrades.
            EXPECT_EQ(control("pairpile-server", "conffiles").first, "/etc/pairpile/server.toml\n");
        }
    }
    {
        SCOPED_TRACE("stripped binaries");
        const auto root = dir / "root";
        for (const char* package : {"pairpile", "pairpile-server"}) {
            // Extracting with -x installs nothing and runs no maintainer script. Both packages go
            // into one root, so the loop below finds the three binaries in one place.
            const auto [extracted, ok] = shell("dpkg-deb -x '" + deb(package) + "' '" + root.string() + "' 2>&1");
            ASSERT_TRUE(ok) << extracted;
        }
        for (const char* binary : {"pairpile", "pairpile-server", "pairpile-pack"}) {
            const auto path = root / "usr/bin" / binary;
            ASSERT_TRUE(std::filesystem::exists(path)) << binary;
            const auto [sections, read] = shell("readelf -S --wide '" + path.string() + "'");
            // Without this, empty output from a failed readelf would pass both checks for absent
            // sections.
            ASSERT_TRUE(read) << binary;
            EXPECT_EQ(sections.find(".debug_info"), std::string::npos) << binary << " carries debug info";
            EXPECT_EQ(sections.find(".symtab"), std::string::npos) << binary << " is not stripped";
        }
    }
    // A failed ASSERT returns before this line and leaves the packages on disk for a look; failed
    // EXPECTs still get here.
    std::filesystem::remove_all(dir);
}
