// The fail panel in a real window (under Xvfb): the free-time offer, the test ad its button
// brings up over the game, and the reward panel after the pack's last video, with the coins
// on their way to the balance and the countdown to the refill. The screenshots stay in
// build/artifacts/ (fail_panel*.png).
#include "platform/ads.h"
#include "platform/engine/engine.h"
#include "platform/render/gl_renderer.h"
#include "platform/render/pictures.h"
#include "platform/ui.h"
#include "platform/window/window.h"
#include "support/game_state.h"
#include "profile/timestamp.h"
#include "scenes/scenes.h"

#include "support/screenshot.h"
#include "profile/profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace {

using pp::Vec2;
using pp::Vec3;

// Device clock in milliseconds. Tests also store it as the time of the last refill or free time,
// so that both count as having just happened.
constexpr double kNow = 1.75e12;


// Runs the game in a window with scripted clock, input and ads. A test calls open(), stores its
// profile values, then calls failLevel(). The pixel checks read shot_, so they judge the last
// shoot() and not the current frame.
class FailPanelWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (ctest runs this under xvfb-run)";
    }
    void open(int width = 576, int height = 1024) {
        window_ = pp::Window::open({.title = "fail panel", .width = width, .height = height, .resizable = false,
                                    .vsync = false, .frameCap = 0, .samples = 4, .offscreen = false});
        ASSERT_TRUE(window_);
        pp::Services services;
        services.renderer = pp::makeGlRenderer(*window_);
        ASSERT_TRUE(services.renderer);
        auto device = std::make_unique<pp::ScriptedDevice>("fail-panel");
        device->setClockMs(kNow);
        services.device = std::move(device);
        auto input = std::make_unique<pp::QueuedInput>();
        // Kept before ownership moves to the engine; the pointer is good only while that engine
        // lives.
        input_ = input.get();
        services.input = std::move(input);
        pp::TestAdsOptions ads;
        // Short times keep the tests quick: an ad is ready after 0.2 s and runs for 2 s, which the
        // frame counts in the tests rely on.
        ads.readyDelay = 0.2;
        ads.length = 2.0;
        services.ads = pp::makeTestAds(ads);
        engine_ = std::make_unique<pp::Engine>(std::move(services));
        pairpile::registerGame(*engine_);
    }
    void TearDown() override {
        // The engine goes before the window its renderer was made for. A second call finds engine_
        // empty and does nothing.
        engine_.reset();
    }

    // Level 6 with a second left: the panel is up a moment later.
    void failLevel() {
        // Both values are stored before the scene loads, so that the level starts with them.
        pairpile::Profile(engine_->prefs()).setLevel(6);
        pairpile::Profile(engine_->prefs()).setSavedLevelSeconds(1);
        engine_->loadSceneNow(pairpile::kGameScene);
        frames(40);
        ASSERT_TRUE(object("PanelFail").activeInHierarchy());
    }
    // Long waits take frames of 0.1 s, the longest the engine steps.
    void frames(int n, double dt = 1.0 / 60) {
        for (int i = 0; i < n; ++i) {
            // The size is passed on before every frame, so that widget rectangles match the window
            // being drawn.
            engine_->setScreenSize(window_->drawableSize());
            engine_->frame(dt);
            window_->swap();
        }
    }
    void click(const char* name) {
        const Vec2 at = object(name).get<pp::Widget>()->screenRect().center();
        // Press and release go into separate frames, so the game sees the pointer down and then
        // up. The point is captured by value because the queued function runs later. A click
        // therefore takes two frames.
        input_->queue([at](pp::Input& in) { in.pressPointer(at); });
        frames(1);
        input_->queue([](pp::Input& in) { in.releasePointer(); });
        frames(1);
    }
    // By name, shown or not.
    pp::Object& object(const char* name) {
        // The first match wins, so a name used twice in the scene needs a search from its own
        // parent, as in expectDrawn.
        for (pp::Object* o : engine_->scene()->objects())
            if (o->name() == name) return *o;
        // A reference has to be returned, so a wrong name is recorded as a failure and the scene's
        // first object is handed back.
        ADD_FAILURE() << "no object " << name;
        return *engine_->scene()->objects().front();
    }
    // False also when the object itself is active but a parent is hidden.
    bool shown(const char* name) { return object(name).activeInHierarchy(); }
    std::string text(const char* name) { return object(name).get<pp::Text>()->text; }

    void shoot(const std::string& file) {
        const std::string path = testing_support::artifactPath(file);
        ASSERT_TRUE(engine_->renderer().screenshot(path));
        auto shot = pp::Pictures::loadPng(path);
        ASSERT_TRUE(shot);
        shot_ = *shot;
        EXPECT_GT(testing_support::distinctColours(shot_), 150) << file << " is flat or blank";
    }
    Vec3 pixel(Vec2 screen) const { return testing_support::pixelAt(shot_, screen); }
    // The colour drawn in the middle of a widget, below its caption and icons and above its
    // lip, against the colour the scene gives it.
    void expectDrawn(const char* name) {
        const pp::Object* o = object("PanelFail").findDescendant(name);  // the pause panel has a menu button too
        const auto* image = o ? o->get<pp::Image>() : nullptr;
        ASSERT_TRUE(image) << name;
        const pp::Rect r = image->screenRect();
        // Samples a fifth of the way up from the bottom edge: a widget from y 100 to y 200 is read
        // at y 120.
        const Vec3 got = pixel(Vec2(r.center().x, r.min.y + r.size().y * 0.2f));
        // The distance is taken over red, green and blue together, leaving room for small drawing
        // differences; alpha is dropped.
        EXPECT_LT(glm::length(got - Vec3(image->color)), 0.15f)
            << name << " shows " << got.r << ", " << got.g << ", " << got.b;
    }
    // Share of a widget's rectangle in white-ish pixels (its caption or text).
    double whiteShare(const char* name) {
        const pp::Rect r = object(name).get<pp::Widget>()->screenRect();
        int white = 0, all = 0;
        for (float y = r.min.y; y < r.max.y; y += 1.0f)
            for (float x = r.min.x; x < r.max.x; x += 1.0f, ++all) {
                const Vec3 c = pixel({x, y});
                white += c.r > 0.85f && c.g > 0.85f && c.b > 0.85f;
            }
        // An empty rectangle gives 0, which fails the callers' minimum instead of dividing by
        // zero.
        return all ? double(white) / all : 0.0;
    }

    std::unique_ptr<pp::Window> window_;
    std::unique_ptr<pp::Engine> engine_;
    pp::QueuedInput* input_ = nullptr;
    pp::Picture shot_;
};

} // namespace

