// The game in its window: the real loop at the display's pace.
#pragma once

#include "app/settings.h"

#include <filesystem>
#include <optional>
#include <string>

namespace pairpile {

struct WindowOptions {
    std::filesystem::path dataDir;
    Settings settings;
    int width = 576;
    int height = 1024;
    std::optional<int> scene;
    bool offscreen = false;                // draw without a display (SDL's offscreen driver)
    std::string screenshot;                // save the last frame here before quitting
    std::optional<double> quitAfter;       // seconds of play, then quit
};

// 0 on a normal quit; 1 when no window can be opened.
int runWindow(const WindowOptions& options);

} // namespace pairpile
