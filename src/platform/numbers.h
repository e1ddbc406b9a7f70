// Decimal text of floating-point numbers, independent of the locale, on every standard library
// the game builds with (the browser's libc++ has no floating-point to_chars/from_chars yet).
#pragma once

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace pp {

// `value` in the shortest of %g forms with at most `significant` digits ("1.5", "1e+20").
inline std::string formatDouble(double value, int significant) {
    char buffer[64];
#if defined(__cpp_lib_to_chars)
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, significant);
    return std::string(buffer, result.ptr);
#else
    const int n = std::snprintf(buffer, sizeof buffer, "%.*g", significant, value);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
#endif
}

// The whole of `text` as a decimal number ("1.5", "-2", "1e3"); none for anything else.
inline std::optional<double> parseDouble(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double value = 0.0;
#if defined(__cpp_lib_to_chars)
    const char* const end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (ec != std::errc{} || ptr != end) return std::nullopt;
#else
    // strtod also reads hex, "inf" and leading blanks: take only what from_chars would.
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
    if (text.front() == '+') return std::nullopt;
    const std::string copy(text);
    char* end = nullptr;
    value = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
#endif
    return value;
}

// The double that prints as the float's shortest form, so a float reads as it was written.
inline double shortestOf(float value) {
    for (int digits = 1; digits <= 9; ++digits) {
        const auto text = formatDouble(value, digits);
        if (const auto back = parseDouble(text); back && static_cast<float>(*back) == value) return *back;
    }
    return value;
}

} // namespace pp
