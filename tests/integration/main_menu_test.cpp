// The main menu in the real menu scene: the numbers a profile shows, the chests it opens and
// pays, the claims and their flights (no coin lost to one), the timed free coins, the settings
// switches and click sound, the name entry, the developer panel and the ranking note.
#include "support/flow_fixture.h"

#include "platform/audio.h"
#include "platform/vibrator.h"
#include "profile/timestamp.h"
#include "support/game_state.h"
#include "rewards/coins_manager.h"
#include "rewards/free_coin.h"
#include "settings/developer_access.h"
#include "settings/name_content.h"
#include "settings/developer_panel.h"
#include "profile/keys.h"

#include <gtest/gtest.h>

namespace {

using pairpile::Field;

constexpr double kT0 = 1.7e12;          // a claim time, ms since 1970
// Six hours in milliseconds: 6 * 3600 * 1000 = 21,600,000. A claim pays again only when more than
// this has passed, so the tests use this value for the refused case and one millisecond more for
// the paid one.
constexpr double kSixHours = 2.16e7;

// GoogleTest builds a new fixture for each test, so profile, clock and settings start over each
// time. The constructor body sets the clock and the settings before a test opens the menu, so what
// the scene reads while it starts is already in place.
struct MainMenu : ::testing::Test {
    MainMenu() {
        // Nothing listens there: ranking requests fail at once and change nothing.
        testing_support::settings().serverRoot = "http://127.0.0.1:9/";
        testing_support::settings().geolocation = "http://127.0.0.1:9/country";
        testing_support::settings().developerPanel = false;
        testing_support::run().gameSceneStarted = true;  // back from play, unless a test says otherwise
        // A fixed clock makes the countdown texts and the stored claim times exact, so the tests
        // can compare them without a tolerance.
        f.g.device->setClockMs(kT0);
        f.addLevels(3);
    }

    // Writes the values the chests depend on, so a case in a loop inherits none of them from the
    // case before. Hints, freezes and the number of star chests opened are not among them; a test
    // that counts those sets them itself.
    void profile(int level, int lastBonusLevel = 0, int star = 0, int tmpStar = 0, int coins = 20) {
        f.profile().setLevel(level);
        f.profile().setLastChestLevel(lastBonusLevel);
        f.profile().setStars(star);
        f.profile().setPendingStars(tmpStar);
        f.profile().setCoins(coins);
        // Marks the starting goods as given. Otherwise the menu would lift a small balance to the
        // starting twenty, and the sums with the chest coins would come out wrong.
        f.profile().setStartingGoodsGiven(true);
    }
    // Loads the scene at once and runs one frame, so the menu has read the profile and paid a due
    // chest before the test looks. Calling it again reloads the menu over the same stored profile,
    // which is how the tests check that nothing is paid twice.
    void openMenu() {
        f.g.engine->loadSceneNow(pairpile::kMenuScene);
        f.g.frames(1);
    }
    // Flyers of a counter ("CoinsManager", "StoreCoin") now in the air.
    int flying(const std::string& counter) {
        // A root object has no parent, so that is tested before the name is read. Children that
        // are not active in the hierarchy are left out, so the count falls to zero once the
        // flights are over.
        int n = 0;
        for (pp::Object* o : f.scene().objects())
            n += o->parent() && o->parent()->name() == counter && o->activeInHierarchy();
        return n;
    }
    // Game time and the device clock move on together, as they do on a device.
    void elapse(double seconds) {
        // The clock takes the whole span, in milliseconds, before the frames run, so the first of
        // those frames already sees the later time. Tests that call setClockMs instead move the
        // clock without any game time passing.
        f.g.device->advanceMs(seconds * 1000.0);
        f.seconds(seconds);
    }
    std::string buttonText(const char* name) { return f.object(name)->child("Text")->get<pp::Text>()->text; }
    std::string textPref(Field id) { return f.g.engine->prefs().getText(std::string(pairpile::storedKey(id))); }
    // A wiped field can still read as a default through the profile, so the deletion tests ask for
    // the stored key itself.
    bool hasPref(Field id) { return f.g.engine->prefs().has(std::string(pairpile::storedKey(id))); }
    void press(const std::string& key) {
        // The key is captured by value because the queued function runs later, in the next frame.
        // The release is queued after that frame and takes effect only with the one that follows,
        // so the key is seen as held for the frame run here.
        f.g.input->queue([key](pp::Input& in) { in.pressKey(key); });
        f.g.frames(1);
        f.g.input->queue([key](pp::Input& in) { in.releaseKey(key); });
    }
    void type(const std::string& text) {
        f.g.input->queue([text](pp::Input& in) { in.typeText(text); });
        f.g.frames(1);
    }

