// The level-pack panels drawn by the GL renderer in an offscreen window: the download panel
// part way, the error panel after a failed download, and the new-pack panel with its eight
// objects, from a cached pack and from built-in content, and the end of the levels for now.
// Saved under build/artifacts/.
#include "level/load_level_asset_by_url.h"
#include "platform/vibrator.h"
#include "platform/engine/engine.h"
#include "platform/render/gl_renderer.h"
#include "platform/render/pictures.h"
#include "platform/ui.h"
#include "platform/window/window.h"
#include "support/game_state.h"
#include "scenes/scenes.h"

#include "support/canned_http_server.h"
#include "support/screenshot.h"
#include "profile/profile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using pp::Vec2;
using pp::Vec3;

// Drives the level-pack panels in an offscreen window and checks the colours they are drawn in.
// Each test stores a profile, loads the game scene, brings up a panel and steps frames so that it
// is drawn. A shot is then saved as a PNG and read back into a shared picture, and the colour
// checks sample that picture, not the live window. After any change on screen, step frames and
// shoot again before checking colours. Downloads go to an address that refuses them unless a test
// sets up its own server.
class LevelPackScreenshot : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so tests run side by side do not share a cache or a
        // profile.
        data_ = fs::path(PAIRPILE_BUILD_DIR) / "test-data" /
                (std::string("pack-shots-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run may have left, so no pack is cached unless the test puts
        // it there.
        fs::remove_all(data_);
        window_ = pp::Window::open({.title = "packs", .width = 576, .height = 1024, .resizable = false,
                                    .vsync = false, .frameCap = 0, .samples = 4, .offscreen = true});
        if (!window_) GTEST_SKIP() << "no GL context can be made here";
        pp::Services services;
        services.vibrator = std::make_unique<pp::RecordingVibrator>();
        services.ads = pp::makeTestAds();
        services.renderer = pp::makeGlRenderer(*window_);
        ASSERT_TRUE(services.renderer) << "the GL renderer does not start";
        services.dataDir = data_;
        engine_ = std::make_unique<pp::Engine>(std::move(services));
        engine_->setScreenSize(window_->drawableSize());
        pairpile::registerGame(*engine_);
        // Nothing listens here: a download fails at once with "server down".
        pairpile::gameSettings(*engine_).serverRoot = "http://127.0.0.1:9/";
    }
    void TearDown() override {
        // The engine goes first, while its data directory and the window its renderer was made for
        // still exist.
        engine_.reset();
        fs::remove_all(data_);
    }

    void cachePack41() {
        const fs::path pack = fs::path(PAIRPILE_BUILD_DIR) / "packs" / "levelPack_41.pak";
        if (!fs::exists(pack)) GTEST_SKIP() << "the level packs are not built: run the `packs` target";
        const fs::path file = data_ / "pairpile-cache" / "levelPack_41" / "v1" / "__data";
        // copy_file does not create missing directories.
        fs::create_directories(file.parent_path());
        fs::copy_file(pack, file);
    }
    // The profile is written before the scene loads, so the scene starts with these values already
    // in place.
    void start(int level, int lastNewsPack = 0) {
        auto& prefs = engine_->prefs();
        pairpile::Profile(prefs).setLevel(level);
        pairpile::Profile(prefs).setPacksRevealed(lastNewsPack);
        pairpile::Profile(prefs).setStars(240);
        engine_->loadSceneNow(pairpile::kGameScene);
    }
    // dt is simulated time, unrelated to how long the loop really takes: 26 frames of 0.05 pass
    // 1.3 seconds.
    void frames(int n, double dt = 1.0 / 60) {
        for (int i = 0; i < n; ++i) {
            engine_->frame(dt);
            window_->swap();
        }
    }
    // Walks the scene's whole list, which includes inactive panels, and returns the first match. A
    // missing name marks the test failed but still yields a valid reference, so the scene must
    // hold at least one object.
    pp::Object& object(const char* name) {
        for (pp::Object* o : engine_->scene()->objects())
            if (o->name() == name) return *o;
        ADD_FAILURE() << "no object " << name;
        return *engine_->scene()->objects().front();
    }
    void shoot(const std::string& file) {
        const std::string path = testing_support::artifactPath(file);
        ASSERT_TRUE(engine_->renderer().screenshot(path));
        auto shot = pp::Pictures::loadPng(path);
        ASSERT_TRUE(shot);
        shot_ = *shot;
        EXPECT_GT(testing_support::distinctColours(shot_), 200) << file << " is flat or blank";
    }
    Vec3 pixel(Vec2 screen) const { return testing_support::pixelAt(shot_, screen); }
    // Samples at mid height, a fraction of the way across: a widget from x 100 to 300 with across
    // 0.05 is read at x 110.
    Vec3 colourAt(const pp::Object& o, float across = 0.5f) {
        const pp::Rect r = o.get<pp::Widget>()->screenRect();
        return pixel(Vec2(r.min.x + r.size().x * across, r.center().y));
    }
    // A button shows its own colour near its left end, clear of its caption.
    void expectOwnColour(const char* name) {
        const Vec3 want(object(name).get<pp::Image>()->color);
        // The distance covers all three channels together: 0.07 off in each makes about 0.121 and
        // fails.
        EXPECT_LT(glm::length(colourAt(object(name), 0.05f) - want), 0.12f) << name;
    }
    // Each slot shows something of its own over its pale square.
    void expectEightObjects() {
        const Vec3 slotColour(0.93f, 0.95f, 1.0f);
        int drawn = 0;
        // The slots are the children of the panel's first child, so this depends on the order in
        // which the panel is built.
        for (pp::Object* slot : object("PanelNewPack").children().front()->children()) {
            ASSERT_FALSE(slot->children().empty()) << slot->name() << " is empty";
            const pp::Rect r = slot->get<pp::Widget>()->screenRect();
            int off = 0;
            // A grid over the middle 60 % of the slot, clear of its edges.
            for (float dy = -0.3f; dy <= 0.3f; dy += 0.05f)
                for (float dx = -0.3f; dx <= 0.3f; dx += 0.05f)
                    off += glm::length(pixel(r.center() + r.size() * Vec2(dx, dy)) - slotColour) > 0.15f;
            // Six differing samples are needed, so a stray pixel or two does not count as an
            // object.
            drawn += off >= 6;
        }
        EXPECT_EQ(drawn, 8) << "slots with an object drawn in them";
    }

    fs::path data_;
    // Declared before the engine, so it is destroyed after it.
    std::unique_ptr<pp::Window> window_;
    std::unique_ptr<pp::Engine> engine_;
    pp::Picture shot_;
};

