// FinishRewards: the count-up of the level's stars and coins on the finish panel.
#include "flow/finish_rewards.h"

#include "flow/fail.h"
#include "platform/engine/engine.h"
#include "platform/ui.h"
#include "play/play_state.h"

#include <algorithm>
#include <cmath>

namespace pairpile {

std::string FinishRewards::rewardText(int amount) {
    return amount > 0 ? "+" + std::to_string(amount) : std::to_string(amount);
}

FinishRewards::FinishRewards(pp::Text& starText, pp::Text& coinText, Fail& fail)
    : StarText(&starText), CoinText(&coinText), fail(&fail) {}

void FinishRewards::onEnable() {
    stars_ = std::max(0, playState(scene()).stars);
    coins_ = fail ? fail->coinsEarned() : 0;
    elapsed_ = 0.0;
    show(0.0);
}

void FinishRewards::update() {
    if (elapsed_ >= kCountSeconds) return;
    elapsed_ += engine().time().deltaTime();
    show(std::min(1.0, elapsed_ / kCountSeconds));
}

void FinishRewards::show(double fraction) {
    // Eased out: quick at first, settling on the figure.
    const double eased = 1.0 - (1.0 - fraction) * (1.0 - fraction);
    const auto part = [eased](int whole) { return static_cast<int>(std::lround(eased * whole)); };
    if (StarText) StarText->text = rewardText(part(stars_));
    if (CoinText) CoinText->text = rewardText(part(coins_));
}

} // namespace pairpile
