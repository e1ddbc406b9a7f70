// StoreCoin: a coin balance with its own flights; it only moves the shown number, its callers
// credit the profile first.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "rewards/flight_pool.h"

namespace pp {
class Text;
}

namespace pairpile {

class Player;

class StoreCoin : public pp::ComponentOf<StoreCoin> {
public:
    // Editor fields.
    pp::Ref<pp::Object> animatedCoinTemplate;
    pp::Ref<pp::Object> targetCoins;
    pp::Ref<pp::Text> coinUIText;
    int maxCoins = 20;
    float coinScale = 1.0f;
    FlightSettings flight;

    void start() override;

    int Coins() const { return _c; }
    void setCoins(int value);                   // adds to the shown number
    void PrepareCoins();
    void AnimateCoins(const pp::Vec3& collectedCoinPosition, int amount);
    void AddCoins(const pp::Vec3& collectedCoinPosition, int amount);

private:
    pp::Ref<Player> player;
    FlightPool coinsQueue;
    pp::Vec3 targetPositionCoins{0.0f};
    int _c = 0;
};

} // namespace pairpile
