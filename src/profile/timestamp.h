// Time stamps as the profile stores them: milliseconds since 1970-01-01 00:00 UTC, as text.
//
// The text is the double in the general format with at most 15 significant digits, trailing
// zeros dropped ("1734900000000.25", "1500", "0"), always with "." as the decimal separator,
// whatever the machine's locale. Reading accepts that text, surrounding blanks, and also a
// single "," as the decimal separator, so profiles written where the number format used a
// comma ("1700000000000,25") read as the same number.
#pragma once

#include "platform/device.h"

#include <optional>
#include <string>
#include <string_view>

namespace pairpile {

// The stamp text of `ms`. Meant for finite values; NaN and infinities write text that
// parseTimeStamp refuses.
std::string formatTimeStamp(double ms);

// The stamp in `text`, or nullopt when it is not one: empty, not a number, trailing
// characters, out of the double range ("1e999"), NaN or infinite. Never throws.
std::optional<double> parseTimeStamp(std::string_view text);

// Milliseconds since 1970-01-01 00:00:00 UTC, fraction included, at 100 ns resolution
// (earlier times round down to the 100 ns before them).
double stampOf(pp::Clock::time_point time);

// The device clock's current time as a stamp (stampOf of now).
double nowMs();

// formatTimeStamp(nowMs()): what the game stores when it notes "now".
std::string nowTimeStampText();

} // namespace pairpile
