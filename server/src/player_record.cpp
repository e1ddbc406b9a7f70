// Validation of the player record sent with ranking requests.
#include "player_record.h"

#include "country_rule.h"
#include "player_name.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <utility>

namespace pairpile::server {

namespace {

constexpr std::int64_t maxLevel = 1'000'000;
constexpr std::int64_t maxCount = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t maxIdBytes = 128;

// The top-level fields of the record, read in one pass over the text: no document is built, the values of
// other keys are checked as JSON and dropped, and a key given twice counts with its last value, as in a
// document. What is JSON is what the JSON library takes (RFC 8259, strings of well-formed UTF-8): an
// optional byte order mark first, and a NUL byte where a token may begin ends the text.
class Fields {
public:
    struct Value {
        enum class Kind { missing, null, integer, whole, text, other } kind = Kind::missing;
        std::int64_t integer = 0;  // kind integer: a negative number
        std::uint64_t whole = 0;   // kind whole: a number 0 or more
        std::string text;
    };

    static constexpr std::array<std::string_view, 10> names = {"requestName", "ranking", "position", "playerId",
                                                               "name",        "level",   "star",     "coins",
                                                               "country",     "countryCode"};

    // Whether the text is JSON at all; objectAtTop() says whether it is an object.
    bool read(std::string_view text) {
        at_ = text.data();
        end_ = at_ + text.size();
        if (at_ != end_ && byte(*at_) == 0xef) {
            if (end_ - at_ < 3 || byte(at_[1]) != 0xbb || byte(at_[2]) != 0xbf) return false;
            at_ += 3;
        }
        objectAtTop_ = peek() == '{';
        if (!value()) return false;
        // Arrays and objects are read without recursion: `open_` holds what encloses the next token.
        while (!open_.empty()) {
            const char c = peek();
            const char closing = open_.back() == '{' ? '}' : ']';
            if (c == closing) {
                ++at_;
                open_.pop_back();
            } else if (c == ',') {
                ++at_;
                if (!member()) return false;
            } else {
                return false;
            }
        }
        return peek() == '\0';
    }
    bool objectAtTop() const { return objectAtTop_; }
    const Value& operator[](std::string_view name) const {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return values_[i];
        return none_;
    }

private:
    static unsigned byte(char c) { return static_cast<unsigned char>(c); }

    // The next character after white space; NUL at the end.
    char peek() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
        return at_ == end_ ? '\0' : *at_;
    }

    // After a comma: a key and its value in an object, a value in an array.
    bool member() {
        if (open_.back() == '[') return value();
        if (peek() != '"') return false;
        ++at_;
        if (!string(key_)) return false;
        if (peek() != ':') return false;
        ++at_;
        current_ = &ignored_;
        if (open_.size() == 1)
            for (std::size_t i = 0; i < names.size(); ++i)
                if (key_ == names[i]) current_ = &values_[i];
        return value();
    }

    // One value; an array or object is opened, its first member read, and left to read() to go on with.
    bool value() {
        Value& v = open_.size() == 1 ? *current_ : ignored_;
        const char c = peek();
        if (c == '{' || c == '[') {
            ++at_;
            v.kind = Value::Kind::other;
            open_.push_back(c);
            if (peek() == (c == '{' ? '}' : ']')) {
                ++at_;
                open_.pop_back();
                return true;
            }
            return member();
        }
        if (c == '"') {
            ++at_;
            v.kind = Value::Kind::text;
            return string(&v == &ignored_ ? key_ : v.text);
        }
        if (c == '-' || (c >= '0' && c <= '9')) return number(v);
        for (const auto& [word, kind] : {std::pair{std::string_view("true"), Value::Kind::other},
                                         std::pair{std::string_view("false"), Value::Kind::other},
                                         std::pair{std::string_view("null"), Value::Kind::null}}) {
            if (c != word[0]) continue;
            if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word)
                return false;
            at_ += word.size();
            v.kind = kind;
            return true;
        }
        return false;
    }

