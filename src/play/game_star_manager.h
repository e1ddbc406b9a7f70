// GameStarManager: the stars earned in the level being played, flown to the HUD's counter.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "rewards/flight_pool.h"

namespace pp {
class Text;
}

namespace pairpile {

class GameStarManager : public pp::ComponentOf<GameStarManager> {
public:
    struct Parts {
        pp::Object* flyer = nullptr;        // the flying star's template
        pp::Object* target = nullptr;       // where the stars fly to
        pp::Text* counter = nullptr;        // the HUD's star count
        int flyers = 8;                     // stars in the air at once
        FlightSettings flight;
    };

    explicit GameStarManager(const Parts& parts);

    void start() override;

    int Star() const { return _c; }
    void setStar(int value);                    // adds to the shown number
    void showStar(int total);                   // shows `total`, as a resumed level starts
    void PrepareStars();
    void Animate(const pp::Vec3& collectedCoinPosition, int amount);
    void AddStars(const pp::Vec3& collectedCoinPosition, int amount);

private:
    void catchUp();

    pp::Ref<pp::Object> animatedCoinTemplate;
    pp::Ref<pp::Object> target;
    pp::Ref<pp::Text> starUIText;
    int maxCoins = 8;
    FlightSettings flight;

    FlightPool starsQueue;
    int inFlight_ = 0;
    pp::Vec3 targetPosition{0.0f};
    int _c = 0;
};

} // namespace pairpile
