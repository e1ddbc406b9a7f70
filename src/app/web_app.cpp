// The browser page's game: settings from the page's address, the engine on its frames.
#ifdef __EMSCRIPTEN__

#include "app/web_app.h"

#include "app/bot.h"
#include "app/demo.h"
#include "app/driver.h"
#include "app/game_dump.h"
#include "app/session.h"
#include "app/settings.h"
#include "app/sparse_renderer.h"
#include "app/web_resolution.h"
#include "platform/audio/mixer_audio.h"
#include "platform/log.h"
#include "platform/render/gl_renderer.h"
#include "platform/web/browser.h"
#include "platform/window/window.h"
#include "scenes/scenes.h"

#include <pairpile/version.h>
#include <emscripten.h>
#include <spdlog/spdlog.h>

#include <algorithm>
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
    SparseRenderer* drawing = nullptr;  // the demo's: one drawing per browser frame
    double owed = 0.0;                  // the demo's game time behind the page's clock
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
constexpr double kDemoStep = 1.0 / 60.0;
constexpr double kDemoMostOwed = 0.5;         // after a hidden tab, the demo goes on from where it was
constexpr double kDemoStepBudgetMs = 100.0;   // the steps of one browser frame, at most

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
// The canvas's size: the page's inside its safe area (index.html).
EM_JS(int, jsPageWidth, (), { return Module.canvas.clientWidth || window.innerWidth; });
EM_JS(int, jsPageHeight, (), { return Module.canvas.clientHeight || window.innerHeight; });

namespace {

std::string pageOrigin() { return takeText(jsPageOrigin()); }

void pageFrame(double dt);

void start() {
    Settings settings;
    std::string error;
    // Only the server that served the page, never one named by the address: a link to the game
    // could otherwise send the player's device id, the key to their ranking row, anywhere.
    const std::string server = pageOrigin();
    settings.set("server", server, error);  // the country lookup follows it: the server's own /country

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
        auto sparse = std::make_unique<SparseRenderer>(std::move(session.renderer), 0);
        p.drawing = sparse.get();
        session.renderer = std::move(sparse);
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
    watchPageLife(*p.engine);
    watchNameField(*p.engine);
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
    adaptResolution(*p.engine, dt);
    if (!p.demo) {
        p.engine->frame(dt);
    } else {
        // The demo's fixed 60 Hz steps keep up with the page's clock and are drawn once per
        // browser frame: without a GPU a drawing costs far more than many steps of the game.
        const double start = emscripten_get_now();
        p.owed = std::min(p.owed + dt, kDemoMostOwed);
        while (p.owed >= kDemoStep && emscripten_get_now() - start < kDemoStepBudgetMs) {
            if (p.demo->played() < kDemoLevels) p.bot->step();
            p.engine->frame(kDemoStep);
            if (const std::string line = p.demo->afterFrame(); !line.empty()) pp::browser::consoleLine(line);
            p.owed -= kDemoStep;
        }
        p.drawing->drawLatest();
    }
    p.window->swap();
}

} // namespace

int runWebApp() {
    pp::log::init(true);
    spdlog::info("pairpile {} starting in the browser", kVersion);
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

// window.pairpile.set: writes preference values as the headless driver's "set" step does (the
// tests start a level beyond the built-in ones this way); an empty answer, or what was wrong.
extern "C" EMSCRIPTEN_KEEPALIVE const char* pairpile_set(const char* values) {
    static std::string error;
    error.clear();
    auto& engine = pairpile::page().engine;
    try {
        if (!engine) throw pairpile::ScriptError("the game has not started");
        pairpile::writePrefs(engine->prefs(), nlohmann::json::parse(values), "set");
        engine->prefs().flush();
    } catch (const std::exception& e) {
        error = e.what();
    }
    return error.c_str();
}

#endif
