// The browser page's game: settings from the page's address, the engine on its frames.
#ifdef __EMSCRIPTEN__

#include "app/web_app.h"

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
};

// The page's game lives as long as the page: the main loop never returns to a caller.
Page& page() {
    static Page p;
    return p;
}

namespace {

constexpr const char* kStorage = "/pairpile";

std::string takeText(char* text) {
    std::string value = text ? text : "";
    free(text);
    return value;
}

} // namespace

// The page's origin, so the game talks to the server that served it.
EM_JS(char*, jsPageOrigin, (), { return stringToNewUTF8(location.origin + "/"); });
// A parameter of the page's address; none when absent.
EM_JS(char*, jsPageParameter, (const char* name), {
    const v = new URLSearchParams(location.search).get(UTF8ToString(name));
    return v === null ? 0 : stringToNewUTF8(v);
});
EM_JS(int, jsPageWidth, (), { return window.innerWidth; });
EM_JS(int, jsPageHeight, (), { return window.innerHeight; });

namespace {

std::string pageOrigin() { return takeText(jsPageOrigin()); }
std::string pageParameter(const char* name) { return takeText(jsPageParameter(name)); }

void start() {
    Settings settings;
    std::string error;
    const std::string server = pageParameter("server");
    settings.set("server", server.empty() ? pageOrigin() : server, error);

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
    SessionOptions session;
    session.dataDir = kStorage;
    session.settings = settings;
    session.renderer = pp::makeGlRenderer(*p.window);
    session.input = p.window->makeInput();
    session.audio = pp::makeMixerAudio();
    p.engine = makeGameEngine(std::move(session));
    p.engine->setScreenSize(p.window->drawableSize());
    p.engine->loadSceneNow(kMenuScene);
    pp::browser::runMainLoop([](double dt) {
        Page& p = page();
        p.engine->setScreenSize(p.window->drawableSize());
        p.engine->frame(dt);
        p.window->swap();
    });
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
