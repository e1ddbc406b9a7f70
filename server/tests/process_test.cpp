// The real binary: --help, settings errors, serving and a clean exit on SIGTERM.
#include "server_fixture.h"

#include <gtest/gtest.h>
#include <pairpile/version.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>     // Required for: open()
#include <spawn.h>     // Required for: posix_spawn()
#include <sys/wait.h>  // Required for: waitpid()
#include <unistd.h>    // Required for: geteuid(), write()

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

// A started process: its id, and the port it wrote to `portFile` (0 when it never did).
struct Started {
    pid_t pid = 0;
    unsigned short port = 0;
};

Started spawn(const std::vector<std::string>& arguments, const std::filesystem::path& portFile) {
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Started started;
    if (::posix_spawnp(&started.pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
    for (int tries = 0; tries < 500 && started.port == 0; ++tries) {
        std::ifstream(portFile) >> started.port;
        if (started.port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return started;
}

// SIGTERM, then the exit code (-1 when killed by a signal).
int stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(ServerProcess, HelpListsEveryOption) {
    const auto help = runToEnd("--help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option :
         {"--config", "--listen", "--packs", "--db", "--rank", "--threads", "--port-file", "--log-level",
          "--access-log", "--header-limit", "--body-limit", "--idle-timeout", "--request-timeout",
          "--send-timeout", "--shutdown-grace", "--max-connections", "--max-connections-per-address",
          "--country", "--geoip", "--geoip6", "--id-key", "--id-key-file", "--rate-device", "--rate-address",
          "--rate-new-players", "--max-players", "--seed-players"}) {
        EXPECT_NE(help.text.find(option), std::string::npos) << option;
    }
}

// What an operator reads before starting it: how, where its settings are, how it stops and what
// its exit says; --version and a wrong option answer as the help says.
TEST(ServerProcess, HelpGivesExamplesSignalsExitCodesAndWhereToReadMore) {
    const auto help = runToEnd("--help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* part : {"Examples:\n  pairpile-server --packs", "/etc/pairpile/server.toml", "SIGTERM", "SIGINT",
                             "Exit codes:", "  2  the command line", "server/README.md",
                             "/usr/share/doc/pairpile-server/README.md"})
        EXPECT_NE(help.text.find(part), std::string::npos) << part << "\n" << help.text;

    const auto version = runToEnd("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.text, std::string("pairpile-server ") + kVersion + "\n");
    EXPECT_EQ(runToEnd("--packs p --db sqlite:x --colour blue").exitCode, 2);
    EXPECT_EQ(runToEnd("--packs p --db sqlite:x --threads 0").exitCode, 2);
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
    const auto server = spawn(arguments, portFile);
    ASSERT_NE(server.pid, 0);
    ASSERT_NE(server.port, 0) << "the server never wrote its port";
    Client client(server.port);
    EXPECT_EQ(client.get("/health").body(), "ok");
    EXPECT_EQ(client.get("/Plindo/levelPack_1.pak").body(), "pack one");
    // This connection stays open across the signal: the server must not wait for it.
    EXPECT_EQ(stop(server.pid), 0);
}

// Fills a file until the file system holds no more, 64 MiB at most; true when it got there.
bool fill(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(64 * 1024, 'f');
    ssize_t wrote = 0;
    for (int n = 0; n < 1024 && (wrote = ::write(fd, block.data(), block.size())) > 0; ++n) {
    }
    const bool full = wrote < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
}

// Saves new players until one is refused; the status of the last answer.
http::status saveUntilRefused(Client& client, int& next) {
    auto status = http::status::ok;
    for (int tries = 0; tries < 20000 && status == http::status::ok; ++tries, ++next)
        status = postPlayer(client, record("getChangedPosition", "player-" + std::to_string(next), 1, next)).result();
    return status;
}

// The ranking database on a 1 MiB tmpfs that only the server sees: the server runs in a mount
// namespace of its own, and the test reaches the tmpfs through /proc/<pid>/root.
TEST(ServerProcess, AFullDiskIsReportedAndRefusedUntilSpaceReturns) {
    if (::geteuid() != 0 || std::system("unshare -m true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root and unshare -m for a tmpfs of its own";
    ScratchDir dir;
    std::filesystem::create_directories(dir.path() / "packs");
    const auto data = dir.path() / "data";
    std::filesystem::create_directories(data);
    const auto portFile = dir.path() / "port";
    const auto server = spawn({"unshare", "-m", "sh", "-c", "mount -t tmpfs -o size=1m tmpfs \"$1\" && shift && exec \"$@\"",
                               "sh", data.string(), PAIRPILE_SERVER_BINARY, "--listen", "127.0.0.1:0", "--packs",
                               (dir.path() / "packs").string(), "--db", "sqlite:" + (data / "r.db").string(),
                               "--port-file", portFile.string(), "--id-key", "0123456789abcdef0123456789abcdef",
                               "--rate-new-players", "1000000", "--rate-address", "100000000",
                               "--access-log", "false", "--log-level", "error"},
                              portFile);
    ASSERT_NE(server.pid, 0);
    ASSERT_NE(server.port, 0) << "the server never wrote its port";
    const std::filesystem::path filler = "/proc/" + std::to_string(server.pid) + "/root" + (data / "filler").string();
    // Whatever happens, the server does not outlive the test.
    const std::unique_ptr<const pid_t, void (*)(const pid_t*)> reaper(&server.pid, [](const pid_t* pid) {
        if (::kill(*pid, 0) != 0) return;
        ::kill(*pid, SIGKILL);
        ::waitpid(*pid, nullptr, 0);
    });
    Client client(server.port);
    int next = 0;
    EXPECT_EQ(postPlayer(client, record("getChangedPosition", "before", 1, 1)).result(), http::status::ok);

    ASSERT_TRUE(fill(filler));
    const auto refused = saveUntilRefused(client, next);
    EXPECT_EQ(refused, http::status::service_unavailable);
    const auto health = client.get("/health");
    EXPECT_EQ(health.result(), http::status::service_unavailable);
    EXPECT_NE(health.body().find("ranking store cannot write"), std::string::npos) << health.body();
    EXPECT_NE(health.body().find("full"), std::string::npos) << health.body();

    // Space comes back: the kept saves are written, and saves are taken again.
    std::filesystem::remove(filler);
    bool healthy = false;
    for (int tries = 0; tries < 100 && !healthy; ++tries) {
        healthy = client.get("/health").result() == http::status::ok;
        if (!healthy) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(healthy);
    EXPECT_EQ(postPlayer(client, record("getChangedPosition", "after", 1, 1)).result(), http::status::ok);

    // Full again and stopped so: answered saves are lost, and the exit code says so.
    ASSERT_TRUE(fill(filler));
    EXPECT_EQ(saveUntilRefused(client, next), http::status::service_unavailable);
    EXPECT_EQ(stop(server.pid), 1);
}

}  // namespace
}  // namespace pairpile::server::testing
