// The fail panel's continues through the real game in the headless driver, with the built-in
// levels and the test-mode ads: time bought for coins, the daily free-time video, the video
// pack's last video and its refill countdown, videos closed early, failed or not ready, and
// the timed interstitials of a game scene.
#include "support/run_driver.h"

#include "profile/keys.h"
#include "profile/timestamp.h"

#include <gtest/gtest.h>

#include <algorithm>

using nlohmann::json;
using pairpile::Field;

namespace {

constexpr double kNow = 1.75e12;  // the scripted device clock, ms since 1970

std::string key(Field id) { return std::string(pairpile::storedKey(id)); }
// Gives the typed form {"int": v} that a prefs block and a "set" step take; textValue does the
// same for strings.
json intValue(int v) { return {{"int", v}}; }
json textValue(const std::string& v) { return {{"text", v}}; }
std::string stamp(double ms) { return pairpile::formatTimeStamp(ms); }

int prefInt(const json& dump, Field id) {
    const json& p = dump["prefs"];
    // A missing key reads as 0, so an expected 0 doesn't show that the value was ever stored.
    return p.contains(key(id)) ? p[key(id)]["int"].get<int>() : 0;
}
std::string prefText(const json& dump, Field id) {
    const json& p = dump["prefs"];
    // Unlike prefInt, this keeps a missing key apart from a stored "0". The free-time tests rely
    // on that: they expect the text "0" before any video has been taken.
    return p.contains(key(id)) ? p[key(id)]["text"].get<std::string>() : "<absent>";
}
using testing_support::shown;
std::string text(const json& dump, const std::string& name) {
    const auto& texts = dump["ui"]["texts"];
    // A widget that isn't listed gives a marker text, so comparing with a real text also checks
    // that the widget is on screen.
    return texts.contains(name) ? texts[name].get<std::string>() : "<not shown>";
}
json statics(const json& dump) { return dump["statics"]["GameStaticClass"]; }
int logged(const json& dump, const std::string& needle) {
    int n = 0;
    // Counts lines, not occurrences: the comparison adds 1 for a line that holds the needle,
    // however many times it appears there.
    for (const auto& line : dump["log"]) n += line.get<std::string>().find(needle) != std::string::npos;
    return n;
}
// The level snapshot of level 3 holds its first pair again.
bool snapshotSaved(const json& dump) { return dump["prefs"].contains("3_1_positionx"); }

// Level 3 with two seconds left: it fails within the first seconds of the script.
json failingLevel(json extra = json::object()) {
    json p = {{key(Field::Level), intValue(3)}, {key(Field::SavedLevelSeconds), intValue(2)}};
    // The extra entries are assigned last, so they override the level or the seconds set above if
    // they use the same key.
    for (const auto& [k, v] : extra.items()) p[k] = v;
    return p;
}

// The clock, the ads' answers, then the failure and the frame that sets the panel up.
json failSteps(const json& ads) {
    // The clock and the ad answers come first, so they are in force before any time passes. The
    // 2.5 seconds then outlast the two that failingLevel leaves on the level.
    return json::array({{{"clock_ms", kNow}}, {{"ads", ads}}, {{"seconds", 2.5}}, {{"frames", 2}}});
}

// A profile whose free time and video pack are both fresh at kNow: the reward panel shows.
json rewardPanelProfile(int videos, int coins) {
    // Both stamps equal the scripted clock, so no time has passed since the refill or the last
    // free time. The number of videos left and the coins are up to the test.
    return {{key(Field::VideosLeft), intValue(videos)},
            {key(Field::Coins), intValue(coins)},
            {key(Field::VideoPackRefilledAt), textValue(stamp(kNow))},
            {key(Field::FreeTimeTakenAt), textValue(stamp(kNow))}};
}

// As the folder is new for each test, the profile consists of the prefs given to run and whatever
// the game adds to them.
struct FailDriver : ::testing::Test {
    std::filesystem::path dir = testing_support::freshDataDir(
        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The game scene, with test ads of one second, ready as soon as they load.
    std::vector<json> run(const json& prefs, const json& steps, double frameMs = 16.667) {
        // With ads of one second, the tests that let a video play out wait 1.05 seconds after the
        // click: the whole ad and a few frames for its result to arrive. A longer ad here would
        // break those waits. The fixed seed keeps the pile the same from run to run.
        const std::vector<std::string> args = {"--scene", "2", "--seed", "5", "--set", "ads_length=1",
                                               "--set", "ads_ready_delay=0"};
        const auto r =
            testing_support::runDriver(dir, {{"frame_ms", frameMs}, {"prefs", prefs}, {"steps", steps}}, args);
        // An ASSERT can't be used in a function that returns a value, so a failed run still
        // returns its dumps. That is why each test asserts the number of dumps before it indexes
        // them.
        EXPECT_EQ(r.status, 0) << r.err;
        return r.dumps;
    }
};

json concat(json a, const json& b) {
    // The steps are appended one by one; pushing b whole would nest an array inside the step list.
    // As a is taken by value, the caller's list stays unchanged.
    for (const auto& s : b) a.push_back(s);
    return a;
}

} // namespace

TEST_F(FailDriver, AHundredCoinsBuyTwentySecondsAndNinetyNineBuyNothing) {
    // One run covers both sides of the price: the click with 99 coins must change nothing, then
    // the balance is set to 100 and the same button is clicked again on the same panel.
    const json steps = concat(failSteps({{"ready", true}}), {
        {{"dump", "failed"}},
        {{"click", "onClickBuyTimeForCoin"}}, {{"frames", 1}}, {{"dump", "99 coins"}},
        {{"set", {{key(Field::Coins), intValue(100)}}}},
        {{"click", "onClickBuyTimeForCoin"}}, {{"frames", 1}}, {{"dump", "100 coins"}},
    });
    const auto dumps = run(failingLevel({{key(Field::Coins), intValue(99)}}), steps);
    ASSERT_EQ(dumps.size(), 3u);
    const json& failed = dumps[0];
    ASSERT_TRUE(shown(failed, "PanelFail"));
    EXPECT_EQ(text(failed, "TextTime"), "0:00");
    EXPECT_FALSE(snapshotSaved(failed));

    const json& poor = dumps[1];
    EXPECT_TRUE(shown(poor, "PanelFail"));
    EXPECT_EQ(prefInt(poor, Field::Coins), 99);
    EXPECT_EQ(text(poor, "TextTime"), "0:00");
    // The flag and the snapshot go together: while the level counts as failed the flag is true and
    // the snapshot is gone. Once time is bought the flag is false and the snapshot is saved again.
    EXPECT_TRUE(statics(poor)["memoryIsCleared"].get<bool>());

    const json& bought = dumps[2];
    EXPECT_FALSE(shown(bought, "PanelFail"));
    EXPECT_EQ(prefInt(bought, Field::Coins), 0);
    // One frame has run since the purchase, so about 19.98 of the 20 seconds are left, shown and
    // saved as 19 whole seconds.
    EXPECT_EQ(text(bought, "TextTime"), "0:19");
    EXPECT_EQ(prefInt(bought, Field::SavedLevelSeconds), 19);
    EXPECT_FALSE(statics(bought)["memoryIsCleared"].get<bool>());
    EXPECT_TRUE(snapshotSaved(bought));
}

TEST_F(FailDriver, AFinishedDailyVideoClosesThePanelWithTwentySecondsAndTheSaveGoesOn) {
    const json steps = concat(failSteps({{"ready", true}, {"result", "finished"}}), {
        {{"dump", "offer"}},
        {{"click", "onClickDailyFreeTime"}}, {{"dump", "ad"}},
        {{"seconds", 1.05}}, {{"dump", "after"}},
        {{"seconds", 2.0}}, {{"dump", "playing"}},
    });
    const auto dumps = run(failingLevel(), steps);
    ASSERT_EQ(dumps.size(), 4u);
    const json& offer = dumps[0];
    EXPECT_TRUE(shown(offer, "PanelFreeTime"));
    EXPECT_FALSE(shown(offer, "PanelReward"));
    // The key is present and holds "0", which means no free time has been taken yet, so the panel
    // makes the offer.
    EXPECT_EQ(prefText(offer, Field::FreeTimeTakenAt), "0");

    const json& ad = dumps[1];
    EXPECT_TRUE(shown(ad, "TestAd"));
    EXPECT_EQ(text(ad, "TestAdPlacement"), "rewardedDailyVideo");
    EXPECT_TRUE(shown(ad, "loaderDailyFreeTime"));
    EXPECT_TRUE(statics(ad)["adsIsStart"].get<bool>());
    // Game time stands still during the ad, so the second it lasts doesn't count against the
    // level.
    EXPECT_EQ(ad["time_scale"], 0.0);

    const json& after = dumps[2];
    EXPECT_FALSE(shown(after, "TestAd"));
    EXPECT_FALSE(shown(after, "PanelFail"));
    // Of the 1.05 seconds since the click, the ad takes one with the clock stopped. The few frames
    // after it bring the 20 seconds to just under 20, shown as 0:19. Two more seconds of play
    // leave just under 18, which is the 0:17 checked in the last dump.
    EXPECT_EQ(text(after, "TextTime"), "0:19");
    EXPECT_EQ(prefText(after, Field::FreeTimeTakenAt), stamp(kNow));
    EXPECT_FALSE(statics(after)["memoryIsCleared"].get<bool>());
    EXPECT_FALSE(statics(after)["adsIsStart"].get<bool>());
    EXPECT_EQ(after["time_scale"], 1.0);
    EXPECT_TRUE(snapshotSaved(after));

    const json& playing = dumps[3];
    EXPECT_EQ(text(playing, "TextTime"), "0:17");
    EXPECT_EQ(prefInt(playing, Field::SavedLevelSeconds), 17);
}

TEST_F(FailDriver, TheTenthVideoOfAPackEmptiesItAndItsCountdownRunsToTheRefill) {
    // The pack has one video left and the player 5 coins. The device clock is moved on 5 seconds
    // before the click, so the new refill stamp can be told from the one in the profile.
    const json steps = concat(failSteps({{"ready", true}}), {
        {{"dump", "panel"}},
        {{"clock_ms", kNow + 5000.0}},
        {{"click", "onClickShowAdsReward"}}, {{"seconds", 1.05}}, {{"dump", "tenth"}},
        {{"seconds", 10.5}}, {{"dump", "counting"}},
        {{"seconds", 21.0}}, {{"dump", "refilled"}},
    });
    const auto dumps = run(failingLevel(rewardPanelProfile(1, 5)), steps);
    ASSERT_EQ(dumps.size(), 4u);
    const json& panel = dumps[0];
    ASSERT_TRUE(shown(panel, "PanelReward"));
    EXPECT_FALSE(shown(panel, "PanelFreeTime"));
    EXPECT_EQ(text(panel, "VideoText"), "1");
    EXPECT_EQ(text(panel, "CoinText"), "+10");
    EXPECT_EQ(text(panel, "BalanceText"), "5");

    const json& tenth = dumps[1];
    EXPECT_EQ(prefInt(tenth, Field::VideosLeft), 0);
    EXPECT_EQ(prefInt(tenth, Field::Coins), 15);
    // The last video of the pack writes a new stamp, taken from the clock as the script set it
    // before the click.
    EXPECT_EQ(prefText(tenth, Field::VideoPackRefilledAt), stamp(kNow + 5000.0));
    EXPECT_TRUE(shown(tenth, "PanelFail")) << "a video for coins is no continue";
    EXPECT_FALSE(shown(tenth, "CoinImage"));
    // The countdown takes the place of the reward: the coin image is hidden and CoinText changes
    // from "+10" to the time left.
    EXPECT_EQ(text(tenth, "CoinText"), "00:00:30");
    EXPECT_EQ(text(tenth, "VideoText"), "0");
    EXPECT_EQ(text(tenth, "BalanceText"), "5") << "the coins are still on their way";
    EXPECT_FALSE(shown(tenth, "loaderRewardVideo"));

    const json& counting = dumps[2];
    EXPECT_EQ(text(counting, "CoinText"), "00:00:20");
    // The profile held 15 coins as soon as the video ended, 5 + 10, but the label still read 5. By
    // now it has caught up, so a check of the balance right after a reward has to read the pref.
    EXPECT_EQ(text(counting, "BalanceText"), "15");
    EXPECT_EQ(prefInt(counting, Field::VideosLeft), 0);

    // The waits add up to 10.5 + 21 = 31.5 seconds, just past the 30 of the countdown, so the pack
    // is full again and the reward label is back.
    const json& refilled = dumps[3];
    EXPECT_EQ(text(refilled, "CoinText"), "+10");
    EXPECT_TRUE(shown(refilled, "CoinImage"));
    EXPECT_EQ(prefInt(refilled, Field::VideosLeft), 10);
    EXPECT_EQ(text(refilled, "VideoText"), "10");
}

TEST_F(FailDriver, ADailyVideoClosedEarlyGrantsNothingAndTheOfferStays) {
    // The scripted result is "finished", so only the early close can withhold the reward. Ten
    // frames are about 0.17 seconds, well inside the one-second ad, so its close button is still
    // there to click.
    const json steps = concat(failSteps({{"ready", true}, {"result", "finished"}}), {
        {{"click", "onClickDailyFreeTime"}}, {{"frames", 10}},
        {{"click", "TestAdClose"}}, {{"frames", 2}}, {{"dump", "closed"}},
        {{"seconds", 3.1}}, {{"dump", "later"}},
    });
    const auto dumps = run(failingLevel(), steps);
    ASSERT_EQ(dumps.size(), 2u);
    const json& closed = dumps[0];
    EXPECT_GE(logged(closed, "'rewardedDailyVideo' skipped"), 1);
    EXPECT_TRUE(shown(closed, "PanelFail"));
    EXPECT_TRUE(shown(closed, "PanelFreeTime"));
    EXPECT_EQ(prefText(closed, Field::FreeTimeTakenAt), "0");
    EXPECT_EQ(text(closed, "TextTime"), "0:00");
    EXPECT_EQ(prefInt(closed, Field::SavedLevelSeconds), 0);
    // An early close must still undo what the ad set up: the flag goes back to false and the time
    // scale to 1, or the game would stay frozen behind the panel.
    EXPECT_FALSE(statics(closed)["adsIsStart"].get<bool>());
    EXPECT_EQ(closed["time_scale"], 1.0);
    // By this dump the loader has gone, and the panel and the empty clock show that no reward
    // arrived late.
    const json& later = dumps[1];
    EXPECT_FALSE(shown(later, "loaderDailyFreeTime"));
    EXPECT_TRUE(shown(later, "PanelFail"));
    EXPECT_EQ(text(later, "TextTime"), "0:00");
}

TEST_F(FailDriver, FailedAndSkippedCoinVideosGrantNothing) {
    // Both outcomes are tried in one run: the ad answer is changed to "skipped" between the
    // clicks, after a wait of 3.1 seconds that lets the first loader go.
    const json steps = concat(failSteps({{"ready", true}, {"result", "failed"}}), {
        {{"click", "onClickShowAdsReward"}}, {{"seconds", 1.05}}, {{"dump", "failed"}},
        {{"seconds", 3.1}},  // the loader goes
        {{"ads", {{"result", "skipped"}}}},
        {{"click", "onClickShowAdsReward"}}, {{"seconds", 1.05}}, {{"dump", "skipped"}},
    });
    const auto dumps = run(failingLevel(rewardPanelProfile(4, 5)), steps);
    ASSERT_EQ(dumps.size(), 2u);
    EXPECT_EQ(logged(dumps[0], "ads: the rewarded video failed; no reward is given"), 1);
    EXPECT_EQ(logged(dumps[1], "'rewardedVideo' skipped"), 1);
    // The same checks hold for both dumps, so the first video can't have used up a video or paid a
    // coin that the second then hides. The trace names the dump that failed.
    for (const json& d : dumps) {
        SCOPED_TRACE(d["label"].get<std::string>());
        EXPECT_EQ(prefInt(d, Field::VideosLeft), 4);
        EXPECT_EQ(prefInt(d, Field::Coins), 5);
        EXPECT_EQ(prefText(d, Field::VideoPackRefilledAt), stamp(kNow));
        EXPECT_TRUE(shown(d, "PanelReward"));
        EXPECT_EQ(text(d, "CoinText"), "+10");
        EXPECT_FALSE(statics(d)["adsIsStart"].get<bool>());
        EXPECT_EQ(d["time_scale"], 1.0);
    }
}

TEST_F(FailDriver, WithNoVideoReadyThePanelSaysSoAndNoLoaderSpins) {
    const json steps = concat(failSteps({{"ready", false}}), {
        {{"click", "onClickShowAdsReward"}}, {{"frames", 1}}, {{"dump", "refused"}},
        {{"seconds", 3.1}}, {{"dump", "later"}},
    });
    const auto dumps = run(failingLevel(rewardPanelProfile(4, 5)), steps);
    ASSERT_EQ(dumps.size(), 2u);
    // Taken one frame after the click: no ad opens, the time scale stays at 1 and the notice
    // stands in for the loader. In the later dump the notice has gone too, with the videos and the
    // coins untouched.
    const json& refused = dumps[0];
    EXPECT_EQ(logged(refused, "ads: the rewarded video is not ready; the player may try again"), 1);
    EXPECT_EQ(logged(refused, "fail panel: waiting for the rewarded video"), 1);
    EXPECT_FALSE(shown(refused, "loaderRewardVideo"));
    EXPECT_TRUE(shown(refused, "FailNotice"));
    EXPECT_FALSE(shown(refused, "TestAd"));
    EXPECT_FALSE(statics(refused)["adsIsStart"].get<bool>());
    EXPECT_EQ(refused["time_scale"], 1.0);
    const json& later = dumps[1];
    EXPECT_FALSE(shown(later, "loaderRewardVideo"));
    EXPECT_FALSE(shown(later, "FailNotice"));
    EXPECT_EQ(prefInt(later, Field::VideosLeft), 4);
    EXPECT_EQ(prefInt(later, Field::Coins), 5);
}

TEST_F(FailDriver, AGameSceneShowsTwoTimedInterstitialsOnLevelSevenAndNoneOnLevelThree) {
    // Level 3 is the counter-check: the same script and running time must show no ad there, so
    // playing time alone doesn't bring one up.
    for (const auto& [level, shows] : {std::pair{7, 2}, std::pair{3, 0}}) {
        SCOPED_TRACE("level " + std::to_string(level));
        // The 700 seconds outlast the 640 that are played, so the level can't fail during the run.
        // About 60 are left at the end, plus one for each ad that stopped the clock.
        const json prefs = {{key(Field::Level), intValue(level)}, {key(Field::SavedLevelSeconds), intValue(700)}};
        const json steps = json::array({{{"ads", {{"ready", true}}}}, {{"seconds", 640.0}}, {{"dump", "after"}}});
        // Frames of 100 ms make the 640 seconds 6,400 frames; the default of 16.667 ms would need
        // about 38,400.
        const auto dumps = run(prefs, steps, 100.0);
        ASSERT_EQ(dumps.size(), 1u);
        const json& d = dumps[0];
        EXPECT_EQ(logged(d, "showing test ad 'video'"), shows);
        EXPECT_EQ(logged(d, std::to_string(level) + " adsOnTimeGame 1"), shows);
        // The counter must agree with the ads counted in the log, so an ad shown without being
        // counted, or counted without being shown, fails here.
        EXPECT_EQ(statics(d)["countShowedAdsOnTimeGame"], shows);
        EXPECT_FALSE(statics(d)["adsIsStart"].get<bool>());
        EXPECT_EQ(d["time_scale"], 1.0);
        // Each ad held the clock for its second.
        EXPECT_NEAR(prefInt(d, Field::SavedLevelSeconds), 700 - 1 - 640 + shows, 1);
    }
}
