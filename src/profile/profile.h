// Profile: the player's persistent profile, typed, over the preferences store.
//
// It keeps no state of its own: every getter reads the store each time and every setter writes
// it at once, under the field's key (profile/keys.h). Two Profiles over one store therefore
// always agree, and what one scene sets the next one sees.
//
// Getters never write: reading a fresh profile leaves the store as it was. What the game
// stores by default is written in named places instead: load() when a scene with the profile
// starts, the ...IfUnset() calls of the screens that show those values, and the ranges mended
// at the game's start (profile_ranges.h).
//
// A missing int or float reads as 0, a missing text as absent (distinct from the empty text),
// a value of another type than the field's as if missing. Presence tests (...IfUnset) count a
// value of any type as present. Time stamps are milliseconds since 1970 UTC, stored as the text
// of formatTimeStamp(); one that is missing or does not read is absent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pp {
class Prefs;
}

namespace pairpile {

class Profile {
public:
    Profile() = default;                               // over the current engine's store
    explicit Profile(pp::Prefs& store) : store_(&store) {}

    // A scene's start, before the profile is read: an empty profile (no non-zero coins, level
    // or stars) gets its 20 coins and level 1; a profile without a level gets level 1.
    void load();

    std::optional<std::string> name() const;          // shown in the online ranking
    void setName(std::string_view name);

    int level() const;                                // the level to play next; 1 for none or 0
    void setLevel(int level);

    int stars() const;                                // stars toward the next star chest
    void setStars(int stars);

    int coins() const;                                // the coin balance
    void setCoins(int coins);
    void addCoins(int coins);                         // negative to spend

    std::optional<std::string> country() const;       // country name
    void setCountry(std::string_view country);
    std::optional<std::string> countryCode() const;   // country code, lower case
    void setCountryCode(std::string_view code);       // stored lower-cased (ASCII letters)
    void forgetCountry();                             // both removed

    int rankingPosition() const;                      // last known ranking position
    void setRankingPosition(int position);
    bool positionChanged() const;                     // the ranking moved; the menu says so once
    void setPositionChanged(bool changed);

    bool startingGoodsGiven() const;                  // the menu's first start gave its goods
    void setStartingGoodsGiven(bool given);

    int pendingStars() const;                         // stars won, not yet moved into stars()
    void setPendingStars(int stars);

    int lastChestLevel() const;                       // level() at the last level chest
    void setLastChestLevel(int level);

    int hints() const;                                // hint boosters in stock
    void setHints(int hints);

    int freezes() const;                              // time-freeze boosters in stock
    void setFreezes(int freezes);

    int starChestsOpened() const;
    void setStarChestsOpened(int count);

    int packsRevealed() const;                        // object packs revealed so far
    void setPacksRevealed(int packs);

    float packProgress() const;                       // percent toward the next pack
    void setPackProgress(float percent);

    int videosLeft() const;                           // rewarded videos left in the pack
    void setVideosLeft(int count);

    std::optional<double> videoPackRefilledAtMs() const;
    void setVideoPackRefilledAtMs(double ms);
    void startVideoPackClockIfUnset(double nowMs);    // a first refill falls due from now

    std::optional<double> freeTimeTakenAtMs() const;
    void setFreeTimeTakenAtMs(double ms);
    void storeFreeTimeStampIfUnset();                 // 0: never taken

    std::optional<double> freeCoinTakenAtMs() const;
    void setFreeCoinTakenAtMs(double ms);
    void storeFreeCoinStampIfUnset();                 // 0: never claimed

    int savedLevelSeconds() const;                    // seconds left in the saved level; 0 none
    void setSavedLevelSeconds(int seconds);
    int savedLevelStars() const;                      // stars earned in the saved level
    void setSavedLevelStars(int stars);

    bool soundOn() const;                             // off unless stored on
    void setSoundOn(bool on);
    void storeSoundDefaultIfUnset();                  // on

    bool vibrationOn() const;                         // off unless stored on
    void setVibrationOn(bool on);
    void storeVibrationDefaultIfUnset();              // on

private:
    pp::Prefs& store() const;

    pp::Prefs* store_ = nullptr;  // null: the current engine's
};

} // namespace pairpile
