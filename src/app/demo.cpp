// The demo loop: the bot drives the real game; a line and a screenshot per level.
#include "app/demo.h"

#include "app/bot.h"
#include "app/session.h"
#include "app/sparse_renderer.h"
#include "platform/render/gl_renderer.h"
#include "platform/window/window.h"
#include "profile/player.h"
#include "play/play_state.h"
#include "scenes/scenes.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cstdio>

namespace pairpile {

// Plays the game at a fixed 1/60 second per frame under the bot until enough levels are won, the
// frame limit is reached or the window is closed. runDemo sets up an emptied data folder, a window
// and an engine, then repeats one order: bot step, engine frame, swap, due screenshot, log.
// DemoLog gets no events; it compares the stored level and the fail panel with what it saw before,
// so it has to be asked after each frame. Its win count both ends the loop and schedules the
// screenshots.
constexpr int kDwellFrames = 60;

int runDemo(const DemoOptions& options) {
    const auto data = options.dataDir / "demo";
    std::error_code ec;
    // Only the demo subfolder is removed, so a profile kept directly in dataDir stays.
    // makeGameEngine creates the folder again.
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
    // Taken before the pointer moves into the session, because the engine owns the input
    // afterwards. The bot is declared after the engine and so is destroyed before it.
    pp::QueuedInput& queued = *input;
    session.input = std::move(input);
    auto engine = makeGameEngine(std::move(session));
    engine->loadSceneNow(kMenuScene);
    Bot bot(*engine, queued, kDwellFrames);

    DemoLog log(*engine);
    constexpr int kFrameLimit = 60 * 60 * 20;  // twenty minutes of play at most
    // The finish panel most of a second after the win (the bot looks at each panel a second):
    // its bar filled, the stars landed.
    constexpr int kShotDelay = 45;
    // A negative shotAt means no screenshot is due.
    int shotAt = -1, shotLevel = 0;
    const auto takeShot = [&] {
        if (engine->renderer().screenshot((options.screenshots / ("level" + std::to_string(shotLevel) + ".png")).string()))
            spdlog::info("demo: screenshot of level {}", shotLevel);
        // Cleared even when the screenshot failed, or the loop would go on trying and not end
        // after the last level.
        shotAt = -1;
    };
    // A pending screenshot keeps the loop alive after the last win: a win at frame 1000 is
    // pictured at frame 1045.
    for (int frame = 0; frame < kFrameLimit && (log.played() < options.levels || shotAt >= 0); ++frame) {
        // The size is set before the bot's step, which turns world positions into screen points.
        if (window) engine->setScreenSize(window->drawableSize());
        bot.step();
        engine->frame(1.0 / 60.0);
        if (window) window->swap();
        if (window && window->quitRequested()) break;
        if (shotAt >= 0 && frame >= shotAt) takeShot();
        const int played = log.played();
        const std::string line = log.afterFrame();
        if (line.empty()) continue;
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        // Lost levels also produce a line; only a rise in the win count asks for a screenshot.
        if (log.played() > played) {
            shotAt = frame + kShotDelay;
            shotLevel = log.lastWon();
        }
    }
    const int played = log.played();
    if (played < options.levels) {
        std::fprintf(stderr, "demo: played %d of %d levels before the time limit\n", played, options.levels);
        return 1;
    }
    return 0;
}

std::string DemoLog::afterFrame() {
    pp::Scene* scene = engine_.scene();
    if (!scene) return {};
    const auto levelOf = [&] { return pairpile::Profile(engine_.prefs()).level(); };
    if (scene->number() == kGameScene && level_ == 0) {
        // Zero marks "not in a level", so a stored level of 0 is taken as 1. Left at 0, it would
        // be read anew each frame and the first win missed.
        level_ = std::max(1, levelOf());
        levelStart_ = engine_.time().time();
        lostShown_ = false;
    }
    if (scene->number() != kGameScene) {
        level_ = 0;
        return {};
    }
    const int now = levelOf();
    // A win is seen as a rise of the stored level: from 3 to 4 reports level 3 as won. A larger
    // jump still counts as one win.
    if (level_ > 0 && now > level_) {
        const double seconds = engine_.time().time() - levelStart_;
        const int coins = pairpile::Profile(engine_.prefs()).coins();
        const std::string line = fmt::format("level {} won {:.1f} s, {} stars, {} coins", level_, seconds,
                                             playState(*scene).stars, coins);
        ++played_;
        lastWon_ = level_;
        level_ = now;
        // The next level's clock starts at the win, so time on the finish panel counts toward it
        // unless another scene comes between.
        levelStart_ = engine_.time().time();
        return line;
    }
    // The flag makes a loss one line per showing of the panel, and it is set back once the panel
    // is gone.
    const bool failShown = scene->find("PanelFail") != nullptr;
    if (!failShown) lostShown_ = false;
    if (failShown && !lostShown_) {
        lostShown_ = true;
        return fmt::format("level {} lost", level_);
    }
    return {};
}

} // namespace pairpile
