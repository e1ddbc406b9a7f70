// Which endpoint answers which request path; everything unknown is 404. Every request but /health
// first passes the per-address rate limit (keyed by addressKey()). /health answers its checks (health.h).
// With --web, the browser build answers the paths it holds.
#pragma once

#include "http_types.h"

#include <memory>
#include <optional>

namespace pairpile::server {

class CountryEndpoint;
class HealthChecks;
class Metrics;
class PackFiles;
class RankingEndpoint;
class RateLimiter;
class WebFiles;

class Routes : public RequestHandler {
public:
    // `web` may be null: then no browser build is served.
    Routes(PackFiles& packs, RankingEndpoint& ranking, CountryEndpoint& country, RateLimiter& perAddress,
           const HealthChecks& health, const WebFiles* web = nullptr);
    Reply handle(const Request& request, const Peer& peer) override;
    bool waits(const Request& request) const override;
    bool answersLater(const Request& request) const override;
    void handleLater(const Peer& peer, const std::shared_ptr<Responder>& responder) override;
    void useMetrics(Metrics& metrics) { metrics_ = &metrics; }

private:
    // The per-address rate limit's 429, when the caller is over it.
    std::optional<TextReply> addressRefusal(const Request& request, const Peer& peer);

    PackFiles& packs_;
    RankingEndpoint& ranking_;
    CountryEndpoint& country_;
    RateLimiter& perAddress_;
    const HealthChecks& health_;
    const WebFiles* web_;
    Metrics* metrics_ = nullptr;
};

}  // namespace pairpile::server
