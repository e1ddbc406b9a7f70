// LevelTimes: the countdown task, the freeze, the continue and the timed-ad check.
#include "flow/level_times.h"

#include "flow/level_events.h"

#include "platform/engine/scene.h"
#include "platform/ui.h"
#include "play/doors.h"
#include "play/pile_object.h"
#include "profile/player.h"
#include "play/play_state.h"
#include "profile/tunables.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace pairpile {

namespace {
constexpr double kFreezeSeconds = 60.0;
constexpr int kDurationBeyondTable = 1200;  // the table's own last value
} // namespace

int LevelTimes::durationOf(int level) {
    const auto& table = tune::kLevelTimes;
    if (level < 1) level = 1;
    if (level > static_cast<int>(table.size())) return kDurationBeyondTable;
    return table[static_cast<std::size_t>(level - 1)];
}

std::string LevelTimes::timeText(int s) {
    if (s < 0) s = 0;
    return fmt::format("{}:{:02}", s / 60, s % 60);
}

LevelTimes::LevelTimes(Player& player, const Widgets& widgets)
    : TimePanel(widgets.TimePanel), TextTime(widgets.TextTime), player(&player) {}

void LevelTimes::awake() {
    levelTime = durationOf(Profile{}.level());
}

void LevelTimes::start() {
    if (player && player->level() == 1 && TimePanel) TimePanel->setActive(false);
    playState(scene()).timedAdsShown = 0;
}

pp::Task LevelTimes::startTimer() {
    if (!player) co_return;
    const int mine = ++generation_;
    // 0 stored means none saved; below 0 only a damaged store holds, and counts as run out.
    if (const int saved = player->savedLevelSeconds(); saved > 0) levelTime = saved;
    else if (saved < 0) levelTime = 0;
    if (levelTime <= 0) {
        levelTime = 0;
        if (TextTime) TextTime->text = timeText(0);  // a clock, not a blank, over the fail panel
        co_return;
    }
    while (true) {
        if (levelTime <= 0 || pause || stopped_) co_return;
        --levelTime;
        if (TextTime) TextTime->text = timeText(levelTime);
        player->setSavedLevelSeconds(levelTime);
        co_await pp::seconds(1.0);
        if (mine != generation_) co_return;  // a newer countdown took over
        ++adsTimer;
        showAds();
    }
}

void LevelTimes::startLevelTime() { startTask(startTimer(), "startTimer"); }

void LevelTimes::freezTime() {
    pause = true;
    startTask(pauseTime(), "pauseTime");
}

pp::Task LevelTimes::pauseTime() {
    co_await pp::seconds(kFreezeSeconds);
    pause = false;
    startTask(startTimer(), "startTimer");
}

void LevelTimes::addTime() {
    levelTime = tune::kContinueSeconds;
    startTask(startTimer(), "startTimer");
}

void LevelTimes::clearTime() {
    if (player) player->setSavedLevelSeconds(0);
}

void LevelTimes::showAds() {
    if (!player) return;
    const int level = player->level();
    if (adsTimer % 150 == 0 && adsTimer / 150 != adsCounter && level <= 10) {
        ++adsCounter;
        timedAdDue_ = true;
    }
    if (adsTimer % 120 == 0 && adsTimer / 120 != adsCounter && level >= 11) {
        ++adsCounter;
        timedAdDue_ = true;
    }
    askForTimedAd();
}

bool LevelTimes::playerBusy() {
    if (const Doors* doors = pileTable(scene()).doors.get(); doors && doors->joining()) return true;
    if (playState(scene()).hintFlying) return true;  // the hint carries a pair in
    for (const PileObject* o : scene().findObjectsOfType<PileObject>())
        if (o->held()) return true;
    return false;
}

// A timed ad that fell due in the middle of a carry or a merge waits for the hand to be free
// and the pair to be done: an ad over a held object would drop it where it hung.
void LevelTimes::askForTimedAd() {
    if (!timedAdDue_ || playerBusy()) return;
    timedAdDue_ = false;
    levelEvents(scene()).happened.emit(LevelEvent::TimedBreak);
}

void LevelTimes::update() { askForTimedAd(); }

} // namespace pairpile
