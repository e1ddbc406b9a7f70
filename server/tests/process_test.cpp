// The real binary: --help, settings errors, serving and a clean exit on SIGTERM.
#include "player_records.h"
#include "server_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <pairpile/version.h>

#include <atomic>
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

// `prefix` runs the server through another program (asPlainUser()).
Output runToEnd(const std::string& arguments, const std::string& prefix = "") {
    const auto command = prefix + std::string(PAIRPILE_SERVER_BINARY) + " " + arguments + " 2>&1";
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

// Root may read and write whatever the file modes say: run so, the server drops that right, and the
// modes hold for it as for the user a server should run as. Empty when not root.
std::vector<std::string> asPlainUser() {
    if (::geteuid() != 0) return {};
    return {"setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"};
}
std::string asPlainUserText() {
    std::string text;
    for (const auto& word : asPlainUser()) text += word + " ";
    return text;
}

TEST(ServerProcess, HelpListsEveryOption) {
    const auto help = runToEnd("--help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option :
         {"--config", "--listen", "--packs", "--db", "--create", "--lock-wait", "--rank", "--threads",
          "--port-file", "--log-level",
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
                                                "sqlite:" + (dir.path() / "r.db").string(), "--create", "--port-file",
                                                portFile.string(), "--id-key", "0123456789abcdef0123456789abcdef",
                                                "--log-level", "warn"};
    const auto server = spawn(arguments, portFile);
    ASSERT_NE(server.pid, 0);
    ASSERT_NE(server.port, 0) << "the server never wrote its port";
    Client client(server.port);
    EXPECT_EQ(client.get("/health").body(), healthyBody);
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
        status = postPlayer(client, record("getChangedPosition", "player-" + std::to_string(next), 1 + next % 40, 0))
                     .result();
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
                               "--create", "--port-file", portFile.string(), "--id-key",
                               "0123456789abcdef0123456789abcdef",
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
    EXPECT_EQ(postPlayer(client, record("getChangedPosition", "before", 1, 0)).result(), http::status::ok);

    ASSERT_TRUE(fill(filler));
    const auto refused = saveUntilRefused(client, next);
    EXPECT_EQ(refused, http::status::service_unavailable);
    const auto health = client.get("/health");
    EXPECT_EQ(health.result(), http::status::service_unavailable);
    EXPECT_NE(health.body().find("ranking store: cannot write"), std::string::npos) << health.body();
    EXPECT_NE(health.body().find("full"), std::string::npos) << health.body();

    // Space comes back: the kept saves are written, and saves are taken again.
    std::filesystem::remove(filler);
    bool healthy = false;
    for (int tries = 0; tries < 100 && !healthy; ++tries) {
        healthy = client.get("/health").result() == http::status::ok;
        if (!healthy) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(healthy);
    EXPECT_EQ(postPlayer(client, record("getChangedPosition", "after", 1, 0)).result(), http::status::ok);

    // Full again and stopped so: answered saves are lost, and the exit code says so.
    ASSERT_TRUE(fill(filler));
    EXPECT_EQ(saveUntilRefused(client, next), http::status::service_unavailable);
    EXPECT_EQ(stop(server.pid), 1);
}

// What a server refuses to start with, each with its reason and a non-zero exit: files its user cannot
// read or write, a ranking file that is not there, a key file that holds no key.
TEST(ServerProcess, RefusesToStartOnFilesItCannotUse) {
    ScratchDir dir;
    if (::geteuid() == 0 && std::system("setpriv --bounding-set=-dac_override -- true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "as root, needs setpriv to drop the right to override file modes";
    const auto ranking = (dir.path() / "ranking.db").string();
    openSqlitePlayerRecords(ranking, {}, {.create = true})
        ->save({"a", "A", 1, 0, 0, "", ""}, [](const SavedPlayer&) {});
    std::filesystem::create_directories(dir.path() / "packs");
    std::filesystem::create_directories(dir.path() / "closed");
    std::filesystem::permissions(dir.path() / "closed", std::filesystem::perms::none);
    dir.write("unreadable/levelPack_41.pak", "pack");
    std::filesystem::permissions(dir.path() / "unreadable/levelPack_41.pak", std::filesystem::perms::none);
    const auto readOnly = (dir.path() / "read-only.db").string();
    std::filesystem::copy_file(ranking, readOnly);
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    dir.write("empty.key", "\n");
    dir.write("bad.key", "not a key\n");

    const auto packs = (dir.path() / "packs").string();
    const struct {
        std::string packs, db, more, reason;
    } cases[] = {
        {(dir.path() / "closed").string(), ranking, "", "packs folder"},
        {(dir.path() / "unreadable").string(), ranking, "", "cannot open levelPack_41.pak"},
        {packs, readOnly, "", "cannot write"},
        {packs, (dir.path() / "missing.db").string(), "", "does not exist; start with --create"},
        {packs, ranking, "--id-key-file " + (dir.path() / "empty.key").string(), "empty.key is empty"},
        {packs, ranking, "--id-key-file " + (dir.path() / "bad.key").string(), "at least 32 hex digits"},
    };
    for (const auto& c : cases) {
        const auto run = runToEnd("--listen 127.0.0.1:0 --lock-wait 0 --packs " + c.packs + " --db sqlite:" + c.db +
                                      " " + c.more,
                                  asPlainUserText());
        EXPECT_NE(run.exitCode, 0) << c.reason;
        EXPECT_NE(run.text.find(c.reason), std::string::npos) << c.reason << ": " << run.text;
        EXPECT_EQ(run.text.find("listening"), std::string::npos) << run.text;
    }
    std::filesystem::permissions(dir.path() / "closed", std::filesystem::perms::owner_all);
}

// /health names each check: packs that become unreadable while the server runs turn it 503 with the
// reason, and ok again once they can be read.
TEST(ServerProcess, HealthReportsEachCheckWithItsReason) {
    ScratchDir dir;
    if (::geteuid() == 0 && std::system("setpriv --bounding-set=-dac_override -- true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "as root, needs setpriv to drop the right to override file modes";
    dir.write("packs/levelPack_41.pak", "pack");
    const auto portFile = dir.path() / "port";
    auto arguments = asPlainUser();
    for (const auto& a : {std::string(PAIRPILE_SERVER_BINARY), std::string("--listen"), std::string("127.0.0.1:0"),
                          std::string("--packs"), (dir.path() / "packs").string(), std::string("--db"),
                          "sqlite:" + (dir.path() / "r.db").string(), std::string("--create"),
                          std::string("--port-file"), portFile.string(), std::string("--log-level"),
                          std::string("error")})
        arguments.push_back(a);
    const auto server = spawn(arguments, portFile);
    ASSERT_NE(server.port, 0);
    Client client(server.port);
    EXPECT_EQ(client.get("/health").result(), http::status::ok);

    std::filesystem::permissions(dir.path() / "packs/levelPack_41.pak", std::filesystem::perms::none);
    const auto unreadable = client.get("/health");
    EXPECT_EQ(unreadable.result(), http::status::service_unavailable);
    EXPECT_EQ(unreadable.body(), "packs: cannot open levelPack_41.pak: Permission denied\nranking store: ok\n");

    std::filesystem::permissions(dir.path() / "packs/levelPack_41.pak", std::filesystem::perms::owner_read);
    EXPECT_EQ(client.get("/health").result(), http::status::ok);
    EXPECT_EQ(stop(server.pid), 0);
}

// Two servers on one ranking file would hand out the same storage keys: the second one is refused with
// the first one's process id; a restart that overlaps the old server's draining waits for it, then
// serves every save the old one answered.
TEST(ServerProcess, OneServerAtATimeOnARankingFile) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.path() / "packs");
    const auto db = "sqlite:" + (dir.path() / "r.db").string();
    const auto arguments = [&](const std::string& portFile, const std::string& wait) {
        return std::vector<std::string>{PAIRPILE_SERVER_BINARY, "--listen", "127.0.0.1:0", "--packs",
                                        (dir.path() / "packs").string(), "--db", db, "--create", "--lock-wait",
                                        wait, "--port-file", (dir.path() / portFile).string(), "--id-key",
                                        "0123456789abcdef0123456789abcdef", "--log-level", "warn"};
    };
    const auto first = spawn(arguments("port-1", "0"), dir.path() / "port-1");
    ASSERT_NE(first.port, 0);
    {
        Client client(first.port);
        EXPECT_EQ(postPlayer(client, record("getChangedPosition", "first", 9, 0)).body(), "1");
    }

    const auto second = runToEnd("--listen 127.0.0.1:0 --lock-wait 0 --packs " + (dir.path() / "packs").string() +
                                 " --db " + db + " --create");
    EXPECT_NE(second.exitCode, 0);
    EXPECT_NE(second.text.find("in use by another server (process " + std::to_string(first.pid) + ")"),
              std::string::npos)
        << second.text;

    // The restart: started while the first one runs, it comes up once the first one has stopped.
    bool waitedForTheFirst = false;
    int firstExit = -1;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        waitedForTheFirst = !std::filesystem::exists(dir.path() / "port-3");
        firstExit = stop(first.pid);
    });
    const auto third = spawn(arguments("port-3", "30"), dir.path() / "port-3");
    stopper.join();
    EXPECT_TRUE(waitedForTheFirst);
    EXPECT_EQ(firstExit, 0);
    ASSERT_NE(third.port, 0);
    Client client(third.port);
    EXPECT_EQ(postPlayer(client, record("getChangedPosition", "third", 2, 0)).body(), "2");
    EXPECT_EQ(stop(third.pid), 0);
}

// The online backup: taken while the server saves, a copy that a server starts on with every player
// answered before it began; never over the ranking itself, nor over a file a server runs on.
TEST(ServerProcess, BacksUpTheRankingWhileItServes) {
    ScratchDir dir;
    dir.write("packs/levelPack_981.pak", "pack");  // levels up to 1000 to claim
    const auto db = (dir.path() / "r.db").string();
    const auto portFile = dir.path() / "port";
    const auto server = spawn({PAIRPILE_SERVER_BINARY, "--listen", "127.0.0.1:0", "--packs",
                               (dir.path() / "packs").string(), "--db", "sqlite:" + db, "--create", "--port-file",
                               portFile.string(), "--id-key",
                               "0123456789abcdef0123456789abcdef", "--log-level", "warn", "--access-log", "false",
                               "--rate-new-players", "1000000", "--rate-device", "1000000"},
                              portFile);
    ASSERT_NE(server.port, 0);
    {
        Client client(server.port);
        for (int n = 0; n < 500; ++n)
            ASSERT_EQ(
                postPlayer(client, record("getChangedPosition", "before-" + std::to_string(n), 1 + n, 0)).result(),
                http::status::ok);
    }
    std::atomic<bool> saving{true};
    std::thread saver([&] {
        Client client(server.port);
        for (int n = 0; saving; ++n)
            postPlayer(client, record("getChangedPosition", "during-" + std::to_string(n % 300), n % 1000, 0));
    });
    const auto backup = (dir.path() / "backup.db").string();
    const auto made = runToEnd("backup --db sqlite:" + db + " --to " + backup);
    saving = false;
    saver.join();
    EXPECT_EQ(made.exitCode, 0) << made.text;
    EXPECT_NE(made.text.find("players copied to " + backup), std::string::npos) << made.text;

    // Never the ranking itself, nor the file of a running server, nor something that holds no ranking.
    for (const auto& [from, to] : {std::pair(db, db), std::pair(backup, db),
                                   std::pair(dir.write("empty.db", "").string(), (dir.path() / "x.db").string())}) {
        const auto refused = runToEnd("backup --db sqlite:" + from + " --to " + to);
        EXPECT_NE(refused.exitCode, 0) << from << " to " << to << ": " << refused.text;
    }
    EXPECT_EQ(stop(server.pid), 0);

    // Every player answered before the copy began is in it, at its level.
    {
        sqlite3* copy = nullptr;
        ASSERT_EQ(sqlite3_open_v2(backup.c_str(), &copy, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(copy,
                           "SELECT count(DISTINCT player_id) FROM (SELECT player_id, level FROM players UNION ALL "
                           "SELECT player_id, level FROM recent_saves_a UNION ALL SELECT player_id, level FROM "
                           "recent_saves_b) WHERE player_id LIKE 'before-%' AND level = 1 + substr(player_id, 8)",
                           -1, &statement, nullptr);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(statement, 0), 500);
        sqlite3_finalize(statement);
        sqlite3_close(copy);
    }

    // A server starts on the copy without --create and serves it.
    const auto restoredPort = dir.path() / "port-restored";
    const auto restored = spawn({PAIRPILE_SERVER_BINARY, "--listen", "127.0.0.1:0", "--packs",
                                 (dir.path() / "packs").string(), "--db", "sqlite:" + backup, "--port-file",
                                 restoredPort.string(), "--id-key", "0123456789abcdef0123456789abcdef",
                                 "--log-level", "warn"},
                                restoredPort);
    ASSERT_NE(restored.port, 0);
    Client client(restored.port);
    EXPECT_EQ(client.get("/health").result(), http::status::ok);
    EXPECT_EQ(stop(restored.pid), 0);
}

}  // namespace
}  // namespace pairpile::server::testing
