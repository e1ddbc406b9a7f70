// A fixture for the tests that look at what the player sees: the game's scenes and content in
// a GL window (offscreen, or a real X11 window under Xvfb), frames that swap it, widgets by
// name, screenshots saved under build/artifacts/ and the colours drawn where widgets are.
#pragma once

#include "platform/engine/engine.h"
#include "platform/input.h"
#include "platform/render/pictures.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testing_support {

// Pushes an SDL mouse event (SDL_MOUSEBUTTONDOWN with the left button, SDL_MOUSEMOTION or
// SDL_MOUSEBUTTONUP) at window coordinates (top-left origin), as the window system would.
void pushMouse(unsigned type, int x, int y);

class WindowTest : public ::testing::Test {
protected:
    // Opens the window and the engine with the game registered (statics reset, nothing
    // answering at the server's address); skips the test when no GL context can be made.
    // A real X11 window (offscreen false) needs a display: ctest runs these under xvfb-run.
    // With windowInput the engine reads the window's own SDL events (pushed by the test) in
    // place of the queued input.
    void open(int width, int height, bool offscreen = true, bool windowInput = false);
    void TearDown() override;

    void frames(int n, double dt = 1.0 / 60);
    pp::Object& object(const char* name);      // by name, shown or not; a failure when missing
    bool shown(const char* name);
    void click(const char* name);              // the button's listeners, then two frames
    // Pushes an SDL mouse event (SDL_MOUSEBUTTONDOWN, SDL_MOUSEMOTION or SDL_MOUSEBUTTONUP)
    // at a point in the game's pixels (origin bottom-left); the next frame reads it.
    void mouse(unsigned type, pp::Vec2 at);

    // Saves the frame as build/artifacts/<file> and checks it is a real picture, not a flat fill.
    void shoot(const std::string& file, int minColours = 200);
    pp::Vec3 pixel(pp::Vec2 screen) const;
    // The colour drawn in a widget at a fraction of its width, halfway up, against `want`.
    void expectColour(const char* name, pp::Vec3 want, float tolerance = 0.12f, float across = 0.1f);
    pp::Vec3 colourOf(const char* name);       // the colour the scene gives a widget's image
    void expectOnScreen(const char* name);
    void expectOnScreen(const pp::Object& o, const char* name);

    // Set before open(): every run draws the same frames (off-frame work done in the frame that
    // asks for it, every request failing in the next frame, the random draws seeded, the
    // device's clock fixed), as pictures kept in the tree need.
    bool repeatable_ = false;

    std::unique_ptr<pp::Window> window_;
    std::unique_ptr<pp::Engine> engine_;
    pp::QueuedInput* input_ = nullptr;       // none with the window's own input
    pp::Picture shot_;
};

} // namespace testing_support
