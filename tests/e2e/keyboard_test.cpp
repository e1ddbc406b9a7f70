// The keyboard in the real X11 window under Xvfb, through SDL's own events: Esc closes the
// panel on top and pauses a level, Return presses the panel's main button.
#include "platform/ui.h"
#include "profile/profile.h"
#include "scenes/scenes.h"

#include "support/window_test.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

namespace {


class Keyboard : public testing_support::WindowTest {
protected:
    void SetUp() override { open(576, 1024, false, true); }
    pairpile::Profile profile() { return pairpile::Profile(engine_->prefs()); }
    // A key pressed and let go, then a few frames.
    void key(SDL_Keycode sym) {
        for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event e{};
            e.type = type;
            e.key.keysym.sym = sym;
            e.key.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
            ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        }
        frames(3);
    }
};

} // namespace

TEST_F(Keyboard, EscClosesTheMenusPanelsAndReturnClaimsTheChest) {
    profile().setStartingGoodsGiven(true);
    profile().setLevel(10);
    profile().setLastChestLevel(5);
    profile().setCoins(60);
    engine_->loadSceneNow(pairpile::kMenuScene);
    frames(30);
    ASSERT_TRUE(shown("RewardLevel"));
    key(SDLK_RETURN);
    frames(60);
    EXPECT_FALSE(shown("RewardLevel"));
    EXPECT_GT(profile().coins(), 60) << "Return did not claim the chest";

    click("BtnSettings");
    ASSERT_TRUE(shown("PanelSettings"));
    key(SDLK_ESCAPE);
    EXPECT_FALSE(shown("PanelSettings"));

    click("BtnSettings");
    click("checkName");
    ASSERT_TRUE(shown("NameContent"));
    key(SDLK_ESCAPE);  // the entry first, then the settings under it
    EXPECT_FALSE(shown("NameContent"));
    EXPECT_TRUE(shown("PanelSettings"));
    key(SDLK_ESCAPE);
    EXPECT_FALSE(shown("PanelSettings"));

    object("rankingPanel").setActive(true);
    frames(2);
    key(SDLK_ESCAPE);
    EXPECT_FALSE(shown("rankingPanel"));
}

TEST_F(Keyboard, EscPausesAndResumesALevelAndReturnGoesOnFromTheFinishPanel) {
    profile().setStartingGoodsGiven(true);
    profile().setLevel(3);
    engine_->loadSceneNow(pairpile::kGameScene);
    frames(30);
    key(SDLK_ESCAPE);
    ASSERT_TRUE(shown("PanelPause"));
    EXPECT_EQ(engine_->time().timeScale(), 0.0f);
    key(SDLK_ESCAPE);
    EXPECT_FALSE(shown("PanelPause"));
    EXPECT_EQ(engine_->time().timeScale(), 1.0f);

    for (pp::Object* o : engine_->scene()->findAllWithTag("object")) engine_->scene()->destroy(*o);
    frames(40);
    ASSERT_TRUE(shown("PanelFinishLevel"));
    key(SDLK_ESCAPE);  // no pause over the finish panel
    EXPECT_FALSE(shown("PanelPause"));
    key(SDLK_RETURN);
    frames(2);
    ASSERT_TRUE(engine_->scene());
    EXPECT_FALSE(shown("PanelFinishLevel")) << "Return did not go on to the next level";
}
