// The rule for a country as the ranking takes it, shared by the game (which stores what a country
// lookup answers) and the game server (which refuses a request carrying anything else), so that a
// country the game stores never locks it out of the ranking. Header-only: the server links no game
// code.
#pragma once

#include "player_name.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace pairpile::countries {

inline constexpr std::size_t kMaxCountryCharacters = 64;

// A country name: well-formed UTF-8 without control characters (C0, DEL, C1), at most 64 characters.
// Empty is no country.
inline bool acceptableName(std::string_view name) {
    const auto characters = names::detail::decode(name);
    if (characters.size() > kMaxCountryCharacters) return false;
    std::string again;
    for (const char32_t c : characters) {
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return false;
        names::detail::encode(c, again);
    }
    return again == name;  // nothing malformed was dropped
}

// A country code: two ASCII letters or digits in any case, or empty for none.
inline bool acceptableCode(std::string_view code) {
    const auto alnum = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    return code.empty() || (code.size() == 2 && alnum(code[0]) && alnum(code[1]));
}

// A country name from outside as it may be shown: control characters dropped, cut to 64 characters.
inline std::string shownName(std::string_view name) {
    std::string out;
    std::size_t kept = 0;
    for (const char32_t c : names::detail::decode(name)) {
        if (names::isControl(c)) continue;
        if (++kept > kMaxCountryCharacters) break;
        names::detail::encode(c, out);
    }
    return out;
}

}  // namespace pairpile::countries
