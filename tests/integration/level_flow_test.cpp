// The level flow in the game scene: the countdown and its texts, the win and the failure,
// and the transitions the panels' buttons make, with the ad triggers each one fires.
#include "support/flow_fixture.h"

#include "flow/fail.h"
#include "flow/level_events.h"
#include "level/save_current_level.h"
#include "profile/keys.h"

using pairpile::Ads;
using pairpile::Field;
using pairpile::LevelTimes;
using testing_support::FlowGame;

namespace {

// Countdown tests run on a FlowGame that gtest builds anew for each TEST_F, so nothing set through
// it in one test is there in the next. Within a test the profile carries over from one start to
// the next, and the loops below therefore set the saved time before they start a level.
struct Countdown : ::testing::Test {
    FlowGame f;
    void SetUp() override { f.addLevels(12); }
};

} // namespace

TEST_F(Countdown, AFreshLevelShowsItsFirstSecondGoneAfterTheFirstFrame) {
    // Level 2 lasts 30 s by the table. The first tick comes with the start, not a second later, so
    // 29 is on the screen and in the profile before any game second has passed.
    f.start(2);
    EXPECT_EQ(f.text("TextTime"), "0:29");
    EXPECT_EQ(f.profile().savedLevelSeconds(), 29);
    f.seconds(1.0);
    EXPECT_EQ(f.text("TextTime"), "0:28");
}

TEST_F(Countdown, TextsShowMinutesAndTwoDigitSeconds) {
    struct Case {
        int saved;  // the resumed level's time; the first tick takes a second off at once
        const char* shown;
    };
    // The text is the saved time less one: 61 becomes 60 and shows "1:00", while 60 becomes 59 and
    // drops to "0:59". 11 and 10 sit on either side of the padded digit ("0:10", "0:09"), and 1141
    // gives 1140 s, or 19 full minutes.
    const Case cases[] = {{90, "1:29"}, {60, "0:59"}, {61, "1:00"}, {601, "10:00"}, {606, "10:05"},
                          {1141, "19:00"}, {45, "0:44"}, {10, "0:09"}, {11, "0:10"}, {1, "0:00"}};
    for (const auto& c : cases) {
        // The saved time must be in the profile before the start, which resumes from it. Level 7's
        // own 420 s would show "6:59" in all these cases.
        f.profile().setSavedLevelSeconds(c.saved);
        f.start(7);
        EXPECT_EQ(f.text("TextTime"), c.shown) << "SavedGameTime " << c.saved;
        // A tick writes the remaining time back to the profile as well as to the text, so a level
        // left at this moment resumes from 89 after a saved 90.
        EXPECT_EQ(f.profile().savedLevelSeconds(), c.saved - 1);
    }
    // Zero and negative times both read "0:00"; the text never shows a minus sign.
    EXPECT_EQ(LevelTimes::timeText(0), "0:00");
    EXPECT_EQ(LevelTimes::timeText(-3), "0:00");
}

TEST_F(Countdown, LevelsLastWhatTheTableSaysAndTwentyMinutesBeyondIt) {
    // Levels 6 and 7 stand on either side of the jump from 30 s to 420 s. The levels checked from
    // 20 upwards all last 1200 s, with 112, 113 and 500 covering the end of the table and far
    // beyond it.
    const std::pair<int, int> durations[] = {{1, 60}, {2, 30}, {6, 30}, {7, 420}, {20, 1200}, {112, 1200},
                                             {113, 1200}, {500, 1200}};
    for (const auto& [level, seconds] : durations) EXPECT_EQ(LevelTimes::durationOf(level), seconds) << level;
}

TEST_F(Countdown, TheFirstLevelHidesItsTimeAndNeverFailsButCanBeWon) {
    f.start(1);
    EXPECT_FALSE(f.shown("TimePanel"));
    // Level 1 lasts 60 s, so 62 s go past its end. The time must stop at 0 without the fail panel
    // or its ad trigger, unlike level 3 in the next test.
    f.seconds(62.0);
    EXPECT_EQ(f.times().levelTime, 0);
    EXPECT_EQ(f.profile().savedLevelSeconds(), 0);
    EXPECT_FALSE(f.shown("PanelFail"));
    EXPECT_EQ(f.adsOf(Ads::failGame), 0);
    // The win comes after the time is already used up, which shows that a level time of 0 does not
    // block it.
    f.clearPile();
    EXPECT_TRUE(f.shown("PanelFinishLevel"));
    EXPECT_EQ(f.player().level(), 2);
}

