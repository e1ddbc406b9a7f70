// The HTTP/1.1 front: accepts keep-alive connections asynchronously, enforces the limits, hands complete
// requests to a RequestHandler on worker threads and writes one access-log line per request.
//
// Lifecycle: construct, listen(), then run() on the calling thread until stop() (or a signal when
// stopOnSignals() was called). stop() closes the listening socket and idle connections at once, lets
// requests already being read, handled or written finish, and gives up on stragglers after the grace time.
#pragma once

#include "http_types.h"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <memory>

namespace pairpile::server {

struct HttpLimits {
    std::size_t headerBytes = 8 * 1024;       // request line and header fields together
    std::size_t bodyBytes = 16 * 1024;        // any request body
    std::chrono::seconds idle{30};            // waiting for a request on an open connection
    std::chrono::seconds request{15};         // receiving the body once the header is in
    std::chrono::seconds send{120};           // writing one reply
    std::chrono::seconds shutdownGrace{10};   // in-flight work after stop()
    std::size_t maxConnections = 10000;       // more are closed as soon as they are accepted
};

class HttpServer {
public:
    // `threads` run the connections; requests are handled on a separate pool of `workers` threads.
    HttpServer(RequestHandler& handler, HttpLimits limits, unsigned threads, unsigned workers);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts accepting. Port 0 picks a free port; the bound endpoint is returned. Throws on failure.
    boost::asio::ip::tcp::endpoint listen(const boost::asio::ip::tcp::endpoint& endpoint);

    // Makes SIGTERM and SIGINT call stop().
    void stopOnSignals();

    // Serves until stopped and drained. Call once, from one thread; it starts the other threads itself.
    void run();

    // Safe from any thread, also before run() and more than once.
    void stop();

private:
    friend class Session;
    class Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace pairpile::server
