// The fail panel's continues and the ads around them, in the game scene with the test-mode
// ads: the trigger rules of the interstitials by level, the timed ones per scene, the ad
// state across scenes and its end, rewards that a kill right after the ad keeps (and never
// grants twice), the free time's strict minute and the refill countdown's text.
#include "support/flow_fixture.h"

#include "app/bot.h"
#include "flow/fail.h"
#include "play/pile_object.h"
#include "level/save_current_level.h"
#include "platform/ads.h"
#include "profile/timestamp.h"
#include "profile/keys.h"

#include <memory>
#include <optional>

using pairpile::Ads;
using pairpile::Fail;
using pairpile::Field;
using testing_support::FlowGame;

namespace {

constexpr double kNow = 1.7e12;  // the device clock, ms since 1970
const std::string kNotReady = "ads: the interstitial ad is not ready";

std::string key(Field id) { return std::string(pairpile::storedKey(id)); }

// Lines of the log since the last drain that contain `needle`; drains.
int logged(const std::string& needle) {
    int n = 0;
    for (const auto& line : pp::log::drain()) n += line.find(needle) != std::string::npos;
    return n;
}

struct FailPanel : ::testing::Test {
    std::unique_ptr<FlowGame> f = std::make_unique<FlowGame>();

    void SetUp() override { prepare(*f); }

    static void prepare(FlowGame& game) {
        game.addLevels(40);
        game.g.device->setClockMs(kNow);
    }
    pp::TestAds& ads() { return dynamic_cast<pp::TestAds&>(f->g.engine->ads()); }
    pp::Prefs& prefs() { return f->g.engine->prefs(); }
    float timeScale() { return f->g.engine->time().timeScale(); }
    Fail& fail() { return *f->scene().findObjectOfType<Fail>(); }
    bool snapshotSaved() { return f->scene().findObjectOfType<pairpile::SaveCurrentLevel>()->checkSavedLevelToHas(); }

    // The level's time runs out at once; the frame after the panel shows, Fail has started.
    void failLevel(int level) {
        f->profile().setSavedLevelSeconds(1);
        f->start(level);
        ASSERT_TRUE(f->runUntil([&] { return f->shown("PanelFail"); }, 1.0));
        f->g.frames(1);
        ASSERT_TRUE(fail().started());
    }
    // Runs frame by frame until the ad's finish has been handled; that frame's flush holds
    // whatever the finish wrote.
    void untilTheAdEnds() {
        ASSERT_TRUE(f->runUntil([&] { return !testing_support::run().adInProgress; }, 8.0)) << "the ad never ended";
    }
    // What a game killed now leaves on disk, and a fresh run started on it.
    void killAndRestart(int level) {
        const auto profile = prefs().entries();
        f.reset();
        f = std::make_unique<FlowGame>();
        prepare(*f);
        for (const auto& e : profile) {
            switch (e.value.type) {
            case pp::PrefType::Int: prefs().setInt(e.key, e.value.i); break;
            case pp::PrefType::Float: prefs().setFloat(e.key, e.value.f); break;
            case pp::PrefType::Text: prefs().setText(e.key, e.value.text); break;
            }
        }
        f->start(level);
        f->g.frames(2);
    }
};

std::vector<int> levelsWhere(bool (*rule)(int)) {
    std::vector<int> out;
    for (int l = 1; l <= 40; ++l)
        if (rule(l)) out.push_back(l);
    return out;
}

} // namespace

