// CoinsManager: the main menu's coin balance and star-chest progress. Coins that land are
// credited to the profile one by one; stars that land only move the shown number.
//
// No coin is lost to an animation: coins the profile already holds fly with ShowCoins, which
// only moves the shown balance, and coins still in the air when the counter goes away (the
// scene is left) are credited then.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "rewards/flight_pool.h"

namespace pp {
class Slider;
class Text;
} // namespace pp

#include <string>

namespace pairpile {

class Player;

// The two texts of the star-chest counter: "stars/next thousand", and the stars past the
// last thousand (the slider's value).
struct StarTexts {
    std::string counter;
    std::string remainder;
};

// For 1250: "1250/2000" and "250"; for a whole thousand such as 2000: "2000/1000" and "0".
StarTexts starChestTexts(int star);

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
    void onDestroy() override;                  // credits the coins still in flight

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
    // Flies `amount` coins already credited to the profile: the balance shows them missing at
    // once and climbs back to the profile's as they land.
    void ShowCoins(const pp::Vec3& collectedCoinPosition, int amount);
    // Coins a chest has paid into the profile while its panel still offers them: the balance
    // leaves them out until claimHeldCoins() flies them in.
    void holdBackCoins(int amount);
    void claimHeldCoins(const pp::Vec3& collectedCoinPosition, int amount);
    void showBalance();                         // the profile's coins less those not shown yet

private:
    pp::Ref<Player> player;
    FlightPool coinsQueue;
    FlightPool starsQueue;
    pp::Vec3 targetPositionCoins{0.0f};
    pp::Vec3 targetPositionStars{0.0f};
    int _c = 0;
    int _s = 0;
    int uncredited_ = 0;                        // in flight, credited when they land
    int unshown_ = 0;                           // in flight or held back, held by the profile already
    int heldBack_ = 0;                          // of those, offered by a chest panel not claimed
};

} // namespace pairpile
