// StoreCoin: the shown coin balance of the fail panel and the free-coin buttons.
#include "rewards/store_coin.h"

#include "platform/engine/engine.h"
#include "platform/ui.h"
#include "profile/player.h"

namespace pairpile {

// Shows a coin balance that trails the profile: AddCoins lowers the number by the sum just paid,
// and each landing adds one back through setCoins. The pool and the target position are set up
// once in start, so flights need it to have run.
void StoreCoin::start() {
    player = scene().findObjectOfType<Player>();
    PrepareCoins();
    if (targetCoins) targetPositionCoins = targetCoins->position();
}

void StoreCoin::setCoins(int value) {
    _c += value;
    if (coinUIText) coinUIText->text = std::to_string(_c);
}

void StoreCoin::PrepareCoins() {
    coinsQueue.prepare(scene(), object(), animatedCoinTemplate.get(), maxCoins, [this](pp::Object& coin) {
        coin.setLocalScale(pp::Vec3(coinScale));
        coin.setTag("storeCoinTag");
    });
}

void StoreCoin::AnimateCoins(const pp::Vec3& from, int amount) {
    coinsQueue.fly(engine(), from, targetPositionCoins, amount, flight, [this] { setCoins(1); });
}

void StoreCoin::AddCoins(const pp::Vec3& from, int amount) {
    // With 60 in the profile after 10 were paid, the text starts at 50 and ten landings bring it
    // to 60.
    _c = (player ? player->coins() : 0) - amount;
    if (coinUIText) coinUIText->text = std::to_string(_c);
    AnimateCoins(from, amount);
}

} // namespace pairpile
