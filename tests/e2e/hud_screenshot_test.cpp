// The game scene's HUD and panels drawn by the GL renderer in an offscreen window, with the
// built-in content: during play, on the finish panel, and in a landscape window. Each frame
// is saved under build/artifacts/ and must show the HUD's own colours where its widgets are.
#include "platform/engine/engine.h"
#include "platform/render/gl_renderer.h"
#include "platform/render/pictures.h"
#include "platform/ui.h"
#include "platform/window/window.h"
#include "play/ui_events.h"
#include "profile/player.h"
#include "profile/statics.h"
#include "scenes/scenes.h"

#include "support/screenshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

using pp::Vec2;
using pp::Vec3;

class HudScreenshot : public ::testing::Test {
protected:
    void open(int width, int height) {
        window_ = pp::Window::open({.title = "hud", .width = width, .height = height, .resizable = false,
                                    .vsync = false, .frameCap = 0, .samples = 4, .offscreen = true});
        if (!window_) GTEST_SKIP() << "no GL context can be made here";
        pp::Services services;
        services.renderer = pp::makeGlRenderer(*window_);
        ASSERT_TRUE(services.renderer) << "the GL renderer does not start";
        engine_ = std::make_unique<pp::Engine>(std::move(services));
        engine_->setScreenSize(window_->drawableSize());
        pairpile::resetStatics();
        pairpile::registerGame(*engine_);
    }
    void TearDown() override { engine_.reset(); }

    void startLevel(int level, int light, int stopTime) {
        auto& prefs = engine_->prefs();
        prefs.setInt("PlayerName", level);            // Level
        prefs.setInt("PlayerLastBonusLevel", light);  // Light
        prefs.setInt("PlayerLight", stopTime);        // StopTime
        prefs.setInt("PlayerLevel", 240);             // Star
        engine_->loadSceneNow(pairpile::kGameScene);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            engine_->frame(1.0 / 60);
            window_->swap();
        }
    }
    // By name, shown or not.
    pp::Object& object(const char* name) {
        for (pp::Object* o : engine_->scene()->objects())
            if (o->name() == name) return *o;
        ADD_FAILURE() << "no object " << name;
        return *engine_->scene()->objects().front();
    }

    // Saves the frame and checks it is a real picture, not a flat fill.
    void shoot(const std::string& file) {
        const std::string path = testing_support::artifactPath(file);
        ASSERT_TRUE(engine_->renderer().screenshot(path));
        auto shot = pp::Pictures::loadPng(path);
        ASSERT_TRUE(shot);
        shot_ = *shot;
        EXPECT_GT(testing_support::distinctColours(shot_), 200) << file << " is flat or blank";
    }
    Vec3 pixel(Vec2 screen) const { return testing_support::pixelAt(shot_, screen); }
    // The colour drawn in a widget at a fraction of its width, halfway up (clear of its icon
    // or caption), against the colour the scene gives it.
    void expectColour(const char* name, Vec3 want, float tolerance = 0.12f, float across = 0.12f) {
        const pp::Widget* w = object(name).get<pp::Widget>();
        ASSERT_TRUE(w) << name;
        const pp::Rect r = w->screenRect();
        const Vec3 got = pixel(Vec2(r.min.x + r.size().x * across, r.center().y));
        EXPECT_LT(glm::length(got - want), tolerance)
            << name << " shows " << got.r << ", " << got.g << ", " << got.b;
    }
    Vec3 colourOf(const char* name) { return Vec3(object(name).get<pp::Image>()->color); }

    std::unique_ptr<pp::Window> window_;
    std::unique_ptr<pp::Engine> engine_;
    pp::Picture shot_;
};

TEST_F(HudScreenshot, PlayAndFinishPanelInPortrait) {
    open(576, 1024);
    startLevel(6, 3, 2);
    frames(90);
    shoot("hud_play.png");
    expectColour("BtnPause", colourOf("BtnPause"));
    expectColour("BtnLight", colourOf("BtnLight"));
    expectColour("BtnStopTime", colourOf("BtnStopTime"));
    expectColour("TimePanel", Vec3(1.0f), 0.2f, 0.28f);  // between the clock and the digits

    // Every pair gone: the win shows the finish panel over the dimmed table.
    for (pp::Object* o : engine_->scene()->findAllWithTag("object")) engine_->scene()->destroy(*o);
    frames(40);  // the confetti in full flight, the bar on its way
    ASSERT_TRUE(object("PanelFinishLevel").activeInHierarchy());
    shoot("hud_finish.png");
    expectColour("goNextLevel", colourOf("goNextLevel"));
    expectColour("Card", Vec3(1.0f), 0.1f);
}

TEST_F(HudScreenshot, PausePanelInALandscapeWindow) {
    open(1280, 720);
    startLevel(12, 0, 1);
    frames(30);
    for (const char* name : {"StarBar", "TimePanel", "BtnPause", "BtnStopTime"}) {
        const pp::Rect r = object(name).get<pp::Widget>()->screenRect();
        EXPECT_GE(r.min.x, 0.0f) << name;
        EXPECT_GE(r.min.y, 0.0f) << name;
        EXPECT_LE(r.max.x, 1280.0f) << name;
        EXPECT_LE(r.max.y, 720.0f) << name;
    }
    shoot("hud_landscape_play.png");
    object("PanelPause").setActive(true);
    frames(2);
    shoot("hud_landscape_pause.png");
    const pp::Rect card = object("PanelPause").child("Card")->get<pp::Widget>()->screenRect();
    EXPECT_GE(card.min.y, 0.0f);
    EXPECT_LE(card.max.y, 720.0f);
    expectColour("resumeGame", colourOf("resumeGame"));
}

TEST_F(HudScreenshot, TimeStopFailAndNewPackPanelsInPortrait) {
    open(576, 1024);
    startLevel(3, 0, 1);
    frames(60);
    engine_->scene()->findObjectOfType<pairpile::UIEvents>()->onClickStopTime();
    frames(2);
    ASSERT_TRUE(object("StopTime_bg").activeInHierarchy());
    shoot("hud_time_stop.png");
    expectColour("StopTimeNote", colourOf("StopTimeNote"), 0.2f, 0.06f);

    object("PanelFail").setActive(true);
    frames(2);
    shoot("hud_fail.png");
    expectColour("resetLevel", colourOf("resetLevel"));

    object("PanelFail").setActive(false);
    object("PanelNewPack").setActive(true);
    frames(2);
    shoot("hud_new_pack.png");
    expectColour("Ok", colourOf("Ok"));
}

} // namespace