TEST_F(LevelPackScreenshot, DownloadPanelAndErrorPanel) {
    // Level 41 needs a pack that the emptied data directory does not hold, which brings up the
    // download panel.
    start(41);
    frames(4);
    ASSERT_TRUE(object("PanelNewLevelPack").activeInHierarchy());
    // Part way through a download, as the player sees it.
    // The download panel's bar (the finish panel has a "slider" of its own).
    pp::Text& percent = *object("progressBarText").get<pp::Text>();
    pp::Slider* bar = nullptr;
    for (pp::Object* o : percent.object().parent()->children())
        if (o->name() == "slider") bar = o->get<pp::Slider>();
    ASSERT_TRUE(bar);
    pp::Slider& slider = *bar;
    // Set by hand, with no download running, so the picture is the same each time.
    slider.value = 0.62f;
    percent.text = "62 %";
    frames(2);
    shoot("pack_download.png");
    expectOwnColour("DownloadAssetBtn");
    // The bar is green up to 62 % of its track and pale after.
    const Vec3 filled = colourAt(slider.object(), 0.5f);
    // The samples at 0.5 and 0.8 fall on either side of the 0.62 fill edge.
    const Vec3 rest = colourAt(slider.object(), 0.8f);
    EXPECT_GT(filled.g, filled.b + 0.2f);
    EXPECT_GT(rest.b, rest.g);

    engine_->scene()->findObjectOfType<pairpile::LoadLevelAssetByUrl>()->onClickDownloadAsset();
    // The connection fails in real time, not simulated time, so each turn also sleeps; 200 turns
    // allow at least 0.4 seconds.
    for (int i = 0; i < 200 && !object("ErroPanel").activeInHierarchy(); ++i) {
        frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(object("ErroPanel").activeInHierarchy());
    frames(2);
    shoot("pack_error.png");
    expectOwnColour("TryAgainBtn");
    expectOwnColour("InformSupportBtn");
}

TEST_F(LevelPackScreenshot, NewPackPanelFromTheCachedPack) {
    // The pack has to be in the cache before the level starts.
    cachePack41();
    start(43, 4);
    frames(4);
    object("PanelNewPack").setActive(true);
    frames(26, 0.05);  // two turns in
    shoot("pack_new_pack_archive.png");
    expectEightObjects();
}

TEST_F(LevelPackScreenshot, NewPackPanelFromBuiltInContent) {
    // No pack is copied here and the server address refuses, so the eight objects must come from
    // the built-in content.
    start(13, 2);
    frames(4);
    object("PanelNewPack").setActive(true);
    frames(26, 0.05);
    shoot("pack_new_pack_builtin.png");
    expectEightObjects();
}

TEST_F(LevelPackScreenshot, TheEndOfTheLevelsForNow) {
    // A server that has no pack for this level.
    testing_support::CannedHttpServer server(
        [](const testing_support::CannedRequest&) { return testing_support::CannedResponse::http(404, "none\n"); });
    // Replaces the refusing address from the setup before the download is clicked.
    pairpile::gameSettings(*engine_).serverRoot = server.url("/");
    start(61);
    frames(4);
    engine_->scene()->findObjectOfType<pairpile::LoadLevelAssetByUrl>()->onClickDownloadAsset();
    for (int i = 0; i < 200 && !object("EndOfLevelsPanel").activeInHierarchy(); ++i) {
        frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(object("EndOfLevelsPanel").activeInHierarchy());
    // An answer of 404 must lead to a different panel than a refused connection, though the click
    // is the same.
    EXPECT_FALSE(object("ErroPanel").activeInHierarchy());
    frames(2);
    shoot("pack_end_of_levels.png");
    // Searched for inside the panel, because a lookup by name across the scene would return the
    // first goMainMenu, whichever panel it belongs to.
    const pp::Object* menu = object("EndOfLevelsPanel").findDescendant("goMainMenu");
    ASSERT_TRUE(menu);
    const Vec3 want(menu->get<pp::Image>()->color);
    EXPECT_LT(glm::length(colourAt(*menu, 0.05f) - want), 0.12f);
}

} // namespace
