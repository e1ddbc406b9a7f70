// The demo: the bot plays a fresh profile through the main menu and the first levels, one
// line per level on standard output and a screenshot per level in a folder.
#pragma once

#include "app/settings.h"

#include <filesystem>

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

} // namespace pairpile
