// SDL events read through the offscreen window's input source: pointer from mouse or first
// touch in bottom-left pixels, keys by SDL name, typed text, touch phases and quit.
#include "platform/input.h"
#include "platform/window/window.h"
#include "support/window_test.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each test pushes events into SDL's own queue and then calls poll(), which stands for one frame,
// so events pushed before the same poll() arrive together.
class SdlInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected positions depend on this 400 by 300 size: mouse y is flipped against 300,
        // and finger coordinates are scaled by both sides.
        window_ = pp::Window::open({.title = "input test", .width = 400, .height = 300, .resizable = false,
                                    .vsync = false, .frameCap = 0, .samples = 0, .offscreen = true});
        // Skipping in SetUp also keeps the test body from running, so tests may use window_ and
        // source_ without checking them.
        if (!window_) GTEST_SKIP() << "no offscreen window can be made here";
        source_ = window_->makeInput();
        poll();  // drop the window's own start-up events
    }

    // beginFrame() comes before the new events are read, so a press or typed text from the last
    // poll() is not reported again.
    void poll() {
        input_.beginFrame();
        source_->poll(input_);
    }

    // SDL_PushEvent returns 1 only when the event was queued; 0 means a filter dropped it. A
    // failure here ends this helper, not the calling test.
    static void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    static SDL_Event key(Uint32 type, SDL_Keycode sym, bool repeat = false) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = sym;
        e.key.repeat = repeat ? 1 : 0;
        return e;
    }
    // SDL gives finger x and y as fractions of the window, from 0 to 1, with y growing downwards.
    static SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = id;
        e.tfinger.x = x;
        e.tfinger.y = y;
        return e;
    }

    // Members are destroyed in reverse order, so the input source goes before the window that made
    // it.
    std::unique_ptr<pp::Window> window_;
    std::unique_ptr<pp::InputSource> source_;
    pp::Input input_;
};

TEST_F(SdlInputTest, MouseIsThePointerWithBottomLeftOrigin) {
    // SDL counts y from the top: 50 becomes 300 - 50 = 250.
    testing_support::pushMouse(SDL_MOUSEBUTTONDOWN, 100, 50);
    poll();
    EXPECT_TRUE(input_.pointerPressed());
    EXPECT_TRUE(input_.pointerHeld());
    EXPECT_EQ(input_.pointerPosition(), pp::Vec2(100, 250));

    testing_support::pushMouse(SDL_MOUSEMOTION, 120, 290);
    poll();
    EXPECT_FALSE(input_.pointerPressed());
    EXPECT_EQ(input_.pointerPosition(), pp::Vec2(120, 10));

    testing_support::pushMouse(SDL_MOUSEBUTTONUP, 130, 280);
    poll();
    EXPECT_TRUE(input_.pointerReleased());
    EXPECT_FALSE(input_.pointerHeld());
    EXPECT_EQ(input_.pointerPosition(), pp::Vec2(130, 20));
}

TEST_F(SdlInputTest, KeysBySdlNameAndTypedText) {
    push(key(SDL_KEYDOWN, SDLK_e));
    push(key(SDL_KEYDOWN, SDLK_ESCAPE));
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "é");
    push(text);
    poll();
    EXPECT_TRUE(input_.keyDown("E"));
    EXPECT_TRUE(input_.keyDown("Escape"));
    EXPECT_EQ(input_.textTyped(), "é");

    push(key(SDL_KEYDOWN, SDLK_e, true));  // auto-repeat is not a new press
    push(key(SDL_KEYUP, SDLK_ESCAPE));
    poll();
    // E was never released, so it still counts as held, while its repeat gives no new press.
    EXPECT_FALSE(input_.keyDown("E"));
    EXPECT_TRUE(input_.key("E"));
    EXPECT_FALSE(input_.key("Escape"));
    EXPECT_EQ(input_.textTyped(), "");

    push(key(SDL_KEYDOWN, SDLK_LEFT));
    push(key(SDL_KEYDOWN, SDLK_RETURN));
    push(key(SDL_KEYDOWN, SDLK_BACKSPACE));
    poll();
    EXPECT_TRUE(input_.keyDown("Return"));
    EXPECT_TRUE(input_.keyDown("Backspace"));
    EXPECT_EQ(input_.axis("Horizontal"), -1.0f);
}

TEST_F(SdlInputTest, FirstTouchIsThePointerAndTouchesHavePhases) {
    // 0.25 * 400 = 100 across, and 300 - 0.5 * 300 = 150 up.
    push(finger(SDL_FINGERDOWN, 7, 0.25f, 0.5f));
    poll();
    EXPECT_TRUE(input_.pointerPressed());
    EXPECT_EQ(input_.pointerPosition(), pp::Vec2(100, 150));
    ASSERT_EQ(input_.touches().size(), 1u);
    EXPECT_EQ(input_.touches()[0].phase, pp::TouchPhase::Began);
    // The id is the input's own number, not SDL's finger id 7.
    EXPECT_EQ(input_.touches()[0].id, 0);

    push(finger(SDL_FINGERDOWN, 9, 0.75f, 0.0f));  // a second finger does not move the pointer
    poll();
    EXPECT_EQ(input_.pointerPosition(), pp::Vec2(100, 150));
    ASSERT_EQ(input_.touches().size(), 2u);
    // Finger 7 sent no event in this frame, so its touch stays listed as Stationary.
    EXPECT_EQ(input_.touches()[0].phase, pp::TouchPhase::Stationary);
    EXPECT_EQ(input_.touches()[1].phase, pp::TouchPhase::Began);
    EXPECT_EQ(input_.touches()[1].position, pp::Vec2(300, 300));

    push(finger(SDL_FINGERMOTION, 7, 0.5f, 1.0f));
    push(finger(SDL_FINGERUP, 9, 0.75f, 0.0f));
    poll();
    EXPECT_EQ(input_.pointerPosition(), pp::Vec2(200, 0));
    EXPECT_TRUE(input_.pointerHeld());
    EXPECT_EQ(input_.touches()[0].phase, pp::TouchPhase::Moved);
    // A lifted finger stays in the list for the frame of its release; by the next poll() only
    // finger 7 is left.
    EXPECT_EQ(input_.touches()[1].phase, pp::TouchPhase::Ended);

    push(finger(SDL_FINGERUP, 7, 0.5f, 1.0f));
    poll();
    EXPECT_TRUE(input_.pointerReleased());
    ASSERT_EQ(input_.touches().size(), 1u);
    EXPECT_EQ(input_.touches()[0].phase, pp::TouchPhase::Ended);
    // With no new events, this poll drops the ended touch.
    poll();
    EXPECT_TRUE(input_.touches().empty());
}

TEST_F(SdlInputTest, QuitEventIsReportedByTheWindow) {
    EXPECT_FALSE(window_->quitRequested());
    SDL_Event e{};
    e.type = SDL_QUIT;
    push(e);
    poll();
    EXPECT_TRUE(window_->quitRequested());
}

} // namespace