TEST_F(Countdown, ALevelFailsOnceWhenItsTimeRunsOutAndAgainAfterAContinue) {
    f.start(3);
    // Stopping with one second left lets the test look at both sides of the edge: no panel at 1,
    // the panel after the tick to 0. The further 1.1 s are long enough to hold that last tick.
    ASSERT_TRUE(f.runUntil([&] { return f.times().levelTime == 1; }, 40.0));
    EXPECT_FALSE(f.shown("PanelFail"));
    f.seconds(1.1);
    EXPECT_TRUE(f.shown("PanelFail"));
    EXPECT_EQ(f.text("TextTime"), "0:00");
    f.seconds(5.0);  // the panel stays up; the failure steps do not repeat
    EXPECT_EQ(f.adsOf(Ads::failGame), 1);
    EXPECT_EQ(f.profile().savedLevelSeconds(), 0);

    // A continue (bought time) gives 20 s, the first of them gone at once.
    f.object("PanelFail")->setActive(false);
    // The panel was hidden by hand just above, so finding it shown again below proves a second
    // failure and not the first panel still standing. The ad count going from 1 to 2 says the
    // same.
    f.times().addTime();
    EXPECT_EQ(f.text("TextTime"), "0:19");
    ASSERT_TRUE(f.runUntil([&] { return f.times().levelTime == 1; }, 25.0));
    EXPECT_FALSE(f.shown("PanelFail"));
    f.seconds(1.1);
    EXPECT_TRUE(f.shown("PanelFail"));
    EXPECT_EQ(f.adsOf(Ads::failGame), 2);
}

TEST_F(Countdown, TimedAdTriggersComeEvery150TicksUpToLevelTenAnd120After) {
    struct Case {
        int level;
        std::vector<int> askedAt;  // ticks after the first, which the start makes at once
    };
    // Level 7 has 419 s left after its first tick, which leaves room for the triggers at 150 and
    // 300 but not for one at 450.
    const Case cases[] = {{7, {150, 300}}, {11, {120, 240, 360}}};
    for (const auto& c : cases) {
        // The level 7 case stops at tick 300 with 419 - 300 = 119 s stored. Without this reset
        // that time would still be in the profile when level 11 starts.
        f.profile().setSavedLevelSeconds(0);  // a fresh start of the level
        f.start(c.level);
        // Ticks are counted from the time left after the start's own tick, so tick n leaves full -
        // n. For level 7 full is 419, and tick 150 leaves 269.
        const int full = LevelTimes::durationOf(c.level) - 1;
        for (const int tick : c.askedAt) {
            const int before = f.adsOf(Ads::adsOnTimeGame);
            // The wait ends one tick early, at 270 for tick 150, where the count must not have
            // moved. The next tick must then raise it by exactly one, so a trigger that comes
            // early, late or twice fails here.
            ASSERT_TRUE(f.runUntil([&] { return f.times().levelTime == full - (tick - 1); }, 400.0, 0.05))
                << f.times().levelTime << " level " << c.level << " tick " << tick;
            EXPECT_EQ(f.adsOf(Ads::adsOnTimeGame), before) << "level " << c.level << " before tick " << tick;
            ASSERT_TRUE(f.runUntil([&] { return f.times().levelTime == full - tick; }, 2.0, 0.05));
            EXPECT_EQ(f.adsOf(Ads::adsOnTimeGame), before + 1) << "level " << c.level << " at tick " << tick;
        }
    }
}

namespace {

struct Outcome : ::testing::Test {
    FlowGame f;
    void SetUp() override { f.addLevels(11); }
    // The cast is to a reference, so it throws std::bad_cast if the engine runs with another kind
    // of audio instead of handing back a null pointer.
    pp::NullAudio& audio() { return dynamic_cast<pp::NullAudio&>(f.g.engine->audio()); }
};

} // namespace

