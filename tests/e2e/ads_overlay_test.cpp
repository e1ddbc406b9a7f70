// A test ad over the game in a real window (under Xvfb): the placeholder covers the level,
// names its placement and counts down. The screenshot stays in build/artifacts/test_ad.png.
#include "platform/vibrator.h"
#include "platform/ads.h"
#include "platform/engine/engine.h"
#include "platform/render/gl_renderer.h"
#include "platform/render/pictures.h"
#include "platform/ui.h"
#include "platform/window/window.h"
#include "scenes/scenes.h"

#include "support/screenshot.h"
#include "profile/profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace {

const std::string kArtifacts = std::string(PAIRPILE_BUILD_DIR) + "/artifacts";

struct Rgb {
    int r, g, b;
};

// Screen points have their origin at the bottom-left; picture rows start at the top.
Rgb at(const pp::Picture& p, pp::Vec2 screen) {
    const int x = std::clamp(static_cast<int>(screen.x), 0, p.width - 1);
    const int y = std::clamp(p.height - 1 - static_cast<int>(screen.y), 0, p.height - 1);
    const std::size_t i = (static_cast<std::size_t>(y) * p.width + x) * 4;
    return {p.rgba[i], p.rgba[i + 1], p.rgba[i + 2]};
}


// Share of a widget's rectangle drawn in white-ish pixels (its text).
double whiteShare(const pp::Picture& p, const pp::Rect& r) {
    int white = 0, all = 0;
    for (float y = r.min.y; y < r.max.y; y += 1.0f)
        for (float x = r.min.x; x < r.max.x; x += 1.0f, ++all) {
            const Rgb c = at(p, {x, y});
            if (c.r > 200 && c.g > 200 && c.b > 200) ++white;
        }
    return all ? static_cast<double>(white) / all : 0.0;
}

} // namespace

TEST(AdsOverlay, ATestAdCoversTheGameWithItsNameAndCountdown) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (ctest runs this under xvfb-run)";
    auto window = pp::Window::open({.title = "pairpile test", .width = 576, .height = 1024, .resizable = false,
                                    .vsync = false, .frameCap = 0, .samples = 4, .offscreen = false});
    ASSERT_TRUE(window);
    pp::Services services;
    services.vibrator = std::make_unique<pp::RecordingVibrator>();
    services.ads = pp::makeTestAds();
    services.renderer = pp::makeGlRenderer(*window);
    ASSERT_TRUE(services.renderer);
    pp::Engine engine(std::move(services));
    pairpile::registerGame(engine);
    pairpile::Profile(engine.prefs()).setLevel(7);
    engine.loadSceneNow(pairpile::kGameScene);
    auto frame = [&] {
        engine.setScreenSize(window->drawableSize());
        engine.frame(1.0 / 60);
        window->swap();
    };
    for (int i = 0; i < 90; ++i) frame();
    std::filesystem::create_directories(kArtifacts);
    const std::string before = kArtifacts + "/test_ad_before.png";
    ASSERT_TRUE(engine.renderer().screenshot(before));

    pp::AdsService& ads = engine.ads();
    if (!ads.isInitialized()) ads.initialize("pairpile-desktop-test", true);
    for (int i = 0; i < 60 && !ads.isReady("rewardedVideo"); ++i) frame();
    ASSERT_TRUE(ads.isReady("rewardedVideo"));
    ads.show("rewardedVideo");
    engine.time().setTimeScale(0.0f);  // as the game does while an ad is up
    for (int i = 0; i < 75; ++i) frame();
    ASSERT_TRUE(ads.isShowing());
    const std::string shot = kArtifacts + "/test_ad.png";
    ASSERT_TRUE(engine.renderer().screenshot(shot));

    const auto picture = pp::Pictures::loadPng(shot);
    const auto game = pp::Pictures::loadPng(before);
    ASSERT_TRUE(picture && game);
    const pp::Picture& p = *picture;
    EXPECT_GT(testing_support::distinctColours(p), 40) << "a blank or flat frame";
    // The backdrop is dark where the table was bright.
    const pp::Vec2 corner(p.width * 0.1f, p.height * 0.3f);
    const Rgb dim = at(p, corner);
    EXPECT_LT(dim.r + dim.g + dim.b, 120) << "the game shows through the ad";
    const Rgb bright = at(*game, corner);
    EXPECT_GT(bright.r + bright.g + bright.b, 240) << "the frame before the ad is dark too, so nothing is shown";
    // The placement's name and the countdown are drawn where their widgets are.
    pp::Scene& scene = *engine.scene();
    const auto* name = scene.find(pp::TestAds::kPlacementText)->get<pp::Text>();
    const auto* countdown = scene.find(pp::TestAds::kCountdownText)->get<pp::Text>();
    EXPECT_EQ(countdown->text, "Reward in 4 s");
    EXPECT_GT(whiteShare(p, name->screenRect()), 0.05) << "no placement name on screen";
    EXPECT_GT(whiteShare(p, countdown->screenRect()), 0.05) << "no countdown on screen";
    // The badge is the ad's yellow.
    const Rgb badge = at(p, scene.find("TestAdBadge")->get<pp::Image>()->screenRect().min + pp::Vec2(12.0f, 20.0f));
    EXPECT_TRUE(badge.r > 220 && badge.g > 160 && badge.b < 110) << badge.r << ", " << badge.g << ", " << badge.b;
}
