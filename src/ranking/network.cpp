// The ranking requests and the country detection of the main menu.
#include "ranking/network.h"

#include "platform/engine/engine.h"
#include "platform/engine/off_frame.h"
#include "platform/engine/scene.h"
#include "platform/http.h"
#include "profile/profile.h"
#include "profile/run_state.h"
#include "profile/timestamp.h"
#include "ranking/json_helper.h"
#include "text/country_rule.h"

#include <spdlog/spdlog.h>

#include <charconv>
#include <chrono>
#include <optional>
#include <string_view>

namespace pairpile {

bool serverReachable(pp::Engine& engine) {
    // A local setup on loopback has no other network up, yet its server answers.
    return engine.device().networkReachable() || engine.serverProbe().reachable(gameSettings(engine).serverRoot + "health");
}

namespace {

constexpr std::string_view kChangedPosition = "getChangedPosition";
constexpr int kTooManyRequests = 429;
// A 429 without a Retry-After still gets a pause.
constexpr std::chrono::seconds kDefaultRetryAfter{60};

// What an answer can hold, with room to spare; anything longer is refused as it arrives, so a
// hostile or broken server can neither fill the memory nor stall a frame with a long parse.
// A position is a number; a list answer is two lists of at most fifteen rows (the top ten and
// the rows around the player) of some 500 bytes each; a country record is a few hundred bytes.
constexpr std::size_t kMaxPositionAnswerBytes = 32;
constexpr std::size_t kMaxListAnswerBytes = 64u << 10;
constexpr std::size_t kMaxCountryAnswerBytes = 4u << 10;

// A position is a whole decimal number from 1 up; the server may end it with white space.
std::optional<int> parsePosition(std::string_view body) {
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r' || body.back() == ' ')) body.remove_suffix(1);
    int position = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), position);
    if (ec != std::errc{} || end != body.data() + body.size() || position < 1) return std::nullopt;
    return position;
}

// The code names a flag picture and the name travels in every request: both follow the rule the
// ranking server takes them by (country_rule.h), so a stored country never gets a request refused.
bool usableCountry(std::string_view name, std::string_view code) {
    return !name.empty() && countries::acceptableName(name) && code.size() == 2 && countries::acceptableCode(code);
}

// A country answer, read off the frame: the country, or why there is none.
struct CountryRead {
    std::optional<Country> country;
    std::string problem;
};

CountryRead readCountry(const std::string& body) {
    CountryRead read;
    try {
        read.country = nlohmann::json::parse(body).get<Country>();
    } catch (const nlohmann::json::exception& e) {
        read.problem = std::string("unreadable country answer: ") + e.what();
        return read;
    }
    if (!usableCountry(read.country->country, read.country->countryCode)) {
        read.country.reset();
        read.problem = "the country answer names no usable country";
    }
    return read;
}

// Clears a flag when the task that set it ends, also when the task is cut off with its scene.
struct ClearOnExit {
    bool& flag;
    ~ClearOnExit() { flag = false; }
};

} // namespace

void Network::start() {
    siteUrl = gameSettings(engine()).serverRoot + "handler_api.php/";
    player = scene().findObjectOfType<Player>();
    if (!player) spdlog::error("Network: no Player in the scene; no ranking requests");
    forgetRefusedCountry();
    checkPositionChanged();
}

// A country stored before the rule was shared (or by a tampered profile) would get every ranking
// request refused, and detection runs only while none is stored: it is dropped and looked up again.
void Network::forgetRefusedCountry() {
    if (!player) return;
    const auto name = player->country();
    // What the server takes, no more: a stored name without its code stays (it is never looked up again).
    if (!name || (countries::acceptableName(*name) && countries::acceptableCode(player->countryCode().value_or(""))))
        return;
    spdlog::warn("ranking: the stored country is not one the ranking takes; looking it up again");
    player->forgetCountry();
}

void Network::update() { initCountry(); }

void Network::checkPositionChanged() {
    startTask(requestToServer(std::string(kChangedPosition), 0), "requestToServer");
}

void Network::getGlobalAndLocalPosition() {
    listsFailed_ = false;
    startTask(requestToServer("getGlobalAndLocalPosition", 1), "requestToServer");
}

