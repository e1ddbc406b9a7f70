// ChestPanel: the level chest's and the star chest's panels of the main menu (RewardLevel,
// RewardStar), one component given its chest.
//
// A panel is inactive until the menu activates it. The moment it first comes up it binds its
// claim button, plays its opening sound (sound on) and opens its chest: the boosters and coins
// go into the profile at once and the texts show them. This happens in the frame the menu
// activates it, so the menu's taking of 1000 stars for a star chest and the chest's payment
// reach the store in the same flush.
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

class ChestPanel : public pp::ComponentOf<ChestPanel> {
public:
    struct Parts {
        pp::Button* claim = nullptr;
        pp::Text* boosterText = nullptr;    // TextLight or TextStopTime
        pp::Text* coinText = nullptr;       // TextCoin
        pp::Object* coinStart = nullptr;    // where the claimed coins fly from
        pp::AudioSource* openingSound = nullptr;
        Player* player = nullptr;
        CoinsManager* coins = nullptr;
    };

    ChestPanel(const Chest& chest, const Parts& parts);

    void awake() override;

    // Opens the chest (see Chest::open) and shows what it paid.
    void open();
    void claim();

    const Chest& chest() const { return *chest_; }
    const Bonus& paid() const { return paid_; }   // what this opening paid

private:
    const Chest* chest_;
    pp::Ref<pp::Button> claim_;
    pp::Ref<pp::Text> boosterText_;
    pp::Ref<pp::Text> coinText_;
    pp::Ref<pp::Object> coinStart_;
    pp::Ref<pp::AudioSource> openingSound_;
    pp::Ref<Player> player_;
    pp::Ref<CoinsManager> coins_;
    Bonus paid_{};
};

} // namespace pairpile
