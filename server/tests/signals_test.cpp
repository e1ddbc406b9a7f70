// The real binary under an operator's hands: SIGHUP reopens the log, a low open-file limit is raised
// or the connection cap fitted to it, the ranking's files are private.
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>     // Required for: posix_spawn()
#include <sys/resource.h>  // Required for: getrlimit()
#include <sys/stat.h>  // Required for: stat()
#include <sys/wait.h>  // Required for: waitpid()

extern char** environ;

namespace pairpile::server::testing {
namespace {

std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The server started by `sh -c "<shellPrefix> exec SERVER ARGUMENTS"` with its packs, database and log
// in `dir`; stopped with SIGTERM when it goes out of scope.
class ServerProcess {
public:
    ServerProcess(const ScratchDir& dir, const std::string& shellPrefix, const std::string& arguments)
        : log_(dir.path() / "server.log"), portFile_(dir.path() / "port") {
        std::filesystem::create_directories(dir.path() / "packs");
        const auto command = shellPrefix + " exec " + PAIRPILE_SERVER_BINARY + " --listen 127.0.0.1:0 --packs '" +
                             (dir.path() / "packs").string() + "' --db 'sqlite:" + (dir.path() / "ranking.db").string() +
                             "' --create --port-file '" + portFile_.string() + "' --log-file '" + log_.string() + "' " + arguments;
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        if (::posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
        for (int tries = 0; tries < 500 && port_ == 0 && pid_ != 0; ++tries) {
            std::ifstream(portFile_) >> port_;
            if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~ServerProcess() {
        if (pid_ != 0) stop();
    }
    // SIGTERM, then the exit code (-1 when killed by a signal).
    int stop() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        const bool exited = ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status);
        pid_ = 0;
        return exited ? WEXITSTATUS(status) : -1;
    }
    bool alive() const { return pid_ != 0 && ::kill(pid_, 0) == 0; }
    pid_t pid() const { return pid_; }
    unsigned short port() const { return port_; }
    const std::filesystem::path& log() const { return log_; }

private:
    std::filesystem::path log_;
    std::filesystem::path portFile_;
    pid_t pid_ = 0;
    unsigned short port_ = 0;
};

TEST(Signals, HangUpReopensTheLogAndTheServerGoesOn) {
    ScratchDir dir;
    ServerProcess server(dir, "", "--access-log true");
    ASSERT_NE(server.port(), 0) << slurp(server.log());
    const auto rotated = dir.path() / "server.log.1";
    std::filesystem::rename(server.log(), rotated);
    ::kill(server.pid(), SIGHUP);
    for (int tries = 0; tries < 500 && !std::filesystem::exists(server.log()); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(server.log())) << "no new log after SIGHUP";
    EXPECT_TRUE(server.alive());
    Client client(server.port());
    EXPECT_EQ(client.get("/health").result_int(), 200);
    EXPECT_EQ(server.stop(), 0);
    const auto after = slurp(server.log());
    EXPECT_NE(after.find("GET /health 200"), std::string::npos) << after;
    EXPECT_NE(after.find("stopped"), std::string::npos) << after;
    EXPECT_EQ(slurp(rotated).find("GET /health"), std::string::npos) << "written to the rotated file";
}

TEST(Signals, TheRankingsFilesAreTheServiceUsersAlone) {
    ScratchDir dir;
    {
        ServerProcess server(dir, "umask 022;", "");
        ASSERT_NE(server.port(), 0) << slurp(server.log());
        Client client(server.port());
        EXPECT_EQ(postPlayer(client, record("getChangedPosition", "device-1", 2, 1)).result_int(), 200);
    }
    for (const char* name : {"ranking.db", "ranking.db-wal", "server.log"}) {
        const auto file = dir.path() / name;
        if (!std::filesystem::exists(file)) continue;
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

// The soft and hard open-file limits of a running process, from /proc.
std::pair<std::string, std::string> openFileLimits(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        if (line.rfind("Max open files", 0) != 0) continue;
        std::istringstream fields(line.substr(14));
        std::string soft, hard;
        fields >> soft >> hard;
        return {soft, hard};
    }
    return {};
}

TEST(FileLimits, TheSoftLimitIsRaisedToTheCapsOrTheCapLoweredToFit) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 2500) GTEST_SKIP() << "hard open-file limit too low here";
    {
        // Room under the hard limit: the soft one goes up, silently.
        ScratchDir dir;
        ServerProcess server(dir, "ulimit -S -n 300;", "--max-connections 2000");
        ASSERT_NE(server.port(), 0) << slurp(server.log());
        EXPECT_GE(std::stoul(openFileLimits(server.pid()).first), 2000u);
        EXPECT_EQ(slurp(server.log()).find("open-file limit"), std::string::npos);
    }
    {
        // None: the cap comes down, said once, and a crowd beyond it is refused at accept, not spun on.
        ScratchDir dir;
        ServerProcess server(dir, "ulimit -n 400;", "--max-connections 2000 --max-connections-per-address 2000");
        ASSERT_NE(server.port(), 0) << slurp(server.log());
        EXPECT_NE(slurp(server.log()).find("serving at most 200 connections"), std::string::npos) << slurp(server.log());
        net::io_context ioc;
        std::vector<std::unique_ptr<tcp::socket>> crowd;
        // More callers than the limit has descriptors: the server holds no more than its cap, also
        // while it closes the idlest to make room, so accepting never runs out of descriptors.
        for (int i = 0; i < 500; ++i) {
            auto socket = std::make_unique<tcp::socket>(ioc);
            beast::error_code ec;
            socket->connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), server.port()), ec);
            if (!ec) crowd.push_back(std::move(socket));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Client client(server.port(), "127.0.0.2");
        EXPECT_EQ(client.get("/health").result_int(), 200) << "room made among the idle crowd";
        crowd.clear();
        EXPECT_EQ(server.stop(), 0);
        const auto log = slurp(server.log());
        EXPECT_EQ(log.find("accept failed"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace pairpile::server::testing
