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

constexpr double kClockEndMs = 253402300799999.0;  // 9999-12-31 23:59:59.999 UTC

struct IntRange {
    Id id;
    int lowest;
    int highest;
};

} // namespace

std::vector<std::string> bringProfileIntoRange(pp::Prefs& prefs, double nowMs, int longestLevelSeconds) {
    std::vector<std::string> changed;
    constexpr int kAny = 2147483647;
    const IntRange ints[] = {
        {Id::PlayerCoins, 0, kAny},           {Id::PlayerStar, 0, kAny},
        {Id::PlayerTmpStar, 0, kAny},         {Id::PlayerLight, 0, kAny},
        {Id::PlayerStopTime, 0, kAny},        {Id::PlayerCountVideoAds, 0, kAny},
        {Id::PlayerStarBonuseCounter, 0, kAny}, {Id::PlayerLastNewPack, 0, kAny},
        {Id::PlayerPosition, 0, kAny},        {Id::PlayerSavedGameStar, 0, kAny},
        {Id::PlayerLevel, 0, kHighestLevel},  {Id::PlayerLastBonusLevel, 0, kHighestLevel},
        {Id::PlayerSavedGameTime, 0, longestLevelSeconds},
    };
    for (const IntRange& r : ints) {
        const std::string_view key = KeyTable::key(r.id);
        const pp::PrefValue* stored = prefs.value(key);
        if (!stored || stored->type != pp::PrefType::Int) continue;
        const int value = prefs.getInt(key);
        int fixed = value < r.lowest ? r.lowest : value > r.highest ? r.highest : value;
        if (r.id == Id::PlayerLevel && value < 0) fixed = 1;  // a level below the first is the first
        if (fixed == value) continue;
        prefs.setInt(key, fixed);
        changed.push_back(fmt::format("{}: {} -> {}", key, value, fixed));
    }

    {
        const std::string_view key = KeyTable::key(Id::PlayerCurrentNewPackProgress);
        const pp::PrefValue* stored = prefs.value(key);
        if (stored && stored->type == pp::PrefType::Float) {
            const float value = prefs.getFloat(key);
            const float fixed = std::isnan(value) ? 0.0f : value < 0.0f ? 0.0f : value > 100.0f ? 100.0f : value;
            if (fixed != value || std::isnan(value)) {
                prefs.setFloat(key, fixed);
                changed.push_back(fmt::format("{}: {} -> {}", key, value, fixed));
            }
        }
    }

    for (const Id id : {Id::PlayerLastGotRewardVideoPack, Id::PlayerLastGotFreeTime, Id::LastGotFreeCoin}) {
        const std::string_view key = KeyTable::key(id);
        const pp::PrefValue* stored = prefs.value(key);
        if (!stored || stored->type != pp::PrefType::Text) continue;
        const std::string text = prefs.getText(key);
        const auto stamp = parseTimeStamp(text);
        if (!stamp || (*stamp >= 0.0 && *stamp <= kClockEndMs)) continue;
        const std::string fixed = *stamp < 0.0 ? "0" : formatTimeStamp(nowMs);
        prefs.setText(key, fixed);
        changed.push_back(fmt::format("{}: {} -> {}", key, text, fixed));
    }

    if (!changed.empty())
        spdlog::warn("profile: {} out of range, brought back: {}", changed.size() == 1 ? "a value" : "values",
                     fmt::join(changed, ", "));
    return changed;
}

} // namespace pairpile
