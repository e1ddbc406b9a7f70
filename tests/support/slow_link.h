// A slow network link for tests, in front of a real server on 127.0.0.1: requests pass at
// once, replies trickle through at a set rate. When the server's side of a connection goes
// away, the game's side is cut at once and what the link still held is lost with the server,
// as a dead server's unsent bytes would be.
#pragma once

#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class SlowLink {
public:
    // Forwards to 127.0.0.1:`serverPort`, letting replies through at `bytesPerSecond`.
    SlowLink(int serverPort, long bytesPerSecond) : serverPort_(serverPort), rate_(bytesPerSecond) {
        listener_ = listenOnLoopback(0, port_);
        if (listener_ < 0) return;
        thread_ = std::thread([this] { run(); });
    }
    ~SlowLink() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (auto& c : connections_) closeBoth(c);
        ::close(listener_);
    }
    SlowLink(const SlowLink&) = delete;
    SlowLink& operator=(const SlowLink&) = delete;

    int port() const { return port_; }
    std::string root() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    void setRate(long bytesPerSecond) { rate_ = bytesPerSecond; }
    // Reply bytes handed to the game so far, over every connection.
    long delivered() const { return delivered_; }

private:
    struct Connection {
        int game = -1;
        int server = -1;
        std::string held;  // reply bytes from the server not yet let through
    };

    static void closeBoth(Connection& c) {
        if (c.game >= 0) ::close(c.game);
        if (c.server >= 0) ::close(c.server);
        c.game = c.server = -1;
    }

    void accept() {
        Connection c;
        c.game = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c.game < 0) return;
        c.server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in to = loopbackAddress(serverPort_);
        if (::connect(c.server, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            closeBoth(c);  // no server: the game sees its connection refused, as good as
            return;
        }
        connections_.push_back(c);
    }

    // False once the connection is over.
    bool pump(Connection& c, const pollfd& game, const pollfd& server, long& allowance) {
        char buffer[65536];
        if (game.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(c.game, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            ::send(c.server, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        }
        if (server.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(c.server, buffer, sizeof buffer, 0);
            if (n <= 0) return false;  // the server is gone: so is the rest of the reply
            c.held.append(buffer, static_cast<std::size_t>(n));
        }
        const long share = std::min<long>(allowance, static_cast<long>(c.held.size()));
        if (share > 0) {
            const ssize_t sent = ::send(c.game, c.held.data(), static_cast<std::size_t>(share), MSG_NOSIGNAL);
            if (sent > 0) {
                c.held.erase(0, static_cast<std::size_t>(sent));
                allowance -= sent;
                delivered_ += sent;
            }
        }
        return true;
    }

    void run() {
        auto last = std::chrono::steady_clock::now();
        double budget = 0.0;
        while (!stop_) {
            std::vector<pollfd> waiting;
            for (const auto& c : connections_) {
                waiting.push_back({c.game, POLLIN, 0});
                waiting.push_back({c.server, POLLIN, 0});
            }
            waiting.push_back({listener_, POLLIN, 0});
            ::poll(waiting.data(), waiting.size(), 5);
            const auto now = std::chrono::steady_clock::now();
            const double rate = static_cast<double>(rate_);
            budget = std::min(budget + rate * std::chrono::duration<double>(now - last).count(), rate / 20.0);
            last = now;
            long allowance = static_cast<long>(budget);
            const long before = allowance;
            std::vector<Connection> open;
            for (std::size_t i = 0; i < connections_.size(); ++i) {
                if (pump(connections_[i], waiting[2 * i], waiting[2 * i + 1], allowance)) open.push_back(connections_[i]);
                else closeBoth(connections_[i]);
            }
            budget -= static_cast<double>(before - allowance);
            connections_ = std::move(open);
            if (waiting.back().revents & POLLIN) accept();
        }
    }

    int serverPort_;
    std::atomic<long> rate_;
    std::atomic<long> delivered_{0};
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<Connection> connections_;
};

} // namespace testing_support
