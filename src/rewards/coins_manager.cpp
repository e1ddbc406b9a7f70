// CoinsManager: menu coins and stars.
#include "rewards/coins_manager.h"

#include "platform/engine/engine.h"
#include "platform/ui.h"
#include "profile/player.h"
#include "profile/tunables.h"

#include <algorithm>
#include <string>

namespace pairpile {

// Gives the counter and the slider's value within the current thousand: 2350 stars read
// "2350/3000" with a remainder of "350".
StarTexts starChestTexts(int star) {
    const int remainder = star % 1000;
    // Wide, so the next thousand of a count near the int limit does not overflow.
    const long long next = remainder != 0 ? static_cast<long long>(star) - remainder + 1000 : 1000;
    return {std::to_string(star) + "/" + std::to_string(next), std::to_string(remainder)};
}

void CoinsManager::awake() {
    player = scene().findObjectOfType<Player>();
    PrepareCoins();
    PrepareStars();
}

// The targets' positions are read once here, so flights head for where the targets stood at start,
// even if they move later.
void CoinsManager::start() {
    if (targetCoins) targetPositionCoins = targetCoins->position();
    if (targetStars) targetPositionStars = targetStars->position();
}

void CoinsManager::onDestroy() {
    // Coins still flying when the scene closes have not reached the profile yet, since
    // AnimateCoins credits them one by one on landing. They are paid here in one sum, so leaving
    // early loses none.
    if (uncredited_ <= 0) return;
    // The Player may already be gone with the scene; the profile is the store either way.
    Player profile;
    profile.addCoins(uncredited_);
    uncredited_ = 0;
}

// Despite its name it adds value to the balance rather than replacing it; a landing coin passes 1.
void CoinsManager::setCoins(int value) {
    if (player) player->addCoins(value);
    _c = value;
    showBalance();
}

// Coins already in the profile but still flying or held back are subtracted, so the text rises as
// they land.
void CoinsManager::showBalance() {
    if (coinUIText && player) coinUIText->text = std::to_string(player->coins() - unshown_);
}

// Changes the display alone; the profile's stars are written in AddStars. _s remembers the number
// shown, which each landing star raises by one.
void CoinsManager::setStars(int value) {
    _s = value;
    const StarTexts texts = starChestTexts(value);
    if (starUIText) starUIText->text = texts.counter;
    if (SliderStar) SliderStar->value = static_cast<float>(std::stoi(texts.remainder));
}

void CoinsManager::PrepareCoins() { coinsQueue.prepare(scene(), object(), animatedCoinTemplate.get(), maxCoins); }
void CoinsManager::PrepareStars() { starsQueue.prepare(scene(), object(), animatedStarTemplate.get(), maxCoins); }

// For coins not yet in the profile: each one is credited as it lands, and uncredited_ counts those
// still owed.
void CoinsManager::AnimateCoins(const pp::Vec3& from, int amount) {
    uncredited_ += coinsQueue.fly(engine(), from, targetPositionCoins, amount, flight, [this] {
        --uncredited_;
        setCoins(1);
    });
}

// For coins the profile already holds: a landing changes unshown_ and the text, not the balance.
// Using AnimateCoins for them would pay them twice.
void CoinsManager::ShowCoins(const pp::Vec3& from, int amount) {
    unshown_ += coinsQueue.fly(engine(), from, targetPositionCoins, amount, flight, [this] {
        --unshown_;
        showBalance();
    });
    showBalance();
}

void CoinsManager::holdBackCoins(int amount) {
    if (amount <= 0) return;
    heldBack_ += amount;
    unshown_ += amount;
    showBalance();
}

void CoinsManager::claimHeldCoins(const pp::Vec3& from, int amount) {
    // Releases no more than is held: with 20 held back, a claim of 5 leaves 15, and a claim of 30
    // releases 20. A negative amount releases nothing.
    const int released = std::min(std::max(amount, 0), heldBack_);
    heldBack_ -= released;
    // The text is not redrawn until ShowCoins has counted the flying coins as unshown again, so
    // the balance does not jump before they land.
    unshown_ -= released;
    ShowCoins(from, amount);
}

void CoinsManager::AnimateStars(const pp::Vec3& from, int amount) {
    starsQueue.fly(engine(), from, targetPositionStars, amount, flight, [this] { setStars(_s + 1); });
}

void CoinsManager::AddCoins(const pp::Vec3& from, int amount) { AnimateCoins(from, amount); }

void CoinsManager::AddStars(const pp::Vec3& from, int amount) {
    if (!player) return;
    // Pending stars are banked before anything flies, so closing the scene during the flight costs
    // no stars.
    player->setStars(player->stars() + player->pendingStars());
    const int total = player->stars();
    int flying = amount;
    if (amount > tune::kFlyingStarsAtOnce + 10) {
        flying = tune::kFlyingStarsAtOnce;
        // A large amount flies as a capped number of stars. The counter jumps to the total less
        // that number, and the landings bring it up to the total.
        setStars(total - tune::kFlyingStarsAtOnce);
    } else {
        setStars(total - amount);
    }
    player->setPendingStars(0);
    AnimateStars(from, flying);
}

} // namespace pairpile
