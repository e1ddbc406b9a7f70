// The game in a real window (under Xvfb): level 7 on the table, and a pair merging in the
// doors with its star burst. The screenshots stay in build/artifacts.
#include "support/run_driver.h"

#include "play/pile_object.h"
#include "platform/vibrator.h"
#include "platform/engine/engine.h"
#include "platform/render/gl_renderer.h"
#include "platform/render/pictures.h"
#include "platform/window/window.h"
#include "support/game_state.h"
#include "scenes/scenes.h"

#include "support/screenshot.h"
#include "profile/profile.h"
#include "profile/keys.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <set>

namespace {

// Two tests judge the game by the pixels it draws. The first runs the game binary as a separate
// process on a prepared data directory and examines the PNG it leaves behind. The second builds an
// engine in this process over a visible window, steps it frame by frame and moves two objects
// itself. Both read their pictures back through the small colour helpers below.
const std::string kArtifacts = std::string(PAIRPILE_BUILD_DIR) + "/artifacts";

struct Rgb {
    int r, g, b;
};

Rgb at(const pp::Picture& p, int x, int y) {
    // Rows are stored one after another at four bytes a pixel: in a picture 10 wide, x 2 and y 1
    // give (10 + 2) * 4 = 48. Nothing checks the range, so callers must stay inside the picture.
    const std::size_t i = (static_cast<std::size_t>(y) * p.width + x) * 4;
    return {p.rgba[i], p.rgba[i + 1], p.rgba[i + 2]};
}


// Channels are compared one by one, so a colour that is off by the full tolerance in all three
// still counts as near.
bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Share of pixels in a box that differ clearly from the given colour.
double shareUnlike(const pp::Picture& p, Rgb colour, int x0, int y0, int x1, int y1) {
    int unlike = 0, all = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++all)
            if (!near(at(p, x, y), colour, 40)) ++unlike;
    // An empty box gives 0 instead of a division by zero, so a "more than" check on it fails.
    return all ? static_cast<double>(unlike) / all : 0.0;
}

} // namespace

TEST(GameWindow, LevelSevenShowsTheTableAndItsPile) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (ctest runs this under xvfb-run)";
    const auto dir = testing_support::freshDataDir("window-level7");
    // This run puts level 7 into the data directory. The launch below names no level, so the
    // directory is all that carries it over.
    const auto set = testing_support::runDriver(
        dir, nlohmann::json{{"prefs", {{std::string(pairpile::storedKey(pairpile::Field::Level)), {{"int", 7}}}}}, {"steps", {{{"frames", 1}}}}}, {"--scene", "2"});
    ASSERT_EQ(set.status, 0) << set.err;
    std::filesystem::create_directories(kArtifacts);
    const std::string shot = kArtifacts + "/level7.png";
    // A picture left by an earlier run must not pass for this one's.
    std::filesystem::remove(shot);
    const std::string command = std::string(PAIRPILE_BINARY) + " --data-dir '" + dir.string() +
                                "' --scene 2 --quit-after 2.5 --screenshot '" + shot + "' 2>'" + (dir / "window.log").string() + "'";
    const int status = std::system(command.c_str());
    // system() returns a wait status, from which the exit code has to be extracted. A failed
    // assertion leaves the test before the directory is removed, so the log survives to be read.
    ASSERT_EQ(WEXITSTATUS(status), 0) << "see " << (dir / "window.log");
    const auto picture = pp::Pictures::loadPng(shot);
    ASSERT_TRUE(picture);
    const pp::Picture& p = *picture;
    EXPECT_GT(testing_support::distinctColours(p), 500) << "a blank or flat frame";
    // The middle of the table is bare felt; the pile lies in the far half.
    const Rgb felt = at(p, p.width / 2, p.height * 55 / 100);
    EXPECT_GT(felt.r, felt.b + 40) << "the table's warm colour is not where the table should be";
    // In a 1000 by 1000 picture the box is 500 by 120, so more than 3000 of its 60000 pixels must
    // stand out from the felt.
    const double pile = shareUnlike(p, felt, p.width * 25 / 100, p.height * 24 / 100, p.width * 75 / 100, p.height * 36 / 100);
    EXPECT_GT(pile, 0.05) << "no objects on the table";
    std::filesystem::remove_all(dir);
}

TEST(GameWindow, APairMergingInTheDoorsBurstsIntoStars) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (ctest runs this under xvfb-run)";
    auto window = pp::Window::open({.title = "pairpile test", .width = 576, .height = 1024, .resizable = false,
                                    .vsync = false, .frameCap = 0, .samples = 4, .offscreen = false});
    ASSERT_TRUE(window);
    pp::Services services;
    services.vibrator = std::make_unique<pp::RecordingVibrator>();
    services.ads = pp::makeTestAds();
    services.renderer = pp::makeGlRenderer(*window);
    // Checked before the services are moved into the engine, which takes the renderer with them.
    ASSERT_TRUE(services.renderer);
    pp::Engine engine(std::move(services));
    pairpile::registerGame(engine);
    pairpile::Profile(engine.prefs()).setLevel(2);
    engine.loadSceneNow(pairpile::kGameScene);
    auto frame = [&] {
        engine.setScreenSize(window->drawableSize());
        engine.frame(1.0 / 60);
        window->swap();
    };
    // Two simulated seconds pass before the objects are picked out by name.
    for (int i = 0; i < 120; ++i) frame();
    pp::Scene& scene = *engine.scene();
    pp::Ref<pp::Object> first = scene.find("1");
    pp::Ref<pp::Object> twin = scene.find("1 (Clone)");
    ASSERT_TRUE(first && twin);
    first->setPosition(pp::Vec3(-0.3f, 1.5f, -3.6f));
    twin->setPosition(pp::Vec3(0.3f, 2.5f, -3.6f));
    bool paired = false;
    // Stops at the first frame with both doors taken, or gives up after ten simulated seconds.
    for (int i = 0; i < 600 && !paired; ++i) {
        frame();
        paired = testing_support::doors().left() && testing_support::doors().right();
    }
    ASSERT_TRUE(paired) << "the pair never reached the doors";
    std::filesystem::create_directories(kArtifacts);
    ASSERT_TRUE(engine.renderer().screenshot(kArtifacts + "/merge_pair.png"));
    bool burst = false;
    for (int i = 0; i < 600 && !burst; ++i) {
        frame();
        // The loop ends on the frame where the effect first exists, so the screenshot catches the
        // burst early.
        burst = scene.find("starEffect(Clone)") != nullptr;
    }
    ASSERT_TRUE(burst) << "the pair never merged";
    const std::string shot = kArtifacts + "/merge.png";
    ASSERT_TRUE(engine.renderer().screenshot(shot));
    const auto picture = pp::Pictures::loadPng(shot);
    ASSERT_TRUE(picture);
    // Gold stars over the doors: bright yellow pixels in the lower half.
    int gold = 0;
    for (int y = picture->height / 2; y < picture->height; ++y)
        for (int x = 0; x < picture->width; ++x) {
            const Rgb c = at(*picture, x, y);
            // The blue limit keeps white out: (255, 200, 60) counts, (255, 255, 255) does not.
            if (c.r > 220 && c.g > 170 && c.b < 120) ++gold;
        }
    EXPECT_GT(gold, 150) << "no star burst in the frame";
    EXPECT_GE(testing_support::play().stars, 4);
}
