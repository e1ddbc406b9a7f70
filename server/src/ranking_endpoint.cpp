// Request checking and the JSON shape of the ranking answers.
#include "ranking_endpoint.h"

#include "address_key.h"
#include "content_bounds.h"
#include "country_lookup.h"

#include "form.h"
#include "opaque_id.h"
#include "player_record.h"
#include "ranking.h"
#include "rate_limiter.h"
#include "metrics.h"
#include "server_log.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <cctype>

namespace pairpile::server {

namespace {

using ordered_json = nlohmann::ordered_json;

// Rows keep the order the ranking gave them, and ordered_json writes the fields in the order they
// are set here. Starting from array() makes an empty list come out as [] and not null.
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
    // RateLimiter::take()'s answer, at least 1 s. It travels in the exception because the check
    // runs deep inside the save, while the reply is built in refusalReply().
    std::chrono::seconds wait;
};

}  // namespace

// All six are kept as references, so they must outlive the endpoint. Metrics are optional:
// metrics_ stays null until useMetrics(), hence the test before each use.
RankingEndpoint::RankingEndpoint(Ranking& ranking, const OpaqueIds& ids, RateLimiter& perDevice,
                                 RateLimiter& newPlayers, const CountryLookup& countries, ContentBounds& bounds)
    : ranking_(ranking),
      ids_(ids),
      perDevice_(perDevice),
      newPlayers_(newPlayers),
      countries_(countries),
      bounds_(bounds) {}

// An exact match of the two spellings: a longer path or an appended query string does not match.
bool RankingEndpoint::isRankingPath(std::string_view path) {
    return path == "/handler_api.php/" || path == "/handler_api.php";
}

bool RankingEndpoint::waits() const { return ranking_.waits(); }

