// Writing and reading time-stamp texts, free of the locale.
#include "profile/timestamp.h"

#include "platform/engine/engine.h"
#include "platform/numbers.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ratio>

namespace pairpile {

namespace {

constexpr int kSignificantDigits = 15;

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

} // namespace

std::string formatTimeStamp(double ms) {
    return pp::formatDouble(ms, kSignificantDigits);
}

std::optional<double> parseTimeStamp(std::string_view text) {
    std::string digits(trimmed(text));
    if (digits.empty()) return std::nullopt;

    // A comma is the decimal separator of some number formats; accept it only where it cannot
    // be a group separator: exactly one, and no point beside it.
    const auto comma = digits.find(',');
    if (comma != std::string::npos) {
        if (digits.find(',', comma + 1) != std::string::npos) return std::nullopt;
        if (digits.find('.') != std::string::npos) return std::nullopt;
        digits[comma] = '.';
    }

    const auto value = pp::parseDouble(digits);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

double stampOf(pp::Clock::time_point time) {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    constexpr std::int64_t kTicksPerMs = 10'000;
    const std::int64_t ticks = std::chrono::floor<Ticks>(time.time_since_epoch()).count();
    // Whole milliseconds and the fraction apart: a present-day tick count is past a double's exact range.
    return static_cast<double>(ticks / kTicksPerMs) + static_cast<double>(ticks % kTicksPerMs) / kTicksPerMs;
}

double nowMs() { return stampOf(pp::Engine::current().device().now()); }

std::string nowTimeStampText() { return formatTimeStamp(nowMs()); }

} // namespace pairpile
