// Which player records a ranking request may carry, and how accepted values are normalised.
#include "player_record.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace pairpile::server {
namespace {

using json = nlohmann::json;

// Tests start from this accepted record, change its fields or its raw text, and hand the result to
// parsePlayerRequest. What comes back holds either a request or a refusal text. Because the
// unchanged record passes, a refusal after one change can be pinned on that change, so the record
// must stay valid. The tests go from plain reading over normalising and refusing values to a
// comparison of the JSON grammar with the library's own, and end with different spellings of the
// same record.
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
    // Indented output makes the parser skip newlines and runs of spaces between tokens; the tests
    // that call dump() without an argument give it the compact form.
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
    // At the top level these values would be refused: an empty playerId, a star of -1, a level far
    // out of range. Acceptance therefore shows that nested members are neither read nor checked.
    nested["extra"] = {{"level", 999'999'999}, {"playerId", ""}, {"list", json::array({1, {{"star", -1}}})}};
    const auto kept = parsePlayerRequest(nested.dump());
    ASSERT_TRUE(kept.request) << kept.refusal;
    EXPECT_EQ(kept.request->player.level, 42);
    EXPECT_EQ(kept.request->player.playerId, "a1b2c3d4e5");

    auto text = validRecord().dump();
    // A json object cannot hold the same key twice, so the closing brace is cut off and the
    // repeated members are appended as text.
    text.pop_back();
    // The first extra name is an object, a type that is refused when it stands alone. The later
    // "Ann" replaces it, so only the last value's type counts, and level goes from 42 to 7.
    const auto repeated = parsePlayerRequest(text + R"(, "level": 7, "name": {"a": 1}, "name": "Ann"})");
    ASSERT_TRUE(repeated.request) << repeated.refusal;
    EXPECT_EQ(repeated.request->player.level, 7);
    EXPECT_EQ(repeated.request->player.name, "Ann");
    // The reverse case: the valid 42 earlier in the text does not rescue a record whose last level
    // is a string.
    EXPECT_FALSE(parsePlayerRequest(text + R"(, "level": "7"})").request);
    EXPECT_FALSE(parsePlayerRequest(text + R"(, "star": [1]})").request);
}

TEST(PlayerRecord, NormalisesWhatItKeeps) {
    // `key` is the member that gets `value`, and `field` picks the parsed text to compare with
    // `expected`.
    struct Case {
        const char* key;
        json value;
        const char* field;
        std::string expected;
    };
    const auto fieldOf = [](const PlayerRecord& p, const std::string& field) {
        return field == "name" ? p.name : field == "country" ? p.country : p.countryCode;
    };
    // Names are cut after 24 characters, not bytes: the 26 letters lose "yz", and the 25
    // characters of the umlaut name lose only the "!", although the 24 kept ones take 48 bytes in
    // UTF-8. Outer spaces stay when something visible is between them, as in "  Ada  ".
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
        // ASSERT rather than EXPECT, because the next line dereferences the request and must not
        // run without one.
        ASSERT_TRUE(parsed.request) << c.key << " " << c.value << ": " << parsed.refusal;
        EXPECT_EQ(fieldOf(parsed.request->player, c.field), c.expected) << c.value;
    }
    // These five members may be absent altogether. The refusal cases in the next test show that
    // requestName, playerId and level may not.
    auto withoutTexts = validRecord();
    withoutTexts.erase("name");
    withoutTexts.erase("country");
    withoutTexts.erase("countryCode");
    withoutTexts.erase("position");
    withoutTexts.erase("ranking");
    EXPECT_TRUE(parsePlayerRequest(withoutTexts.dump()).request);
}

TEST(PlayerRecord, RefusesWrongTypesAndImpossibleValues) {
    // The separate flag is needed because JSON null is a value under test too: level is tried once
    // as null and once removed, and both are refused.
    struct Case {
        const char* key;
        json value;  // null with erase = true removes the key
        bool erase;
    };
    // Several values sit just past a limit: 2147483648 is one more than a 32-bit signed integer
    // holds, and 18446744073709551615 would turn into -1 if it were forced into a signed 64-bit
    // one. 3.0 is refused although it is whole, since it is written as a floating-point number. A
    // control character refuses a country, whereas in a name it is merely dropped.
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
    // Some of these are well-formed JSON but no object, others are cut short or hold bytes that
    // are not UTF-8. The 5000 nested arrays are well-formed as well, and must be refused without
    // the depth exhausting the stack.
    for (const std::string& text : std::vector<std::string>{"", "null", "[]", "\"text\"", "42", "{", "{\"a\":1}",
                                                            "{\"requestName\": \"getChangedPosition\"",
                                                            std::string(5000, '[') + std::string(5000, ']'),
                                                            "{\"name\": \"\xff\xfe\"}"}) {
        EXPECT_FALSE(parsePlayerRequest(text).request) << text.substr(0, 40);
    }
}


