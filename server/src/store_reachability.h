// Whether a remote store (PostgreSQL, Redis) can be reached, and when to try it again. After a failed
// connection the store is not tried again for a while, doubling from 100 ms up to 5 s, so that a store
// that is down gets a few attempts a second from each process instead of one a request; requests in
// between are refused at once with the last reason. Thread-safe.
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace pairpile::server {

class StoreReachability {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds firstWait{100};
    static constexpr std::chrono::milliseconds longestWait{5000};

    // `name` heads every reason: "ranking database (PostgreSQL)".
    explicit StoreReachability(std::string name) : name_(std::move(name)) {}

    // The reason to give while a new connection should not be tried yet.
    std::optional<std::string> refusal() {
        const std::lock_guard lock(mutex_);
        if (!reason_ || Clock::now() >= retryAt_) return std::nullopt;
        return *reason_;
    }
    void failed(const std::string& why) {
        const std::lock_guard lock(mutex_);
        wait_ = reason_ ? std::min(longestWait, wait_ * 2) : firstWait;
        auto text = why;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        reason_ = name_ + " cannot be reached: " + text;
        retryAt_ = Clock::now() + wait_;
    }
    void reached() {
        const std::lock_guard lock(mutex_);
        reason_.reset();
    }
    // Why the store cannot be reached, from the last attempt; none while it could.
    std::optional<std::string> problem() {
        const std::lock_guard lock(mutex_);
        return reason_;
    }
    const std::string& name() const { return name_; }

    // Whether a pooled connection's socket is still open: the peer of a restarted store has closed it
    // (or sent its last words), and a request on it would fail.
    static bool stillOpen(int fd) {
        if (fd < 0) return false;
        char byte;
        const auto got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

private:
    const std::string name_;
    std::mutex mutex_;
    std::optional<std::string> reason_;
    std::chrono::milliseconds wait_{firstWait};
    Clock::time_point retryAt_;
};

}  // namespace pairpile::server
