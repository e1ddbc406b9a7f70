// Spawning the game with its standard output on a pipe, read line by line.
#include "support/live_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace testing_support {

namespace {
// Each path is one whole argument for execv with no shell between, so spaces in it need no
// quoting.
std::vector<std::string> driverArgs(const std::filesystem::path& dataDir, const std::filesystem::path& script,
                                    const std::vector<std::string>& extraArgs) {
    std::vector<std::string> args = {"--headless", "--data-dir", dataDir.string(), "--script", script.string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    return args;
}
} // namespace

LiveDriver::LiveDriver(const std::filesystem::path& dataDir, const std::filesystem::path& script,
                       const std::vector<std::string>& extraArgs)
    : LiveDriver(driverArgs(dataDir, script, extraArgs), dataDir / "stderr.txt") {}

// When the pipe cannot be made, pid_ and out_ stay -1: started() is false and nextLine() gives
// nothing.
LiveDriver::LiveDriver(const std::vector<std::string>& programArgs, const std::filesystem::path& errFile) {
    int out[2];
    // Close-on-exec keeps the pipe out of other programs the test starts, where a copy of the
    // write end would hold back the end of output. The child's dup2 makes a copy without the flag,
    // so the game's stdout survives execv.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    const std::string err = errFile.string();
    std::vector<std::string> args = {PAIRPILE_BINARY};
    args.insert(args.end(), programArgs.begin(), programArgs.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change before execv.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (errFd >= 0) ::dup2(errFd, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // Only the read end is kept: with this side's write end closed, read can report the end once
    // the game is gone.
    out_ = out[0];
}

LiveDriver::~LiveDriver() {
    kill();
    if (out_ >= 0) ::close(out_);
}

int LiveDriver::readSome(int timeoutMs) {
    if (ended_) return -1;
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return 0;
    char buffer[1 << 16];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) {
        ended_ = true;
        return -1;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
    return 1;
}

// Takes whole lines from pending_ first and reads more only when it holds no newline. With 250 ms
// left, half a line arriving after 70 ms goes round again with about 180 ms to wait.
std::optional<std::string> LiveDriver::nextLine(std::chrono::steady_clock::time_point deadline) {
    if (out_ < 0) return std::nullopt;
    for (;;) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Past the deadline, what is already in the pipe is still read.
        const int got = readSome(static_cast<int>(std::max<long long>(0, left.count())));
        if (got < 0 || (got == 0 && left.count() <= 0)) return std::nullopt;
    }
}

void LiveDriver::kill() {
    // kill(-1) would signal every process it may, so a game already reaped, or never started, must
    // stop here.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

void LiveDriver::signal(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
}

// Leaves the pipe unread, so a game with much still to write needs its lines read first, or it
// waits on a full pipe.
int LiveDriver::wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testing_support
