// scripts/run (`make run`): its game always talks to its own server.
#include "support/canned_http_server.h"
#include "support/game_server.h"
#include "support/run_driver.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace fs = std::filesystem;

// Another program answers health checks on the wanted port: the script must not take it for
// its own server, but start one on a free port, hand that to the game and say so.
TEST(RunScript, APortTakenByAnotherServerGivesTheGameItsOwnServerOnAFreePort) {
    if (const auto why = testing_support::GameServer::missing(); !why.empty()) GTEST_SKIP() << why;
    testing_support::CannedHttpServer other(
        [](const testing_support::CannedRequest&) { return testing_support::CannedResponse::http(200, "ok"); });
    ASSERT_GT(other.port(), 0);

    const auto dir = testing_support::freshDataDir("run-script");
    const fs::path build = dir / "build";
    fs::create_directories(build / "server");
    fs::create_symlink(testing_support::GameServer::binary(), build / "server" / "pairpile-server");
    fs::create_symlink(testing_support::GameServer::builtPacks(), build / "packs");
    // The game only reports what it was given, and asks its server for a pack to prove it is ours.
    std::ofstream(build / "pairpile") << "#!/bin/sh\n"
                                         "echo \"game: $*\"\n"
                                         "root=$(echo \"$*\" | sed -n 's/.*--server \\([^ ]*\\).*/\\1/p')\n"
                                         "curl -fsS -o /dev/null -w 'pack: %{http_code}\\n' \"${root}Plindo/levelPack_41.pak\"\n";
    fs::permissions(build / "pairpile", fs::perms::owner_all);

    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY BUILD='" + build.string() + "' XDG_DATA_HOME='" +
                                (dir / "data").string() + "' TMPDIR='" + dir.string() + "' PAIRPILE_PORT=" +
                                std::to_string(other.port()) + " timeout 30 bash '" PAIRPILE_SOURCE_DIR
                                "/scripts/run' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;

    const std::string taken = std::to_string(other.port());
    EXPECT_NE(out.find("Port " + taken + " is taken"), std::string::npos) << out;
    std::smatch given;
    ASSERT_TRUE(std::regex_search(out, given, std::regex(R"(game: .*--server http://127\.0\.0\.1:(\d+)/ )"))) << out;
    EXPECT_NE(given[1].str(), taken) << out;
    EXPECT_NE(out.find("geolocation=http://127.0.0.1:" + given[1].str() + "/country"), std::string::npos) << out;
    EXPECT_NE(out.find("pack: 200"), std::string::npos) << "the game's server is not a game server:\n" << out;
    for (const auto& request : other.requests()) EXPECT_NE(request.path, "/Plindo/levelPack_41.pak");
    fs::remove_all(dir);
}

// Without a display, `make run` keeps everything in one fresh folder under TMPDIR and removes
// it at the end: nothing in the player's profile, nothing at a fixed /tmp path.
TEST(RunScript, WithoutADisplayItKeepsItsFilesUnderTmpdirAndRemovesThem) {
    if (const auto why = testing_support::GameServer::missing(); !why.empty()) GTEST_SKIP() << why;
    const auto dir = testing_support::freshDataDir("run-script-tmpdir");
    const fs::path build = dir / "build";
    const fs::path tmp = dir / "tmp";
    fs::create_directories(build / "server");
    fs::create_directories(tmp);
    fs::create_symlink(testing_support::GameServer::binary(), build / "server" / "pairpile-server");
    fs::create_symlink(testing_support::GameServer::builtPacks(), build / "packs");
    // The game says where its data folder is and whether the server's files are beside it.
    std::ofstream(build / "pairpile") << "#!/bin/sh\n"
                                         "data=$(echo \"$*\" | sed -n 's/.*--data-dir \\([^ ]*\\).*/\\1/p')\n"
                                         "echo \"data: $data\"\n"
                                         "ls \"$(dirname \"$data\")/server\"\n";
    fs::permissions(build / "pairpile", fs::perms::owner_all);

    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY BUILD='" + build.string() + "' XDG_DATA_HOME='" +
                                (dir / "data").string() + "' TMPDIR='" + tmp.string() + "' PAIRPILE_PORT=" +
                                std::to_string(testing_support::closedPort()) + " timeout 30 bash '" PAIRPILE_SOURCE_DIR "/scripts/run' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;

    std::smatch data;
    ASSERT_TRUE(std::regex_search(out, data, std::regex(R"(data: (\S+))"))) << out;
    EXPECT_EQ(data[1].str().rfind(tmp.string() + "/", 0), 0u) << "the profile is not under TMPDIR: " << out;
    EXPECT_NE(out.find("ranking.db"), std::string::npos) << "the server's ranking is not beside it:\n" << out;
    EXPECT_TRUE(fs::is_empty(tmp)) << "the run left its folder behind";
    EXPECT_FALSE(fs::exists(dir / "data" / "pairpile")) << "the run wrote into the player's data folder";
    fs::remove_all(dir);
}
