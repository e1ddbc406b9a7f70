// What a ranking request carries, checked field by field before anything is stored.
//
// Rules for the player record of a request:
// - `requestName` is "getChangedPosition" or "getGlobalAndLocalPosition"; `ranking`, when present, 0 or 1.
// - `playerId`: 1 to 128 printable ASCII characters, no spaces.
// - `level` 0 to 1,000,000; `star` and `coins` 0 to 2^31-1; JSON integers only (no 3.0, no "3").
// - `name` and `country` may be absent, null or empty. The name is cleaned by the rule the game's name
//   entry uses (player_name.h: controls dropped, format characters trimmed, cut to 24 characters, empty
//   when nothing visible is left); a country the game's own rule would not store (country_rule.h:
//   control characters, over 64 characters) refuses the request.
// - `countryCode`: absent, empty, or two ASCII letters or digits (country_rule.h); stored in lower case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pairpile::server {

struct PlayerRecord {
    std::string playerId;
    std::string name;
    std::int64_t level = 0;
    std::int64_t star = 0;
    std::int64_t coins = 0;
    std::string country;
    std::string countryCode;
};

enum class RankingRequest { changedPosition, globalAndLocalPosition };

struct PlayerRequest {
    RankingRequest kind = RankingRequest::changedPosition;
    PlayerRecord player;
};

// Either a request or why it was refused (a short reason of our own, never the input).
struct ParsedPlayerRequest {
    std::optional<PlayerRequest> request;
    std::string refusal;
};

ParsedPlayerRequest parsePlayerRequest(std::string_view json);

}  // namespace pairpile::server
