// The windowed game loop.
#include "app/window_app.h"

#include "app/session.h"
#include "platform/audio/background_audio.h"
#include "platform/audio/mixer_audio.h"
#include "platform/render/gl_renderer.h"
#include "platform/window/window.h"
#include "scenes/scenes.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <iostream>

namespace pairpile {

int runWindow(const WindowOptions& options) {
    const auto lock = claimDataFolder(options.dataDir);
    if (!lock) {
        std::cerr << "pairpile: " << alreadyRunningText(options.dataDir) << "\n";
        pp::Window::alert("pairpile", alreadyRunningText(options.dataDir));
        return kAlreadyRunningStatus;
    }
    pp::WindowConfig config;
    config.width = options.width;
    config.height = options.height;
    config.offscreen = options.offscreen;
    config.samples = multisampling(options.settings);
    if (options.offscreen) config.frameCap = 0;
    auto window = pp::Window::open(config);
    if (!window) {
        std::cerr << "pairpile: no window could be opened (no display?); try --headless\n";
        return 1;
    }
    auto renderer = pp::makeGlRenderer(*window);
    if (!renderer) {
        std::cerr << "pairpile: this display cannot draw the game (OpenGL 3.3 or GLES 3.0 needed)\n";
        return 1;
    }
    SessionOptions session;
    session.dataDir = options.dataDir;
    session.settings = options.settings;
    session.renderer = std::move(renderer);
    session.input = window->makeInput();
    // The sound card opens while the first frames are drawn: it can take longer than they do.
    session.audio = pp::openAudioInBackground(pp::makeMixerAudio);
    auto engine = makeGameEngine(std::move(session));
    engine->setScreenSize(window->drawableSize());
    engine->loadSceneNow(options.scene.value_or(kMenuScene));

    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    double played = 0.0;
    bool drawn = false;
    while (!window->quitRequested() && !engine->quitRequested()) {
        const auto now = Clock::now();
        // An offscreen run has no display to pace it: it plays at a steady 60 frames a second.
        const double dt = options.offscreen ? 1.0 / 60.0 : std::chrono::duration<double>(now - last).count();
        last = now;
        engine->setScreenSize(window->drawableSize());
        engine->frame(dt);
        window->swap();
        if (!drawn) {
            // Said once the picture is really there (a software GL draws after the swap returns):
            // the start's end, for anyone timing it.
            window->finishDrawing();
            spdlog::info("first frame drawn");
            drawn = true;
        }
        played += dt;
        if (options.quitAfter && played >= *options.quitAfter) break;
    }
    if (!options.screenshot.empty()) {
        if (!engine->renderer().screenshot(options.screenshot)) {
            std::cerr << "pairpile: could not save the screenshot " << options.screenshot << "\n";
            return 1;
        }
        spdlog::info("screenshot saved to {}", options.screenshot);
    }
    return 0;
}

} // namespace pairpile