TEST_F(FailPanel, EachTriggerAsksForAnInterstitialOnTheLevelsOfItsRule) {
    struct Case {
        Ads trigger;
        std::vector<int> asksOn;  // levels 1 to 40
    };
    const Case cases[] = {
        {Ads::failGame, {32, 34, 36, 38, 40}},
        {Ads::resetGameAfterFail, levelsWhere([](int l) { return l >= 3 && l % 2 == 1; })},
        {Ads::goFromGameToMainMenu, {26, 28, 30, 32, 34, 36, 38, 40}},
        {Ads::resumeGameAfterPause, levelsWhere([](int l) { return l == 2 || l == 4 || l == 6 || l >= 8; })},
        {Ads::goNextLevel, levelsWhere([](int l) { return (l >= 15 && l <= 23 && l % 2 == 1) || l >= 25; })},
    };
    f->start(2);
    ads().answer({.ready = false});  // every ask logs the refusal, so asks can be counted
    auto& generate = *f->scene().findObjectOfType<pairpile::GenerateAds>();
    for (const auto& c : cases) {
        std::vector<int> asked;
        for (int level = 1; level <= 40; ++level) {
            f->profile().setLevel(level);
            pp::log::drain();
            generate.generateAdsByAction(c.trigger);
            if (logged(kNotReady) > 0) asked.push_back(level);
        }
        EXPECT_EQ(asked, c.asksOn) << "trigger " << static_cast<int>(c.trigger);
    }
    for (const int code : {-1, 6, 42}) {
        generate.generateAdsByAction(code);
        const auto lines = pp::log::drain();
        ASSERT_EQ(lines.size(), 1u) << code;
        EXPECT_NE(lines[0].find("ads: no ad belongs to trigger " + std::to_string(code)), std::string::npos) << lines[0];
    }
}

TEST_F(FailPanel, TimedInterstitialsAreCountedPerSceneTwoThreeOrFourByLevel) {
    struct Case {
        int level;
        int asks;  // of eight timed triggers in one scene
        const char* band;
    };
    const Case cases[] = {{1, 0, ""}, {3, 0, ""}, {4, 2, "1"}, {10, 2, "1"}, {11, 3, "2"},
                          {18, 3, "2"}, {19, 4, "3"}, {40, 4, "3"}};
    for (const auto& c : cases) {
        f->start(c.level);
        ads().answer({.ready = false});
        auto& generate = *f->scene().findObjectOfType<pairpile::GenerateAds>();
        pp::log::drain();
        for (int i = 0; i < 8; ++i) generate.generateAdsByAction(Ads::adsOnTimeGame);
        const auto lines = pp::log::drain();
        int asks = 0, noted = 0;
        for (const auto& line : lines) {
            asks += line.find(kNotReady) != std::string::npos;
            noted += line.find(std::to_string(c.level) + " adsOnTimeGame " + c.band) != std::string::npos;
        }
        EXPECT_EQ(asks, c.asks) << "level " << c.level;
        EXPECT_EQ(noted, c.asks) << "level " << c.level;
        EXPECT_EQ(testing_support::play().timedAdsShown, c.asks) << "level " << c.level;
    }
}

TEST_F(FailPanel, TheCountdownAsksForAtMostTwoTimedAdsOnLevelSevenAndNoneOnLevelThree) {
    for (const auto& [level, asks] : {std::pair{7, 2}, std::pair{3, 0}}) {
        f->profile().setSavedLevelSeconds(700);  // long enough for four timed triggers
        f->start(level);
        ads().answer({.ready = false});
        pp::log::drain();
        f->seconds(640.0, 0.1);
        EXPECT_EQ(f->adsOf(Ads::adsOnTimeGame), 4) << "level " << level;
        EXPECT_EQ(logged(kNotReady), asks) << "level " << level;
    }
}

TEST_F(FailPanel, AnAdHoldsTheTimeScaleAtZeroUntilItsEndAlsoAcrossTheSceneSwitch) {
    // Level 14 won: Level is 15, so going on asks for an ad, shown on the way.
    f->profile().setLastChestLevel(15);  // no level chest due
    f->start(14);
    ads().answer({.ready = true});
    f->clearPile();
    f->game().goNextLevel();
    EXPECT_TRUE(testing_support::run().adInProgress);
    EXPECT_TRUE(ads().isShowing());
    f->g.frames(3);
    ASSERT_EQ(f->player().level(), 15);
    EXPECT_TRUE(f->shown(pp::TestAds::kOverlay)) << "the ad went with the old scene";
    EXPECT_FLOAT_EQ(timeScale(), 0.0f);
    const int left = f->times().levelTime;
    f->seconds(2.0);
    EXPECT_EQ(f->times().levelTime, left) << "the countdown ran under the ad";
    untilTheAdEnds();
    EXPECT_FLOAT_EQ(timeScale(), 1.0f);
    f->seconds(1.5);
    EXPECT_LT(f->times().levelTime, left);
}

