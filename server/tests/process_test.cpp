// The real binary: --help, settings errors, serving and a clean exit on SIGTERM.
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <spawn.h>     // Required for: posix_spawn()
#include <sys/wait.h>  // Required for: waitpid()

extern char** environ;

namespace pairpile::server::testing {
namespace {

struct Output {
    int exitCode;
    std::string text;
};

Output runToEnd(const std::string& arguments) {
    const auto command = std::string(PAIRPILE_SERVER_BINARY) + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    char chunk[4096];
    while (const auto got = std::fread(chunk, 1, sizeof chunk, pipe)) text.append(chunk, got);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(ServerProcess, HelpListsEveryOption) {
    const auto help = runToEnd("--help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option :
         {"--config", "--listen", "--packs", "--db", "--rank", "--threads", "--port-file", "--log-level",
          "--access-log", "--header-limit", "--body-limit", "--idle-timeout", "--request-timeout",
          "--send-timeout", "--shutdown-grace", "--max-connections", "--country", "--geoip", "--geoip6",
          "--id-key", "--id-key-file", "--rate-device", "--rate-address",
          "--seed-players"}) {
        EXPECT_NE(help.text.find(option), std::string::npos) << option;
    }
}

TEST(ServerProcess, RefusesToStartWithBadSettings) {
    ScratchDir dir;
    EXPECT_NE(runToEnd("--db sqlite:" + (dir.path() / "r.db").string()).exitCode, 0);  // no --packs
    EXPECT_NE(runToEnd("--packs " + (dir.path() / "missing").string() + " --db sqlite:" +
                       (dir.path() / "r.db").string() + " --listen 127.0.0.1:0")
                  .exitCode,
              0);
    EXPECT_NE(runToEnd("--packs " + dir.path().string() + " --db sqlite:" + (dir.path() / "x.db").string() +
                       " --listen nowhere")
                  .exitCode,
              0);
}

TEST(ServerProcess, ServesUntilSigtermThenExitsZero) {
    ScratchDir dir;
    dir.write("packs/levelPack_1.pak", "pack one");
    const auto portFile = dir.path() / "port";
    const std::vector<std::string> arguments = {PAIRPILE_SERVER_BINARY, "--listen", "127.0.0.1:0", "--packs",
                                                (dir.path() / "packs").string(), "--db",
                                                "sqlite:" + (dir.path() / "r.db").string(), "--port-file",
                                                portFile.string(), "--id-key", "0123456789abcdef0123456789abcdef",
                                                "--log-level", "warn"};
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ), 0);

    unsigned short port = 0;
    for (int tries = 0; tries < 500 && port == 0; ++tries) {
        std::ifstream(portFile) >> port;
        if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(port, 0) << "the server never wrote its port";
    {
        Client client(port);
        EXPECT_EQ(client.get("/health").body(), "ok");
        EXPECT_EQ(client.get("/Plindo/levelPack_1.pak").body(), "pack one");
        // This connection stays open across the signal: the server must not wait for it.
        ::kill(child, SIGTERM);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

}  // namespace
}  // namespace pairpile::server::testing
