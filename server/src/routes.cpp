// Request dispatch by path.
#include "routes.h"

#include "address_key.h"

#include "country_endpoint.h"
#include "health.h"
#include "metrics.h"
#include "pack_files.h"
#include "ranking_endpoint.h"
#include "rate_limiter.h"
#include "server_log.h"
#include "web_files.h"

namespace pairpile::server {

// Sorts requests by path, both for how they run and for who answers them. waits() and
// answersLater() only classify; handle() returns a reply itself, while handleLater() leaves the
// answer to the responder. Both draw on the same per-address limiter, so a request sent through
// both would be charged twice. The endpoints are held by reference and must outlive this object.
Routes::Routes(PackFiles& packs, RankingEndpoint& ranking, CountryEndpoint& country, RateLimiter& perAddress,
               const HealthChecks& health, const WebFiles* web)
    : packs_(packs), ranking_(ranking), country_(country), perAddress_(perAddress), health_(health), web_(web) {}

// /health tries a remote store, so it waits too.
bool Routes::waits(const Request& request) const {
    const auto path = targetPath(request.target());
    // The ranking endpoint's waits() decides for /health as well; other paths always give false.
    return (RankingEndpoint::isRankingPath(path) || path == "/health") && ranking_.waits();
}

// Saves on the scale-out stores are gathered into batches: the loop hands them over and goes on.
bool Routes::answersLater(const Request& request) const {
    return RankingEndpoint::isRankingPath(targetPath(request.target())) && ranking_.savesLater();
}

// Doesn't check the path, so call it only where answersLater() holds.
void Routes::handleLater(const Peer& peer, const std::shared_ptr<Responder>& responder) {
    const auto& request = responder->request();
    if (auto refused = addressRefusal(request, peer)) return responder->answer(std::move(*refused));
    ranking_.serveLater(peer, responder);
}

std::optional<TextReply> Routes::addressRefusal(const Request& request, const Peer& peer) {
    // Empty lets the request through; any value, even zero, refuses it and goes into the reply.
    const auto wait = perAddress_.take(addressKey(peer.address));
    if (!wait) return std::nullopt;
    if (metrics_) metrics_->rateLimited(Metrics::Limit::address);
    warnRefused("http: address rate limit reached", peer.address.to_string());
    return tooManyRequests(request, *wait);
}

Reply Routes::handle(const Request& request, const Peer& peer) {
    const auto path = targetPath(request.target());
    if (path == "/health") return health_.serve(request);

    if (auto refused = addressRefusal(request, peer)) return std::move(*refused);
    if (PackFiles::isPackPath(path)) return packs_.serve(request);
    if (RankingEndpoint::isRankingPath(path)) return ranking_.serve(request, peer);
    if (CountryEndpoint::isCountryPath(path)) return country_.serve(request, peer);
    // Asked last, so a web file can't shadow an endpoint's path.
    if (web_ && web_->has(path)) return web_->serve(request);
    return textReply(request, http::status::not_found, "not found\n");
}

}  // namespace pairpile::server
