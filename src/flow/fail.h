// Fail: the fail panel and its continues. When a level's time has run out the panel offers
// the daily free time (one rewarded video, once a minute) or, while that is not due, the
// reward panel where videos of a pack of 10 earn 10 coins each; and 20 s bought for 100 coins.
//
// - The video pack: videosLeft() videos left. It refills to 10 once more than 30 s have
//   passed since the video pack's last refill (tested every frame the panel is up and on every
//   updateUI); watching its last video stamps that moment, so an empty pack shows a countdown
//   to its refill in CoinText instead of "+10".
// - The daily free time is due when now > the free time's last stamp + 60000 ms (strict).
// - A profile that never had the offers gets their stamps when the panel shows: the free
//   time as never taken (0), the video pack's refill wait from now.
// - A continue closes the panel and the level runs on with 20 s; the level's snapshot, cleared
//   at the failure, is written again at once and then every second.
// - The loaders cover their button while an ad starts and hide after 3 s of game time, or at
//   once when the video did not pay.
// - The offer shown follows the state while the panel is up: a free continue that falls due
//   meanwhile replaces the reward panel.
// - Every press gets an answer: the coin offer looks spent while the balance cannot pay it and
//   says so when pressed; a video that was not ready, skipped or failed says why, once, on the
//   notice over the balance (2.5 s).
//
// The component sits on the fail panel's outer object, the one the HUD shows; `PanelFail` is
// the panel's content inside it, so closing (hiding this object) and readying the next showing
// (showing PanelFail) do not undo each other. Videos are shown and rewarded by the scene's
// RewardedVideos (the rewarded ads, handed over when the scene is built), which call back
// into the operations below.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/math.h"

#include <string>

namespace pp {
class Image;
class Text;
} // namespace pp

namespace pairpile {

class LevelTimes;
class Player;
class SaveCurrentLevel;
class StoreCoin;

// The two videos the fail panel offers, shown by whoever serves the scene's ads.
class RewardedVideos {
public:
    virtual void showRewardedVideo() = 0;      // pays the coins' continue
    virtual void showDailyVideo() = 0;         // pays the daily free time

protected:
    ~RewardedVideos() = default;
};

class Fail : public pp::ComponentOf<Fail> {
public:
    // Editor fields.
    pp::Ref<pp::Object> PanelFail;
    RewardedVideos* videos = nullptr;  // none: the video offers show nothing
    pp::Ref<pp::Object> PanelReward;
    pp::Ref<pp::Object> PanelFreeTime;
    pp::Ref<pp::Text> VideoText;            // videos left in the pack
    pp::Ref<pp::Text> CoinText;             // "+10", or the countdown to the refill
    pp::Ref<pp::Text> BalanceText;          // the coin balance
    pp::Ref<pp::Object> CoinImage;          // the coin beside CoinText
    pp::Ref<pp::Object> loaderRewardVideo;
    pp::Ref<pp::Object> loaderDailyFreeTime;
    pp::Ref<pp::Image> BuyImage;            // the coin offer's button face
    pp::Ref<pp::Object> Notice;             // the answer to a press that paid nothing
    pp::Ref<pp::Text> NoticeText;

    static constexpr int kTimePrice = 100;  // coins for 20 s
    static constexpr const char* kNotEnoughCoins = "Not enough coins: 100 needed";
    static constexpr const char* kVideoNotReady = "No video is ready. Try again soon";
    static constexpr const char* kVideoSkipped = "Video skipped: no reward";
    static constexpr const char* kVideoFailed = "The video failed: no reward";
    static inline const pp::Vec4 kUnpaidTint{0.70f, 0.72f, 0.78f, 1.0f};

    void start() override;
    void onEnable() override;               // lays every showing out before it is drawn
    void onDisable() override;
    void update() override;

    // Buttons.
    void onClickDailyFreeTime();
    void onClickShowAdsReward();
    void onClickBuyTimeForCoin();

    // Shows `why` on the notice for a moment; a newer answer replaces it.
    void say(const std::string& why);
    // Called by RewardedAdsScript when a video did not pay: the loaders go and the notice says why.
    void videoUnpaid(const std::string& why);

    // Called by RewardedAdsScript when a video has finished.
    void stopLoaderReward();
    void animCoin();                        // +10 coins, flown from the reward panel
    int coinsEarned() const { return coinsEarned_; }  // what animCoin paid in this scene
    void updateUI();
    void stopLoaderDailyFreeTime();
    void rewardFreeTimeSuccess();           // closes the panel, readies the next showing

    void updatePanelsVisibility();
    bool checkDailyFreeTime();
    bool checkLastGotRewardVideoPack();     // refills the pack when it is due
    void defaultValueBottomPanel();         // the refill
    bool hasWatchAds();
    int countActiveCoins();                 // coins of StoreCoin in flight
    void startLoaderDailyFreeTime();
    void startLoaderReward();

    pp::Task loaderDaily();
    pp::Task loaderReward();
    pp::Task startTimerSceneGame(double timeInMs);

    // The text of the refill countdown: 29400 ms → "00:00:29" (hours without whole days).
    static std::string countdownText(double timeInMs);

private:
    void findParts();

    pp::Ref<Player> player;
    pp::Ref<StoreCoin> storeCoin;
    pp::Ref<LevelTimes> levelTimes;
    pp::Ref<SaveCurrentLevel> saveCurrentLevel;
    int coinsEarned_ = 0;
    bool timerIsOn = false;                 // the refill countdown's flag
    int timerGeneration_ = 0;               // the countdown that runs now
    int loaderRewardGeneration_ = 0;
    int loaderDailyGeneration_ = 0;
    int noticeGeneration_ = 0;
    pp::Vec4 buyTint_{1.0f};                // the coin offer's own colour
    bool buyTintKnown_ = false;
    pp::Task hideNotice();
};

} // namespace pairpile
