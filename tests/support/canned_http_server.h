// A tiny HTTP server for tests: one thread, a plain socket on 127.0.0.1, one connection at a
// time, answering each request with whatever the test's handler returns.
#pragma once

#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// A server thread waits for a connection, reads one request, records it, passes it to the handler
// and sends back the bytes it returns, then closes the connection. The test's thread shares two
// things with it: the recorded requests, guarded by a mutex, and an atomic stop flag. Waits are
// cut into short slices so that the flag is noticed soon and the destructor can join the thread.
struct CannedRequest {
    std::string method;
    std::string path;
    std::string headers;  // the whole head, request line included
    std::string body;
};

// The bytes go out unchecked, so a test can also send a broken or cut-off reply by filling them in
// itself.
struct CannedResponse {
    std::string bytes;                               // sent as they are
    std::chrono::milliseconds stallAfter{0};         // then wait this long before closing

    // Each extra header must bring its own "\r\n", since the blank line follows directly. Status
    // 200 with body "ok" gives "HTTP/1.1 200 Canned" and a Content-Length of 2.
    static CannedResponse http(int status, std::string body, const std::string& extraHeaders = "") {
        return {"HTTP/1.1 " + std::to_string(status) + " Canned\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body};
    }
};

class CannedHttpServer {
public:
    using Handler = std::function<CannedResponse(const CannedRequest&)>;

    // Listens on `port` (0: any free one).
    explicit CannedHttpServer(Handler handler, int port = 0) : handler_(std::move(handler)) {
        listener_ = listenOnLoopback(port, port_);
        // Without a listener no thread is started, which is why the destructor asks joinable()
        // first.
        if (listener_ < 0) return;
        thread_ = std::thread([this] { serve(); });
    }

    ~CannedHttpServer() {
        // Must come before the join, as the flag is what ends the loop in serve().
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }

    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Returns a copy, because the server thread may add requests while the caller reads.
    std::vector<CannedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            answer(client);
            ::close(client);
        }
    }

    void answer(int client) {
        CannedRequest request;
        if (!readRequest(client, request)) return;
        {
            // Recorded before the answer is sent, so a client that has its reply will find its
            // request in the list. The lock ends before the handler runs, so a handler may call
            // requests().
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        // Runs on the server thread: state the handler shares with the test needs its own
        // guarding.
        const CannedResponse response = handler_(request);
        ::send(client, response.bytes.data(), response.bytes.size(), MSG_NOSIGNAL);
        // The connection stays open during the stall, so the client sees a server gone silent
        // rather than a closed one.
        const auto until = std::chrono::steady_clock::now() + response.stallAfter;
        while (!stop_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    bool readRequest(int client, CannedRequest& request) {
        std::string data;
        char buffer[4096];
        std::size_t headEnd = std::string::npos;
        std::size_t bodyLength = 0;
        while (!stop_) {
            // The 4 is the blank line's "\r\n\r\n". With a head of 35 bytes and a Content-Length
            // of 3, the request is complete at 42 bytes.
            if (headEnd != std::string::npos && data.size() >= headEnd + 4 + bodyLength) break;
            pollfd readable{client, POLLIN, 0};
            if (::poll(&readable, 1, 20) <= 0) continue;
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) return false;
            data.append(buffer, static_cast<std::size_t>(got));
            if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
                request.headers = data.substr(0, headEnd);
                const auto length = request.headers.find("Content-Length: ");
                // 16 is the length of "Content-Length: ", and stoul stops at the end of the
                // digits. With no such header the length stays 0 and the body is empty.
                if (length != std::string::npos) bodyLength = std::stoul(request.headers.substr(length + 16));
            }
        }
        if (headEnd == std::string::npos) return false;
        request.body = data.substr(headEnd + 4, bodyLength);
        const auto space = request.headers.find(' ');
        request.method = request.headers.substr(0, space);
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so this takes 6 - 3 - 1 = 2 characters
        // from position 4: "/a".
        request.path = request.headers.substr(space + 1, request.headers.find(' ', space + 1) - space - 1);
        return true;
    }

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<CannedRequest> requests_;
};

// A port on 127.0.0.1 where nothing listens (taken, then let go).
inline int closedPort() {
    // Asking for port 0 lets the system choose, and the chosen number is written back here.
    int port = 0;
    ::close(listenOnLoopback(0, port));
    return port;
}

} // namespace testing_support
