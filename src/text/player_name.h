// The rule for a player's name, shared by the name entry and the game server so that the two
// never disagree: control characters (C0, DEL, C1) go wherever they are, format characters
// (zero-width, direction marks and overrides, the byte-order mark, ...) go at both ends, the
// rest is cut to its first 24 characters, and a name with nothing visible left is no name
// (empty). Spaces inside and around the name stay as typed. Header-only: the server links no
// game code.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pairpile::names {

inline constexpr std::size_t kMaxNameCharacters = 24;

namespace detail {

// Code points of well-formed UTF-8; a malformed byte is dropped.
inline std::vector<char32_t> decode(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
        if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
            ++i;
            continue;
        }
        char32_t c = length == 1 ? lead : lead & (0x7f >> length);
        bool ok = true;
        for (int k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            ok = ok && (byte & 0xc0) == 0x80;
            c = (c << 6) | (byte & 0x3f);
        }
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || c < kSmallest[length] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

inline void encode(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

inline bool in(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

} // namespace detail

// C0, DEL and C1 (general category Cc).
inline bool isControl(char32_t c) { return c < 0x20 || detail::in(c, 0x7f, 0x9f); }

// General category Cf, plus the fillers and selectors that draw nothing either.
inline bool isFormat(char32_t c) {
    using detail::in;
    return c == 0xad || in(c, 0x600, 0x605) || c == 0x61c || c == 0x6dd || c == 0x70f || in(c, 0x890, 0x891) ||
           c == 0x8e2 || c == 0x180e || in(c, 0x200b, 0x200f) || in(c, 0x202a, 0x202e) || in(c, 0x2060, 0x2064) ||
           in(c, 0x2066, 0x206f) || c == 0xfeff || in(c, 0xfff9, 0xfffb) || c == 0x110bd || c == 0x110cd ||
           in(c, 0x13430, 0x1343f) || in(c, 0x1bca0, 0x1bca3) || in(c, 0x1d173, 0x1d17a) || c == 0xe0001 ||
           in(c, 0xe0020, 0xe007f) || c == 0x34f || in(c, 0x115f, 0x1160) || c == 0x3164 || c == 0xffa0 ||
           in(c, 0xfe00, 0xfe0f) || in(c, 0xe0100, 0xe01ef) || in(c, 0x180b, 0x180d);
}

// Spaces of every width: they show as a gap, not as a letter.
inline bool isSpace(char32_t c) {
    using detail::in;
    return c == 0x20 || c == 0xa0 || c == 0x1680 || in(c, 0x2000, 0x200a) || c == 0x2028 || c == 0x2029 ||
           c == 0x202f || c == 0x205f || c == 0x3000;
}

inline bool isVisible(char32_t c) { return !isControl(c) && !isFormat(c) && !isSpace(c); }

// Number of characters (code points) of well-formed UTF-8.
inline std::size_t characterCount(std::string_view text) { return detail::decode(text).size(); }

// The name as stored and shown: see the rule above. Empty when nothing visible is left.
inline std::string cleanName(std::string_view typed) {
    std::vector<char32_t> kept;
    for (const char32_t c : detail::decode(typed))
        if (!isControl(c)) kept.push_back(c);
    std::size_t begin = 0;
    while (begin < kept.size() && isFormat(kept[begin])) ++begin;
    std::size_t end = std::min(kept.size(), begin + kMaxNameCharacters);
    while (end > begin && isFormat(kept[end - 1])) --end;
    bool visible = false;
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        visible = visible || isVisible(kept[i]);
        detail::encode(kept[i], out);
    }
    return visible ? out : std::string();
}

} // namespace pairpile::names
