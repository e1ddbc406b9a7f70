// Window: the game's window and its OpenGL context, and the input source that reads its events.
//
// Two modes:
// - windowed (default): a real window on the desktop's video driver (X11, or xvfb-run).
// - offscreen: SDL's "offscreen" video driver, which renders real frames through EGL on
//   Mesa's llvmpipe with no X server at all; the headless demo and screenshot tests use it.
// The context is OpenGL 3.3 core, or OpenGL ES 3.0 where desktop GL is missing. The renderer
// does its own multisampling, so `samples()` is what it should aim for, not a property of the
// window's own framebuffer.
//
// Typical loop:
//     auto window = pp::Window::open({.title = "pairpile"});
//     pp::Services s; s.renderer = pp::makeGlRenderer(*window); s.input = window->makeInput();
//     pp::Engine engine(std::move(s));
//     while (!window->quitRequested()) {
//         engine.setScreenSize(window->drawableSize());
//         engine.frame(dt);
//         window->swap();
//     }
#pragma once

#include "platform/input.h"
#include "platform/math.h"

#include <memory>
#include <string>

namespace pp {

struct WindowConfig {
    std::string title = "pairpile";
    int width = 720;             // window points; the drawable may be larger on HiDPI screens
    int height = 1280;
    bool resizable = true;
    bool vsync = true;
    int frameCap = 60;           // frames per second at most (0: no cap); offscreen runs want 0
    int samples = -1;            // multisampling the renderer aims for (0 or 1: none; below 0:
                                 // what the device affords, none on a software renderer)
    bool offscreen = false;
    bool gles = false;           // ask for OpenGL ES 3.0 first: the phone's path, tried on a desktop
};

class Window {
public:
    // Opens the window and makes its GL context current; none (with one log line) on failure.
    static std::unique_ptr<Window> open(const WindowConfig& config);
    // A message box with one button, before any window is open; false when none can be shown
    // (no display). Waits until the player closes it.
    static bool alert(const std::string& title, const std::string& text);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    Vec2 drawableSize() const;             // pixels of the GL drawable
    Vec2 windowSize() const;               // window points (mouse coordinates)
    int samples() const;
    bool offscreen() const;
    bool isGles() const;                   // an OpenGL ES context rather than desktop GL

    void swap();                           // presents the frame, then holds the frame cap
    void finishDrawing();                  // waits until the GL has drawn everything asked of it
    std::unique_ptr<InputSource> makeInput();  // reads this window's events into Input

    bool quitRequested() const;            // the window was closed (or SDL_QUIT arrived)
    void requestQuit();

    struct Impl;

private:
    explicit Window(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace pp