TEST_F(FailPanel, AnAdStateLeftOverFromTheMenuOrClearedByNoAdDoesNotFreezeTheNextLevel) {
    // The menu at level 26 shows an ad that ends there, where no game scene hears its end.
    f->start(26);
    ads().answer({.ready = true});
    f->game().goMainMenu();
    f->g.frames(2);
    ASSERT_EQ(f->sceneNumber(), pairpile::kMenuScene);
    ASSERT_TRUE(f->runUntil([&] { return !ads().isShowing(); }, 8.0));
    EXPECT_TRUE(testing_support::run().adInProgress);
    f->start(26);
    f->g.frames(2);
    EXPECT_FALSE(testing_support::run().adInProgress);
    EXPECT_FLOAT_EQ(timeScale(), 1.0f);

    // A flag still up when no ad is ready: resuming from the pause panel clears it.
    ads().answer({.ready = false});
    f->game().openPauseGame();
    f->ui().onClickPause();
    testing_support::run().adInProgress = true;
    f->g.frames(1);
    f->click("resumeGame");
    EXPECT_FALSE(testing_support::run().adInProgress);
    f->g.frames(3);
    EXPECT_FLOAT_EQ(timeScale(), 1.0f);
}

TEST_F(FailPanel, AFinishedDailyVideoIsInTheFlushOfItsFrameAndARestartResumesWithoutGrantingAgain) {
    ads().answer({.ready = true});
    failLevel(5);
    ASSERT_TRUE(f->shown("PanelFreeTime"));
    EXPECT_FALSE(f->shown("PanelReward"));
    const int pile = static_cast<int>(f->scene().findAllWithTag("object").size());
    f->g.device->setClockMs(kNow + 1000.0);
    f->click("onClickDailyFreeTime");
    EXPECT_TRUE(f->shown("loaderDailyFreeTime"));
    EXPECT_TRUE(testing_support::run().adInProgress);
    EXPECT_FLOAT_EQ(timeScale(), 0.0f);
    untilTheAdEnds();
    // The frame of the finish: all of the reward is written, the panel closed, play on.
    EXPECT_FALSE(f->shown("PanelFail"));
    EXPECT_EQ(f->text("TextTime"), "0:19");
    EXPECT_EQ(f->profile().freeTimeTakenAtMs(), kNow + 1000.0);
    EXPECT_EQ(f->profile().savedLevelSeconds(), 19);
    EXPECT_FALSE(testing_support::play().snapshotDropped);
    EXPECT_TRUE(snapshotSaved()) << "a kill now would lose the pile";
    EXPECT_FLOAT_EQ(timeScale(), 1.0f);
    const int coins = f->profile().coins();

    killAndRestart(5);
    EXPECT_EQ(static_cast<int>(f->scene().findAllWithTag("object").size()), pile);
    EXPECT_EQ(f->text("TextTime"), "0:18");
    EXPECT_FALSE(f->shown("PanelFail"));
    EXPECT_EQ(f->profile().freeTimeTakenAtMs(), kNow + 1000.0);
    EXPECT_EQ(f->profile().coins(), coins);
    // The free time is spent: the next failure offers the videos for coins.
    ASSERT_TRUE(f->runUntil([&] { return f->shown("PanelFail"); }, 20.0));
    f->g.frames(1);
    EXPECT_TRUE(f->shown("PanelReward"));
    EXPECT_FALSE(f->shown("PanelFreeTime"));
}

