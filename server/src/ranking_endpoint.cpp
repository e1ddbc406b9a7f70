// Request checking and the JSON shape of the ranking answers.
#include "ranking_endpoint.h"

#include "address_key.h"

#include "form.h"
#include "opaque_id.h"
#include "player_record.h"
#include "ranking.h"
#include "rate_limiter.h"
#include "metrics.h"
#include "server_log.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace pairpile::server {

namespace {

using ordered_json = nlohmann::ordered_json;

ordered_json rowsJson(const std::vector<RankedPlayer>& rows, const std::string& callerId, const OpaqueIds& ids) {
    auto array = ordered_json::array();
    for (const auto& row : rows) {
        const auto& p = row.player;
        ordered_json item;
        item["playerId"] = p.playerId == callerId ? p.playerId : ids.of(p.playerId);
        item["name"] = p.name;
        item["level"] = p.level;
        item["star"] = p.star;
        item["coins"] = p.coins;
        item["country"] = p.country;
        item["countryCode"] = p.countryCode;
        item["position"] = row.position;
        array.push_back(std::move(item));
    }
    return array;
}

// Thrown to keep a new player out when the caller's address has made too many of late.
struct TooManyNewPlayers {
    std::chrono::seconds wait;
};

}  // namespace

RankingEndpoint::RankingEndpoint(Ranking& ranking, const OpaqueIds& ids, RateLimiter& perDevice,
                                 RateLimiter& newPlayers)
    : ranking_(ranking), ids_(ids), perDevice_(perDevice), newPlayers_(newPlayers) {}

std::optional<std::string> RankingEndpoint::storeProblem() { return ranking_.writeProblem(); }

bool RankingEndpoint::isRankingPath(std::string_view path) {
    return path == "/handler_api.php/" || path == "/handler_api.php";
}

bool RankingEndpoint::waits() const { return ranking_.waits(); }

Reply RankingEndpoint::serve(const Request& request, const Peer& peer) {
    const auto refuse = [&](http::status status, std::string_view reason) {
        warnRefused(fmt::format("ranking: refused request ({})", reason), peer.address.to_string());
        return textReply(request, status, std::string(reason) + "\n");
    };

    if (request.method() != http::verb::post) {
        auto reply = refuse(http::status::method_not_allowed, "method not allowed");
        reply.set(http::field::allow, "POST");
        return reply;
    }
    if (!isFormContentType(request[http::field::content_type]))
        return refuse(http::status::unsupported_media_type, "body is not a URL-encoded form");
    const auto form = parseForm(request.body());
    if (!form) return refuse(http::status::bad_request, "broken form encoding");
    const std::string* playerText = nullptr;
    for (const auto& [name, value] : *form) {
        if (name != "Player") continue;
        if (playerText) return refuse(http::status::bad_request, "Player given twice");
        playerText = &value;
    }
    if (!playerText) return refuse(http::status::bad_request, "no Player field");

    const auto parsed = parsePlayerRequest(*playerText);
    if (!parsed.request) return refuse(http::status::bad_request, parsed.refusal);
    const auto& player = parsed.request->player;

    if (metrics_) metrics_->save(Metrics::Save::received);
    if (const auto wait = perDevice_.take(player.playerId)) {
        if (metrics_) metrics_->rateLimited(Metrics::Limit::device);
        warnRefused("ranking: device rate limit reached", peer.address.to_string());
        return tooManyRequests(request, *wait);
    }

    const auto onNewPlayer = [&] {
        if (const auto wait = newPlayers_.take(addressKey(peer.address))) throw TooManyNewPlayers{*wait};
    };
    // Counted as queued from here until stored or refused.
    struct Queued {
        Metrics* metrics;
        explicit Queued(Metrics* m) : metrics(m) { if (metrics) metrics->saveQueued(1); }
        ~Queued() { if (metrics) metrics->saveQueued(-1); }
    } queued{metrics_};
    const auto stored = [&] {
        if (metrics_) metrics_->save(Metrics::Save::stored);
    };
    try {
        if (parsed.request->kind == RankingRequest::changedPosition) {
            const auto position = ranking_.record(player, onNewPlayer);
            stored();
            return textReply(request, http::status::ok, std::to_string(position));
        }

        const auto lists = ranking_.recordAndList(player, onNewPlayer);
        stored();
        ordered_json answer;
        answer["Global"] = rowsJson(lists.global, player.playerId, ids_);
        answer["Local"] = rowsJson(lists.local, player.playerId, ids_);
        return textReply(request, http::status::ok, answer.dump(), "application/json");
    } catch (const TooManyNewPlayers& refused) {
        if (metrics_) metrics_->rateLimited(Metrics::Limit::newPlayers);
        warnRefused("ranking: new-player rate limit reached", peer.address.to_string());
        return tooManyRequests(request, refused.wait);
    } catch (const SaveRefused& refused) {
        if (metrics_) metrics_->save(Metrics::Save::failed);
        warnRefused(fmt::format("ranking: save refused ({})", refused.what()), peer.address.to_string());
        auto reply = textReply(request, http::status::service_unavailable, std::string(refused.what()) + "\n");
        reply.set(http::field::retry_after, "5");
        return reply;
    }
}

}  // namespace pairpile::server
