// Which endpoint answers which request path; everything unknown is 404. Every request but /health
// first passes the per-address rate limit (keyed by addressKey()). /health is "ok", or 503 with the
// reason while the ranking store cannot write. With --web, the browser build answers the paths it holds.
#pragma once

#include "http_types.h"

namespace pairpile::server {

class CountryEndpoint;
class Metrics;
class PackFiles;
class RankingEndpoint;
class RateLimiter;
class WebFiles;

class Routes : public RequestHandler {
public:
    // `web` may be null: then no browser build is served.
    Routes(PackFiles& packs, RankingEndpoint& ranking, CountryEndpoint& country, RateLimiter& perAddress,
           const WebFiles* web = nullptr);
    Reply handle(const Request& request, const Peer& peer) override;
    bool waits(const Request& request) const override;
    void useMetrics(Metrics& metrics) { metrics_ = &metrics; }

private:
    PackFiles& packs_;
    RankingEndpoint& ranking_;
    CountryEndpoint& country_;
    RateLimiter& perAddress_;
    const WebFiles* web_;
    Metrics* metrics_ = nullptr;
};

}  // namespace pairpile::server
