// The demo: the bot plays a fresh profile through the main menu and the first levels, one
// line per level on standard output and a screenshot per level in a folder.
#pragma once

#include "app/settings.h"
#include "platform/engine/engine.h"

#include <filesystem>
#include <string>

namespace pairpile {

struct DemoOptions {
    std::filesystem::path dataDir;          // the demo's profile goes in dataDir/demo, fresh each run
    std::filesystem::path screenshots;      // one PNG per level
    Settings settings;
    int levels = 5;
    bool window = false;                    // show it in a window (needs a display)
};

// 0 when every level was played; 1 when the bot got stuck or nothing could be drawn.
int runDemo(const DemoOptions& options);

// Watches the game the bot plays: after each frame, the demo's line for a won or lost level
// ("level 3 won 41.2 s, 52 stars, 80 coins", "level 3 lost"), or nothing.
class DemoLog {
public:
    explicit DemoLog(pp::Engine& engine) : engine_(engine) {}
    std::string afterFrame();
    int played() const { return played_; }  // levels won so far
    int lastWon() const { return lastWon_; }

private:
    pp::Engine& engine_;
    int level_ = 0;
    double levelStart_ = 0.0;
    bool lostShown_ = false;
    int played_ = 0;
    int lastWon_ = 0;
};

} // namespace pairpile
