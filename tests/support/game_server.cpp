// Starting and stopping the real game server for tests.
#include "support/game_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

// Runs the server binary as a child process and reads its logs to count requests. Starting spawns
// the child, then polls a port file until a port number appears; that port goes into the root URL
// and is asked for again at the next start. A positive pid_ marks a child not yet reaped, so each
// path that reaps one sets it back to -1. The run counter names one log per start, and the request
// count reads them all back.
extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

fs::path GameServer::binary() { return fs::path(PAIRPILE_BUILD_DIR) / "server" / "pairpile-server"; }
fs::path GameServer::builtPacks() { return fs::path(PAIRPILE_BUILD_DIR) / "packs"; }

std::string GameServer::missing() {
    if (!fs::exists(binary())) return "the game server is not built (" + binary().string() + ")";
    if (!fs::exists(builtPacks() / "levelPack_41.pak"))
        return "the level packs are not built: run the `packs` target (" + builtPacks().string() + ")";
    return {};
}

GameServer::GameServer(fs::path packs, fs::path workDir) : packs_(std::move(packs)), dir_(std::move(workDir)) {
    fs::create_directories(dir_);
}

GameServer::~GameServer() { stop(); }

bool GameServer::start() {
    if (running()) return true;
    const fs::path portFile = dir_ / "port";
    // A file left by the previous run would be taken for the new server's port on the first poll.
    fs::remove(portFile);
    // port_ is 0 before the first run, which lets the system pick a free port.
    const std::string listen = "127.0.0.1:" + std::to_string(port_);
    std::vector<std::string> arguments = {
        binary().string(), "--listen", listen, "--packs", packs_.string(), "--db",
        "sqlite:" + (dir_ / "ranking.db").string(), "--create", "--port-file", portFile.string(), "--id-key",
        "0123456789abcdef0123456789abcdef", "--log-level", "info"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // These pointers go into the strings of `arguments`, so that vector must stay unchanged until
    // the spawn.
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // Each run logs to its own file, so that stopping one never loses another's lines.
    const std::string log = (dir_ / ("server-" + std::to_string(++runs_) + ".log")).string();
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must come after the open above: stderr copies whatever stdout is by then, the log.
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    const int spawned = ::posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
        pid_ = -1;
        return false;
    }
    // 1000 tries with 5 ms sleeps, so at least five seconds before giving up.
    for (int tries = 0; tries < 1000; ++tries) {
        unsigned short port = 0;
        std::ifstream(portFile) >> port;
        if (port != 0) {
            port_ = port;
            return true;
        }
        int status = 0;
        // WNOHANG gives 0 while the child still runs; getting its pid means it has exited and is
        // now reaped.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {  // it gave up (port taken?)
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop();
    return false;
}

void GameServer::stop() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

void GameServer::kill() {
    if (!running()) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string GameServer::root() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

int GameServer::requestsFor(const std::string& path) const {
    int count = 0;
    for (int run = 1; run <= runs_; ++run) {
        std::ifstream in(dir_ / ("server-" + std::to_string(run) + ".log"));
        // Access lines: "<peer> <method> <path> <status> <bytes> <ms>ms".
        for (std::string line; std::getline(in, line);)
            count += line.find(" " + path + " ") != std::string::npos;
    }
    return count;
}

} // namespace testing_support
