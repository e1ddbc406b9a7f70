// The game scene's HUD and panels drawn by the GL renderer in an offscreen window, with the
// built-in content: during play, on the finish panel, and in a landscape window. Each frame
// is saved under build/artifacts/ and must show the HUD's own colours where its widgets are.
#include "platform/ui.h"
#include "play/door_feedback.h"
#include "flow/game_controls.h"
#include "scenes/scenes.h"

#include "support/window_test.h"
#include "profile/profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

using pp::Vec2;
using pp::Vec3;

class HudScreenshot : public testing_support::WindowTest {
protected:
    void startLevel(int level, int light, int stopTime) {
        auto& prefs = engine_->prefs();
        pairpile::Profile(prefs).setLevel(level);
        pairpile::Profile(prefs).setHints(light);
        pairpile::Profile(prefs).setFreezes(stopTime);
        pairpile::Profile(prefs).setStars(240);
        engine_->loadSceneNow(pairpile::kGameScene);
    }
    // A little further in than the menu's checks: the HUD's buttons carry icons near their edge.
    void expectColour(const char* name, Vec3 want, float tolerance = 0.12f, float across = 0.12f) {
        WindowTest::expectColour(name, want, tolerance, across);
    }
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
    expectColour("Card", Vec3(1.0f), 0.1f, 0.05f);  // its margin, beside the earned stars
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
    engine_->scene()->findObjectOfType<pairpile::GameControls>()->onClickFreeze();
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

namespace {
float luminance(Vec3 c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }
float contrast(Vec3 a, Vec3 b) {
    const float hi = std::max(luminance(a), luminance(b)), lo = std::min(luminance(a), luminance(b));
    return (hi + 0.05f) / (lo + 0.05f);
}
} // namespace

// What a player must read at a glance: an object of any colour against its slot, a slot
// that refuses an object, and what unlocks the boosters while the disc stands in their
// place. Drawn in a real X11 window.
TEST_F(HudScreenshot, TheSlotsContrastFlashOnARefusalAndTheLockedBoosterSaysWhatUnlocksIt) {
    open(576, 1024, false);
    startLevel(3, 0, 0);
    frames(60);
    shoot("hud_slots_and_unlock.png");
    const Vec3 yellow(1.0f, 0.86f, 0.2f);
    for (const char* door : {"leftDoor", "rightDoor"}) {
        const pp::Vec3 pad = engine_->scene()->find(door)->child("pad")->position();
        const pp::Vec3 at = pp::Camera::main(*engine_->scene())->worldToScreen(pad);
        const Vec3 drawn = pixel(Vec2(at.x, at.y));
        EXPECT_GT(contrast(drawn, yellow), 3.0f) << door << " pad drawn " << drawn.r << ", " << drawn.g << ", " << drawn.b;
    }
    // A refusal flashes the slot red, as the window draws it.
    engine_->scene()->find("leftDoor")->get<pairpile::DoorFeedback>()->refuse();
    frames(2);
    shoot("hud_slot_refused.png");
    const pp::Vec3 left = pp::Camera::main(*engine_->scene())->worldToScreen(
        engine_->scene()->find("leftDoor")->child("pad")->position());
    const Vec3 flash = pixel(Vec2(left.x, left.y));
    EXPECT_GT(flash.r, flash.g + 0.25f) << "the refusing slot is not red: " << flash.r << ", " << flash.g << ", " << flash.b;

    ASSERT_TRUE(object("UnlockNote").activeInHierarchy());
    const auto* note = object("UnlockNote").child("Text")->get<pp::Text>();
    EXPECT_NE(note->drawnText.find("LEVEL 5"), std::string::npos) << note->drawnText;
    expectOnScreen("UnlockNote");
}