    testing_support::FlowGame f;
};

TEST_F(MainMenu, AFreshProfileStartsWithTwentyCoinsLevelOneAndVibrationOn) {
    // A scale of zero would stand still for everything driven by game time, flights included. The
    // menu has to set it back to one itself, which the check of timeScale below proves.
    f.g.engine->time().setTimeScale(0.0f);  // as a pause or an ad may leave it
    openMenu();
    EXPECT_EQ(f.profile().coins(), 20);
    EXPECT_EQ(f.profile().level(), 1);
    EXPECT_EQ(f.profile().vibrationOn(), 1);
    EXPECT_EQ(f.profile().startingGoodsGiven(), 1);
    EXPECT_EQ(f.profile().videosLeft(), 10);
    EXPECT_EQ(f.text("TextCoins"), "20");
    EXPECT_EQ(f.text("TextLevel"), "1");
    EXPECT_EQ(f.text("TextLevelChest"), "1/5");
    // The slider holds the levels since the last multiple of five: 1 at level 1 and again at level
    // 6, 0 at levels 5 and 10.
    EXPECT_FLOAT_EQ(f.object("SliderLevel")->get<pp::Slider>()->value, 1.0f);
    EXPECT_FALSE(f.shown("RewardLevel"));
    EXPECT_FALSE(f.shown("RewardStar"));
    EXPECT_FLOAT_EQ(f.g.engine->time().timeScale(), 1.0f);
    EXPECT_NEAR(f.object("LevelProgress")->get<pp::Image>()->fillAmount, 0.00829f, 1e-5f);
}

TEST_F(MainMenu, AProfileThatPlayedBeforeItsFirstMenuKeepsItsCoinsAndItsChest) {
    // Only level and coins are written, and the starting goods stay unmarked, as for a player who
    // reached play before ever seeing the menu. The menu must mark them as given without lowering
    // the 57 coins.
    f.profile().setLevel(4);
    f.profile().setCoins(57);
    openMenu();
    EXPECT_EQ(f.profile().startingGoodsGiven(), 1);
    EXPECT_EQ(f.profile().coins(), 57);
    EXPECT_EQ(f.text("TextCoins"), "57");

    f.profile().setStartingGoodsGiven(0);  // a first menu with a chest due: the start comes first
    f.profile().setLevel(5);
    f.profile().setCoins(3);
    openMenu();
    EXPECT_TRUE(f.shown("RewardLevel"));
    // The 3 coins are first raised to the starting 20, then the first level chest adds 11: 20 + 11
    // = 31. In the other order the chest would make 14, and the start would lift that to only 20.
    EXPECT_EQ(f.profile().coins(), 31);
}

TEST_F(MainMenu, TheLevelChestOpensAtEveryFifthLevelOncePerLevel) {
    struct Case {
        int level, lastBonus;
        std::string chestText;
        float slider;
        bool opens;
        int lights, coins;
    };
    // The rewards grow with level / 5. Level 60 is the twelfth chest and pays 12 + 1 = 13 lights
    // and 12 + 10 = 22 coins. The lights stop at 13, while the coins go on to 26; level 85 is the
    // seventeenth chest and would otherwise pay 27.
    const Case cases[] = {
        {6, 5, "6/10", 1.0f, false, 0, 0},
        {5, 0, "5/10", 0.0f, true, 2, 11},    // the first chest
        {10, 5, "10/15", 0.0f, true, 3, 12},
        {10, 10, "10/15", 0.0f, false, 0, 0}, // paid already
        {60, 55, "60/65", 0.0f, true, 13, 22},
        {65, 60, "65/70", 0.0f, true, 13, 23}, // past the hint column: its last row
        {85, 80, "85/90", 0.0f, true, 13, 26}, // past both columns
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("Level " + std::to_string(c.level) + ", LastBonusLevel " + std::to_string(c.lastBonus));
        profile(c.level, c.lastBonus, 0, 0, 40);
        // One hint and forty coins are the base the rewards are added to. Hints are set here
        // because profile() does not touch them, and a chest paid in the case before would still
        // count.
        f.profile().setHints(1);
        openMenu();
        EXPECT_EQ(f.text("TextLevelChest"), c.chestText);
        EXPECT_FLOAT_EQ(f.object("SliderLevel")->get<pp::Slider>()->value, c.slider);
        EXPECT_EQ(f.shown("RewardLevel"), c.opens);
        EXPECT_EQ(f.profile().hints(), 1 + c.lights);
        EXPECT_EQ(f.profile().coins(), 40 + c.coins);
        // The stored chest level moves up to the level just paid. That record is what keeps the
        // chest shut when the menu opens again at the same level.
        EXPECT_EQ(f.profile().lastChestLevel(), c.opens ? c.level : c.lastBonus);
        if (!c.opens) continue;
        EXPECT_EQ(f.text("TextLight"), "+" + std::to_string(c.lights));
        EXPECT_EQ(f.text("TextCoin"), "+" + std::to_string(c.coins));
        // The same Level again: no second payment, even if the panel were shown.
        openMenu();
        EXPECT_FALSE(f.shown("RewardLevel"));
        EXPECT_EQ(f.profile().coins(), 40 + c.coins);
    }
}

TEST_F(MainMenu, StarsFromPlayJoinTheTotalAndOpenTheStarChestAtAThousand) {
    struct Case {
        int star, pending;
        bool launch;               // the first menu after the app started
        int total, flying, shownAtOnce;
        bool chest;
    };
    // Each flyer stands for one star, so the counter starts at the total less the flyers: 115 - 15
    // = 100, and 130 - 10 = 120. A chest takes a thousand and keeps the rest, 990 + 30 - 1000 =
    // 20, and exactly 1000 is enough. With a chest, or on the first menu after launch, nothing
    // flies.
    const Case cases[] = {
        {990, 30, false, 20, 0, 20, true},
        {100, 15, false, 115, 15, 100, false},
        {100, 30, false, 130, 10, 120, false},
        {100, 30, true, 130, 0, 130, false},
        {970, 30, true, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("Star " + std::to_string(c.star) + ", TmpStar " + std::to_string(c.pending));
        // The flights belong to a return from play; with this flag false the menu adds the pending
        // stars to the counter without them.
        testing_support::run().gameSceneStarted = !c.launch;
        profile(3, 0, c.star, c.pending, 40);
        // Every case starts before its first star chest, so an opened one pays the first row, 2
        // freezes and 11 coins: 40 + 11 = 51.
        f.profile().setStarChestsOpened(0);
        f.profile().setFreezes(0);
        // Drained before the menu opens, so the chest message looked for below comes from this
        // case and not from an earlier one.
        pp::log::drain();
        openMenu();
        EXPECT_EQ(f.profile().stars(), c.total);
        EXPECT_EQ(f.profile().pendingStars(), 0);
        EXPECT_EQ(flying("CoinsManager"), c.flying);
        EXPECT_EQ(f.shown("RewardStar"), c.chest);
        const auto* coins = f.scene().findObjectOfType<pairpile::CoinsManager>();
        EXPECT_EQ(f.text("TextStarChest"), pairpile::starChestTexts(c.shownAtOnce).counter);
        if (c.flying > 0) {
            EXPECT_EQ(coins->Stars(), c.shownAtOnce);
        }
        if (c.chest) {
            EXPECT_EQ(f.profile().starChestsOpened(), 1);
            EXPECT_EQ(f.profile().freezes(), 2);
            EXPECT_EQ(f.profile().coins(), 51);
            EXPECT_EQ(f.text("TextStopTime"), "+2");
            EXPECT_TRUE(pp::log::contains("star chest 1: "));
        }
        // Long enough for the last flyer to land; the counter must then agree with the stored
        // total.
        f.seconds(1.5);
        EXPECT_EQ(flying("CoinsManager"), 0);
        EXPECT_EQ(f.text("TextStarChest"), pairpile::starChestTexts(c.total).counter);
    }
}

TEST_F(MainMenu, StarChestsPastTheTablePayItsLastRow) {
    // 999 + 1 reaches the thousand exactly, and with twelve chests already opened this is the
    // thirteenth. Rising by one a chest from the first row's 2 freezes would give 14 here, but the
    // column stays at 13.
    profile(3, 0, 999, 1, 0);
    f.profile().setStarChestsOpened(12);
    openMenu();
    ASSERT_TRUE(f.shown("RewardStar"));
    EXPECT_EQ(f.profile().starChestsOpened(), 13);
    EXPECT_EQ(f.profile().freezes(), 13);
    EXPECT_EQ(f.profile().coins(), 23);
}

TEST_F(MainMenu, AClaimKeepsEveryCoinOfTheChestEvenWhenPlayFollowsAtOnce) {
    profile(10, 5, 990, 30, 20);   // both chests: 12 and 11 coins
    openMenu();
    ASSERT_TRUE(f.shown("RewardLevel") && f.shown("RewardStar"));
    // Both chests are paid into the profile when the menu opens: 20 + 12 + 11 = 43. The claims
    // change only what is shown, so leaving early cannot cost a coin.
    EXPECT_EQ(f.profile().coins(), 43);
    EXPECT_EQ(f.text("TextCoins"), "20") << "the chests' coins show before they are claimed";
    f.click("Claim");              // the star chest, on top
    EXPECT_FALSE(f.shown("RewardStar"));
    EXPECT_EQ(f.profile().coins(), 43);
    EXPECT_EQ(f.text("TextCoins"), "20");  // the claimed coins are on their way, the others offered
    EXPECT_EQ(flying("CoinsManager"), 11);
    f.click("Claim");              // the level chest
    EXPECT_FALSE(f.shown("RewardLevel"));
    EXPECT_EQ(f.text("TextCoins"), "20");
    // The 11 coins of the star chest are still in the air when the 12 of the level chest join
    // them, so none has landed and the text stays at 20.
    EXPECT_EQ(flying("CoinsManager"), 23);
    f.click("LoadSceneByNum");     // straight to play, the coins still in the air
    f.g.frames(1);
    ASSERT_EQ(f.sceneNumber(), pairpile::kGameScene);
    EXPECT_EQ(f.profile().coins(), 43);
}

// The balance shows what the player has: not the chest's coins while it offers them, and
// from the claim on it only rises, with the coins' flight.
TEST_F(MainMenu, ClaimedCoinsClimbBackToTheBalanceAsTheyLand) {
    profile(5, 0, 0, 0, 30);
    openMenu();
    ASSERT_TRUE(f.shown("RewardLevel"));
    f.seconds(0.5);
    EXPECT_EQ(f.text("TextCoins"), "30") << "the chest's coins show while the chest offers them";
    int shown = 30;
    // Compares the shown balance with the one seen last and then remembers it, so a dip between
    // two calls fails even if the final figure is right.
    const auto rising = [&] {
        const int now = std::stoi(f.text("TextCoins"));
        EXPECT_GE(now, shown) << "the balance fell back";
        shown = now;
    };
    f.click("Claim");
    rising();
    // Checked after every single frame, because a balance that falls back for one frame would be
    // missed by a check at the end. The run is long enough for all 11 coins to land: 30 + 11 = 41.
    for (int i = 0; i < 70; ++i) {
        f.g.frames(1);
        rising();
    }
    EXPECT_EQ(shown, 41);
    // Setting the last chest level back to 0 makes the level 5 chest due again; without it the
    // second menu would have nothing to claim.
    profile(5, 0, 0, 0, 30);  // and again from the start, for the figures of the flight
    openMenu();
    f.click("Claim");
    EXPECT_EQ(f.text("TextCoins"), "30");
    f.seconds(0.4);
    EXPECT_EQ(f.text("TextCoins"), "30");   // none has landed yet
    f.seconds(1.0);
    EXPECT_EQ(flying("CoinsManager"), 0);
    EXPECT_EQ(f.text("TextCoins"), "41");
    EXPECT_EQ(f.profile().coins(), 41);
}

// Both buttons read and write one stored claim time, so a claim on either starts the rest of the
// other. FreeCoin pays 10 coins, RewardCoin 15.
TEST_F(MainMenu, FreeCoinsPayOnceInSixHoursAndBothButtonsShareTheRest) {
    openMenu();
    EXPECT_TRUE(f.shown("NoteFreeCoin"));
    EXPECT_EQ(f.profile().freeCoinTakenAtMs(), 0.0);
    f.click("FreeCoin");
    EXPECT_EQ(f.profile().coins(), 30);
    EXPECT_EQ(f.profile().freeCoinTakenAtMs(), kT0);
    EXPECT_EQ(flying("StoreCoin"), 10);
    // The profile has the ten coins already, but the text waits for the flyers, as it does with
    // the chests.
    EXPECT_EQ(f.text("TextCoins"), "20");
    EXPECT_EQ(f.object("FreeCoin")->child("Text")->get<pp::Text>()->text, "06:00:00");
    EXPECT_EQ(f.object("RewardCoin")->child("Text")->get<pp::Text>()->text, "06:00:00") << "the other button kept its look";
    f.g.frames(2);
    EXPECT_FALSE(f.shown("NoteFreeCoin"));
    elapse(1.0);
    EXPECT_EQ(f.object("FreeCoin")->child("Text")->get<pp::Text>()->text, "05:59:59");
    elapse(1.0);
    EXPECT_EQ(f.text("TextCoins"), "30");

    EXPECT_EQ(f.object("RewardCoin")->child("Text")->get<pp::Text>()->text, "05:59:58");
    f.click("RewardCoin");  // resting too, as its countdown says
    EXPECT_EQ(f.profile().coins(), 30);
    // Only the clock jumps here. At this moment the remaining time is exactly zero, which still
    // counts as resting; the next millisecond ends it.
    f.g.device->setClockMs(kT0 + kSixHours);
    f.click("FreeCoin");    // exactly six hours: not yet
    EXPECT_EQ(f.profile().coins(), 30);
    EXPECT_FALSE(f.shown("NoteFreeCoin"));
    f.g.device->setClockMs(kT0 + kSixHours + 1.0);
    f.g.frames(1);
    EXPECT_TRUE(f.shown("NoteFreeCoin"));
    f.click("RewardCoin");
    EXPECT_EQ(f.profile().coins(), 45);
    // The new claim is stamped with the present clock and not with the end of the old rest, so the
    // countdown starts again from a full six hours.
    EXPECT_EQ(f.profile().freeCoinTakenAtMs(), kT0 + kSixHours + 1.0);
    EXPECT_EQ(f.object("FreeCoin")->child("Text")->get<pp::Text>()->text, "06:00:00");
}

TEST_F(MainMenu, TheCountdownPicksUpTheRestAfterARestartAndEndsWithGet) {
    // Stores a claim that has 2500 ms of its rest left, as a restarted game would find it. Parts
    // of a second are dropped from the text: 2500 ms shows as 2 seconds, and 500 ms as zero while
    // the rest still runs. Only the third second brings the button back.
    f.g.engine->prefs().setText(std::string(pairpile::storedKey(Field::FreeCoinTakenAt)),
                                pairpile::formatTimeStamp(kT0 - kSixHours + 2500.0));
    openMenu();
    EXPECT_EQ(buttonText("FreeCoin"), "00:00:02");
    EXPECT_FALSE(f.shown("NoteFreeCoin"));
    elapse(2.0);
    EXPECT_EQ(buttonText("FreeCoin"), "00:00:00");
    elapse(1.0);
    EXPECT_EQ(buttonText("FreeCoin"), "GET");
    EXPECT_TRUE(f.shown("NoteFreeCoin"));
}

TEST_F(MainMenu, CountdownTextsShowLongRestsInDaysAndHours) {
    // The time is first rounded to whole milliseconds, then cut down to whole seconds. Two hours
    // less 0.4 ms rounds to 7,200,000 ms and shows as 02:00:00; a full millisecond less gives
    // 7,199,999 and 01:59:59. From 24 hours on the text has days and hours, and a negative rest
    // shows as zero.
    const std::pair<double, const char*> cases[] = {
        {2 * 3.6e6 - 0.4, "02:00:00"},  // whole milliseconds first
        {2 * 3.6e6 - 1.0, "01:59:59"},
        {24 * 3.6e6 - 1000.0, "23:59:59"},
        {24 * 3.6e6, "1d 00h"},
        {72 * 3.6e6 - 1000.0, "2d 23h"},
        {72 * 3.6e6, "3d 00h"},
        {-5000.0, "00:00:00"},
    };
    for (const auto& [ms, shown] : cases) EXPECT_EQ(pairpile::formatCountdown(ms), shown) << ms;
}

// The clock moved after a claim, either way: the button and the note show the same state at
// every frame, a clock set back shows the whole rest and pays nothing early.
TEST_F(MainMenu, TheButtonsAndTheNoteFollowTheClockWhicheverWayItMoves) {
    openMenu();
    f.click("FreeCoin");
    ASSERT_EQ(f.profile().coins(), 30);
    f.g.frames(1);

    f.g.device->setClockMs(kT0 - 66 * 3.6e6);  // set back 66 h: 72 h remain
    f.g.frames(1);
    EXPECT_EQ(buttonText("FreeCoin"), "3d 00h");
    EXPECT_EQ(buttonText("RewardCoin"), "3d 00h");
    EXPECT_FALSE(f.shown("NoteFreeCoin"));
    // Two seconds below 72 hours the text drops to the next lower hour, since minutes and seconds
    // are not shown in this form.
    elapse(2.0);
    EXPECT_EQ(buttonText("FreeCoin"), "2d 23h");
    f.click("FreeCoin");
    f.click("RewardCoin");
    EXPECT_EQ(f.profile().coins(), 30);

    f.g.device->setClockMs(kT0 + kSixHours + 1.0);  // forward past the rest
    f.g.frames(1);
    EXPECT_TRUE(f.shown("NoteFreeCoin"));
    EXPECT_EQ(buttonText("FreeCoin"), "GET");
    EXPECT_EQ(buttonText("RewardCoin"), "GET");
    f.click("RewardCoin");
    EXPECT_EQ(f.profile().coins(), 45);

    f.g.device->setClockMs(kT0);  // back again: the new claim rests its six hours and more
    f.g.frames(1);
    EXPECT_FALSE(f.shown("NoteFreeCoin"));
    // The second claim was made six hours and 1 ms after kT0, so at kT0 its rest still has 12
    // hours and 1 ms to go, and the millisecond is dropped from the text.
    EXPECT_EQ(buttonText("FreeCoin"), "12:00:00");
    f.click("FreeCoin");
    EXPECT_EQ(f.profile().coins(), 45);
}

TEST_F(MainMenu, AMalformedClaimStampReadsAsNeverClaimed) {
    // Plain text, nothing at all, a number too large for a double, and a value that is not a
    // number. Taken as a time, the last two could make the comparison with the clock fail for good
    // and lock the button.
    for (const char* stamp : {"yesterday", "", "1e999", "nan"}) {
        SCOPED_TRACE(stamp);
        f.g.engine->prefs().setText(std::string(pairpile::storedKey(Field::FreeCoinTakenAt)), stamp);
        // The balance goes back to 20 because the claim of the stamp before has already paid its
        // ten.
        f.profile().setCoins(20);
        openMenu();
        EXPECT_TRUE(f.shown("NoteFreeCoin"));
        f.click("FreeCoin");
        EXPECT_EQ(f.profile().coins(), 30);
    }
}

TEST_F(MainMenu, SettingsSwitchSoundAndVibrationAndVibrateWhenTurnedOn) {
    openMenu();
    // With the key gone the setting has to come from its default, so the checks below show that
    // vibration is on when nothing is stored.
    f.g.engine->prefs().remove(std::string(pairpile::storedKey(Field::Vibration)));
    f.click("BtnSettings");
    f.g.frames(1);  // the panel starts
    EXPECT_EQ(f.profile().soundOn(), 1);
    EXPECT_EQ(f.profile().vibrationOn(), 1);
    EXPECT_TRUE(f.shown("VolumeUp"));
    EXPECT_FALSE(f.shown("VolumeMute"));
    EXPECT_TRUE(f.shown("VibrateEnable"));
    EXPECT_FALSE(f.shown("VibrateTurnOff"));

    // The cast is unchecked and holds only while the test engine is built with the recording
    // vibrator.
    auto& vibrator = static_cast<pp::RecordingVibrator&>(f.g.engine->vibrator());
    // Each icon shows the present state, so clicking the one for "on" switches off. Turning
    // vibration off asks for none; turning it on gives exactly one request.
    f.click("VibrateEnable");
    EXPECT_EQ(f.profile().vibrationOn(), 0);
    EXPECT_TRUE(f.shown("VibrateTurnOff"));
    EXPECT_TRUE(vibrator.requests.empty());
    f.click("VibrateTurnOff");
    EXPECT_EQ(f.profile().vibrationOn(), 1);
    EXPECT_EQ(vibrator.requests, std::vector<std::int64_t>{400});

    f.click("VolumeUp");
    EXPECT_EQ(f.profile().soundOn(), 0);
    EXPECT_TRUE(f.shown("VolumeMute"));
    f.click("VolumeMute");
    EXPECT_EQ(f.profile().soundOn(), 1);
    EXPECT_TRUE(f.shown("VolumeUp"));

    f.click("Message");
    ASSERT_EQ(f.g.device->openedUrls().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    // The body in the next check is percent-encoded and reads "Level: 1", the level of a fresh
    // profile.
    EXPECT_EQ(f.g.device->openedUrls()[0].rfind("mailto:", 0), 0u);
    EXPECT_NE(f.g.device->openedUrls()[0].find("subject=Pair%20Pile%20support&body=Level%3A%201"), std::string::npos);
}

TEST_F(MainMenu, ButtonsClickOnlyWhileTheSoundIsOn) {
    openMenu();
    auto& audio = static_cast<pp::NullAudio&>(f.g.engine->audio());
    // The tests compare against a count taken here, so a sound played while the menu opened does
    // not matter.
    const int before = audio.played();
    f.click("BtnSettings");
    EXPECT_EQ(audio.played(), before + 1);
    EXPECT_EQ(audio.lastClip(), "click");
    EXPECT_EQ(f.profile().soundOn(), 1);
    f.click("VolumeUp");             // sound off: this click is already silent
    const int silent = audio.played();
    f.click("BtnCloseSettings");
    EXPECT_EQ(audio.played(), silent);
    EXPECT_FALSE(testing_support::run().clickSoundPending);
}

TEST_F(MainMenu, TheNameEntryStoresTheNameAsTypedAndAnEmptyOneNotAtAll) {
    openMenu();
    f.click("BtnSettings");
    f.click("checkName");
    EXPECT_FALSE(f.shown("PanelSettings"));
    ASSERT_TRUE(f.shown("NameContent"));
    EXPECT_TRUE(f.shown("Placeholder"));
    // Confirming an empty entry stores nothing and leaves the entry open, so the player can still
    // type.
    f.click("Confirm");
    EXPECT_FALSE(f.profile().name());
    EXPECT_TRUE(f.shown("NameContent"));

    type("  Ann");
    // This letter takes two bytes in UTF-8. Backspace has to remove the whole character, or half
    // of it would stay behind in the name.
    type("é");
    press("Backspace");
    EXPECT_EQ(f.scene().findObjectOfType<pairpile::NameContent>()->typed(), "  Ann");
    EXPECT_FALSE(f.shown("Placeholder"));
    type(" ");
    press("Return");
    EXPECT_EQ(f.profile().name(), "  Ann ");
    EXPECT_FALSE(f.shown("NameContent"));
    EXPECT_TRUE(f.shown("PanelSettings"));
    EXPECT_EQ(f.object("checkName")->child("Text")->get<pp::Text>()->text, "  Ann ");

    f.click("checkName");                       // the stored name comes up, to change
    ASSERT_TRUE(f.shown("NameContent"));
    EXPECT_EQ(f.scene().findObjectOfType<pairpile::NameContent>()->typed(), "  Ann ");
    // Removes the trailing space that was stored with the name, so the letter typed next follows
    // directly and "  Ann " becomes "  Anna".
    press("Backspace");
    type("a");
    press("Return");
    EXPECT_EQ(f.profile().name(), "  Anna");
    EXPECT_EQ(f.object("checkName")->child("Text")->get<pp::Text>()->text, "  Anna");
}

// The entry and the server clean a name by one rule: what the entry stores is what the
// ranking keeps, and a name of nothing visible is no name.
TEST_F(MainMenu, TheNameEntryKeepsWhatTheServerKeeps) {
    struct Case {
        std::string typed;
        std::optional<std::string> stored;
    };
    const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
    // The limit counts characters and not bytes: é takes two bytes in UTF-8, so a cut by bytes
    // would leave only half of the long row of them.
    for (const Case& c : std::vector<Case>{
             {"Ann\u0085\u009f", "Ann"},                  // C1 controls, from an input method
             {"\u202eAnn\u200b", "Ann"},                  // format characters at the ends
             {"A\u200dB", "A\u200dB"},                    // and kept inside
             {"\u202e", std::nullopt},                     // nothing visible: no name
             {"\u200b\u200c\ufeff", std::nullopt},
             {"   ", std::nullopt},
             {thirty, thirty.substr(0, 24)},               // the 24 characters the server keeps
             {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
              "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
         }) {
        // A stored name comes up in the entry for editing, so the one from the case before must go
        // first, or the new text would be added to it.
        f.g.engine->prefs().remove(pairpile::storedKey(Field::Name));
        openMenu();
        f.click("BtnSettings");
        f.click("checkName");
        type(c.typed);
        f.click("Confirm");
        if (c.stored) EXPECT_EQ(f.profile().name(), *c.stored) << c.typed;
        else EXPECT_FALSE(f.profile().name()) << c.typed;
        // The entry closes only when a name was stored; input that cleans to nothing leaves it
        // open, just like an empty one.
        EXPECT_EQ(f.shown("NameContent"), !c.stored) << c.typed;
    }
}

TEST_F(MainMenu, TheDeveloperPanelIsReachedOnlyWithItsSetting) {
    // The modifiers go down before the letter, all within one frame. The release gets a frame of
    // its own, so a second call counts as a new press and toggles the panel again.
    const auto combination = [this] {
        f.g.input->queue([](pp::Input& in) {
            in.pressKey("Left Ctrl");
            in.pressKey("Left Shift");
            in.pressKey("D");
        });
        f.g.frames(1);
        f.g.input->queue([](pp::Input& in) {
            for (const char* k : {"D", "Left Shift", "Left Ctrl"}) in.releaseKey(k);
        });
        f.g.frames(1);
    };
    openMenu();
    EXPECT_FALSE(f.shown("BtnDeveloper"));
    press("D");
    EXPECT_FALSE(f.shown("TmpScript"));
    combination();
    EXPECT_FALSE(f.shown("TmpScript")) << "the keys open the panel without the setting";

    // The menu is loaded again after the change, so the button is checked in a scene that started
    // with the setting on.
    testing_support::settings().developerPanel = true;
    openMenu();
    EXPECT_TRUE(f.shown("BtnDeveloper"));
    f.click("BtnDeveloper");
    EXPECT_TRUE(f.shown("TmpScript"));
    combination();
    EXPECT_FALSE(f.shown("TmpScript"));
    combination();
    EXPECT_TRUE(f.shown("TmpScript"));
}

TEST_F(MainMenu, DeleteAllWipesTheProfileOnlyOnceConfirmed) {
    profile(7, 5, 300, 40);
    testing_support::settings().developerPanel = true;
    openMenu();
    f.click("BtnDeveloper");
    // The first click only brings up the question. Cancelling must leave the profile as it was,
    // and the wipe comes with the confirm button alone.
    f.click("removeValues");
    EXPECT_TRUE(f.shown("ConfirmDeleteAll"));
    EXPECT_EQ(f.profile().level(), 7) << "one click wiped the profile";
    f.click("cancelDeleteAll");
    EXPECT_FALSE(f.shown("ConfirmDeleteAll"));
    EXPECT_EQ(f.profile().level(), 7);
    f.click("removeValues");
    f.click("confirmDeleteAll");
    EXPECT_FALSE(f.shown("ConfirmDeleteAll"));
    EXPECT_FALSE(hasPref(Field::Stars));
    EXPECT_FALSE(hasPref(Field::Coins));
}

TEST_F(MainMenu, DeveloperOperationsChangeTheProfileWithoutBounds) {
    profile(1, 0, 20, 0, 0);
    openMenu();
    auto& dev = *f.object("TmpScript")->get<pairpile::DeveloperPanel>();
    // The panel is switched on directly because this test leaves the developer setting off, so its
    // button is not there to click.
    f.object("TmpScript")->setActive(true);
    f.g.frames(1);
    f.click("removeLevel");
    f.click("removeCoin");
    f.click("removeStar");
    f.click("addStar");
    EXPECT_EQ(f.profile().level(), 1);      // Level 0 reads as 1
    EXPECT_EQ(f.profile().coins(), -1);
    // The star buttons work in steps of fifty: 20 - 50 = -30. Adding goes to the pending stars and
    // the stars of the present play, so the total stays negative.
    EXPECT_EQ(f.profile().stars(), -30);
    EXPECT_EQ(f.profile().pendingStars(), 50);
    EXPECT_EQ(testing_support::play().stars, 50);
    f.click("addLevel");
    f.click("addLevel");
    // The count goes on from the level as read, not as stored: the 0 reads as 1, and two steps
    // give 3. Counting from the stored 0 would give 2.
    EXPECT_EQ(f.text("textLevel"), "3");
    f.click("getFreeCoin");
    EXPECT_EQ(f.profile().freeCoinTakenAtMs(), kT0);

    f.object("RankingNote")->setActive(true);
    dev.onClickRanking();
    EXPECT_FALSE(f.shown("RankingNote"));
    EXPECT_FALSE(f.profile().positionChanged());

    // Saved poses of the current level (3): pairs 2 and 7, and one of another level.
    for (const char* k : {"3_2_position", "3_2_scale", "3_2_clone_position", "3_2_clone_scale", "3_7_position",
                          "4_2_position"})
        pairpile::Save::saveVector3(k, pp::Vec3(1.0f, 2.0f, 3.0f));
    pp::log::drain();
    f.click("showSavedLevels");
    EXPECT_TRUE(pp::log::contains("3_2_position keyPos ***"));
    EXPECT_TRUE(pp::log::contains("3_2_scale keyPos ***"));
    EXPECT_FALSE(testing_support::play().snapshotDropped);
    // Besides logging the poses, the click removes level 3 entries, here a clone's scale and the
    // position of pair 7, but leaves level 4 alone. A vector is stored as one key per axis, hence
    // the x at the end.
    EXPECT_FALSE(f.g.engine->prefs().has("3_2_clone_scalex"));
    EXPECT_FALSE(f.g.engine->prefs().has("3_7_positionx"));
    EXPECT_TRUE(f.g.engine->prefs().has("4_2_positionx"));
    // A new pose is stored because the click before has already removed others of this level. The
    // second button clears it too and, unlike the first, marks the snapshot as dropped.
    pairpile::Save::saveVector3("3_9_position", pp::Vec3(1.0f));
    f.click("removedSavedLevels");
    EXPECT_FALSE(f.g.engine->prefs().has("3_9_positionx"));
    EXPECT_TRUE(testing_support::play().snapshotDropped);
    EXPECT_TRUE(pp::log::contains("developer panel: the saved level is cleared"));

    f.click("removeValues");
    f.click("confirmDeleteAll");  // the menu goes on reading, which stores a few defaults again
    EXPECT_FALSE(hasPref(Field::Coins));
    EXPECT_FALSE(hasPref(Field::PendingStars));
    // The wipe takes the saved poses of other levels as well, which the two level buttons left in
    // place.
    EXPECT_FALSE(f.g.engine->prefs().has("4_2_positionx"));
}

TEST_F(MainMenu, TheRankingNoteShowsWhileTheImprovementIsStoredButNeverOnLevelOne) {
    pairpile::Profile(f.g.engine->prefs()).setPositionChanged(true);
    profile(3);
    openMenu();
    EXPECT_TRUE(f.shown("RankingNote"));
    // profile() does not touch the stored improvement, so it is still set here, and only the level
    // keeps the note hidden.
    profile(1);
    openMenu();
    EXPECT_FALSE(f.shown("RankingNote"));
    // Written as raw text, past the profile's own setter. A value the setter would not write must
    // read as no improvement, so the note stays hidden even at level 3.
    f.g.engine->prefs().setText(std::string(pairpile::storedKey(Field::PositionChanged)), "Yes");
    profile(3);
    openMenu();
    EXPECT_FALSE(f.shown("RankingNote"));
}

} // namespace
