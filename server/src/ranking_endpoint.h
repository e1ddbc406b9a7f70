// POST /handler_api.php/: the game's ranking requests. The body is a URL-encoded form with one field
// "Player" holding the JSON player record. "getChangedPosition" is answered with the player's position
// as a decimal integer, "getGlobalAndLocalPosition" with {"Global": [...], "Local": [...]}; every row
// but the caller's own carries an opaque id instead of the device identifier.
//
// Refused with a 4xx and a log line: other methods (405), other body types (415), a broken form or
// record (400), more requests from one device, or more new players from one address, than its rate
// allows (429 with Retry-After). A store that takes no save now (it cannot write, or holds as many
// players as it may) is answered 503 with Retry-After.
#pragma once

#include "http_types.h"

#include <optional>
#include <string>

namespace pairpile::server {

class Metrics;
class OpaqueIds;
class RateLimiter;
class Ranking;

class RankingEndpoint {
public:
    // `newPlayers` is keyed by addressKey(): ids are the client's to make up, addresses are not.
    RankingEndpoint(Ranking& ranking, const OpaqueIds& ids, RateLimiter& perDevice, RateLimiter& newPlayers);

    static bool isRankingPath(std::string_view path);
    Reply serve(const Request& request, const Peer& peer);
    // Whether serving waits on other processes (the scale-out stores).
    bool waits() const;

    // Why the ranking cannot store saves now, while that lasts.
    std::optional<std::string> storeProblem();

    void useMetrics(Metrics& metrics) { metrics_ = &metrics; }

private:
    Ranking& ranking_;
    const OpaqueIds& ids_;
    RateLimiter& perDevice_;
    RateLimiter& newPlayers_;
    Metrics* metrics_ = nullptr;
};

}  // namespace pairpile::server
