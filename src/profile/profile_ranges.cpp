// The profile's values brought into their ranges at start (see profile_ranges.h).
#include "profile/profile_ranges.h"

#include "platform/prefs.h"
#include "profile/keys.h"
#include "profile/timestamp.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include <cmath>

namespace pairpile {

namespace {

// Fifteen digits, so a double holds it exactly and formatTimeStamp() can write it without
// rounding; the bound itself still counts as in range.
constexpr double kClockEndMs = 253402300799999.0;  // 9999-12-31 23:59:59.999 UTC

// Both bounds are inclusive.
struct IntRange {
    Field id;
    int lowest;
    int highest;
};

} // namespace

// Each pass looks at the stored type first, writes only a value that has to change, and adds one
// entry to the list for each write.
std::vector<std::string> bringProfileIntoRange(pp::Prefs& prefs, double nowMs, int longestLevelSeconds) {
    std::vector<std::string> changed;
    constexpr int kAny = 2147483647;
    const IntRange ints[] = {
        {Field::Coins, 0, kAny},           {Field::Stars, 0, kAny},
        {Field::PendingStars, 0, kAny},         {Field::Hints, 0, kAny},
        {Field::Freezes, 0, kAny},        {Field::VideosLeft, 0, kAny},
        {Field::StarChestsOpened, 0, kAny}, {Field::PacksRevealed, 0, kAny},
        {Field::RankingPosition, 0, kAny},        {Field::SavedLevelStars, 0, kAny},
        {Field::Level, 0, kHighestLevel},  {Field::LastChestLevel, 0, kHighestLevel},
        {Field::SavedLevelSeconds, 0, longestLevelSeconds},
    };
    for (const IntRange& r : ints) {
        const std::string_view key = storedKey(r.id);
        const pp::PrefValue* stored = prefs.value(key);
        // Skipping a missing key keeps it missing, so the profile's ...IfUnset() calls still find
        // it unset.
        if (!stored || stored->type != pp::PrefType::Int) continue;
        const int value = prefs.getInt(key);
        int fixed = value < r.lowest ? r.lowest : value > r.highest ? r.highest : value;
        // The clamp alone would turn -1 into 0, which means "not stored yet" and could make load()
        // grant the starting coins. So -1 becomes 1, a stored 0 stays 0, and 12000 becomes 9999.
        if (r.id == Field::Level && value < 0) fixed = 1;  // a level below the first is the first
        if (fixed == value) continue;
        prefs.setInt(key, fixed);
        changed.push_back(fmt::format("{}: {} -> {}", key, value, fixed));
    }

    {
        const std::string_view key = storedKey(Field::PackProgress);
        const pp::PrefValue* stored = prefs.value(key);
        if (stored && stored->type == pp::PrefType::Float) {
            const float value = prefs.getFloat(key);
            // NaN compares false with both bounds and would slip through the clamp, so it is
            // tested first; the infinities end at 0 or 100.
            const float fixed = std::isnan(value) ? 0.0f : value < 0.0f ? 0.0f : value > 100.0f ? 100.0f : value;
            if (fixed != value || std::isnan(value)) {
                prefs.setFloat(key, fixed);
                changed.push_back(fmt::format("{}: {} -> {}", key, value, fixed));
            }
        }
    }

    for (const Field id : {Field::VideoPackRefilledAt, Field::FreeTimeTakenAt, Field::FreeCoinTakenAt}) {
        const std::string_view key = storedKey(id);
        const pp::PrefValue* stored = prefs.value(key);
        if (!stored || stored->type != pp::PrefType::Text) continue;
        const std::string text = prefs.getText(key);
        const auto stamp = parseTimeStamp(text);
        // A stamp inside the range is kept even when it lies ahead of nowMs.
        if (!stamp || (*stamp >= 0.0 && *stamp <= kClockEndMs)) continue;
        // "-5" becomes "0", the stamp for never taken or claimed; "253402300800000", one
        // millisecond past the end, becomes the text of nowMs.
        const std::string fixed = *stamp < 0.0 ? "0" : formatTimeStamp(nowMs);
        prefs.setText(key, fixed);
        changed.push_back(fmt::format("{}: {} -> {}", key, text, fixed));
    }

    // One warning covers all three passes, and a profile already in range logs nothing.
    if (!changed.empty())
        spdlog::warn("profile: {} out of range, brought back: {}", changed.size() == 1 ? "a value" : "values",
                     fmt::join(changed, ", "));
    return changed;
}

} // namespace pairpile
