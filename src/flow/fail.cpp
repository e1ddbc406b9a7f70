// Fail: the panel's offers, the video pack with its refill and countdown, the daily free
// time, time bought for coins, and the loaders.
#include "flow/fail.h"

#include "flow/level_times.h"
#include "level/save_current_level.h"
#include "platform/engine/engine.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "profile/player.h"
#include "profile/scene_numbers.h"
#include "play/play_state.h"
#include "profile/tunables.h"
#include "profile/timestamp.h"
#include "rewards/store_coin.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pairpile {

namespace {

constexpr int kPackSize = 10;          // videos in a pack
constexpr int kCoinsPerVideo = 10;
constexpr double kLoaderSeconds = 3.0;
constexpr float kFlightDepth = 8.0f;   // in front of the camera, as the HUD's other flights

bool shown(const pp::Ref<pp::Object>& o) { return o && o->activeInHierarchy(); }

void show(const pp::Ref<pp::Object>& o, bool on) {
    if (o) o->setActive(on);
}

void setText(const pp::Ref<pp::Text>& t, const std::string& value) {
    if (t) t->text = value;
}

// A stamp that is missing or does not read counts as 0 (long ago).
double stampMs(std::optional<double> ms) { return ms.value_or(0.0); }

} // namespace

std::string Fail::countdownText(double timeInMs) {
    const long long total = static_cast<long long>(std::max(0.0, timeInMs) / 1000.0);
    char text[16];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", total / 3600 % 24, total / 60 % 60, total % 60);
    return text;
}

void Fail::findParts() {
    player = scene().findObjectOfType<Player>();
    storeCoin = scene().findObjectOfType<StoreCoin>();
    levelTimes = scene().findObjectOfType<LevelTimes>();
    saveCurrentLevel = scene().findObjectOfType<SaveCurrentLevel>();
    if (!player) spdlog::error("fail panel: no Player in the scene");
}

void Fail::start() {
    if (!player) findParts();
}

// Every showing is laid out from the profile before it is first drawn: the offer due now (so
// a free continue due again is offered again), the balance, the videos left, and a refill
// countdown that hiding the panel cut short.
void Fail::onEnable() {
    if (!player) findParts();
    if (!player) return;
    // A profile that never had the offers: the free time counts as never taken, and the video
    // pack's refill wait starts now.
    player->storeFreeTimeStampIfUnset();
    player->startVideoPackClockIfUnset(nowMs());
    updatePanelsVisibility();
    if (countActiveCoins() == 0) setText(BalanceText, std::to_string(player->coins()));
    setText(VideoText, std::to_string(player->videosLeft()));
    checkLastGotRewardVideoPack();
    updateUI();
}

void Fail::onDisable() { timerIsOn = false; }

void Fail::update() {
    if (!player) return;
    // The offer follows the state: a free continue that fell due while the panel is up.
    if (shown(PanelFail) && PanelFreeTime && PanelFreeTime->activeSelf() != checkDailyFreeTime()) {
        updatePanelsVisibility();
        updateUI();
    }
    if (BuyImage) {
        if (!buyTintKnown_) buyTint_ = BuyImage->color, buyTintKnown_ = true;
        BuyImage->color = player->coins() >= kTimePrice ? buyTint_ : kUnpaidTint;
    }
    if (shown(PanelReward)) {
        setText(VideoText, std::to_string(player->videosLeft()));
        // While coins fly, StoreCoin counts the balance up itself.
        if (countActiveCoins() == 0) setText(BalanceText, std::to_string(player->coins()));
    }
    checkLastGotRewardVideoPack();
}

// ---- offers

void Fail::updatePanelsVisibility() {
    show(PanelFail, true);
    const bool freeTime = checkDailyFreeTime();
    show(PanelFreeTime, freeTime);
    show(PanelReward, !freeTime);
}

bool Fail::checkDailyFreeTime() {
    return nowMs() > stampMs(player->freeTimeTakenAtMs()) + tune::kFreeTimePauseMs;
}

bool Fail::checkLastGotRewardVideoPack() {
    if (nowMs() <= stampMs(player->videoPackRefilledAtMs()) + tune::kVideoPackRefillMs) return false;
    defaultValueBottomPanel();
    return true;
}

void Fail::defaultValueBottomPanel() {
    player->setVideoPackRefilledAtMs(nowMs());
    player->setVideosLeft(kPackSize);
    setText(VideoText, std::to_string(kPackSize));
    show(CoinImage, true);
    setText(CoinText, "+" + std::to_string(kCoinsPerVideo));
}

bool Fail::hasWatchAds() { return player->videosLeft() > 0; }

int Fail::countActiveCoins() { return static_cast<int>(scene().findAllWithTag("storeCoinTag").size()); }

