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
    return fmt::format("{:02}:{:02}:{:02}", (total / 3600) % 24, (total / 60) % 60, total % 60);
}

void TimedCoinButton::start() {
    player = scene().findObjectOfType<Player>();
    ownButton() = object().get<pp::Button>();
    if (ownButton()) ownButton()->addListener([this] { onClickFreeCoin(); });
    storeCoin = scene().findObjectOfType<StoreCoin>();
    if (hasFreeCoinTime()) return;
    countdown(stamp() + tune::kFreeCoinPauseMs - nowMs());
}

double TimedCoinButton::stamp() {
    const auto stored = player ? player->LastGotFreeCoin() : std::nullopt;
    if (!stored) {
        if (player) player->setLastGotFreeCoin("0");
        return 0.0;
    }
    return parseTimeStamp(*stored).value_or(0.0);
}

bool TimedCoinButton::hasFreeCoinTime() { return stamp() + tune::kFreeCoinPauseMs < nowMs(); }

void TimedCoinButton::onClickFreeCoin() {
    if (!player || !hasFreeCoinTime()) return;
    player->setCoins(player->Coins() + amount());
    if (storeCoin) storeCoin->AddCoins(object().position(), amount());
    player->setLastGotFreeCoin(nowTimeStampText());
    // The rest is shared: every such button of the scene shows it at once, not at its next start.
    for (TimedCoinButton* button : scene().findObjectsOfType<TimedCoinButton>())
        button->countdown(tune::kFreeCoinPauseMs);
}

void TimedCoinButton::countdown(double remainingMs) { startTask(startTimer(remainingMs), "startTimer"); }

pp::Task TimedCoinButton::startTimer(double remainingMs) {
    const int mine = ++generation_;
    running_ = true;
    pp::Text* text = object().getInChildren<pp::Text>();
    while (running_ && generation_ == mine) {
        if (text) text->text = formatCountdown(remainingMs);
        if (remainingMs <= 0.0) {
            running_ = false;
            if (text) text->text = "GET";
        }
        remainingMs -= 1000.0;
        co_await pp::seconds(1.0);
    }
}

} // namespace pairpile