TEST_F(Outcome, AWinRaisesTheLevelBanksItsStarsAndShowsTheFinishPanel) {
    f.start(2);
    // The win must add to these ten stars, not replace them: 10 waiting and 6 from this level make
    // the 16 expected below.
    f.profile().setPendingStars(10);  // stars of earlier levels still waiting
    f.profile().setSavedLevelStars(6);
    f.seconds(3.0);
    // The same six stars now stand in the play state and in the profile's saved copy. A total of
    // 16 shows that they are banked once; 22 would mean that both copies were counted.
    testing_support::play().stars = 6;  // what the merges of this level earned
    f.clearPile();
    EXPECT_EQ(f.player().level(), 3);
    EXPECT_EQ(f.player().pendingStars(), 16);
    EXPECT_EQ(f.player().savedLevelStars(), 0);
    EXPECT_EQ(f.player().savedLevelSeconds(), 0);
    EXPECT_TRUE(f.shown("PanelFinishLevel"));
    EXPECT_EQ(f.text("TextFinishedLevel"), "2");
    EXPECT_TRUE(f.shown("EffectFinishLevelLeft"));
    EXPECT_TRUE(f.shown("EffectFinishLevelRight"));
    f.seconds(2.1);
    EXPECT_FALSE(f.shown("EffectFinishLevelLeft"));
    EXPECT_FALSE(f.shown("EffectFinishLevelRight"));

    // The countdown ended with the win: it neither writes the time again nor fails the level.
    const std::string shownAtWin = f.text("TextTime");
    // About 26 s were left at the win, so a countdown that was still running would reach zero well
    // within these 40 s and bring up the fail panel.
    f.seconds(40.0);
    EXPECT_EQ(f.text("TextTime"), shownAtWin);
    EXPECT_EQ(f.player().savedLevelSeconds(), 0);
    EXPECT_FALSE(f.shown("PanelFail"));
    EXPECT_EQ(f.player().level(), 3);  // the win is taken once
    // Winning fires no ad trigger by itself. The triggers after a win come from the button pressed
    // on the finish panel.
    EXPECT_TRUE(f.ads().empty());
}

TEST_F(Outcome, TheWinSoundNeedsTheSoundSwitchAtOne) {
    const std::optional<int> switches[] = {std::nullopt, 0, 2, 1};
    for (const auto& sound : switches) {
        // The key is removed on each pass so that the first case really has no stored switch, and
        // no value is left over from the pass before.
        f.g.engine->prefs().remove(pairpile::storedKey(Field::Sound));
        if (sound) f.g.engine->prefs().setInt(pairpile::storedKey(Field::Sound), *sound);  // as stored, 2 included
        f.start(2);
        const int before = audio().played();
        f.clearPile();
        // Both halves are needed: a higher count could come from some other clip, and the last
        // clip alone could have been played before the pile was cleared.
        const bool played = audio().played() > before && audio().lastClip() == "win";
        // An empty optional compares unequal to 1, so a missing switch is expected to be silent,
        // just as 0 and 2 are.
        EXPECT_EQ(played, sound == 1) << "switch " << (sound ? std::to_string(*sound) : "missing");
    }
}

TEST_F(Outcome, APileThatEmptiesWhileTheFailPanelIsUpIsAWinWithNothingSpent) {
    f.profile().setCoins(250);
    f.start(3);
    // Level 3 has 29 s left after its first tick, so 30 s are enough to lose it. The same wait is
    // used for a loss in the tests below.
    f.seconds(30.0);
    ASSERT_TRUE(f.shown("PanelFail"));
    EXPECT_EQ(f.player().level(), 3);
    f.clearPile();  // the last pair was on its way and merged over the panel
    f.seconds(0.1);
    EXPECT_FALSE(f.shown("PanelFail"));
    EXPECT_TRUE(f.shown("PanelFinishLevel"));
    EXPECT_EQ(f.player().level(), 4);
    EXPECT_EQ(f.player().coins(), 250);
    EXPECT_EQ(f.adsOf(pairpile::Ads::failGame), 1);  // the failure's trigger, nothing more
}

