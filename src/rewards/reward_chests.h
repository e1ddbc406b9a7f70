// RewardLevel and RewardStar: the level chest and star chest panels of the main menu.
//
// A panel is inactive until the menu activates it. The moment it first comes up it finds the
// profile, its table and the CoinsManager, binds its claim button, plays its opening sound
// (sound on) and pays: the boosters and coins go into the profile at once and the texts show
// them. This happens in the frame the menu activates it, so the menu's taking of 1000 stars
// for a star chest and the chest's payment reach the store in the same flush.
//
// Claim flies the chest's coins into the menu's coin balance and closes the panel. The profile
// keeps them from the opening on; the balance leaves them out while the panel offers them
// (CoinsManager::holdBackCoins) and shows them arriving with the flight.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "rewards/chests.h"

namespace pp {
class AudioSource;
class Button;
class Text;
} // namespace pp

namespace pairpile {

class CoinsManager;
class Player;

class RewardLevel : public pp::ComponentOf<RewardLevel> {
public:
    // Editor fields.
    pp::Ref<pp::Button> Claim;
    pp::Ref<pp::Text> TextLight;
    pp::Ref<pp::Text> TextCoin;
    pp::Ref<pp::Object> Coin_Star_position;

    Bonus bonuses{};                    // what this opening paid

    void awake() override;

    // Pays the chest of the current Level, once per Level value (LastBonusLevel).
    void initRewardLevel();
    void updateUI(const Bonus& val);
    void onclickClaim();

private:
    pp::Ref<pp::AudioSource> audioSource;
    pp::Ref<Player> player;
    pp::Ref<LevelChest> levelBonuse;
    pp::Ref<CoinsManager> coinsManager;
};

class RewardStar : public pp::ComponentOf<RewardStar> {
public:
    // Editor fields.
    pp::Ref<pp::Button> Claim;
    pp::Ref<pp::Text> TextStopTime;
    pp::Ref<pp::Text> TextCoin;
    pp::Ref<pp::Object> Coin_Star_position;

    Bonus bonuses{};                    // what this opening paid

    void awake() override;

    // Pays the next star chest (StarBonuseCounter + 1). The menu takes the 1000 stars.
    void initRewardStar();
    void updateUI(const Bonus& val);
    void onclickClaim();

private:
    pp::Ref<pp::AudioSource> audioSource;
    pp::Ref<Player> player;
    pp::Ref<StarChest> starBonuse;
    pp::Ref<CoinsManager> coinsManager;
};

} // namespace pairpile