// The record's reader goes through the text on its own: it must take as JSON exactly what the JSON library
// takes, on texts near the edges of the grammar and on records with a few bytes changed.
TEST(PlayerRecord, TakesAsJsonWhatTheJsonLibraryTakes) {
    const auto record = validRecord().dump();
    const auto open = record.substr(0, record.size() - 1);  // a member may follow
    // Built by count, because a string made from a plain literal would end at the NUL and be
    // empty.
    const auto nul = std::string(1, '\0');
    std::vector<std::string> texts = {"\xef\xbb\xbf" + record, "\xef\xbb" + record, "\xef" + record,
                                      record + nul + "garbage", nul + record, " \t\r\n" + record + " \n",
                                      record + "\x0b", record + "}", "\xef\xbb\xbf", "[[[]]]", "[[]]]", "-0", "01"};
    // No verdicts are listed here; the library supplies the expected answer for each text in the
    // last loop.
    for (const std::string& junk : std::vector<std::string>{
             "-0", "01", "1.", ".5", "1e", "1e+", "-", "1E5", "1e400", "-1e400", "1e-400", "0.5e-2",
             "123456789012345678901234567890", "-9223372036854775808", "-9223372036854775809",
             "18446744073709551615", "18446744073709551616", "tru", "nul", "True", "nulll", "false", "null",
             R"("\u00e9")", R"("\uD83D\uDE00")", R"("\uD83D")", R"("\uDE00")", R"("\uD83Dx")", R"("\uD83D\u0041")",
             R"("\u12G4")", R"("\u12")", R"("\x")", R"("\'")", R"("\/\b\f\n\r\t\"\\")", "\"\x01\"", "\"\x7f\"",
             "\"\xc0\x80\"", "\"\xc2\x80\"", "\"\xed\xa0\x80\"", "\"\xed\x9f\xbf\"", "\"\xf4\x90\x80\x80\"",
             "\"\xf4\x8f\xbf\xbf\"", "\"\xe0\x9f\x80\"", "\"\xe0\xa0\x80\"", "\"\xf0\x8f\xbf\xbf\"", "\"\xe2\x82\"",
             "\"\xe2\x82", "\"\xff\"", "\"abc", "{,}", R"({"a"})", R"({"a":})", R"({"a":1,})", "[1,]", "[,1]",
             "[1 2]", R"({"a" 1})", "{1:2}", R"({"a":[{"b":[]}]})", "[" + nul + "]", "1" + nul}) {
        // Each piece is tried twice: as the value of an additional member, where the reader has to
        // pass over it, and alone as the whole text.
        texts.push_back(open + R"(, "junk": )" + junk + "}");
        texts.push_back(junk);
    }
    // Every proper prefix of the record, from the empty text to the one that lacks just the final
    // brace.
    for (std::size_t length = 0; length < record.size(); ++length) texts.push_back(record.substr(0, length));
    // The fixed seed gives the same texts on each run. The plain remainder is used instead of a
    // standard distribution, whose results may differ between library implementations.
    std::mt19937 random(5);
    const std::string alphabet = std::string("{}[]\":,\\ -+.019eEtrfalsnu/\x7f\xc2\xa0\xe0\xed\xf0\xf4\xff") + nul;
    for (int i = 0; i < 3000; ++i) {
        auto text = record;
        // One to three changes per text. The record is much longer than three bytes, so it cannot
        // shrink to nothing and the remainder by text.size() never divides by zero.
        for (auto changes = 1 + random() % 3; changes > 0; --changes) {
            const auto at = random() % text.size();
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
                case 0: text[at] = c; break;
                case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
                default: text.erase(at, 1); break;
            }
        }
        texts.push_back(text);
    }
    for (const auto& text : texts) {
        const auto parsed = parsePlayerRequest(text);
        // A text counts as taken unless the refusal is exactly this wording. "42" is JSON but no
        // record, so it must be refused with some other text; rewording the message means changing
        // it here too.
        EXPECT_EQ(parsed.refusal != "Player is not JSON", json::accept(text)) << testing::PrintToString(text);
    }
}

// However the game or a JSON library writes the record, it reads the same.
TEST(PlayerRecord, ReadsTheSameRecordHoweverItIsWritten) {
    const auto plain = parsePlayerRequest(validRecord().dump());
    ASSERT_TRUE(plain.request);
    auto smile = validRecord();
    smile["name"] = "Mia \U0001F600";
    const auto smiling = parsePlayerRequest(smile.dump());
    ASSERT_TRUE(smiling.request);
    struct Case {
        std::string text;
        // A reference, so the parsed results it points to, `plain` and `smiling`, have to outlive
        // the loop.
        const PlayerRecord& expected;
    };
    const auto record = validRecord().dump();
    // Changes the first match only, and `from` must occur: a failed find would make replace throw.
    // The patterns have no space after the colon because dump() writes none.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        auto text = record;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    for (const auto& c : std::vector<Case>{
             {validRecord().dump(4), plain.request->player},
             {"\xef\xbb\xbf" + record + std::string(1, '\0') + "}", plain.request->player},
             {replaced(R"("level")", R"("\u006cevel")"), plain.request->player},
             {replaced(R"("Mia")", R"("M\u0069a")"), plain.request->player},
             {replaced(R"("Mia")", R"("Mia \ud83d\ude00")"), smiling.request->player},
             {replaced(R"("Mia")", "\"Mia \xf0\x9f\x98\x80\""), smiling.request->player},
             {replaced(R"("coins":1500)", R"("coins":-0,"coins":1500)"), plain.request->player},
             {replaced(R"("country":)", R"("x":{"country":"no","level":1},"country":)"), plain.request->player},
         }) {
        const auto parsed = parsePlayerRequest(c.text);
        ASSERT_TRUE(parsed.request) << c.text << ": " << parsed.refusal;
        const auto& p = parsed.request->player;
        EXPECT_EQ(std::tie(p.playerId, p.name, p.level, p.star, p.coins, p.country, p.countryCode),
                  std::tie(c.expected.playerId, c.expected.name, c.expected.level, c.expected.star, c.expected.coins,
                           c.expected.country, c.expected.countryCode))
            << c.text;
    }
    auto zero = validRecord();
    zero["coins"] = 0;
    // Put in as text, since an integer zero would be dumped without the sign. The minus alone must
    // not refuse it, although -1 coins are refused.
    const auto negativeZero = parsePlayerRequest(replaced(R"("coins":1500)", R"("coins":-0)"));
    ASSERT_TRUE(negativeZero.request);
    EXPECT_EQ(negativeZero.request->player.coins, 0);
}

}  // namespace
}  // namespace pairpile::server
