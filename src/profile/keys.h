// The profile's stored key strings, and the store helpers of the level snapshot's vectors.
//
// This is the one place that names a profile key. The strings are a persisted format: the
// desktop's preference file, the browser's IndexedDB and the driver's dumps hold them, and
// profiles written by earlier installs are read back through this table, so no text may
// change. They are shifted against what they hold: from the name on, each field is stored
// under the name of the field listed before it in the original table (the level under
// "PlayerName", the coins under "PlayerStar", vibration under "VolumeUp"). Three strings of that
// table hold nothing: "PlayerCurrentNewPackProgress", "SoundButton" and "Vibration".
//
// Game code reads and writes these fields through Profile (profile/profile.h), never by key.
#pragma once

#include "platform/math.h"

#include <string>
#include <string_view>

namespace pairpile {

// The profile's stored fields.
enum class Field : int {
    Name,                 // text: the name shown in the online ranking
    Level,                // int: the level to play next, from 1
    Stars,                // int: stars toward the next star chest
    Coins,                // int: the coin balance
    Country,              // text: country name
    CountryCode,          // text: country code, lower case
    RankingPosition,      // int: last known ranking position
    StartingGoodsGiven,   // int 1: the menu's first start gave its goods
    PendingStars,         // int: stars won, not yet moved into Stars
    LastChestLevel,       // int: the level of the last level chest
    Hints,                // int: hint boosters in stock
    Freezes,              // int: time-freeze boosters in stock
    StarChestsOpened,     // int
    PacksRevealed,        // int: object packs revealed so far
    PackProgress,         // float: percent toward the next pack
    VideosLeft,           // int: rewarded videos left in the pack
    VideoPackRefilledAt,  // stamp text: the last refill of the video pack
    FreeTimeTakenAt,      // stamp text: the last free time
    SavedLevelSeconds,    // int: seconds left in the saved level; 0 none
    SavedLevelStars,      // int: stars earned in the saved level
    PositionChanged,      // text "yes" / "no": the ranking moved since the menu last said
    FreeCoinTakenAt,      // stamp text: the last free-coin claim
    Sound,                // int 1 on, 0 off
    Vibration,            // int 1 on, 0 off
};

// The key string a field is stored under.
constexpr std::string_view storedKey(Field field) {
    switch (field) {
    case Field::Name: return "PlayerId";
    case Field::Level: return "PlayerName";
    case Field::Stars: return "PlayerLevel";
    case Field::Coins: return "PlayerStar";
    case Field::Country: return "PlayerCoins";
    case Field::CountryCode: return "PlayerCountry";
    case Field::RankingPosition: return "PlayerCoutryCode";
    case Field::StartingGoodsGiven: return "PlayerPosition";
    case Field::PendingStars: return "PlayerFirstStart";
    case Field::LastChestLevel: return "PlayerTmpStar";
    case Field::Hints: return "PlayerLastBonusLevel";
    case Field::Freezes: return "PlayerLight";
    case Field::StarChestsOpened: return "PlayerStopTime";
    case Field::PacksRevealed: return "PlayerStarBonuseCounter";
    case Field::PackProgress: return "PlayerLastNewPack";
    case Field::VideosLeft: return "PlayerShowAds";
    case Field::VideoPackRefilledAt: return "PlayerCountVideoAds";
    case Field::FreeTimeTakenAt: return "PlayerLastGotRewardVideoPack";
    case Field::SavedLevelSeconds: return "PlayerLastGotFreeTime";
    case Field::SavedLevelStars: return "PlayerSavedGameTime";
    case Field::PositionChanged: return "PlayerSavedGameStar";
    case Field::FreeCoinTakenAt: return "PositionIsChanged";
    case Field::Sound: return "LastGotFreeCoin";
    case Field::Vibration: return "VolumeUp";
    }
    return {};
}

// Writes and reads of the three-float vectors the level snapshot keeps in the preferences
// store, under key + "x", key + "y" and key + "z".
class Save {
public:
    Save() = delete;
    // Written in the order x, y, z; each replaces any value of any type at its key.
    static void saveVector3(std::string_view key, const pp::Vec3& value);
};

class Load {
public:
    Load() = delete;
    // Present when key + "x" is; y and z then read as stored, or 0 if they are missing. The
    // zero vector when key + "x" is missing.
    static pp::Vec3 loadVector3(std::string_view key);
    // Removes x, y and z only when the x entry is present; otherwise leaves all three alone.
    static void deleteVector3(std::string_view key);
};

} // namespace pairpile
