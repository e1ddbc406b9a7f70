// FreeCoin and RewardCoin: buttons that pay a handful of coins, then rest for six hours with a
// countdown in their text. Both share the profile's LastGotFreeCoin, so a claim on either
// starts the rest of both, and both show its countdown from that moment; they differ only in
// what they pay (10 and 15).
//
// A claim is possible when LastGotFreeCoin + tune::kFreeCoinPauseMs is before now
// (the boundary instant is still resting). The click always reads the clock; the countdown
// only counts waited seconds and is a display. A stamp that is not a number reads as 0 (a
// claim is possible). A new countdown on a button replaces the one it was running.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"

namespace pp {
class Button;
class Text;
} // namespace pp

namespace pairpile {

class Player;
class StoreCoin;

// What both buttons do; each names its own button field.
class TimedCoinButton : public pp::Component {
public:
    void start() override;

    bool hasFreeCoinTime();
    void onClickFreeCoin();
    // Writes the remaining time as "HH:MM:SS" once a second, then "GET" when it is up.
    pp::Task startTimer(double remainingMs);

    bool timerRunning() const { return running_; }

protected:
    virtual int amount() const = 0;
    virtual pp::Ref<pp::Button>& ownButton() = 0;

    pp::Ref<StoreCoin> storeCoin;
    pp::Ref<Player> player;

private:
    double stamp();                     // LastGotFreeCoin, stored as "0" when absent
    void countdown(double remainingMs);

    bool running_ = false;
    int generation_ = 0;                // the countdown that owns the text
};

class FreeCoin : public pp::ComponentOf<FreeCoin, TimedCoinButton> {
public:
    static constexpr int kCoins = 10;
    pp::Ref<pp::Button> btnFreeCoin;    // found on the own object at start

protected:
    int amount() const override { return kCoins; }
    pp::Ref<pp::Button>& ownButton() override { return btnFreeCoin; }
};

class RewardCoin : public pp::ComponentOf<RewardCoin, TimedCoinButton> {
public:
    static constexpr int kCoins = 15;
    pp::Ref<pp::Button> btnReward;      // found on the own object at start

protected:
    int amount() const override { return kCoins; }
    pp::Ref<pp::Button>& ownButton() override { return btnReward; }
};

// Hours, minutes and seconds of a span of milliseconds, "{0:D2}:{1:D2}:{2:D2}"; the hours are
// those of the day part (a span of a day and an hour shows 01:00:00), below zero shows zero.
std::string formatCountdown(double ms);

} // namespace pairpile
