// Player: the player's persistent profile, as a component.
//
// It keeps no state of its own: every getter reads the preferences store each time and every
// setter writes it at once, under the key the key table gives the property's identifier. Two
// Player components therefore always agree, and what one scene sets the next one sees.
//
// Getters are named after the property (`Level()`), setters `set` + the property
// (`setLevel(int)`). A missing int or float reads as 0, a missing text as absent (nullopt,
// distinct from the empty text). The exceptions:
// - Level() never gives 0: when the key is missing or holds 0 it first stores 1.
// - LastGotRewardVideoPack() never gives absent: when the key is missing it first stores the
//   current time stamp.
// - setCountryCode() stores the code lower-cased.
// - PlayerId() is the device's identifier, asked of the platform each time; never stored.
//
// When it starts, a Player gives an empty profile its 20 coins and level 1 (see start()).
// Time stamps are texts as written by formatTimeStamp(); a malformed one is passed on as is.
#pragma once

#include "platform/engine/component.h"

#include <optional>
#include <string>
#include <string_view>

namespace pairpile {

class Player : public pp::ComponentOf<Player> {
public:
    // First-start initialisation: unless the profile already holds a non-zero Coins, Level or
    // Star, stores 20 coins and level 1. It tests the raw keys, so it writes nothing before it
    // decides; a Level read earlier (which stores 1) makes it grant nothing.
    void start() override;

    std::optional<std::string> Name() const;              // name shown in the online ranking
    void setName(std::string_view name);

    int Level() const;                                    // the level to play next, from 1
    void setLevel(int level);

    int Star() const;                                     // stars toward the next star chest
    void setStar(int star);

    int Coins() const;                                    // coin balance
    void setCoins(int coins);

    std::string PlayerId() const;                         // the device's identifier

    std::optional<std::string> Country() const;           // country name
    void setCountry(std::string_view country);

    std::optional<std::string> CountryCode() const;       // country code, lower case
    void setCountryCode(std::string_view code);

    int Position() const;                                 // last known ranking position
    void setPosition(int position);

    int FirstStart() const;                               // 1 once the menu's first start ran
    void setFirstStart(int firstStart);

    int TmpStar() const;                                  // stars won, not yet moved into Star
    void setTmpStar(int tmpStar);

    int LastBonusLevel() const;                           // Level at the last level chest
    void setLastBonusLevel(int level);

    int Light() const;                                    // hint boosters in stock
    void setLight(int light);

    int StopTime() const;                                 // stop-time boosters in stock
    void setStopTime(int stopTime);

    int StarBonuseCounter() const;                        // star chests opened
    void setStarBonuseCounter(int count);

    int LastNewsPack() const;                             // object packs revealed so far
    void setLastNewsPack(int pack);

    float CurrentNewPackProgress() const;                 // percent toward the next pack
    void setCurrentNewPackProgress(float progress);

    int CountVideoAds() const;                            // rewarded videos left in the pack
    void setCountVideoAds(int count);

    std::string LastGotRewardVideoPack() const;           // stamp of the last video-pack refill
    void setLastGotRewardVideoPack(std::string_view stamp);

    std::optional<std::string> LastGotFreeTime() const;   // stamp of the last free time
    void setLastGotFreeTime(std::string_view stamp);

    int SavedGameTime() const;                            // seconds left in the saved level; 0 none
    void setSavedGameTime(int seconds);

    int SavedGameStar() const;                            // stars earned in the saved level
    void setSavedGameStar(int star);

    std::optional<std::string> LastGotFreeCoin() const;   // stamp of the last free-coin claim
    void setLastGotFreeCoin(std::string_view stamp);
};

} // namespace pairpile
