// FreeCoin and RewardCoin: buttons that pay a handful of coins, then rest for six hours with a
// countdown in their text. Both share the profile's free-coin stamp, so a claim on either
// starts the rest of both, and both show its countdown from that moment; they differ only in
// what they pay (10 and 15).
//
// A claim is possible when that stamp + tune::kFreeCoinPauseMs is before now
// (the boundary instant is still resting). The button's text and the menu's note both read
// the device clock every frame, so they agree whichever way the clock moves; a clock set back
// after a claim lengthens the rest (shown in days and hours past a day) and never pays again
// early. A stamp that is not a number reads as 0 (a claim is possible).
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"

#include <optional>
#include <string>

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
    void update() override;

    bool hasFreeCoinTime() const;
    void onClickFreeCoin();

protected:
    virtual int amount() const = 0;
    virtual pp::Ref<pp::Button>& ownButton() = 0;

    pp::Ref<StoreCoin> storeCoin;
    pp::Ref<Player> player;

private:
    double restMs() const;
    void showRest();                    // the rest as formatCountdown writes it, or "GET"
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

// A span of milliseconds as "HH:MM:SS" below a day and as days and hours ("3d 00h") from a
// day on; below zero shows zero.
std::string formatCountdown(double ms);

// The rest before the next free-coin claim by the clock at `nowMs`, from the stored stamp of
// the last claim (absent: never claimed); below zero a claim is possible.
double freeCoinRestMs(std::optional<double> lastClaimMs, double nowMs);

} // namespace pairpile
