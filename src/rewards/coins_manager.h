// CoinsManager: the main menu's coin balance and star-chest progress. Coins that land are
// credited to the profile one by one; stars that land only move the shown number.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "rewards/flight_pool.h"

namespace pp {
class Slider;
class Text;
} // namespace pp

namespace pairpile {

class Player;

class CoinsManager : public pp::ComponentOf<CoinsManager> {
public:
    // Editor fields.
    pp::Ref<pp::Object> animatedCoinTemplate;
    pp::Ref<pp::Object> animatedStarTemplate;
    pp::Ref<pp::Object> targetCoins;
    pp::Ref<pp::Object> targetStars;
    pp::Ref<pp::Text> coinUIText;
    pp::Ref<pp::Text> starUIText;
    pp::Ref<pp::Slider> SliderStar;
    int maxCoins = 30;
    FlightSettings flight;

    void awake() override;
    void start() override;

    int Coins() const { return _c; }
    void setCoins(int value);                   // credits `value` coins to the profile
    int Stars() const { return _s; }
    void setStars(int value);                   // the shown star number

    void PrepareCoins();
    void PrepareStars();
    void AnimateCoins(const pp::Vec3& collectedCoinPosition, int amount);
    void AnimateStars(const pp::Vec3& collectedStarPosition, int amount);
    void AddCoins(const pp::Vec3& collectedCoinPosition, int amount);
    void AddStars(const pp::Vec3& collectedStarPosition, int amount);

private:
    pp::Ref<Player> player;
    FlightPool coinsQueue;
    FlightPool starsQueue;
    pp::Vec3 targetPositionCoins{0.0f};
    pp::Vec3 targetPositionStars{0.0f};
    int _c = 0;
    int _s = 0;
};

} // namespace pairpile
