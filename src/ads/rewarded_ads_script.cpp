// RewardedAdsScript: showing the two rewarded videos, their rewards, and the end of every ad.
#include "ads/rewarded_ads_script.h"

#include "flow/fail.h"
#include "flow/level_times.h"
#include "level/save_current_level.h"
#include "platform/engine/engine.h"
#include "profile/player.h"
#include "play/play_state.h"
#include "profile/run_state.h"
#include "profile/timestamp.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace pairpile {

namespace {
constexpr int kCoinsPerVideo = 10;
} // namespace

RewardedAdsScript::RewardedAdsScript(Player& player, LevelTimes& levelTimes, SaveCurrentLevel& saveCurrentLevel,
                                     Fail& fail)
    : player(&player), levelTimes(&levelTimes), saveCurrentLevel(&saveCurrentLevel), failPanel(&fail) {}

void RewardedAdsScript::start() {
    pp::AdsService& ads = engine().ads();
    // An ad that ended while no game scene listened (one shown on the way to the menu) left
    // the flag up; it would hold this scene's time scale at 0 for good.
    if (runState(engine()).adInProgress && !ads.isShowing()) runState(engine()).adInProgress = false;
    ads.addListener(*this);
    ads.initialize(gameId, testMode);
}

void RewardedAdsScript::onDestroy() { engine().ads().removeListener(*this); }

void RewardedAdsScript::ShowRewardedVideo() { show(Id_rewardedVideo); }
void RewardedAdsScript::ShowRewardedDailyVideo() { show(Id_DailyVideo); }

void RewardedAdsScript::show(const std::string& placement) {
    pp::AdsService& ads = engine().ads();
    if (ads.isReady(placement)) {
        ads.show(placement);
        runState(engine()).adInProgress = true;
        return;
    }
    runState(engine()).adInProgress = false;
    spdlog::info("ads: the rewarded video is not ready; the player may try again");
    if (Fail* panel = shownFail()) panel->videoUnpaid(Fail::kVideoNotReady);
}

void RewardedAdsScript::onAdsReady(const std::string&) {}
void RewardedAdsScript::onAdsStart(const std::string&) {}

// A show that the service refused after its ready test never reports a finish: without this
// the game would stay at time scale 0.
void RewardedAdsScript::onAdsError(const std::string& placement) {
    if (runState(engine()).adInProgress && !engine().ads().isShowing()) {
        endAdState();
        if (Fail* panel = shownFail(); panel && rewarded(placement)) panel->videoUnpaid(Fail::kVideoFailed);
    }
}

Fail* RewardedAdsScript::shownFail() const {
    return failPanel && failPanel->object().activeInHierarchy() ? failPanel.get() : nullptr;
}

void RewardedAdsScript::onAdsFinish(const std::string& placement, pp::AdResult result) {
    Fail* fail = shownFail();
    switch (result) {
    case pp::AdResult::Finished:
        if (placement == Id_rewardedVideo) grantVideoForCoins();
        if (placement == Id_DailyVideo) grantDailyFreeTime();
        break;
    case pp::AdResult::Skipped:
        if (fail && rewarded(placement)) fail->videoUnpaid(Fail::kVideoSkipped);
        break;
    case pp::AdResult::Failed:
        spdlog::warn("ads: the rewarded video failed; no reward is given");
        if (fail && rewarded(placement)) fail->videoUnpaid(Fail::kVideoFailed);
        break;
    }
    endAdState();
}

void RewardedAdsScript::grantVideoForCoins() {
    Fail* fail = shownFail();
    if (!player) return;
    const int left = player->videosLeft();
    // The pack's refill wait starts at its last video.
    if (left == 1) player->setVideoPackRefilledAtMs(nowMs());
    player->setVideosLeft(std::max(0, left - 1));
    if (!fail) {
        player->addCoins(kCoinsPerVideo);
        spdlog::info("rewarded video finished with no fail panel up: {} coins, no flight", kCoinsPerVideo);
        return;
    }
    fail->stopLoaderReward();
    fail->animCoin();
    fail->updateUI();
}

void RewardedAdsScript::grantDailyFreeTime() {
    Fail* fail = shownFail();
    // The free time continues a lost level; with no fail panel up there is none to continue,
    // and 20 s would cut short a level still in play.
    if (!player || !levelTimes || !fail) {
        spdlog::warn("daily video finished with no fail panel up: no free time given");
        return;
    }
    player->setFreeTimeTakenAtMs(nowMs());
    levelTimes->addTime();
    fail->stopLoaderDailyFreeTime();
    fail->rewardFreeTimeSuccess();
    playState(scene()).snapshotDropped = false;
    // The failure cleared the snapshot; written now, it is in this frame's flush with the
    // reward, so a game killed right after the ad resumes this pile with its 20 s.
    if (saveCurrentLevel) saveCurrentLevel->saveResource();
}

void RewardedAdsScript::endAdState() {
    runState(engine()).adInProgress = false;
    engine().time().setTimeScale(1.0f);
}

} // namespace pairpile