TEST_F(FailPanelWindow, TheFreeTimeOfferAndTheTestAdItsButtonBringsUp) {
    open();
    // No free-time stamp is stored here, unlike in the reward tests, so the panel comes up with
    // the free offer.
    pairpile::Profile(engine_->prefs()).setCoins(230);
    failLevel();
    ASSERT_TRUE(shown("PanelFreeTime"));
    shoot("fail_panel.png");
    for (const char* name : {"onClickDailyFreeTime", "onClickBuyTimeForCoin", "resetLevel", "goMainMenu"})
        expectDrawn(name);
    EXPECT_EQ(text("BalanceText"), "230");

    click("onClickDailyFreeTime");
    // 50 frames are about 0.83 s: past the 0.2 s the ad needs to be ready and well short of its 2
    // s length, so it is still up for the shot.
    frames(50);
    ASSERT_TRUE(engine_->ads().isShowing());
    ASSERT_TRUE(shown(pp::TestAds::kOverlay));
    EXPECT_FLOAT_EQ(engine_->time().timeScale(), 0.0f);
    shoot("fail_panel_test_ad.png");
    EXPECT_EQ(text(pp::TestAds::kPlacementText), "rewardedDailyVideo");
    EXPECT_GT(whiteShare(pp::TestAds::kPlacementText), 0.05) << "no placement name on screen";
    const Vec3 dim = pixel(Vec2(shot_.width * 0.1f, shot_.height * 0.3f));
    EXPECT_LT(dim.r + dim.g + dim.b, 0.5f) << "the game shows through the ad";

    // At most 40 frames of 0.1 s, or 4 s, which is longer than the ad. The bound keeps an ad that
    // does not end from hanging the test.
    for (int i = 0; i < 40 && engine_->ads().isShowing(); ++i) frames(1, 0.1);
    frames(2);  // the ad ran to its end: 20 s, the panel closed, play on
    EXPECT_FALSE(shown("PanelFail"));
    // Two frames after the ad, slightly less than 20 s is left, which the clock shows as 0:19.
    EXPECT_EQ(text("TextTime"), "0:19");
    shoot("fail_panel_continued.png");
}

TEST_F(FailPanelWindow, TheRewardPanelAfterThePacksLastVideo) {
    open();
    auto& prefs = engine_->prefs();
    pairpile::Profile(prefs).setCoins(45);
    // One video left means that watching it empties the pack and starts the countdown checked
    // below.
    pairpile::Profile(prefs).setVideosLeft(1);
    pairpile::Profile(prefs).setVideoPackRefilledAtMs(kNow);
    // With the free time just taken, the panel shows the reward side instead of the free offer.
    pairpile::Profile(prefs).setFreeTimeTakenAtMs(kNow);
    failLevel();
    ASSERT_TRUE(shown("PanelReward"));
    shoot("fail_panel_reward.png");
    expectDrawn("onClickShowAdsReward");
    EXPECT_GT(whiteShare("CoinText"), 0.05) << "no +10 on the video button";

    // No video ready: the panel says so over the balance for a moment; no loader spins.
    auto& ads = dynamic_cast<pp::TestAds&>(engine_->ads());
    // Set before the click, so that the request meets an ad service with nothing to show.
    ads.answer({.ready = false});
    click("onClickShowAdsReward");
    frames(20);
    EXPECT_FALSE(shown("loaderRewardVideo"));
    ASSERT_TRUE(shown("FailNotice"));
    shoot("fail_panel_no_video.png");
    expectDrawn("FailNotice");
    // Three seconds, enough for the notice to go away by itself.
    frames(30, 0.1);
    EXPECT_FALSE(shown("FailNotice"));

    ads.answer({.ready = true});
    click("onClickShowAdsReward");
    ASSERT_TRUE(engine_->ads().isShowing());
    for (int i = 0; i < 40 && engine_->ads().isShowing(); ++i) frames(1, 0.1);
    frames(30);  // the coins on their way
    // The profile has 45 + 10 = 55 at once, while the coins are still flying; the balance text is
    // checked only after they have had another second.
    EXPECT_EQ(pairpile::Profile(prefs).coins(), 55);
    EXPECT_FALSE(shown("CoinImage"));
    EXPECT_EQ(text("CoinText"), "00:00:30");
    EXPECT_GT(engine_->scene()->findAllWithTag("storeCoinTag").size(), 0u) << "no coins in flight";
    shoot("fail_panel_coins.png");
    EXPECT_GT(whiteShare("CoinText"), 0.05) << "no countdown on the video button";
    frames(10, 0.1);
    EXPECT_EQ(text("BalanceText"), "55");
}

