// LevelTimes: the level's countdown. It counts the level's seconds down once per second of
// game time, shows the rest on the HUD and keeps it in the profile (SavedGameTime) at every
// tick, so a resumed level goes on with the time it had left.
//
// - startTimer() makes the countdown task; the caller starts it on this component. Its first
//   tick is at once: a fresh level of 30 s shows 0:29 straight away.
// - At most one countdown runs: a newer one takes over and the older ends at its next tick,
//   so two can never make the time fall twice as fast.
// - freezTime() stops the countdown for 60 s of game time (the time-stop booster); addTime()
//   gives 20 fresh seconds after a failure; stopTimer() ends it for good (a won level).
// - Every tick also counts toward the timed interstitials (LevelEvent::TimedBreak). One that falls
//   due while an object is held, a pair is in both doors (joining) or the hint carries one is
//   asked for once that is over; the count per scene is the same.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"

#include <string>

namespace pp {
class Text;
}

namespace pairpile {

class Player;

class LevelTimes : public pp::ComponentOf<LevelTimes> {
public:
    // The HUD panel holding the time, and the time text.
    struct Widgets {
        pp::Object* TimePanel = nullptr;
        pp::Text* TextTime = nullptr;
    };
    LevelTimes(Player& player, const Widgets& widgets);

    int levelTime = 0;     // remaining seconds; 0 means the time has run out
    bool pause = false;    // a freeze is in force

    void awake() override;
    void start() override;
    void update() override;                // a timed ad that waited for the hand to be free

    pp::Task startTimer();
    void startLevelTime();
    void freezTime();
    pp::Task pauseTime();
    void addTime();
    void clearTime();
    bool timeIsFinish() const { return levelTime == 0; }
    void showAds();

    // Ends the countdown for the rest of the scene: a won level keeps its time and cannot fail.
    void stopTimer() { stopped_ = true; }
    bool stopped() const { return stopped_; }

    // The seconds a level lasts: the level-time table, and 1200 beyond its last level.
    static int durationOf(int level);
    // The HUD text of s seconds left, minutes and two-digit seconds: 89 → "1:29", 60 → "1:00",
    // 1140 → "19:00", 0 (or less) → "0:00".
    static std::string timeText(int s);

private:
    pp::Ref<pp::Object> TimePanel;
    pp::Ref<pp::Text> TextTime;
    pp::Ref<Player> player;
    int adsCounter = 0;
    int adsTimer = 0;
    int generation_ = 0;   // the countdown task that runs now
    bool stopped_ = false;
    bool timedAdDue_ = false;  // counted, not yet asked for
    bool playerBusy();
    void askForTimedAd();
};

} // namespace pairpile
