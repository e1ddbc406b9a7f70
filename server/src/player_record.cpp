// Validation of the player record sent with ranking requests.
#include "player_record.h"

#include "player_name.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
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

// The top-level fields of the record, read as the parser meets them: no document is built, and the
// values of other keys are never kept. A key given twice counts with its last value, as in a document.
class Fields : public nlohmann::json_sax<json> {
public:
    struct Value {
        enum class Kind { missing, null, integer, whole, text, other } kind = Kind::missing;
        std::int64_t integer = 0;  // kind integer: a negative number
        std::uint64_t whole = 0;   // kind whole: a number 0 or more
        std::string text;
    };

    static constexpr std::array<const char*, 10> names = {"requestName", "ranking", "position", "playerId", "name",
                                                          "level",       "star",    "coins",    "country",  "countryCode"};

    // Whether the text is JSON at all; objectAtTop() says whether it is an object.
    bool read(std::string_view text) { return json::sax_parse(text, this); }
    bool objectAtTop() const { return objectAtTop_; }
    const Value& operator[](const char* name) const {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (std::string_view(names[i]) == name) return values_[i];
        return none_;
    }

    bool null() override { return met(Value::Kind::null); }
    bool boolean(bool) override { return met(Value::Kind::other); }
    bool number_integer(number_integer_t value) override {
        auto& v = scalar();
        v.kind = Value::Kind::integer;
        v.integer = value;
        return true;
    }
    bool number_unsigned(number_unsigned_t value) override {
        auto& v = scalar();
        v.kind = Value::Kind::whole;
        v.whole = value;
        return true;
    }
    bool number_float(number_float_t, const string_t&) override { return met(Value::Kind::other); }
    bool string(string_t& value) override {
        auto& v = scalar();
        v.kind = Value::Kind::text;
        v.text = std::move(value);
        return true;
    }
    bool binary(binary_t&) override { return met(Value::Kind::other); }
    bool start_object(std::size_t) override {
        if (depth_ == 0 && !seenTop_) objectAtTop_ = true;
        return open();
    }
    bool start_array(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        if (depth_ != 1) return true;
        current_ = &ignored_;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (name == names[i]) current_ = &values_[i];
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Where a value met now goes: a field's when it is a top-level one, nowhere otherwise.
    Value& scalar() {
        seenTop_ = true;
        return depth_ == 1 ? *current_ : ignored_;
    }
    bool met(Value::Kind kind) {
        scalar().kind = kind;
        return true;
    }
    // An array or object where a field's value is: of no kind read.
    bool open() {
        met(Value::Kind::other);
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::array<Value, names.size()> values_;
    Value ignored_;
    Value none_;
    Value* current_ = &ignored_;
    int depth_ = 0;
    bool seenTop_ = false;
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

bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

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
