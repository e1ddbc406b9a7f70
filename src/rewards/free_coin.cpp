// The timed free-coin buttons and their countdown.
#include "rewards/free_coin.h"

#include "platform/engine/engine.h"
#include "platform/ui.h"
#include "profile/player.h"
#include "profile/tunables.h"
#include "profile/timestamp.h"
#include "rewards/store_coin.h"

#include <fmt/format.h>

#include <cmath>

namespace pairpile {

std::string formatCountdown(double ms) {
    const long long total = ms > 0.0 ? std::llround(ms) / 1000 : 0;
    constexpr long long kDay = 24 * 3600;
    // A rest of a day or more (a clock set back after a claim) in days and hours, never wrapped.
    if (total >= kDay) return fmt::format("{}d {:02}h", total / kDay, (total % kDay) / 3600);
    return fmt::format("{:02}:{:02}:{:02}", total / 3600, (total / 60) % 60, total % 60);
}

double freeCoinRestMs(std::optional<double> lastClaimMs, double nowMs) {
    return lastClaimMs.value_or(0.0) + tune::kFreeCoinPauseMs - nowMs;
}

void TimedCoinButton::start() {
    player = scene().findObjectOfType<Player>();
    ownButton() = object().get<pp::Button>();
    if (ownButton()) ownButton()->addListener([this] { onClickFreeCoin(); });
    storeCoin = scene().findObjectOfType<StoreCoin>();
    if (player) player->storeFreeCoinStampIfUnset();
    showRest();
}

// Every frame from the clock, as the menu's note reads it, so the two never disagree.
void TimedCoinButton::update() { showRest(); }

double TimedCoinButton::restMs() const {
    return freeCoinRestMs(player ? player->freeCoinTakenAtMs() : std::nullopt, nowMs());
}

bool TimedCoinButton::hasFreeCoinTime() const { return restMs() < 0.0; }

void TimedCoinButton::showRest() {
    pp::Text* text = object().getInChildren<pp::Text>();
    if (!text) return;
    const double rest = restMs();
    std::string shown = rest < 0.0 ? "GET" : formatCountdown(rest);
    if (text->text != shown) text->text = std::move(shown);
}

void TimedCoinButton::onClickFreeCoin() {
    if (!player || !hasFreeCoinTime()) return;
    player->addCoins(amount());
    if (storeCoin) storeCoin->AddCoins(object().position(), amount());
    player->setFreeCoinTakenAtMs(nowMs());
    // The rest is shared: every such button of the scene shows it at once.
    for (TimedCoinButton* button : scene().findObjectsOfType<TimedCoinButton>()) button->showRest();
}

} // namespace pairpile