pp::Task Network::requestToServer(std::string requestName, int rankingType) {
    const bool lists = requestName != kChangedPosition;
    // Every way out but a list answer that was taken leaves the board nothing to wait for.
    struct FailUnlessTaken {
        Network& network;
        bool lists;
        bool taken = false;
        ~FailUnlessTaken() {
            if (lists && !taken) network.listsFailed_ = true;
        }
    } outcome{*this, lists};
    if (!player) co_return;
    // After the profile's load: a fresh profile is sent with its starting level and coins.
    if (!player->started()) co_await pp::until([p = player] { return !p || p->started(); });
    if (!player) co_return;

    if (const double waitMs = runState(engine()).rankingRetryAt - nowMs(); waitMs > 0.0) {
        spdlog::info("ranking: {} not sent; the server asked for {:.0f} s of quiet", requestName, waitMs / 1000.0);
        co_return;
    }
    const std::string record = toJsonText(generatePlayerData(requestName, rankingType));
    const pp::HttpReply reply = engine().http().postForm(siteUrl, {{"Player", record}});
    reply->limitBody(requestName == kChangedPosition ? kMaxPositionAnswerBytes : kMaxListAnswerBytes);
    co_await pp::whenDone(reply);
    if (!reply->ok()) {
        if (reply->status() == kTooManyRequests) {
            const auto wait = reply->retryAfter().count() > 0 ? reply->retryAfter() : kDefaultRetryAfter;
            runState(engine()).rankingRetryAt = nowMs() + 1000.0 * static_cast<double>(wait.count());
        }
        spdlog::error("ranking: {} failed: {}", requestName, reply->error());
        co_return;
    }
    if (requestName == kChangedPosition) {
        const auto position = parsePosition(reply->body());
        if (!position) {
            spdlog::error("ranking: the position answer ({} bytes) is not a position", reply->body().size());
            co_return;
        }
        getChangedPosition(*position);
        co_return;
    }
    // Up to the cap of rows to parse: off the frame, and stored once back on the main thread.
    auto reading = pp::offFrame([body = reply->body()] { return JsonHelper::readLists<PlayerPosition>(body); });
    auto answer = co_await reading;
    outcome.taken = answer && JsonHelper::saveLists(std::move(*answer), rankingLists(engine()));
}

PlayerData Network::generatePlayerData(const std::string& requestName, int rankingType) const {
    PlayerData data;
    data.requestName = requestName;
    data.ranking = rankingType;
    data.playerId = player->deviceId();
    data.name = player->name().value_or("");
    data.level = player->level();
    data.star = player->stars();
    data.coins = player->coins();
    data.country = player->country().value_or("");
    data.countryCode = player->countryCode().value_or("");
    data.position = player->rankingPosition();
    return data;
}

void Network::getChangedPosition(int newPosition) {
    if (!player) return;
    if (newPosition < player->rankingPosition()) {
        Profile{}.setPositionChanged(true);
        if (rankingNote) rankingNote->setActive(true);
    }
    player->setRankingPosition(newPosition);
}

void Network::initCountry() {
    if (!player || player->country() || detecting_) return;
    if (engine().time().realTime() < nextDetectionAt_) return;
    if (!serverReachable(engine())) return;
    startTask(DetectCountry(), "DetectCountry");
}

pp::Task Network::DetectCountry() {
    detecting_ = true;
    const ClearOnExit clear{detecting_};
    const pp::HttpReply reply = engine().http().get(gameSettings(engine()).geolocation);
    reply->limitBody(kMaxCountryAnswerBytes);
    co_await pp::whenDone(reply);

    const auto failed = [this](std::string_view why) {
        spdlog::error("country lookup at {}: {}; trying again in {} s", gameSettings(engine()).geolocation, why,
                      kDetectionRetrySeconds);
        nextDetectionAt_ = engine().time().realTime() + kDetectionRetrySeconds;
    };
    if (!reply->ok()) co_return failed(reply->error());
    auto reading = pp::offFrame([body = reply->body()] { return readCountry(body); });
    const CountryRead read = co_await reading;
    if (!read.country) co_return failed(read.problem);
    const Country& country = *read.country;
    if (!player) co_return;
    player->setCountry(country.country);
    player->setCountryCode(country.countryCode);
}

} // namespace pairpile
