// Range header parsing: "bytes=a-b", "bytes=a-" and "bytes=-n".
#include "byte_range.h"

#include <charconv>
#include <limits>
#include <optional>

namespace pairpile::server {

namespace {

// Turns a Range header and a file size into a whole, part or unsatisfiable answer. parseRange
// trims the text, checks the unit, splits at the first dash and passes the sides to number(); text
// it cannot use returns a default RangeRequest, whose kind is whole. Syntax is judged before size,
// so a malformed header does not end as unsatisfiable.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Digits only; a number too large for 64 bits reads as the largest one, which no file reaches.
std::optional<std::uint64_t> number(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    for (const char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

bool startsWithBytesUnit(std::string_view text) {
    static constexpr std::string_view unit = "bytes=";
    if (text.size() < unit.size()) return false;
    for (std::size_t i = 0; i < unit.size(); ++i) {
        const char c = text[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != unit[i]) return false;
    }
    return true;
}

}  // namespace

RangeRequest parseRange(std::string_view header, std::uint64_t size) {
    using Kind = RangeRequest::Kind;
    header = trim(header);
    if (!startsWithBytesUnit(header)) return {};
    const auto rangeSet = trim(header.substr(6));
    if (rangeSet.find(',') != std::string_view::npos) return {};
    const auto dash = rangeSet.find('-');
    if (dash == std::string_view::npos) return {};
    const auto left = trim(rangeSet.substr(0, dash));
    const auto right = trim(rangeSet.substr(dash + 1));

    if (left.empty()) {
        const auto suffix = number(right);
        if (!suffix) return {};
        if (*suffix == 0 || size == 0) return {Kind::unsatisfiable, {}};
        // Clamping keeps size - length from wrapping: with size 100, a suffix of 30 gives first
        // 70, and one of 500 gives all 100 bytes, still as a part.
        const auto length = *suffix < size ? *suffix : size;
        return {Kind::part, {size - length, length}};
    }

    const auto first = number(left);
    if (!first) return {};
    // An empty file has no last byte, so 0 stands in to avoid wrapping; the check against size
    // below then turns down whatever first was asked.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!right.empty()) {
        const auto asked = number(right);
        if (!asked || *asked < *first) return {};
        if (*asked < last) last = *asked;
    }
    if (*first >= size) return {Kind::unsatisfiable, {}};
    // Both ends are inclusive, hence the + 1: 90-200 of 100 bytes has last cut to 99 and length
    // 10.
    return {Kind::part, {*first, last - *first + 1}};
}

}  // namespace pairpile::server
