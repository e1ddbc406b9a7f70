// Validation of the player record sent with ranking requests.
#include "player_record.h"

#include "player_name.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace pairpile::server {

namespace {

using json = nlohmann::json;

constexpr std::int64_t maxLevel = 1'000'000;
constexpr std::int64_t maxCount = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t maxIdBytes = 128;
constexpr std::size_t maxCountryCharacters = 64;

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, encoded C2 80 to C2 9F).
bool hasControlCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f) return true;
        if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0) return true;
    }
    return false;
}

class Reader {
public:
    explicit Reader(const json& object) : object_(object) {}

    std::optional<std::int64_t> integer(const char* key, std::int64_t lowest, std::int64_t highest,
                                        bool required = true) {
        const auto it = object_.find(key);
        if (it == object_.end()) {
            if (required) fail(std::string(key) + " missing");
            return std::nullopt;
        }
        if (!it->is_number_integer()) return fail(std::string(key) + " is not an integer");
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(highest))
            return fail(std::string(key) + " out of range");
        const auto value = it->get<std::int64_t>();
        if (value < lowest || value > highest) return fail(std::string(key) + " out of range");
        return value;
    }

    // Absent and null read as empty text.
    std::optional<std::string> text(const char* key, bool required = false) {
        const auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) {
            if (required) return fail(std::string(key) + " missing");
            return std::string();
        }
        if (!it->is_string()) return fail(std::string(key) + " is not a string");
        return it->get<std::string>();
    }

    std::nullopt_t fail(std::string reason) {
        if (refusal_.empty()) refusal_ = std::move(reason);
        return std::nullopt;
    }

    const std::string& refusal() const { return refusal_; }

private:
    const json& object_;
    std::string refusal_;
};

bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

ParsedPlayerRequest parsePlayerRequest(std::string_view text) {
    const auto document = json::parse(text, nullptr, false);
    if (document.is_discarded()) return {std::nullopt, "Player is not JSON"};
    if (!document.is_object()) return {std::nullopt, "Player is not a JSON object"};

    Reader read(document);
    PlayerRequest request;
    const auto name = read.text("requestName", true);
    if (name == "getChangedPosition") {
        request.kind = RankingRequest::changedPosition;
    } else if (name == "getGlobalAndLocalPosition") {
        request.kind = RankingRequest::globalAndLocalPosition;
    } else if (name) {
        read.fail("unknown requestName");
    }
    read.integer("ranking", 0, 1, false);
    read.integer("position", 0, std::numeric_limits<std::int64_t>::max(), false);

    auto& player = request.player;
    if (auto id = read.text("playerId", true)) {
        const bool printable = std::all_of(id->begin(), id->end(), [](char c) { return c > 0x20 && c < 0x7f; });
        if (id->empty() || id->size() > maxIdBytes || !printable)
            read.fail("playerId empty, too long or not printable ASCII");
        player.playerId = std::move(*id);
    }
    // A name is cleaned, never refused: a player is not locked out of the ranking by it.
    if (auto playerName = read.text("name")) player.name = names::cleanName(*playerName);
    if (const auto level = read.integer("level", 0, maxLevel)) player.level = *level;
    if (const auto star = read.integer("star", 0, maxCount)) player.star = *star;
    if (const auto coins = read.integer("coins", 0, maxCount)) player.coins = *coins;
    if (auto country = read.text("country")) {
        if (hasControlCharacters(*country) || names::characterCount(*country) > maxCountryCharacters)
            read.fail("country too long or with control characters");
        player.country = std::move(*country);
    }
    if (auto code = read.text("countryCode")) {
        if (!code->empty() && (code->size() != 2 || !isAsciiAlnum((*code)[0]) || !isAsciiAlnum((*code)[1])))
            read.fail("countryCode is not a two-letter code");
        for (auto& c : *code)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        player.countryCode = std::move(*code);
    }

    if (!read.refusal().empty()) return {std::nullopt, read.refusal()};
    return {std::move(request), {}};
}

}  // namespace pairpile::server
