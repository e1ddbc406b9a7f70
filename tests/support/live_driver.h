// The real `pairpile --headless` running beside the test: its dump lines read as they come,
// so the test can act on the world (kill it, stop a server) while the game plays on.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class LiveDriver {
public:
    // Starts the game on `dataDir` with the script file; its log goes to dataDir/stderr.txt.
    LiveDriver(const std::filesystem::path& dataDir, const std::filesystem::path& script,
               const std::vector<std::string>& extraArgs = {});
    // The game with these arguments (after the program's name); its log goes to `errFile`.
    LiveDriver(const std::vector<std::string>& args, const std::filesystem::path& errFile);
    ~LiveDriver();  // kills it if it still runs
    LiveDriver(const LiveDriver&) = delete;
    LiveDriver& operator=(const LiveDriver&) = delete;

    bool started() const { return pid_ > 0; }
    // The next whole line it wrote, waiting until `deadline`; none at the deadline or at the
    // end. Once it is dead, lines it wrote are still read, with any deadline.
    std::optional<std::string> nextLine(std::chrono::steady_clock::time_point deadline);
    void kill();      // SIGKILL, then reaps it; lines it wrote before stay readable
    void signal(int signal);  // sends it, leaving it to end (or not) by itself
    int wait();       // until it exits by itself: its exit status, or -1 when killed
private:
    int readSome(int timeoutMs);  // 1 read, 0 nothing yet, -1 the end

    pid_t pid_ = -1;
    int out_ = -1;
    bool ended_ = false;
    std::string pending_;
};

} // namespace testing_support
