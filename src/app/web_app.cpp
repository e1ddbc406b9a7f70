// The browser page's game: settings from the page's address, the engine on its frames.
#ifdef __EMSCRIPTEN__

#include "app/web_app.h"

#include "app/bot.h"
#include "app/demo.h"
#include "app/game_dump.h"
#include "app/session.h"
#include "app/settings.h"
#include "platform/audio/mixer_audio.h"
#include "platform/log.h"
#include "platform/render/gl_renderer.h"
#include "platform/web/browser.h"
#include "platform/window/window.h"
#include "scenes/scenes.h"

#include <emscripten.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace pairpile {

struct Page {
    std::unique_ptr<pp::Window> window;
    std::unique_ptr<pp::Engine> engine;
    // ?demo: the bot plays a fresh profile, kept in memory only, and the demo's lines go to the console.
    std::unique_ptr<Bot> bot;
    std::unique_ptr<DemoLog> demo;
};

// The page's game lives as long as the page: the main loop never returns to a caller.
Page& page() {
    static Page p;
    return p;
}

namespace {

constexpr const char* kStorage = "/pairpile";
constexpr const char* kDemoStorage = "/demo";
constexpr int kDemoLevels = 5;
constexpr int kDemoDwellFrames = 60;

std::string takeText(char* text) {
    std::string value = text ? text : "";
    free(text);
    return value;
}

} // namespace

// The page's origin, so the game talks to the server that served it.
EM_JS(char*, jsPageOrigin, (), { return stringToNewUTF8(location.origin + "/"); });
// Whether the page's address carries a parameter (?demo).
EM_JS(int, jsPageHasParameter, (const char* name), {
    return new URLSearchParams(location.search).has(UTF8ToString(name)) ? 1 : 0;
});
EM_JS(int, jsPageWidth, (), { return window.innerWidth; });
EM_JS(int, jsPageHeight, (), { return window.innerHeight; });

namespace {

std::string pageOrigin() { return takeText(jsPageOrigin()); }

void pageFrame(double dt);

void start() {
    Settings settings;
    std::string error;
    // Only the server that served the page, never one named by the address: a link to the game
    // could otherwise send the player's device id, the key to their ranking row, anywhere.
    const std::string server = pageOrigin();
    settings.set("server", server, error);
    settings.set("geolocation", server + (server.ends_with('/') ? "" : "/") + "country", error);

    pp::WindowConfig config;
    config.width = jsPageWidth();
    config.height = jsPageHeight();
    config.frameCap = 0;  // the browser paces the frames
    config.gles = true;
    Page& p = page();
    p.window = pp::Window::open(config);
    if (!p.window) {
        pp::browser::consoleLine("pairpile: this browser cannot open a WebGL 2 canvas");
        return;
    }
    const bool demo = jsPageHasParameter("demo") != 0;
    SessionOptions session;
    session.dataDir = demo ? kDemoStorage : kStorage;
    session.settings = settings;
    session.renderer = pp::makeGlRenderer(*p.window);
    pp::QueuedInput* botInput = nullptr;
    if (demo) {
        auto queued = std::make_unique<pp::QueuedInput>();
        botInput = queued.get();
        session.input = std::move(queued);
    } else {
        session.input = p.window->makeInput();
    }
    session.audio = pp::makeMixerAudio();
    p.engine = makeGameEngine(std::move(session));
    p.engine->setScreenSize(p.window->drawableSize());
    p.engine->loadSceneNow(kMenuScene);
    if (demo) {
        p.bot = std::make_unique<Bot>(*p.engine, *botInput, kDemoDwellFrames);
        p.demo = std::make_unique<DemoLog>(*p.engine);
    }
    pp::browser::runMainLoop([](double dt) {
        try {
            pageFrame(dt);
        } catch (const std::exception& e) {
            // The browser shows only a number for a C++ exception: say what it was first.
            pp::browser::consoleLine(std::string("pairpile: ") + e.what());
            throw;
        }
    });
}

void pageFrame(double dt) {
    Page& p = page();
    p.engine->setScreenSize(p.window->drawableSize());
    if (!p.demo) {
        p.engine->frame(dt);
    } else {
        // The demo's fixed 60 Hz steps, as many as fit in one of the browser's frames.
        const double start = emscripten_get_now();
        for (int step = 0; step < 8 && (step == 0 || emscripten_get_now() - start < 12.0); ++step) {
            if (p.demo->played() < kDemoLevels) p.bot->step();
            p.engine->frame(1.0 / 60.0);
            if (const std::string line = p.demo->afterFrame(); !line.empty()) pp::browser::consoleLine(line);
        }
    }
    p.window->swap();
}

} // namespace

int runWebApp() {
    pp::log::init(true);
    pp::browser::mountStorage(kStorage, start);
    return 0;
}

} // namespace pairpile

extern "C" EMSCRIPTEN_KEEPALIVE const char* pairpile_dump() {
    static std::string text;
    auto& engine = pairpile::page().engine;
    text = engine ? pairpile::dumpGame(*engine, "page").dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                  : std::string("null");
    return text.c_str();
}

#endif
