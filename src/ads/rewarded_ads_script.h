// RewardedAdsScript: the fail panel's rewarded videos, and the end of every ad.
//
// It shows the video for coins ("rewardedVideo") and the daily free-time video
// ("rewardedDailyVideo") and grants their rewards when the service reports a video finished:
// - rewardedVideo: one video counted off the pack (its last one stamps the pack's refill),
//   10 coins flown to the fail panel's balance, the panel's reward display refreshed;
// - rewardedDailyVideo: the free time stamped, 20 s on the level clock, the fail panel
//   closed and the level's snapshot written again at once.
// Skipped and failed videos grant nothing. Every finish, of any placement (interstitials
// too), ends the ad state: adsIsStart false and the time scale back to 1.
//
// A reward is written to the profile in the callback that reports the finish, so it is in the
// store's flush of that same frame: a game killed after the ad keeps it, and nothing replays
// it on the next start.
#pragma once

#include "flow/fail.h"
#include "platform/ads.h"
#include "platform/engine/component.h"
#include "platform/engine/ref.h"

#include <string>

namespace pairpile {

class LevelTimes;
class Player;
class SaveCurrentLevel;

class RewardedAdsScript : public pp::ComponentOf<RewardedAdsScript>, public pp::AdsListener, public RewardedVideos {
public:
    // Editor fields.
    std::string gameId;
    std::string Id_rewardedVideo = "rewardedVideo";
    std::string Id_DailyVideo = "rewardedDailyVideo";
    bool testMode = true;

    RewardedAdsScript(Player& player, LevelTimes& levelTimes, SaveCurrentLevel& saveCurrentLevel, Fail& fail);

    void start() override;
    void onDestroy() override;

    void ShowRewardedVideo();
    void ShowRewardedDailyVideo();
    void showRewardedVideo() override { ShowRewardedVideo(); }
    void showDailyVideo() override { ShowRewardedDailyVideo(); }

    void onAdsReady(const std::string& placement) override;
    void onAdsError(const std::string& message) override;
    void onAdsStart(const std::string& placement) override;
    void onAdsFinish(const std::string& placement, pp::AdResult result) override;

private:
    bool rewarded(const std::string& placement) const { return placement == Id_rewardedVideo || placement == Id_DailyVideo; }
    void show(const std::string& placement);
    void grantVideoForCoins();
    void grantDailyFreeTime();
    void endAdState();
    Fail* shownFail() const;  // the fail panel while it is up, else none

    pp::Ref<Player> player;
    pp::Ref<LevelTimes> levelTimes;
    pp::Ref<SaveCurrentLevel> saveCurrentLevel;
    pp::Ref<Fail> failPanel;
};

} // namespace pairpile
