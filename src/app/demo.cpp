// The demo loop: the bot drives the real game; a line and a screenshot per level.
#include "app/demo.h"

#include "app/bot.h"
#include "app/session.h"
#include "app/sparse_renderer.h"
#include "platform/render/gl_renderer.h"
#include "platform/window/window.h"
#include "profile/player.h"
#include "profile/statics.h"
#include "scenes/scenes.h"

#include <spdlog/spdlog.h>

#include <cstdio>

namespace pairpile {

constexpr int kDwellFrames = 60;

int runDemo(const DemoOptions& options) {
    const auto data = options.dataDir / "demo";
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
    std::filesystem::create_directories(options.screenshots, ec);

    pp::WindowConfig config;
    config.title = "pairpile demo";
    config.width = 576;
    config.height = 1024;
    config.offscreen = !options.window;
    config.frameCap = options.window ? 60 : 0;
    config.vsync = options.window;
    config.samples = multisampling(options.settings);
    auto window = pp::Window::open(config);
    SessionOptions session;
    session.dataDir = data;
    session.settings = options.settings;
    if (window) session.renderer = pp::makeGlRenderer(*window);
    if (session.renderer && !options.window) session.renderer = std::make_unique<SparseRenderer>(std::move(session.renderer), 30);
    if (!session.renderer) spdlog::warn("demo: nothing can be drawn here; playing without screenshots");
    auto input = std::make_unique<pp::QueuedInput>();
    pp::QueuedInput& queued = *input;
    session.input = std::move(input);
    auto engine = makeGameEngine(std::move(session));
    engine->loadSceneNow(kMenuScene);
    Bot bot(*engine, queued, kDwellFrames);

    const auto levelOf = [&] { return engine->prefs().getInt("PlayerName"); };
    int level = 0;
    double levelStart = 0.0;
    bool lostShown = false;
    int played = 0;
    constexpr int kFrameLimit = 60 * 60 * 20;  // twenty minutes of play at most
    // The finish panel most of a second after the win (the bot looks at each panel a second):
    // its bar filled, the stars landed.
    constexpr int kShotDelay = 45;
    int shotAt = -1, shotLevel = 0;
    const auto takeShot = [&] {
        if (engine->renderer().screenshot((options.screenshots / ("level" + std::to_string(shotLevel) + ".png")).string()))
            spdlog::info("demo: screenshot of level {}", shotLevel);
        shotAt = -1;
    };
    for (int frame = 0; frame < kFrameLimit && (played < options.levels || shotAt >= 0); ++frame) {
        if (window) engine->setScreenSize(window->drawableSize());
        bot.step();
        engine->frame(1.0 / 60.0);
        if (window) window->swap();
        if (window && window->quitRequested()) break;
        if (shotAt >= 0 && frame >= shotAt) takeShot();
        pp::Scene* scene = engine->scene();
        if (!scene) continue;
        if (scene->number() == kGameScene && level == 0) {
            level = std::max(1, levelOf());
            levelStart = engine->time().time();
            lostShown = false;
        }
        if (scene->number() != kGameScene) {
            level = 0;
            continue;
        }
        const int now = levelOf();
        if (level > 0 && now > level) {
            const double seconds = engine->time().time() - levelStart;
            const int coins = engine->prefs().getInt("PlayerStar");
            std::printf("level %d won %.1f s, %d stars, %d coins\n", level, seconds, GameStaticClass::tmpStar, coins);
            std::fflush(stdout);
            shotAt = frame + kShotDelay;
            shotLevel = level;
            ++played;
            level = now;
            levelStart = engine->time().time();
        }
        pp::Object* fail = scene->find("PanelFail");
        if (fail && !lostShown) {
            lostShown = true;
            std::printf("level %d lost\n", level);
            std::fflush(stdout);
        }
        if (!fail) lostShown = false;
    }
    if (played < options.levels) {
        std::fprintf(stderr, "demo: played %d of %d levels before the time limit\n", played, options.levels);
        return 1;
    }
    return 0;
}

} // namespace pairpile
