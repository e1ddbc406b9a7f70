// UIMainDisplayValues: fills the main menu when it comes up and settles what happened in play.
//
// When it starts, in this order: the level-chest progress (opening the level chest when one is
// due), the star-chest progress (moving the stars earned in play into the total, flying up to
// ten of them, and opening the star chest at 1000), the level, the coin balance (a fresh
// profile gets its starting goods), a ranking position request, the progress over the level
// path, the ranking note, and the time scale back to 1 (a pause or an ad may have left it at
// 0). Every frame it shows the free-coin note while a claim is possible.
//
// A fresh profile (starting goods not given) gets vibration on, 10 rewarded videos and 20 coins, before a
// chest pays into it; a profile that already holds more coins than that keeps them.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"

namespace pp {
class Image;
class Slider;
class Text;
} // namespace pp

namespace pairpile {

class CoinsManager;
class Network;
class Player;

class UIMainDisplayValues : public pp::ComponentOf<UIMainDisplayValues> {
public:
    struct Widgets {
        pp::Text* TextCoins = nullptr;
        pp::Text* TextLevelChest = nullptr;
        pp::Text* TextStarChest = nullptr;
        pp::Slider* SliderLevel = nullptr;      // 0 to 5
        pp::Slider* SliderStar = nullptr;       // 0 to 1000
        pp::Text* TextLevel = nullptr;
        pp::Object* NoteFreeCoin = nullptr;
        pp::Object* RankingNote = nullptr;
        pp::Image* LevelProgress = nullptr;
        pp::Object* Star_Start_Position = nullptr;
        pp::Object* RewardLevel = nullptr;      // the level chest panel
        pp::Object* RewardStar = nullptr;       // the star chest panel
    };
    UIMainDisplayValues(Player& player, Network& network, CoinsManager& coinsManager, const Widgets& widgets);

    void start() override;
    void update() override;                     // checkNoteFreeCoinTime

    void changeTextLevelChest();
    void changeTextStarChest();
    void changeTextLevel();
    void changeCoins();
    void checkReward();                         // 1000 stars: take them and open the star chest
    void updateStarChest();
    void checkLevelProgress();
    float getLevelProgress() const;
    void checkNoteFreeCoinTime();
    void checkPosition();                       // a ranking position request, for a control

private:
    void giveStartingGoods();

    pp::Ref<pp::Text> TextCoins;
    pp::Ref<pp::Text> TextLevelChest;
    pp::Ref<pp::Text> TextStarChest;
    pp::Ref<pp::Slider> SliderLevel;
    pp::Ref<pp::Slider> SliderStar;
    pp::Ref<pp::Text> TextLevel;
    pp::Ref<pp::Object> NoteFreeCoin;
    pp::Ref<pp::Object> RankingNote;
    pp::Ref<pp::Image> LevelProgress;
    pp::Ref<pp::Object> Star_Start_Position;
    pp::Ref<pp::Object> RewardLevel;
    pp::Ref<pp::Object> RewardStar;

    pp::Ref<Player> player;
    pp::Ref<Network> network;
    pp::Ref<CoinsManager> coinsManager;
};

} // namespace pairpile
