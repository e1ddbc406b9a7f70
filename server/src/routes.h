// Which endpoint answers which request path; everything unknown is 404. Every request but /health
// first passes the per-address rate limit (keyed by addressKey()). /health is "ok", or 503 with the
// reason while the ranking store cannot write.
#pragma once

#include "http_types.h"

namespace pairpile::server {

class CountryEndpoint;
class PackFiles;
class RankingEndpoint;
class RateLimiter;

class Routes : public RequestHandler {
public:
    Routes(PackFiles& packs, RankingEndpoint& ranking, CountryEndpoint& country, RateLimiter& perAddress);
    Reply handle(const Request& request, const Peer& peer) override;
    bool waits(const Request& request) const override;

private:
    PackFiles& packs_;
    RankingEndpoint& ranking_;
    CountryEndpoint& country_;
    RateLimiter& perAddress_;
};

}  // namespace pairpile::server
