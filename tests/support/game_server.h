// The real pairpile-server for tests: on 127.0.0.1, on a packs folder, its port read from
// --port-file, its log (one line per request) kept in a file; stopped with SIGTERM.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

class GameServer {
public:
    // The build tree's server and the packs the `packs` target writes; "" when not built.
    static std::filesystem::path binary();
    static std::filesystem::path builtPacks();
    // Why a test must skip, or "" when both are there.
    static std::string missing();

    // Nothing runs until start(); `workDir` keeps the port file, the database and the log.
    GameServer(std::filesystem::path packs, std::filesystem::path workDir);
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    // More command-line options for the next start ("--country", "DE").
    std::vector<std::string> options;

    // Starts it, on the port it had before if it ran already. False when it did not come up.
    bool start();
    void stop();                      // SIGTERM, then waits for it to exit
    void kill();                      // SIGKILL: dies at once, mid-reply, as in a crash
    bool running() const { return pid_ > 0; }

    unsigned short port() const { return port_; }
    std::string root() const;        // "http://127.0.0.1:PORT/"
    // Requests whose logged path is `path` ("/Plindo/levelPack_41.pak") so far, over every run.
    int requestsFor(const std::string& path) const;

private:
    std::filesystem::path packs_;
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    unsigned short port_ = 0;
    int runs_ = 0;
};

} // namespace testing_support