// The checks every request passes, on the thread it came on: a refusal's reply, or the record to save.
std::variant<Reply, RankingEndpoint::Checked> RankingEndpoint::check(const Request& request, const Peer& peer) {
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
    // The loop runs on after a match so that a second Player is refused rather than silently
    // ignored. Fields with other names are skipped.
    for (const auto& [name, value] : *form) {
        if (name != "Player") continue;
        if (playerText) return refuse(http::status::bad_request, "Player given twice");
        // Points into `form`, which therefore has to stay alive until the text is parsed below.
        playerText = &value;
    }
    if (!playerText) return refuse(http::status::bad_request, "no Player field");

    const auto parsed = parsePlayerRequest(*playerText);
    if (!parsed.request) return refuse(http::status::bad_request, parsed.refusal);
    // Comes before the device's token is taken, so a record refused here uses up none of its rate.
    if (const auto over = bounds_.refusal(parsed.request->player)) {
        if (bounds_.firstTimeFor(parsed.request->player.playerId))
            spdlog::warn("ranking: refused a record from {}: {} (logged once per device)", peer.address.to_string(),
                         *over);
        return textReply(request, http::status::bad_request, *over + "\n");
    }
    Checked checked{parsed.request->player, parsed.request->kind};
    auto& player = checked.player;
    if (!CountryLookup::isLocal(peer.address)) {
        if (const auto found = countries_.find(peer.address)) {
            auto code = found->code;
            // The cast matters: tolower() is undefined for a negative char.
            for (auto& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Name and code change together or not at all. A lookup of "DE" becomes "de": a claim
            // of "de" keeps its own country name, while a claim of "fr" has both fields replaced.
            if (player.countryCode != code) {
                player.country = found->name;
                player.countryCode = std::move(code);
            }
        }
    }

    // Counted before the device limit, so received saves include those answered 429 just below,
    // but not requests refused further up.
    if (metrics_) metrics_->save(Metrics::Save::received);
    // Last of the checks because it spends a token. The token is not given back if the save itself
    // is refused later.
    if (const auto wait = perDevice_.take(player.playerId)) {
        if (metrics_) metrics_->rateLimited(Metrics::Limit::device);
        warnRefused("ranking: device rate limit reached", peer.address.to_string());
        return tooManyRequests(request, *wait);
    }
    return checked;
}

Ranking::NewPlayerCheck RankingEndpoint::newPlayerCheck(const Peer& peer) {
    // The address key is captured by value since the check may run on a batch thread after `peer`
    // is gone. `this` is a plain pointer, so the endpoint must outlive queued saves. A token is
    // taken only when the ranking calls this, for a player not seen before.
    return [this, address = addressKey(peer.address)] {
        if (const auto wait = newPlayers_.take(address)) throw TooManyNewPlayers{*wait};
    };
}

// What kept a save out, as its reply; anything but a refusal goes on up.
Reply RankingEndpoint::refusalReply(const Request& request, const Peer& peer, std::exception_ptr why) {
    try {
        // Rethrowing lets the handlers below sort the stored exception by type. `why` must not be
        // null, and a type without a handler leaves this method.
        std::rethrow_exception(why);
    } catch (const TooManyNewPlayers& refused) {
        if (metrics_) metrics_->rateLimited(Metrics::Limit::newPlayers);
        warnRefused("ranking: new-player rate limit reached", peer.address.to_string());
        return tooManyRequests(request, refused.wait);
    } catch (const SaveRefused& refused) {
        // Only a SaveRefused counts as a failed save; the new-player limit above is counted as a
        // rate limit instead.
        if (metrics_) metrics_->save(Metrics::Save::failed);
        warnRefused(fmt::format("ranking: save refused ({})", refused.what()), peer.address.to_string());
        auto reply = textReply(request, http::status::service_unavailable, std::string(refused.what()) + "\n");
        reply.set(http::field::retry_after, "5");
        return reply;
    }
}

// Counted as queued from here until stored or refused.
struct RankingEndpoint::Queued {
    Metrics* metrics;
    explicit Queued(Metrics* m) : metrics(m) {
        if (metrics) metrics->saveQueued(1);
    }
    ~Queued() {
        if (metrics) metrics->saveQueued(-1);
    }
    // A copy would add nothing but still subtract one when destroyed, leaving the gauge too low.
    Queued(const Queued&) = delete;
    Queued& operator=(const Queued&) = delete;
};

Reply RankingEndpoint::save(const Request& request, const Peer& peer, const Checked& checked) {
    // Lives to the end of the method, so the count drops again on every way out, exceptions
    // included.
    const Queued queued{metrics_};
    try {
        if (checked.kind == RankingRequest::changedPosition) {
            const auto position = ranking_.record(checked.player, newPlayerCheck(peer));
            if (metrics_) metrics_->save(Metrics::Save::stored);
            return textReply(request, http::status::ok, std::to_string(position));
        }
        const auto lists = ranking_.recordAndList(checked.player, newPlayerCheck(peer));
        if (metrics_) metrics_->save(Metrics::Save::stored);
        ordered_json answer;
        answer["Global"] = rowsJson(lists.global, checked.player.playerId, ids_);
        answer["Local"] = rowsJson(lists.local, checked.player.playerId, ids_);
        return textReply(request, http::status::ok, answer.dump(), "application/json");
    } catch (const TooManyNewPlayers&) {
        // Both handlers share refusalReply() with serveLater(), so a refusal reads the same either
        // way. Other exceptions go on to the caller.
        return refusalReply(request, peer, std::current_exception());
    } catch (const SaveRefused&) {
        return refusalReply(request, peer, std::current_exception());
    }
}

Reply RankingEndpoint::serve(const Request& request, const Peer& peer) {
    auto checked = check(request, peer);
    if (auto* reply = std::get_if<Reply>(&checked)) return std::move(*reply);
    return save(request, peer, std::get<Checked>(checked));
}

bool RankingEndpoint::savesLater() const { return ranking_.savesLater(); }

void RankingEndpoint::serveLater(const Peer& peer, const std::shared_ptr<Responder>& responder) {
    // The request belongs to the responder; the callbacks below hold the shared_ptr and ask for it
    // again rather than keep this reference.
    const auto& request = responder->request();
    auto checked = check(request, peer);
    if (auto* reply = std::get_if<Reply>(&checked)) return responder->answer(std::move(*reply));
    auto& save = std::get<Checked>(checked);
    // The lists are read after the save, which waits: on a worker thread.
    if (save.kind != RankingRequest::changedPosition)
        return responder->answerFromWorker(
            [this, peer, responder, save = std::move(save)] { return this->save(responder->request(), peer, save); });
    // Shared because std::function needs a copyable callback and Queued cannot be copied. The
    // count drops when the last copy of the callback is gone. The lists branch above needs none:
    // save() makes its own on the worker.
    auto queued = std::make_shared<Queued>(metrics_);
    ranking_.recordLater(std::move(save.player), newPlayerCheck(peer),
                         [this, peer, responder, queued](std::int64_t position, std::exception_ptr refused) {
                             const auto& request = responder->request();
                             // `position` means something only when `refused` is null. A throw
                             // from the new-player check also arrives here as `refused`.
                             if (!refused) {
                                 if (metrics_) metrics_->save(Metrics::Save::stored);
                                 return responder->answer(
                                     textReply(request, http::status::ok, std::to_string(position)));
                             }
                             // No caller is left to take an exception on a batch thread, so what
                             // refusalReply() lets through becomes a 500 and the client still gets
                             // an answer.
                             try {
                                 responder->answer(refusalReply(request, peer, refused));
                             } catch (const std::exception& e) {
                                 spdlog::error("ranking: a save failed: {}", e.what());
                                 responder->answer(textReply(request, http::status::internal_server_error,
                                                             "internal error\n"));
                             }
                         });
}

}  // namespace pairpile::server
