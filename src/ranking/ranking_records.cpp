// JSON forms of the ranking and country records.
#include "ranking/ranking_records.h"

#include "text/country_rule.h"
#include "text/player_name.h"

#include <climits>

namespace pairpile {

namespace {

// A missing key and a null both give the empty text. Any other value that is not a string makes
// get throw the library's type_error, so a number sent as a name is refused rather than converted.
std::string text(const nlohmann::json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return {};
    return it->get<std::string>();
}

// Reads a whole number that must fit an int. A missing key or null gives 0, while a fraction such
// as 52.5, a text or a value beyond the int range throws, so no value is silently cut short.
int number(const nlohmann::json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return 0;
    if (!it->is_number_integer()) throw nlohmann::json::type_error::create(302, std::string(key) + " is not an integer", &*it);
    // The parser stores non-negative integers as unsigned, so the two kinds are compared apart.
    // Read as long long, 18446744073709551615 would become -1 and pass the range test.
    const bool fits = it->is_number_unsigned()
                          ? it->get<unsigned long long>() <= static_cast<unsigned long long>(INT_MAX)
                          : it->get<long long>() >= INT_MIN && it->get<long long>() <= INT_MAX;
    if (!fits) throw nlohmann::json::out_of_range::create(406, std::string(key) + " is out of range", &*it);
    return it->get<int>();
}

// Any scalar as text: "DE", 52.5 as "52.5", true as "true".
std::string scalarText(const nlohmann::json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    // Without this test dump() would turn an object or array into JSON text, and that text would
    // pass for a country name.
    if (it->is_structured()) throw nlohmann::json::type_error::create(302, std::string(key) + " is not a text", &*it);
    return it->dump();
}

} // namespace

std::string toJsonText(const PlayerData& data) {
    // ordered_json keeps the keys in the order they are inserted; the plain json type would sort
    // them by name. The order of the assignments below is therefore the order sent.
    nlohmann::ordered_json json;
    json["requestName"] = data.requestName;
    json["ranking"] = data.ranking;
    json["playerId"] = data.playerId;
    json["name"] = data.name;
    json["level"] = data.level;
    json["star"] = data.star;
    json["coins"] = data.coins;
    json["country"] = data.country;
    json["countryCode"] = data.countryCode;
    json["position"] = data.position;
    return json.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

void from_json(const nlohmann::json& json, PlayerPosition& row) {
    // find() on an array or a plain value reports the key as missing, so without this check such a
    // row would read as an empty player instead of an error.
    if (!json.is_object()) throw nlohmann::json::type_error::create(302, "a row is not an object", &json);
    row.playerId = text(json, "playerId");
    // Texts from a server are drawn: each is brought under the rule the server itself keeps before
    // anything lays it out, however long or odd it came (a name of thousands of lines).
    row.name = names::cleanName(text(json, "name"));
    row.level = number(json, "level");
    row.star = number(json, "star");
    row.coins = number(json, "coins");
    row.country = countries::shownName(text(json, "country"));
    row.countryCode = text(json, "countryCode");
    // A code that breaks the rule costs the row its code, not its place in the list: the row stays
    // and the board falls back to a placeholder flag when it finds no picture.
    if (!countries::acceptableCode(row.countryCode)) row.countryCode.clear();  // it names a flag picture
    row.position = number(json, "position");
}

void from_json(const nlohmann::json& json, Country& c) {
    // As with a row, a non-object answer would otherwise read as a record of empty texts and hide
    // that the answer was malformed.
    if (!json.is_object()) throw nlohmann::json::type_error::create(302, "the answer is not an object", &json);
    c.businessName = scalarText(json, "businessName");
    c.businessWebsite = scalarText(json, "businessWebsite");
    c.city = scalarText(json, "city");
    c.continent = scalarText(json, "continent");
    c.country = scalarText(json, "country");
    c.countryCode = scalarText(json, "countryCode");
    c.ipName = scalarText(json, "ipName");
    c.ipType = scalarText(json, "ipType");
    c.isp = scalarText(json, "isp");
    c.lat = scalarText(json, "lat");
    c.lon = scalarText(json, "lon");
    c.org = scalarText(json, "org");
    c.query = scalarText(json, "query");
    c.region = scalarText(json, "region");
    c.status = scalarText(json, "status");
}

} // namespace pairpile
