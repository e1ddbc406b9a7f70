// The records the ranking server and the country lookup exchange with the game, and their
// JSON forms.
//
// Reading is lenient about what is missing and strict about what is wrong: a missing key, or
// null, reads as the empty text or 0; a key of the wrong type (a text where a number belongs)
// throws nlohmann::json::exception, which JsonHelper and Network turn into one log line.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace pairpile {

// The request record, sent as the form field "Player". Absent texts are sent empty.
struct PlayerData {
    std::string requestName;   // "getChangedPosition" or "getGlobalAndLocalPosition"
    int ranking = 0;           // 0 with "getChangedPosition", 1 with "getGlobalAndLocalPosition"
    std::string playerId;      // the device's identifier
    std::string name;
    int level = 0;
    int star = 0;
    int coins = 0;
    std::string country;
    std::string countryCode;   // lower case
    int position = 0;          // the last position the server reported; 0 before the first
};

// One row of a ranking list.
struct PlayerPosition {
    std::string playerId;
    std::string name;
    int level = 0;
    int star = 0;
    int coins = 0;
    std::string country;
    std::string countryCode;
    int position = 0;          // 1 is the best
};

// The country lookup's answer; only `country` and `countryCode` are used.
struct Country {
    std::string businessName, businessWebsite, city, continent, country, countryCode, ipName, ipType,
        isp, lat, lon, org, query, region, status;
};

// The JSON text of a request: pretty-printed (four spaces, one field per line), keys in the
// order of the fields above. Bytes that are not UTF-8 are replaced, never thrown on.
std::string toJsonText(const PlayerData& data);

void from_json(const nlohmann::json& json, PlayerPosition& row);
// Numbers are taken as their text (some services send lat and lon as numbers).
void from_json(const nlohmann::json& json, Country& country);

} // namespace pairpile
