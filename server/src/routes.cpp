// Request dispatch by path.
#include "routes.h"

#include "address_key.h"

#include "country_endpoint.h"
#include "metrics.h"
#include "pack_files.h"
#include "ranking_endpoint.h"
#include "rate_limiter.h"
#include "server_log.h"
#include "web_files.h"

namespace pairpile::server {

Routes::Routes(PackFiles& packs, RankingEndpoint& ranking, CountryEndpoint& country, RateLimiter& perAddress,
               const WebFiles* web)
    : packs_(packs), ranking_(ranking), country_(country), perAddress_(perAddress), web_(web) {}

// /health tries a remote store, so it waits too.
bool Routes::waits(const Request& request) const {
    const auto path = targetPath(request.target());
    return (RankingEndpoint::isRankingPath(path) || path == "/health") && ranking_.waits();
}

Reply Routes::handle(const Request& request, const Peer& peer) {
    const auto path = targetPath(request.target());
    if (path == "/health") {
        if (const auto problem = ranking_.storeProblem())
            return textReply(request, http::status::service_unavailable, "ranking store cannot write: " + *problem);
        return textReply(request, http::status::ok, "ok");
    }

    if (const auto wait = perAddress_.take(addressKey(peer.address))) {
        if (metrics_) metrics_->rateLimited(Metrics::Limit::address);
        warnRefused("http: address rate limit reached", peer.address.to_string());
        return tooManyRequests(request, *wait);
    }
    if (PackFiles::isPackPath(path)) return packs_.serve(request);
    if (RankingEndpoint::isRankingPath(path)) return ranking_.serve(request, peer);
    if (CountryEndpoint::isCountryPath(path)) return country_.serve(request, peer);
    if (web_ && web_->has(path)) return web_->serve(request);
    return textReply(request, http::status::not_found, "not found\n");
}

}  // namespace pairpile::server
