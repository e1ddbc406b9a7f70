// The profile's key table and the typed helpers through which the game reads and writes the
// preferences store.
//
// The key strings are a persisted format: profiles written by earlier installs are read back
// through this same table, so neither its order nor its texts may change. The table is
// shifted by one against the identifiers (entries 0 and 1 are both "PlayerId"), so from
// `PlayerName` on every identifier is stored under the name of the identifier before it:
// `Id::PlayerLevel` lives under "PlayerName". The last entry, "Vibration", is reached by none.
//
// Every presence test here is type-blind: a key counts as present whatever type it holds, so
// loadText of a key holding an int gives the empty text, not absent.
#pragma once

#include "platform/math.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pairpile {

// Identifiers of the profile and settings values. Scoped, because several of these names are
// also names of properties and records elsewhere in the game.
enum class Id : int {
    PlayerId = 0,
    PlayerName = 1,
    PlayerLevel = 2,
    PlayerStar = 3,
    PlayerCoins = 4,
    PlayerCountry = 5,
    PlayerCountryCode = 6,
    PlayerPosition = 7,
    PlayerFirstStart = 8,
    PlayerTmpStar = 9,
    PlayerLastBonusLevel = 10,
    PlayerLight = 11,
    PlayerStopTime = 12,
    PlayerStarBonuseCounter = 13,
    PlayerLastNewPack = 14,
    PlayerCurrentNewPackProgress = 15,
    PlayerShowAds = 16,
    PlayerCountVideoAds = 17,
    PlayerLastGotRewardVideoPack = 18,
    PlayerLastGotFreeTime = 19,
    PlayerSavedGameTime = 20,
    PlayerSavedGameStar = 21,
    PositionIsChanged = 22,
    LastGotFreeCoin = 23,
    SoundButton = 24,
    VolumeUp = 25,
    Vibration = 26,
};

class KeyTable {
public:
    KeyTable() = delete;

    // The key string of each identifier, indexed by its int value. 28 entries for 27 ids.
    static constexpr std::array<std::string_view, 28> Key{
        "PlayerId",
        "PlayerId",
        "PlayerName",
        "PlayerLevel",
        "PlayerStar",
        "PlayerCoins",
        "PlayerCountry",
        "PlayerCoutryCode",
        "PlayerPosition",
        "PlayerFirstStart",
        "PlayerTmpStar",
        "PlayerLastBonusLevel",
        "PlayerLight",
        "PlayerStopTime",
        "PlayerStarBonuseCounter",
        "PlayerLastNewPack",
        "PlayerCurrentNewPackProgress",
        "PlayerShowAds",
        "PlayerCountVideoAds",
        "PlayerLastGotRewardVideoPack",
        "PlayerLastGotFreeTime",
        "PlayerSavedGameTime",
        "PlayerSavedGameStar",
        "PositionIsChanged",
        "LastGotFreeCoin",
        "SoundButton",
        "VolumeUp",
        "Vibration",
    };

    // The key string an identifier's value is stored under: Key[int(id)].
    static constexpr std::string_view key(Id id) { return Key[static_cast<int>(id)]; }
};

// Writes to the engine's preferences store; each replaces any value of any type at the key.
class Save {
public:
    Save() = delete;

    static void saveInt(std::string_view key, int value);
    static void saveFloat(std::string_view key, float value);
    static void saveText(std::string_view key, std::string_view text);
    // Three floats under key + "x", key + "y" and key + "z", written in that order.
    static void saveVector3(std::string_view key, const pp::Vec3& value);
};

// Reads from the engine's preferences store. Missing keys read as 0, absent or the zero vector.
class Load {
public:
    Load() = delete;

    static int loadInt(std::string_view key);                           // 0 when missing
    static float loadFloat(std::string_view key);                       // 0 when missing
    static std::optional<std::string> loadText(std::string_view key);   // absent when missing
    // Present when key + "x" is; y and z then read as stored, or 0 if they are missing.
    static pp::Vec3 loadVector3(std::string_view key);
    static void deleteText(std::string_view key);                       // removes the key if present
    // Removes x, y and z only when the x entry is present; otherwise leaves all three alone.
    static void deleteVector3(std::string_view key);
};

} // namespace pairpile
