// The HTTP/1.1 front: accepts keep-alive connections asynchronously (plain, or TLS after useTls()),
// enforces the limits (per connection, and how many connections one address holds), passes complete requests to a RequestHandler and writes one access-log line per
// request.
//
// Lifecycle: construct, listen(), then run() on the calling thread until stop() (or a signal when
// stopOnSignals() was called). stop() closes the listening socket and idle connections at once, lets
// requests already being read, handled or written finish, and gives up on stragglers after the grace time.
#pragma once

#include "http_types.h"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace pairpile::server {

class Metrics;
class TrustedProxies;

struct HttpLimits {
    std::size_t headerBytes = 8 * 1024;       // request line and header fields together
    std::size_t bodyBytes = 16 * 1024;        // any request body
    std::chrono::seconds idle{30};            // waiting for a request on an open connection
    std::chrono::seconds request{15};         // receiving the body once the header is in
    std::chrono::seconds send{120};           // writing one reply
    std::chrono::seconds shutdownGrace{10};   // in-flight work after stop()
    std::size_t maxConnections = 10000;       // more are closed as soon as they are accepted
    std::size_t perAddress = 64;              // held by one address (IPv6: one /64); more are closed at once
};

// PEM files: the certificate (chain, leaf first) and its private key.
struct TlsFiles {
    std::string certificate;
    std::string key;
};

class HttpServer {
public:
    // `threads` event loops run the connections, each request handled on its connection's own loop,
    // except those the handler waits() on: `workers` threads run these, and the loop goes on meanwhile.
    // A request the handler answersLater() is handed to it on the loop and written once it answers.
    HttpServer(RequestHandler& handler, HttpLimits limits, unsigned threads, unsigned workers);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Makes every connection TLS (1.2 or newer) with this certificate. Call before listen(). Throws
    // std::runtime_error when a file cannot be read or the key does not match the certificate.
    void useTls(const TlsFiles& files);

    // Loads the certificate and key again for the connections accepted from then on (a renewed
    // certificate); the old ones stay in use when the new files cannot be loaded. Safe from any thread.
    void reloadTls(const TlsFiles& files);

    // Counts every answer into `metrics` (`webFiles`: the handler serves the browser build). Call before listen().
    void useMetrics(Metrics& metrics, bool webFiles);

    // Requests over connections from these proxies name their client in X-Forwarded-For. Call before listen().
    void trustProxies(const TrustedProxies& proxies);

    // Connections held now.
    std::size_t connections() const;

    // Binds and starts accepting. Port 0 picks a free port; the bound endpoint is returned. Throws on failure.
    boost::asio::ip::tcp::endpoint listen(const boost::asio::ip::tcp::endpoint& endpoint);

    // Makes SIGTERM and SIGINT call stop(), and SIGHUP call `onHangUp` (on the control thread).
    void stopOnSignals(std::function<void()> onHangUp = {});

    // Serves until stopped and drained. Call once, from one thread; it starts the other threads itself.
    void run();

    // Safe from any thread, also before run() and more than once.
    void stop();

private:
    template <class Stream>
    friend class Session;
    class Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace pairpile::server
