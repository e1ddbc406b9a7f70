// The whole server assembled from its settings: storage, endpoints and the HTTP front.
#pragma once

#include "settings.h"

#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <optional>

namespace pairpile::server {

class ServerApp {
public:
    // Opens everything the settings name and starts listening. Throws std::runtime_error with a message
    // fit for the log when something cannot be opened.
    explicit ServerApp(const Settings& settings);
    ~ServerApp();

    boost::asio::ip::tcp::endpoint endpoint() const;
    // Where GET /metrics is served; nothing without --metrics-listen.
    std::optional<boost::asio::ip::tcp::endpoint> metricsEndpoint() const;
    // SIGTERM and SIGINT stop; SIGHUP reload()s.
    void stopOnSignals();
    // Reopens the log file and loads the TLS certificate and key again (the old stay when they fail).
    void reload();
    // Until stop() or a signal, then drained and the ranking closed. False when answered saves could not
    // be stored.
    bool run();
    void stop();  // from any thread

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pairpile::server