TEST_F(FailPanel, AFinishedCoinVideoIsInTheFlushOfItsFrameAndNotGrantedAgainAfterARestart) {
    ads().answer({.ready = true});
    f->profile().setVideosLeft(4);
    f->profile().setCoins(30);
    pairpile::Profile(prefs()).setVideoPackRefilledAtMs(kNow);
    pairpile::Profile(prefs()).setFreeTimeTakenAtMs(kNow);
    failLevel(6);
    ASSERT_TRUE(f->shown("PanelReward"));
    f->click("onClickShowAdsReward");
    untilTheAdEnds();
    EXPECT_EQ(f->profile().videosLeft(), 3);
    EXPECT_EQ(f->profile().coins(), 40);
    EXPECT_EQ(f->profile().videoPackRefilledAtMs(), kNow);

    killAndRestart(6);
    f->seconds(3.0);
    EXPECT_EQ(f->profile().videosLeft(), 3);
    EXPECT_EQ(f->profile().coins(), 40);
}

TEST_F(FailPanel, TheFreeTimeIsDueAgainOnlyAfterAWholeMinute) {
    struct Case {
        double sinceMs;
        bool due;
    };
    for (const Case c : {Case{60000.0, false}, Case{60001.0, true}, Case{59000.0, false}}) {
        pairpile::Profile(prefs()).setFreeTimeTakenAtMs(kNow);
        f->g.device->setClockMs(kNow + c.sinceMs);
        failLevel(4);
        EXPECT_EQ(fail().checkDailyFreeTime(), c.due) << c.sinceMs;
        EXPECT_EQ(f->shown("PanelFreeTime"), c.due) << c.sinceMs;
        EXPECT_EQ(f->shown("PanelReward"), !c.due) << c.sinceMs;
    }
    // A profile that never took it stores "0" and offers it.
    prefs().remove(key(Field::FreeTimeTakenAt));
    failLevel(4);
    EXPECT_TRUE(f->shown("PanelFreeTime"));
    EXPECT_EQ(prefs().getText(key(Field::FreeTimeTakenAt)), "0");
}

// A profile that never had a video pack: nothing is stored for it while the level plays, its
// refill wait starts when the panel first shows, and a later showing does not restart it.
TEST_F(FailPanel, TheVideoPacksFirstRefillWaitStartsWhenThePanelFirstShows) {
    f->profile().setVideosLeft(0);
    f->profile().setFreeTimeTakenAtMs(kNow);  // no free continue: the reward panel shows
    f->start(4);
    f->seconds(1.0);
    EXPECT_FALSE(prefs().has(key(Field::VideoPackRefilledAt)));

    failLevel(4);
    EXPECT_TRUE(f->shown("PanelReward"));
    EXPECT_EQ(f->profile().videoPackRefilledAtMs(), kNow);
    EXPECT_EQ(f->profile().videosLeft(), 0) << "not refilled at once";

    f->g.device->setClockMs(kNow + 20000.0);
    failLevel(4);
    EXPECT_EQ(f->profile().videoPackRefilledAtMs(), kNow);
    EXPECT_EQ(f->profile().videosLeft(), 0);

    f->g.device->setClockMs(kNow + 30001.0);
    failLevel(4);
    EXPECT_EQ(f->profile().videosLeft(), 10);
    EXPECT_EQ(f->profile().videoPackRefilledAtMs(), kNow + 30001.0);
}

TEST_F(FailPanel, AVideoThatFinishesWithNoFailPanelUpGivesCoinsButNoFreeTime) {
    ads().answer({.ready = true});
    f->profile().setCoins(7);
    f->profile().setVideosLeft(0);
    f->start(8);
    for (const char* placement : {"rewardedVideo", "rewardedDailyVideo"}) {
        ads().show(placement);
        ASSERT_TRUE(f->runUntil([&] { return !ads().isShowing(); }, 8.0)) << placement;
        f->g.frames(1);
    }
    EXPECT_EQ(f->profile().coins(), 17);
    EXPECT_EQ(f->profile().videosLeft(), 0) << "the pack does not go below empty";
    EXPECT_FALSE(prefs().has(key(Field::FreeTimeTakenAt)));
    EXPECT_GT(f->times().levelTime, 400) << "a level in play got 20 s instead of its own time";
}