TEST_F(Outcome, NextGoesToTheMenuWhenAChestIsDueAndOtherwiseToTheNextLevel) {
    struct Case {
        // `won` is the level being cleared, so the chest of level 5 comes up with won = 4. `star`
        // is the settled total and `tmpStar` the stars still waiting when the pile is cleared.
        int won, lastBonusLevel, star, tmpStar;
        bool toMenu;
        // These are read after the new scene's first frame, when the menu has already settled the
        // stars: 990 + 15 = 1005 opens the star chest for 1000 and leaves 5 with none waiting.
        int starAfter, tmpStarAfter;
    };
    // Going to the menu, the stars wait in TmpStar; the menu settles them when it comes up
    // (a thousand of them open the star chest), so none is lost on the way.
    const Case cases[] = {
        {4, 0, 0, 12, true, 12, 0},       // level chest at 5
        {4, 5, 0, 12, false, 12, 0},      // that chest was already given
        {2, 0, 990, 15, true, 5, 0},      // star chest: 1005 stars
        {2, 0, 900, 20, false, 920, 0},
        {9, 0, 995, 10, true, 5, 0},      // both due: the level chest decides, stars wait
        {6, 0, 0, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("won " + std::to_string(c.won) + ", Star " + std::to_string(c.star));
        f.profile().setLastChestLevel(c.lastBonusLevel);
        f.profile().setStars(c.star);
        f.start(c.won);
        f.profile().setPendingStars(c.tmpStar);  // stars of earlier levels still waiting
        f.clearPile();
        ASSERT_TRUE(f.shown("PanelFinishLevel"));
        f.click("goNextLevel");
        // The trigger belongs to the step into the next level. On the way to the menu no trigger
        // of any kind fires, which the total count below confirms.
        EXPECT_EQ(f.adsOf(Ads::goNextLevel), c.toMenu ? 0 : 1);
        EXPECT_EQ(f.ads().size(), c.toMenu ? 0u : 1u);
        if (c.toMenu) {
            // This must be checked before the next frame, because the menu takes the waiting stars
            // out of the profile as soon as it is up.
            EXPECT_EQ(f.profile().pendingStars(), c.tmpStar + testing_support::play().stars);
        }
        f.g.frames(1);
        EXPECT_EQ(f.sceneNumber(), c.toMenu ? pairpile::kMenuScene : pairpile::kGameScene);
        EXPECT_EQ(f.profile().stars(), c.starAfter);
        EXPECT_EQ(f.profile().pendingStars(), c.tmpStarAfter);
        EXPECT_EQ(f.profile().level(), c.won + 1);
        EXPECT_TRUE(testing_support::run().gameSceneStarted);
        if (!c.toMenu) {
            EXPECT_EQ(f.text("TextLevel"), std::to_string(c.won + 1));
            EXPECT_FALSE(f.shown("PanelFinishLevel"));
        }
    }
}

TEST_F(Outcome, RestartBuildsTheSameLevelAfreshWithItsFullTime) {
    f.start(3);
    f.seconds(30.0);
    ASSERT_TRUE(f.shown("PanelFail"));
    // The loss left 0 s in the profile. Zero means that no time is saved, so the rebuilt level
    // takes its full 30 s and shows "0:29" after the first tick.
    f.click("resetLevel");
    EXPECT_EQ(f.adsOf(Ads::resetGameAfterFail), 1);
    f.g.frames(1);
    EXPECT_EQ(f.sceneNumber(), pairpile::kGameScene);
    EXPECT_EQ(f.player().level(), 3);
    EXPECT_EQ(f.text("TextTime"), "0:29");
    EXPECT_EQ(f.scene().findAllWithTag("object").size(), 4u);
    EXPECT_FALSE(f.shown("PanelFail"));
    EXPECT_EQ(f.player().savedLevelStars(), 0);
}

// The outcome is told on the scene's own LevelEvents: a subscriber hears the loss and the
// restart in order, and the restarted scene starts with only its own components listening.
TEST_F(Outcome, TheLevelsEventsAreToldInOrderAndBelongToTheirScene) {
    f.start(3);
    std::vector<pairpile::LevelEvent> heard;
    // The handler writes into `heard` by reference. Locals are destroyed in reverse order, so
    // declaring the vector before the subscription keeps it alive for as long as the handler can
    // be called.
    pp::Subscription listening =
        pairpile::levelEvents(f.scene()).happened.subscribe([&heard](pairpile::LevelEvent e) { heard.push_back(e); });
    f.seconds(30.0);
    ASSERT_TRUE(f.shown("PanelFail"));
    f.click("resetLevel");
    EXPECT_EQ(heard, (std::vector{pairpile::LevelEvent::Lost, pairpile::LevelEvent::RestartAfterLoss}));
    f.g.frames(1);
    ASSERT_EQ(f.sceneNumber(), pairpile::kGameScene);
    EXPECT_EQ(pairpile::levelEvents(f.scene()).happened.subscribers(), 1u) << "the interstitial triggers only";
    EXPECT_EQ(pairpile::levelEvents(f.scene()).leavingWonLevel.subscribers(), 1u) << "the chest check only";
    // This loses the restarted level as well. If the old subscription still reached the new scene,
    // a third event would be in `heard`.
    f.seconds(30.0);
    EXPECT_EQ(heard.size(), 2u) << "the old scene's subscriber heard the new scene";
}

TEST_F(Outcome, PauseStopsTheTimeUntilResume) {
    f.start(3);
    f.seconds(2.0);
    f.click("BtnPause");
    EXPECT_FLOAT_EQ(f.g.engine->time().timeScale(), 0.0f);
    EXPECT_TRUE(f.shown("PanelPause"));
    EXPECT_TRUE(f.scene().findObjectOfType<pairpile::SaveCurrentLevel>()->checkSavedLevelToHas());
    const std::string frozen = f.text("TextTime");
    // The frames go on during these five seconds, but at a time scale of 0 none of that time
    // reaches the countdown.
    f.seconds(5.0);
    EXPECT_EQ(f.text("TextTime"), frozen);

    f.click("resumeGame");
    EXPECT_FLOAT_EQ(f.g.engine->time().timeScale(), 1.0f);
    EXPECT_FALSE(f.shown("PanelPause"));
    EXPECT_EQ(f.adsOf(Ads::resumeGameAfterPause), 1);
    f.seconds(1.0);
    EXPECT_NE(f.text("TextTime"), frozen);
}

TEST_F(Outcome, TheMenuFromThePausePanelKeepsThePileAndItsTimeForTheNextVisit) {
    f.start(3);
    f.seconds(5.0);
    std::vector<std::string> before;
    for (pp::Object* o : f.scene().findAllWithTag("object")) before.push_back(o->name());
    f.click("BtnPause");
    // Read after the pause has stopped the countdown, so this is the exact time the next visit
    // resumes from. Its first tick takes one more second, hence left - 1 at the end.
    const int left = f.profile().savedLevelSeconds();
    f.click("goMainMenu");
    EXPECT_EQ(f.adsOf(Ads::goFromGameToMainMenu), 1);
    f.g.frames(2);
    EXPECT_EQ(f.sceneNumber(), pairpile::kMenuScene);
    EXPECT_FLOAT_EQ(f.g.engine->time().timeScale(), 1.0f);
    EXPECT_EQ(f.text("TextLevel"), "3");

    f.click("LoadSceneByNum");
    f.g.frames(1);
    ASSERT_EQ(f.sceneNumber(), pairpile::kGameScene);
    std::vector<std::string> after;
    for (pp::Object* o : f.scene().findAllWithTag("object")) after.push_back(o->name());
    // The rebuilt pile need not list its objects in the old order, so the names are compared as
    // sorted lists.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
    EXPECT_EQ(f.text("TextTime"), LevelTimes::timeText(left - 1));
}

TEST_F(Outcome, TheTimeScaleIsHeldAtZeroWhileAnAdRunsUnlessThePausePanelIsUp) {
    f.start(3);
    testing_support::run().adInProgress = true;
    f.g.frames(1);
    EXPECT_FLOAT_EQ(f.g.engine->time().timeScale(), 0.0f);
    f.object("PanelPause")->setActive(true);
    // The scale is put back to 1 by hand because the frame before left it at 0. If the running ad
    // still held the time with the pause panel up, the next frame would pull it down again.
    f.g.engine->time().setTimeScale(1.0f);
    f.g.frames(1);
    EXPECT_FLOAT_EQ(f.g.engine->time().timeScale(), 1.0f);

    testing_support::run().adInProgress = false;
    f.object("PanelPause")->setActive(false);
    // The download panel stops the time as well, with no ad running and no pause panel up.
    f.object("PanelNewLevelPack")->setActive(true);
    f.g.frames(1);
    EXPECT_FLOAT_EQ(f.g.engine->time().timeScale(), 0.0f);
}

namespace {

// Pair 1 merged: both objects gone and their keys cleared, as the doors leave it.
void mergeFirstPair(FlowGame& f) {
    for (const char* name : {"1", "1 (Clone)"}) {
        pp::Object* o = f.scene().find(name);
        // A failed ASSERT leaves this helper but not the test that called it, so the test runs on
        // with the pile as it is.
        ASSERT_TRUE(o) << "no " << name << " in the pile";
        f.scene().destroy(*o);
    }
    // The stored keys have to go along with the objects, or a later resume would bring pair 1
    // back.
    f.scene().findObjectOfType<pairpile::SaveCurrentLevel>()->clearPair(1);
    f.g.frames(1);
}

bool snapshotStored(FlowGame& f, int level) {
    // The prefix must sit at position 0 and end in an underscore, so level 3 matches
    // "3_1_position..." but neither "13_1_..." nor "30_1_...". Asking for "position" leaves out
    // other keys of the level.
    for (const auto& e : f.g.engine->prefs().entries())
        if (e.key.rfind(std::to_string(level) + "_", 0) == 0 && e.key.find("position") != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST_F(Outcome, ALostLevelLeftForTheMenuStartsAfreshWithItsFullTime) {
    const struct {
        const char* way;
        std::function<void(FlowGame&)> leave;
    } ways[] = {
        {"the fail panel's MENU", [](FlowGame& g) { g.click("goMainMenu"); }},
        {"the pause panel's MENU", [](FlowGame& g) {
             // The game is called directly here, so the pause panel opens while the fail panel is
             // still up, and the level is left from there.
             g.game().openPauseGame();
             g.game().goMainMenu();
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        f.start(3);
        // With one pair merged, the pile's size tells the two outcomes apart on the next visit: 2
        // objects if the lost pile were resumed, 4 if it is built afresh.
        mergeFirstPair(f);
        f.seconds(30.0);
        ASSERT_TRUE(f.shown("PanelFail"));
        way.leave(f);
        f.g.frames(2);
        ASSERT_EQ(f.sceneNumber(), pairpile::kMenuScene);
        EXPECT_FALSE(snapshotStored(f, 3)) << "the lost pile was written back";

        f.click("LoadSceneByNum");
        f.g.frames(1);
        ASSERT_EQ(f.sceneNumber(), pairpile::kGameScene);
        EXPECT_EQ(f.scene().findAllWithTag("object").size(), 4u) << "not a fresh pile";
        EXPECT_EQ(f.text("TextTime"), "0:29");
        EXPECT_FALSE(f.shown("PanelFail"));
    }
}

TEST_F(Outcome, AContinuedLevelIsWrittenBackAgainForTheNextVisit) {
    f.start(3);
    mergeFirstPair(f);
    f.seconds(30.0);
    ASSERT_TRUE(f.shown("PanelFail"));
    f.profile().setCoins(100);
    f.click("onClickBuyTimeForCoin");
    ASSERT_FALSE(f.shown("PanelFail"));
    f.game().openPauseGame();
    f.game().goMainMenu();
    f.g.frames(2);
    EXPECT_TRUE(snapshotStored(f, 3));
    f.click("LoadSceneByNum");
    f.g.frames(1);
    EXPECT_EQ(f.scene().findAllWithTag("object").size(), 2u);
    // The bought 20 s show 19 at once, that 19 is stored on leaving, and the first tick of the
    // next visit takes it to 18.
    EXPECT_EQ(f.text("TextTime"), "0:18");
}

TEST_F(Outcome, AResumedLevelKeepsTheStarsItHadEarnedAcrossAClose) {
    f.start(3);
    mergeFirstPair(f);
    testing_support::play().stars = 6;  // what that merge paid, written beside the snapshot
    f.profile().setSavedLevelStars(6);
    f.game().goMainMenu();
    f.g.frames(2);
    // The menu's scene and the next game scene start from fresh play state, as after a restart.
    f.click("LoadSceneByNum");
    f.g.frames(1);
    ASSERT_EQ(f.scene().findAllWithTag("object").size(), 2u) << "not resumed";
    EXPECT_EQ(testing_support::play().stars, 6);
    EXPECT_EQ(f.text("StarText"), "6");

    // Clearing the waiting stars makes the 6 below the resumed level's own stars and nothing else.
    f.profile().setPendingStars(0);
    f.clearPile();
    EXPECT_EQ(f.player().pendingStars(), 6);
}

// The last pair merged (its stars and the time left written) and the scene left before the win
// was taken: the level is built afresh, without the stars of the pile that is gone.
TEST_F(Outcome, AFreshPileStartsWithNoStarsWhateverAnEarlierBuildLeft) {
    f.profile().setSavedLevelStars(12);
    f.start(3);
    f.g.frames(2);
    EXPECT_EQ(testing_support::play().stars, 0);
    EXPECT_EQ(f.player().savedLevelStars(), 0);
}

TEST_F(Outcome, ASavedTimeBelowZeroHasRunOutAndTheLevelFails) {
    // A time below zero is not the same as 0: 0 starts the level afresh, while -1 and -300 both
    // count as run out, are raised to 0 and fail the level. The restart must then get rid of the
    // negative value, or the level would fail again.
    for (const int saved : {-1, -300}) {
        SCOPED_TRACE(saved);
        f.profile().setSavedLevelSeconds(saved);
        f.start(3);
        f.g.frames(2);
        EXPECT_EQ(f.times().levelTime, 0);
        EXPECT_EQ(f.text("TextTime"), "0:00");
        EXPECT_TRUE(f.shown("PanelFail"));
        f.click("resetLevel");
        f.g.frames(1);
        EXPECT_EQ(f.text("TextTime"), "0:29");
        EXPECT_FALSE(f.shown("PanelFail"));
    }
}

TEST_F(Outcome, TheFinishPanelCountsUpTheStarsAndCoinsTheLevelEarned) {
    f.start(3);
    f.seconds(30.0);
    ASSERT_TRUE(f.shown("PanelFail"));
    // The video adds 10 coins and the purchase then spends some. The finish panel reports "+10",
    // the coins earned, without taking off what was paid.
    f.profile().setCoins(95);
    f.scene().findObjectOfType<pairpile::Fail>()->animCoin();  // a coin video watched at the panel
    f.click("onClickBuyTimeForCoin");
    ASSERT_FALSE(f.shown("PanelFail"));
    testing_support::play().stars = 24;  // what the merges of this level paid
    f.clearPile();
    ASSERT_TRUE(f.shown("PanelFinishLevel"));

    // The count starts as a bare "0" and carries a plus sign afterwards, so "+24" is read from its
    // second character. A text without a number makes std::stoi throw.
    const auto figure = [](const std::string& text) { return text == "0" ? 0 : std::stoi(text.substr(1)); };
    int stars = figure(f.text("FinishStarText")), coins = figure(f.text("FinishCoinText"));
    EXPECT_LT(stars, 24);
    bool between = false;
    for (int frame = 0; frame < 60; ++frame) {
        f.g.frames(1);
        const int s = figure(f.text("FinishStarText")), c = figure(f.text("FinishCoinText"));
        EXPECT_GE(s, stars);
        EXPECT_GE(c, coins);
        // At least one frame must show a value strictly between 0 and 24. A panel that jumped
        // straight to "+24" would pass the other checks but not this one.
        between = between || (s > 0 && s < 24);
        stars = s;
        coins = c;
    }
    EXPECT_TRUE(between) << "the stars did not count up";
    EXPECT_EQ(f.text("FinishStarText"), "+24");
    EXPECT_EQ(f.text("FinishCoinText"), "+10");
    EXPECT_TRUE(f.shown("PackProgress"));
}
