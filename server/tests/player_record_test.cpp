// Which player records a ranking request may carry, and how accepted values are normalised.
#include "player_record.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace pairpile::server {
namespace {

using json = nlohmann::json;

json validRecord() {
    return {{"requestName", "getGlobalAndLocalPosition"},
            {"ranking", 1},
            {"playerId", "a1b2c3d4e5"},
            {"name", "Mia"},
            {"level", 42},
            {"star", 310},
            {"coins", 1500},
            {"country", "Germany"},
            {"countryCode", "de"},
            {"position", 7}};
}

TEST(PlayerRecord, ReadsTheGamesRecord) {
    const auto parsed = parsePlayerRequest(validRecord().dump(4));
    ASSERT_TRUE(parsed.request) << parsed.refusal;
    EXPECT_EQ(parsed.request->kind, RankingRequest::globalAndLocalPosition);
    const auto& p = parsed.request->player;
    EXPECT_EQ(p.playerId, "a1b2c3d4e5");
    EXPECT_EQ(p.name, "Mia");
    EXPECT_EQ(p.level, 42);
    EXPECT_EQ(p.star, 310);
    EXPECT_EQ(p.coins, 1500);
    EXPECT_EQ(p.country, "Germany");
    EXPECT_EQ(p.countryCode, "de");
}

// Only the record's own fields count, and a field given twice counts with its last value.
TEST(PlayerRecord, ReadsTopLevelFieldsOnlyAndTheLastOfARepeatedOne) {
    auto nested = validRecord();
    nested["extra"] = {{"level", 999'999'999}, {"playerId", ""}, {"list", json::array({1, {{"star", -1}}})}};
    const auto kept = parsePlayerRequest(nested.dump());
    ASSERT_TRUE(kept.request) << kept.refusal;
    EXPECT_EQ(kept.request->player.level, 42);
    EXPECT_EQ(kept.request->player.playerId, "a1b2c3d4e5");

    auto text = validRecord().dump();
    text.pop_back();
    const auto repeated = parsePlayerRequest(text + R"(, "level": 7, "name": {"a": 1}, "name": "Ann"})");
    ASSERT_TRUE(repeated.request) << repeated.refusal;
    EXPECT_EQ(repeated.request->player.level, 7);
    EXPECT_EQ(repeated.request->player.name, "Ann");
    EXPECT_FALSE(parsePlayerRequest(text + R"(, "level": "7"})").request);
    EXPECT_FALSE(parsePlayerRequest(text + R"(, "star": [1]})").request);
}

TEST(PlayerRecord, NormalisesWhatItKeeps) {
    struct Case {
        const char* key;
        json value;
        const char* field;
        std::string expected;
    };
    const auto fieldOf = [](const PlayerRecord& p, const std::string& field) {
        return field == "name" ? p.name : field == "country" ? p.country : p.countryCode;
    };
    for (const auto& c : std::vector<Case>{
             {"name", nullptr, "name", ""},
             {"name", "", "name", ""},
             {"name", "  Ada  ", "name", "  Ada  "},
             {"name", "abcdefghijklmnopqrstuvwxyz", "name", "abcdefghijklmnopqrstuvwx"},
             {"name", "ÄÖÜäöüßÄÖÜäöüßÄÖÜäöüßÄÖÜ!", "name", "ÄÖÜäöüßÄÖÜäöüßÄÖÜäöüßÄÖÜ"},
             {"name", "\"Robert'); DROP TABLE players;--", "name", "\"Robert'); DROP TABLE pl"},
             // Controls go wherever they are, format characters at the ends; nothing visible is no name.
             {"name", "line\nbreak", "name", "linebreak"},
             {"name", "bell\u0007", "name", "bell"},
             {"name", "del\u007f", "name", "del"},
             {"name", "c1\u0085\u009fname", "name", "c1name"},
             {"name", "\u202eevil\u200b", "name", "evil"},
             {"name", "zero\u200bwidth", "name", "zero\u200bwidth"},
             {"name", "\u202e", "name", ""},
             {"name", "\u200b\u200c\ufeff", "name", ""},
             {"name", "  \u0085 ", "name", ""},
             {"country", nullptr, "country", ""},
             {"countryCode", "DE", "countryCode", "de"},
             {"countryCode", "", "countryCode", ""},
         }) {
        auto record = validRecord();
        record[c.key] = c.value;
        const auto parsed = parsePlayerRequest(record.dump());
        ASSERT_TRUE(parsed.request) << c.key << " " << c.value << ": " << parsed.refusal;
        EXPECT_EQ(fieldOf(parsed.request->player, c.field), c.expected) << c.value;
    }
    auto withoutTexts = validRecord();
    withoutTexts.erase("name");
    withoutTexts.erase("country");
    withoutTexts.erase("countryCode");
    withoutTexts.erase("position");
    withoutTexts.erase("ranking");
    EXPECT_TRUE(parsePlayerRequest(withoutTexts.dump()).request);
}

TEST(PlayerRecord, RefusesWrongTypesAndImpossibleValues) {
    struct Case {
        const char* key;
        json value;  // null with erase = true removes the key
        bool erase;
    };
    for (const auto& c : std::vector<Case>{
             {"requestName", "getEverything", false},
             {"requestName", 1, false},
             {"requestName", nullptr, true},
             {"ranking", 2, false},
             {"ranking", "1", false},
             {"playerId", nullptr, true},
             {"playerId", "", false},
             {"playerId", 12345, false},
             {"playerId", "has space", false},
             {"playerId", "tab\there", false},
             {"playerId", std::string(129, 'a'), false},
             {"playerId", "ümlaut", false},
             {"name", 7, false},
             {"name", json::array({"a"}), false},
             {"level", -1, false},
             {"level", 1000001, false},
             {"level", 3.0, false},
             {"level", "3", false},
             {"level", true, false},
             {"level", nullptr, false},
             {"level", nullptr, true},
             {"star", -5, false},
             {"star", 2147483648LL, false},
             {"star", 18446744073709551615ULL, false},
             {"coins", -1, false},
             {"coins", 1e300, false},
             {"country", std::string(65, 'x'), false},
             {"country", "a\rb", false},
             {"countryCode", "deu", false},
             {"countryCode", "d", false},
             {"countryCode", "d'", false},
             {"countryCode", 49, false},
             {"position", -3, false},
         }) {
        auto record = validRecord();
        if (c.erase) record.erase(c.key);
        else record[c.key] = c.value;
        const auto parsed = parsePlayerRequest(record.dump());
        EXPECT_FALSE(parsed.request) << c.key << " = " << c.value << (c.erase ? " (removed)" : "");
        EXPECT_FALSE(parsed.refusal.empty());
    }
}

TEST(PlayerRecord, RefusesWhatIsNotARecord) {
    for (const std::string& text : std::vector<std::string>{"", "null", "[]", "\"text\"", "42", "{", "{\"a\":1}",
                                                            "{\"requestName\": \"getChangedPosition\"",
                                                            std::string(5000, '[') + std::string(5000, ']'),
                                                            "{\"name\": \"\xff\xfe\"}"}) {
        EXPECT_FALSE(parsePlayerRequest(text).request) << text.substr(0, 40);
    }
}

}  // namespace
}  // namespace pairpile::server
