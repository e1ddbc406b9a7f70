// URL-encoded form decoding: '+' is a space, %XX a byte.
#include "form.h"

namespace pairpile::server {

namespace {

// Returns 0 to 15, or -1 for a non-hex character, which decode() turns into a failure of the whole
// text.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Written in place: a body is mostly escapes (the JSON record's quotes, braces, colons and commas).
std::optional<std::string> decode(std::string_view text) {
    // The input length is enough room: an escape shrinks three characters to one and nothing
    // grows, so writes through `to` stay in bounds.
    std::string out(text.size(), '\0');
    char* to = out.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            *to++ = ' ';
        } else if (c == '%') {
            // Both digits must exist before they are read: "%4" has size 2, so 0 + 2 >= 2 fails
            // it, while "%41" passes and gives 4 * 16 + 1 = 65, 'A'.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            *to++ = static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            *to++ = c;
        }
    }
    // Cuts off the unused tail, so "a%20b" ends as 3 characters, not 5.
    out.resize(static_cast<std::size_t>(to - out.data()));
    return out;
}

}  // namespace

std::optional<FormFields> parseForm(std::string_view body) {
    FormFields fields;
    while (!body.empty()) {
        const auto amp = body.find('&');
        const auto pair = body.substr(0, amp);
        // Advances before the empty-pair check, so "a=1&&b=2" skips the gap and still moves on.
        body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
        if (pair.empty()) continue;
        // Splitting comes before decoding, so %26 and %3D stay data. Only the first '=' separates:
        // "a=b=c" gives "a" and "b=c", and a bare "a" gets an empty value.
        const auto equals = pair.find('=');
        auto name = decode(pair.substr(0, equals));
        auto value = decode(equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1));
        if (!name || !value) return std::nullopt;
        fields.emplace_back(std::move(*name), std::move(*value));
    }
    return fields;
}

bool isFormContentType(std::string_view contentType) {
    static constexpr std::string_view form = "application/x-www-form-urlencoded";
    const auto semicolon = contentType.find(';');
    auto type = contentType.substr(0, semicolon);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    // Equal lengths keep type[i] in range below and rule out longer names that merely start with
    // the form type.
    if (type.size() != form.size()) return false;
    for (std::size_t i = 0; i < form.size(); ++i) {
        const char c = type[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != form[i]) return false;
    }
    return true;
}

}  // namespace pairpile::server