    bool number(Value& v) {
        const char* start = at_;
        const auto digits = [&] {
            const char* first = at_;
            while (at_ != end_ && *at_ >= '0' && *at_ <= '9') ++at_;
            return at_ != first;
        };
        const bool negative = *at_ == '-';
        if (negative) ++at_;
        if (at_ != end_ && *at_ == '0') ++at_;
        else if (!digits()) return false;
        bool integral = true;
        if (at_ != end_ && *at_ == '.') {
            ++at_;
            if (!digits()) return false;
            integral = false;
        }
        if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
            ++at_;
            if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
            if (!digits()) return false;
            integral = false;
        }
        if (integral) {
            const auto parsed = negative ? std::from_chars(start, at_, v.integer) : std::from_chars(start, at_, v.whole);
            if (parsed.ec == std::errc()) {
                v.kind = negative ? Value::Kind::integer : Value::Kind::whole;
                return true;
            }
        }
        // A fraction, an exponent or an integer past 64 bits: of no kind read, and no JSON when infinite.
        v.kind = Value::Kind::other;
        return std::isfinite(std::strtod(std::string(start, at_).c_str(), nullptr));
    }

    // The rest of a string after its opening quote, decoded into `out`.
    bool string(std::string& out) {
        out.clear();
        for (;;) {
            const char* run = at_;
            while (at_ != end_ && byte(*at_) >= 0x20 && byte(*at_) < 0x80 && *at_ != '"' && *at_ != '\\') ++at_;
            out.append(run, at_);
            if (at_ == end_) return false;
            const unsigned c = byte(*at_);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c == '\\') {
                if (!escape(out)) return false;
            } else if (c < 0x20) {
                return false;
            } else {
                const auto length = sequenceLength();
                if (length == 0) return false;
                out.append(at_, length);
                at_ += length;
            }
        }
    }

    // The length of the well-formed UTF-8 sequence of two or more bytes at `at_`, 0 when it is not one.
    std::size_t sequenceLength() const {
        const unsigned lead = byte(*at_);
        unsigned low = 0x80;
        unsigned high = 0xbf;  // the second byte's range; later ones are 80-BF
        std::size_t length = 0;
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            if (lead == 0xe0) low = 0xa0;
            if (lead == 0xed) high = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            if (lead == 0xf0) low = 0x90;
            if (lead == 0xf4) high = 0x8f;
        } else {
            return 0;
        }
        if (static_cast<std::size_t>(end_ - at_) < length) return 0;
        if (byte(at_[1]) < low || byte(at_[1]) > high) return 0;
        for (std::size_t i = 2; i < length; ++i)
            if (byte(at_[i]) < 0x80 || byte(at_[i]) > 0xbf) return 0;
        return length;
    }

    // A backslash escape at `at_`; a \u pair of surrogates is one character.
    bool escape(std::string& out) {
        if (end_ - at_ < 2) return false;
        const char c = at_[1];
        at_ += 2;
        switch (c) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        auto code = hexQuad();
        if (code < 0 || (code >= 0xdc00 && code <= 0xdfff)) return false;
        if (code >= 0xd800 && code <= 0xdbff) {
            if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
            at_ += 2;
            const auto second = hexQuad();
            if (second < 0xdc00 || second > 0xdfff) return false;
            code = 0x10000 + ((code - 0xd800) << 10) + (second - 0xdc00);
        }
        names::detail::encode(static_cast<char32_t>(code), out);
        return true;
    }

    // Four hex digits at `at_`, -1 when they are not.
    int hexQuad() {
        if (end_ - at_ < 4) return -1;
        int code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *at_++;
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return -1;
            code = code * 16 + digit;
        }
        return code;
    }

    const char* at_ = nullptr;
    const char* end_ = nullptr;
    std::string open_;  // '{' or '[' for each array or object the next token is in
    std::string key_;   // the key read last, and the text of values that are not kept
    std::array<Value, names.size()> values_;
    Value ignored_;
    Value none_;
    Value* current_ = &ignored_;
    bool objectAtTop_ = false;
};

class Reader {
    using Kind = Fields::Value::Kind;

public:
    explicit Reader(const Fields& fields) : fields_(fields) {}

    std::optional<std::int64_t> integer(const char* key, std::int64_t lowest, std::int64_t highest,
                                        bool required = true) {
        const auto& value = fields_[key];
        if (value.kind == Kind::missing) {
            if (required) fail(std::string(key) + " missing");
            return std::nullopt;
        }
        if (value.kind != Kind::integer && value.kind != Kind::whole)
            return fail(std::string(key) + " is not an integer");
        if (value.kind == Kind::whole && value.whole > static_cast<std::uint64_t>(highest))
            return fail(std::string(key) + " out of range");
        const auto number = value.kind == Kind::whole ? static_cast<std::int64_t>(value.whole) : value.integer;
        if (number < lowest || number > highest) return fail(std::string(key) + " out of range");
        return number;
    }

    // Absent and null read as empty text.
    std::optional<std::string> text(const char* key, bool required = false) {
        const auto& value = fields_[key];
        if (value.kind == Kind::missing || value.kind == Kind::null) {
            if (required) return fail(std::string(key) + " missing");
            return std::string();
        }
        if (value.kind != Kind::text) return fail(std::string(key) + " is not a string");
        return value.text;
    }

    std::nullopt_t fail(std::string reason) {
        if (refusal_.empty()) refusal_ = std::move(reason);
        return std::nullopt;
    }

    const std::string& refusal() const { return refusal_; }

private:
    const Fields& fields_;
    std::string refusal_;
};


}  // namespace

ParsedPlayerRequest parsePlayerRequest(std::string_view text) {
    Fields fields;
    if (!fields.read(text)) return {std::nullopt, "Player is not JSON"};
    if (!fields.objectAtTop()) return {std::nullopt, "Player is not a JSON object"};

    Reader read(fields);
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
        if (!countries::acceptableName(*country)) read.fail("country too long or with control characters");
        player.country = std::move(*country);
    }
    if (auto code = read.text("countryCode")) {
        if (!countries::acceptableCode(*code)) read.fail("countryCode is not a two-letter code");
        for (auto& c : *code)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        player.countryCode = std::move(*code);
    }

    if (!read.refusal().empty()) return {std::nullopt, read.refusal()};
    return {std::move(request), {}};
}

}  // namespace pairpile::server
