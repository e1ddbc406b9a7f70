// POST /handler_api.php/: the game's ranking requests. The body is a URL-encoded form with one field
// "Player" holding the JSON player record. "getChangedPosition" is answered with the player's position
// as a decimal integer, "getGlobalAndLocalPosition" with {"Global": [...], "Local": [...]}; every row
// but the caller's own carries an opaque id instead of the device identifier.
//
// The country stored is the claimed one, unless the server's own lookup places a public caller's
// address elsewhere: then it is the looked-up one (a caller on the LAN, or one the lookup does not know,
// keeps its claim).
//
// Refused with a 4xx and a log line: other methods (405), other body types (415), a broken form or
// record (400), a record claiming more than the content can pay (400 naming the field, logged once per
// device: content_bounds.h), more requests from one device, or more new players from one address, than its rate
// allows (429 with Retry-After). A store that takes no save now (it cannot write, or holds as many
// players as it may) is answered 503 with Retry-After.
#pragma once

#include "http_types.h"
#include "player_record.h"
#include "ranking.h"

#include <exception>
#include <memory>
#include <string>
#include <variant>

namespace pairpile::server {

class ContentBounds;
class CountryLookup;
class Metrics;
class OpaqueIds;
class RateLimiter;
class Ranking;

class RankingEndpoint {
public:
    // `newPlayers` is keyed by addressKey(): ids are the client's to make up, addresses are not.
    RankingEndpoint(Ranking& ranking, const OpaqueIds& ids, RateLimiter& perDevice, RateLimiter& newPlayers,
                    const CountryLookup& countries, ContentBounds& bounds);

    static bool isRankingPath(std::string_view path);
    Reply serve(const Request& request, const Peer& peer);
    // Whether serveLater() answers a save without a waiting thread (the scale-out stores).
    bool savesLater() const;
    // serve() on the event loop: what needs no store is answered at once, a save once its batch is
    // committed, a request for the lists from a worker thread.
    void serveLater(const Peer& peer, const std::shared_ptr<Responder>& responder);
    // Whether serving waits on other processes (the scale-out stores).
    bool waits() const;

    void useMetrics(Metrics& metrics) { metrics_ = &metrics; }

private:
    struct Checked {
        PlayerRecord player;
        RankingRequest kind;
    };
    struct Queued;
    std::variant<Reply, Checked> check(const Request& request, const Peer& peer);
    Reply save(const Request& request, const Peer& peer, const Checked& checked);
    Ranking::NewPlayerCheck newPlayerCheck(const Peer& peer);
    Reply refusalReply(const Request& request, const Peer& peer, std::exception_ptr why);

    Ranking& ranking_;
    const OpaqueIds& ids_;
    RateLimiter& perDevice_;
    RateLimiter& newPlayers_;
    const CountryLookup& countries_;
    ContentBounds& bounds_;
    Metrics* metrics_ = nullptr;
};

}  // namespace pairpile::server