void Fail::updateUI() {
    if (scene().number() != kGameScene || !shown(PanelReward)) return;
    if (!checkLastGotRewardVideoPack() && player->videosLeft() == 0) {
        show(CoinImage, false);
        const double left = stampMs(player->videoPackRefilledAtMs()) + tune::kVideoPackRefillMs - nowMs();
        startTask(startTimerSceneGame(left), "startTimerSceneGame");
    }
    setText(VideoText, std::to_string(player->videosLeft()));
}

pp::Task Fail::startTimerSceneGame(double timeInMs) {
    const int mine = ++timerGeneration_;
    timerIsOn = true;
    while (timerIsOn && mine == timerGeneration_) {
        setText(CoinText, countdownText(timeInMs));
        if (timeInMs <= 0.0) {
            timerIsOn = false;
            defaultValueBottomPanel();
        }
        timeInMs -= 1000.0;
        co_await pp::seconds(1.0);
    }
}

// ---- buttons

void Fail::onClickShowAdsReward() {
    if (!player || !hasWatchAds()) return;
    startLoaderReward();
    if (videos) videos->showRewardedVideo();
}

void Fail::onClickDailyFreeTime() {
    if (!player || !checkDailyFreeTime()) return;
    startLoaderDailyFreeTime();
    if (videos) videos->showDailyVideo();
}

void Fail::onClickBuyTimeForCoin() {
    if (!player) return;
    if (player->coins() < kTimePrice) {
        say(kNotEnoughCoins);
        return;
    }
    player->addCoins(-kTimePrice);
    setText(BalanceText, std::to_string(player->coins()));
    if (levelTimes) levelTimes->addTime();
    object().setActive(false);
    playState(scene()).snapshotDropped = false;
    // The failure cleared the snapshot; written now, a game killed in the next second still
    // resumes this pile with its 20 s.
    if (saveCurrentLevel) saveCurrentLevel->saveResource();
}

// ---- rewards

void Fail::animCoin() {
    player->addCoins(kCoinsPerVideo);
    coinsEarned_ += kCoinsPerVideo;
    if (!storeCoin) return;
    const pp::Object* from = shown(PanelReward) ? CoinImage.get() : PanelReward.get();
    pp::Vec3 start = from ? from->position() : object().position();
    // The panel's pieces are widgets: the flight starts at the world point behind one.
    const auto* widget = from ? from->get<pp::Widget>() : nullptr;
    if (pp::Camera* camera = pp::Camera::main(scene()); widget && camera) {
        const pp::Vec2 at = widget->screenRect().center();
        start = camera->screenToWorld(pp::Vec3(at.x, at.y, kFlightDepth));
    }
    storeCoin->AddCoins(start, kCoinsPerVideo);
}

void Fail::rewardFreeTimeSuccess() {
    object().setActive(false);
    updatePanelsVisibility();
    setText(BalanceText, std::to_string(player->coins()));
}

// ---- answers

void Fail::say(const std::string& why) {
    setText(NoticeText, why);
    show(Notice, true);
    startTask(hideNotice(), "hideNotice");
}

pp::Task Fail::hideNotice() {
    const int mine = ++noticeGeneration_;
    co_await pp::seconds(2.5);
    if (mine == noticeGeneration_) show(Notice, false);
}

void Fail::videoUnpaid(const std::string& why) {
    ++loaderRewardGeneration_;
    ++loaderDailyGeneration_;
    stopLoaderReward();
    stopLoaderDailyFreeTime();
    say(why);
}

// ---- loaders

void Fail::startLoaderReward() {
    spdlog::info("fail panel: waiting for the rewarded video");
    show(loaderRewardVideo, true);
    startTask(loaderReward(), "loaderReward");
}

void Fail::startLoaderDailyFreeTime() {
    spdlog::info("fail panel: waiting for the daily free time video");
    show(loaderDailyFreeTime, true);
    startTask(loaderDaily(), "loaderDaily");
}

void Fail::stopLoaderReward() { show(loaderRewardVideo, false); }
void Fail::stopLoaderDailyFreeTime() { show(loaderDailyFreeTime, false); }

// A press while an earlier loader still waits restarts the 3 s: only the newest one hides it.
pp::Task Fail::loaderReward() {
    const int mine = ++loaderRewardGeneration_;
    co_await pp::seconds(kLoaderSeconds);
    if (mine == loaderRewardGeneration_) stopLoaderReward();
}

pp::Task Fail::loaderDaily() {
    const int mine = ++loaderDailyGeneration_;
    co_await pp::seconds(kLoaderSeconds);
    if (mine == loaderDailyGeneration_) stopLoaderDailyFreeTime();
}

} // namespace pairpile