TEST_F(FailPanelWindow, ThePanelFitsALandscapeWindow) {
    open(1280, 720);
    failLevel();
    const pp::Object& card = *object("PanelFail").child("Card");
    pp::Rect whole = card.get<pp::Widget>()->screenRect();
    // The ribbon rises above the card, so the checked rectangle is stretched to the ribbon's top
    // edge.
    whole.max.y = card.child("Ribbon")->get<pp::Widget>()->screenRect().max.y;
    EXPECT_GE(whole.min.y, 0.0f);
    EXPECT_LE(whole.max.y, 720.0f);
    shoot("fail_panel_landscape.png");
    for (const char* name : {"onClickDailyFreeTime", "onClickBuyTimeForCoin", "resetLevel", "goMainMenu"})
        expectDrawn(name);
}

TEST_F(FailPanelWindow, AWinAfterAContinueShowsTheStarsAndCoinsTheLevelEarned) {
    // Each round opens its own window and engine, so the second starts from a newly built game.
    for (const auto& [width, height] : {std::pair{576, 1024}, std::pair{1280, 720}}) {
        SCOPED_TRACE(width > height ? "landscape" : "portrait");
        open(width, height);
        auto& prefs = engine_->prefs();
        // The sums of this test: 145 + 10 for the video is 155, and buying time takes 100, which
        // leaves the 55 asserted below.
        pairpile::Profile(prefs).setCoins(145);
        pairpile::Profile(prefs).setVideosLeft(5);
        pairpile::Profile(prefs).setVideoPackRefilledAtMs(kNow);
        pairpile::Profile(prefs).setFreeTimeTakenAtMs(kNow);
        failLevel();
        ASSERT_TRUE(shown("PanelReward"));
        dynamic_cast<pp::TestAds&>(engine_->ads()).answer({.ready = true});
        click("onClickShowAdsReward");
        for (int i = 0; i < 40 && engine_->ads().isShowing(); ++i) frames(1, 0.1);
        // One second for the coins to land before the next button is pressed.
        frames(20, 0.05);  // the coins land
        click("onClickBuyTimeForCoin");
        ASSERT_FALSE(shown("PanelFail"));
        ASSERT_EQ(pairpile::Profile(prefs).coins(), 55);

        // Written straight into the play state in place of real merges, and before the pile is
        // emptied, because the win panel reads it.
        testing_support::play().stars = 24;  // what the merges of this level paid
        // An empty table wins the level, so removing the pile objects brings up the finish panel.
        for (pp::Object* o : engine_->scene()->findAllWithTag("object")) engine_->scene()->destroy(*o);
        frames(24, 0.05);  // the figures counted up
        ASSERT_TRUE(shown("PanelFinishLevel"));
        shoot(width > height ? "finish_rewards_landscape.png" : "finish_rewards.png");
        EXPECT_EQ(text("FinishStarText"), "+24");
        // The gain is shown by itself: the balance went from 145 to 55, yet the card does not
        // subtract the 100 spent on time.
        EXPECT_EQ(text("FinishCoinText"), "+10");
        // Both figures are drawn in ink on their pills, and the whole card is on screen.
        for (const char* name : {"FinishStarText", "FinishCoinText"}) {
            const pp::Rect r = object(name).get<pp::Widget>()->screenRect();
            int ink = 0;
            // Counts dark pixels: black has length 0 and white about 1.73, so 0.8 keeps the ink
            // and leaves out a light pill.
            for (float y = r.min.y; y < r.max.y; y += 1.0f)
                for (float x = r.min.x; x < r.max.x; x += 1.0f) ink += glm::length(pixel({x, y})) < 0.8f;
            EXPECT_GT(ink, 40) << name << " is not drawn";
        }
        const pp::Rect card = object("PanelFinishLevel").child("Card")->get<pp::Widget>()->screenRect();
        EXPECT_GE(card.min.y, 0.0f);
        EXPECT_LE(card.max.y, static_cast<float>(height));
        // Called by hand so that the engine is gone before its window closes and the next round
        // opens another. The framework's own call afterwards finds nothing left to reset.
        TearDown();
        window_.reset();
    }
}
