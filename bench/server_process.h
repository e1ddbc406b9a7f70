// What the server benchmarks share: settings from the environment, pairpile-server run as a process of
// its own, and quantiles of latencies.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {

inline long envNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

// Starts the program in `arguments` and waits, up to `patience`, until it writes its port to `portFile`;
// SIGTERM and a wait for its end when destroyed. port() is 0 when it never got there.
class ServerProcess {
public:
    ServerProcess(std::vector<std::string> arguments, const std::filesystem::path& portFile,
                  std::chrono::seconds patience) {
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = 0;
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        while (port_ == 0 && std::chrono::steady_clock::now() - start < patience) {
            std::ifstream(portFile) >> port_;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                port_ = 0;
                return;
            }
            if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        startSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    double startSeconds() const { return startSeconds_; }
    // Bytes it has handed to write() and its kind so far: its files and pipes. Asio sends on sockets with
    // sendmsg(), which is not counted, so for the server this is what it wrote to its files.
    long long writtenBytes() const {
        std::ifstream io("/proc/" + std::to_string(pid_) + "/io");
        for (std::string line; std::getline(io, line);)
            if (line.rfind("wchar:", 0) == 0) return std::atoll(line.c_str() + 6);
        return -1;
    }
    // SIGTERM and a wait for its end; writtenBytes() as it ended (read before the process is reaped, so
    // its last writes at close count), -1 when that could not be read.
    long long stop() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        siginfo_t info{};
        ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
        const long long written = writtenBytes();
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return written;
    }
    // Resident memory in bytes.
    long rss() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6) * 1024;
        return 0;
    }

private:
    pid_t pid_ = 0;
    int port_ = 0;
    double startSeconds_ = 0;
};

// The q-quantile (0.5: the median) of `values`, which it reorders; they must not be empty.
inline double quantile(std::vector<float>& values, double q) {
    auto nth = values.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), nth, values.end());
    return static_cast<double>(*nth);
}

}  // namespace bench
