// Builds the server's parts in dependency order and wires them to the HTTP front.
#include "server_app.h"

#include "http_server.h"
#include "pack_files.h"
#include "routes.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <stdexcept>

namespace pairpile::server {

namespace {

HttpLimits limitsFrom(const Settings& s) {
    HttpLimits limits;
    limits.headerBytes = s.headerLimit;
    limits.bodyBytes = s.bodyLimit;
    limits.idle = std::chrono::seconds(s.idleTimeout);
    limits.request = std::chrono::seconds(s.requestTimeout);
    limits.send = std::chrono::seconds(s.sendTimeout);
    limits.shutdownGrace = std::chrono::seconds(s.shutdownGrace);
    limits.maxConnections = s.maxConnections;
    return limits;
}

}  // namespace

class ServerApp::Impl {
public:
    explicit Impl(const Settings& s)
        : packs(s.packs), routes(packs),
          http(routes, limitsFrom(s), s.threads, std::max(2u, s.threads)) {
        try {
            endpoint = http.listen(parseListenAddress(s.listen));
        } catch (const std::invalid_argument& e) {
            throw std::runtime_error(e.what());
        } catch (const boost::system::system_error& e) {
            throw std::runtime_error("cannot listen on " + s.listen + ": " + e.code().message());
        }
        if (!s.accessLog)
            if (auto access = spdlog::get("access")) access->set_level(spdlog::level::off);
        spdlog::info("listening on {}:{}, packs from {}", endpoint.address().to_string(), endpoint.port(), s.packs);
    }

    PackFiles packs;
    Routes routes;
    HttpServer http;
    boost::asio::ip::tcp::endpoint endpoint;
};

ServerApp::ServerApp(const Settings& settings) : impl_(std::make_unique<Impl>(settings)) {}
ServerApp::~ServerApp() = default;

boost::asio::ip::tcp::endpoint ServerApp::endpoint() const { return impl_->endpoint; }
void ServerApp::stopOnSignals() { impl_->http.stopOnSignals(); }
void ServerApp::run() { impl_->http.run(); }
void ServerApp::stop() { impl_->http.stop(); }

}  // namespace pairpile::server
