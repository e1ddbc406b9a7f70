// GameStarManager: the level's star tally.
#include "play/game_star_manager.h"

#include "platform/engine/engine.h"
#include "platform/ui.h"
#include "play/play_state.h"

namespace pairpile {

GameStarManager::GameStarManager(const Parts& parts)
    : animatedCoinTemplate(parts.flyer), target(parts.target), starUIText(parts.counter), maxCoins(parts.flyers),
      flight(parts.flight) {}

void GameStarManager::start() {
    if (target) targetPosition = target->position();
    PrepareStars();
}

void GameStarManager::setStar(int value) {
    _c += value;
    if (starUIText) starUIText->text = std::to_string(_c);
}

void GameStarManager::showStar(int total) {
    _c = total;
    if (starUIText) starUIText->text = std::to_string(_c);
}

void GameStarManager::PrepareStars() {
    starsQueue.prepare(scene(), object(), animatedCoinTemplate.get(), maxCoins);
}

void GameStarManager::Animate(const pp::Vec3& from, int amount) {
    inFlight_ += starsQueue.fly(engine(), from, targetPosition, amount, flight, [this] {
        --inFlight_;
        setStar(1);
        catchUp();
    });
    catchUp();
}

// Stars that found no idle flyer are not lost: once nothing is in the air the counter shows
// the level's true tally, whatever the pool's size.
void GameStarManager::catchUp() {
    if (inFlight_ > 0 || _c == playState(scene()).stars) return;
    _c = playState(scene()).stars;
    if (starUIText) starUIText->text = std::to_string(_c);
}

void GameStarManager::AddStars(const pp::Vec3& from, int amount) {
    playState(scene()).stars += amount;
    Animate(from, amount);
}

} // namespace pairpile