TEST_F(FailPanel, TheFirstFrameOfThePanelShowsTheOfferDueAndTheBalance) {
    const struct {
        const char* what;
        double freeTimeTakenAgoMs;  // none: never taken
        bool freeTimeOffered;
    } cases[] = {{"free time due", 61000.0, true}, {"free time taken", 1000.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f->profile().setCoins(250);
        f->profile().setVideosLeft(7);
        pairpile::Profile(prefs()).setVideoPackRefilledAtMs(kNow);
        pairpile::Profile(prefs()).setFreeTimeTakenAtMs(kNow - c.freeTimeTakenAgoMs);
        f->profile().setSavedLevelSeconds(1);
        f->start(4);
        // The frame that shows the panel is the first one drawn with it.
        ASSERT_TRUE(f->runUntil([&] { return f->shown("PanelFail"); }, 1.0));
        EXPECT_EQ(f->shown("PanelFreeTime"), c.freeTimeOffered);
        EXPECT_EQ(f->shown("PanelReward"), !c.freeTimeOffered);
        EXPECT_EQ(f->text("BalanceText"), "250");
        if (!c.freeTimeOffered) {
            EXPECT_EQ(f->text("VideoText"), "7");
        }
    }
}

TEST_F(FailPanel, AFreeContinueDueAgainInTheSameVisitIsOfferedAgain) {
    ads().answer({.ready = true});
    failLevel(5);
    ASSERT_TRUE(f->shown("PanelFreeTime"));
    f->click("onClickDailyFreeTime");
    untilTheAdEnds();
    ASSERT_FALSE(f->shown("PanelFail"));

    // The 20 s run out a minute and more after the free time was taken.
    f->g.device->setClockMs(kNow + 61000.0);
    ASSERT_TRUE(f->runUntil([&] { return f->shown("PanelFail"); }, 21.0));
    EXPECT_TRUE(f->shown("PanelFreeTime"));
    EXPECT_FALSE(f->shown("PanelReward"));
    f->g.frames(1);
    EXPECT_TRUE(f->shown("PanelFreeTime"));

    // And taken again, the next failure offers the videos for coins.
    f->click("onClickDailyFreeTime");
    untilTheAdEnds();
    ASSERT_TRUE(f->runUntil([&] { return f->shown("PanelFail"); }, 21.0));
    EXPECT_TRUE(f->shown("PanelReward"));
    EXPECT_FALSE(f->shown("PanelFreeTime"));
}

TEST(FailCountdown, TheRefillCountdownShowsHoursMinutesAndWholeSeconds) {
    const std::pair<double, const char*> cases[] = {
        {30000.0, "00:00:30"}, {29400.0, "00:00:29"}, {999.0, "00:00:00"}, {0.0, "00:00:00"},
        {-1500.0, "00:00:00"}, {3723000.0, "01:02:03"}, {90061000.0, "01:01:01"}};
    for (const auto& [ms, text] : cases) EXPECT_EQ(Fail::countdownText(ms), text) << ms;
}

// Every press of an offer gets an answer: the coin offer that cannot be paid looks spent and
// says so; a video that paid nothing says why once and drops its loader at once.
TEST_F(FailPanel, APressThatPaysNothingSaysWhy) {
    f->profile().setCoins(60);
    pairpile::Profile(prefs()).setFreeTimeTakenAtMs(kNow);  // no free continue
    failLevel(6);
    const auto buyTint = [&] { return f->object("onClickBuyTimeForCoin")->get<pp::Image>()->color; };
    EXPECT_EQ(buyTint(), Fail::kUnpaidTint) << "the offer looks payable with 60 coins";
    EXPECT_FALSE(f->shown("FailNotice"));
    f->click("onClickBuyTimeForCoin");
    EXPECT_TRUE(f->shown("PanelFail"));
    EXPECT_EQ(f->profile().coins(), 60);
    EXPECT_TRUE(f->shown("FailNotice"));
    EXPECT_EQ(f->object("FailNotice")->child("Text")->get<pp::Text>()->text, Fail::kNotEnoughCoins);
    f->seconds(3.0);
    EXPECT_FALSE(f->shown("FailNotice")) << "the answer stays for a moment only";

    f->profile().setCoins(160);
    f->g.frames(1);
    EXPECT_NE(buyTint(), Fail::kUnpaidTint) << "payable again, it looks it";
    f->click("onClickBuyTimeForCoin");
    EXPECT_EQ(f->profile().coins(), 60);
    EXPECT_FALSE(f->shown("PanelFail"));
    EXPECT_FALSE(f->shown("FailNotice"));
}

TEST_F(FailPanel, AVideoThatDidNotPaySaysWhyOnceAndDropsItsLoader) {
    const struct {
        const char* what;
        pp::TestAdsAnswers answer;
        const char* said;
    } cases[] = {
        {"not ready", {.ready = false}, Fail::kVideoNotReady},
        {"skipped", {.ready = true, .result = pp::AdResult::Skipped}, Fail::kVideoSkipped},
        {"failed", {.ready = true, .result = pp::AdResult::Failed}, Fail::kVideoFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ads().answer(c.answer);
        f->profile().setCoins(30);
        f->profile().setVideosLeft(5);
        pairpile::Profile(prefs()).setVideoPackRefilledAtMs(kNow);
        pairpile::Profile(prefs()).setFreeTimeTakenAtMs(kNow);
        failLevel(6);
        ASSERT_TRUE(f->shown("PanelReward"));
        pp::log::drain();
        f->click("onClickShowAdsReward");
        ASSERT_TRUE(f->runUntil([&] { return !testing_support::run().adInProgress && !ads().isShowing(); }, 8.0));
        f->g.frames(1);
        EXPECT_TRUE(f->shown("FailNotice"));
        EXPECT_EQ(f->object("FailNotice")->child("Text")->get<pp::Text>()->text, c.said);
        EXPECT_FALSE(f->shown("loaderRewardVideo")) << "the loader spins on after the answer";
        EXPECT_EQ(f->profile().coins(), 30);
        EXPECT_EQ(f->profile().videosLeft(), 5);
        EXPECT_TRUE(f->shown("PanelFail"));
    }
}

// The offers follow the state while the panel is up: a free continue that falls due shows.
TEST_F(FailPanel, AFreeContinueThatFallsDueWhileThePanelIsUpIsOffered) {
    pairpile::Profile(prefs()).setFreeTimeTakenAtMs(kNow - 30000.0);
    failLevel(6);
    ASSERT_TRUE(f->shown("PanelReward"));
    EXPECT_FALSE(f->shown("PanelFreeTime"));
    f->g.device->setClockMs(kNow + 30001.0);
    f->g.frames(1);
    EXPECT_TRUE(f->shown("PanelFreeTime"));
    EXPECT_FALSE(f->shown("PanelReward"));
}

// A timed ad due while the player carries an object waits until the hand lets go; none is
// lost for the wait.
TEST(TimedAds, ATimedAdDueDuringACarryWaitsForTheHandToBeFree) {
    FlowGame f(true);
    f.addLevels(7);
    f.start(7);  // a timed ad every 150 s
    f.seconds(146.0, 0.05);
    ASSERT_EQ(f.adsOf(Ads::adsOnTimeGame), 0);
    pp::Object* held = nullptr;
    for (pp::Object* o : f.scene().findAllWithTag("object"))
        if ((held = pairpile::reachableObject(f.scene(), *o))) break;
    ASSERT_TRUE(held) << "no object to take";
    const pp::Vec3 s = f.g.camera().worldToScreen(held->position());
    f.g.press(pp::Vec2(s.x, s.y));
    f.seconds(8.0, 0.05);  // past the 150th second, still held
    auto* selection = held->get<pairpile::PileObject>();
    ASSERT_TRUE(selection && selection->held());
    EXPECT_EQ(f.adsOf(Ads::adsOnTimeGame), 0) << "an ad came up under the hand";
    f.g.release();
    f.g.frames(2);
    EXPECT_EQ(f.adsOf(Ads::adsOnTimeGame), 1) << "the ad that waited was not asked for";
}
