// A game engine set up for one data folder: the preferences store, the device, the settings
// applied to the game's statics, and the game's scenes and content registered.
#pragma once

#include "app/settings.h"
#include "platform/engine/engine.h"

#include <filesystem>
#include <memory>

namespace pairpile {

struct SessionOptions {
    std::filesystem::path dataDir;
    Settings settings;
    std::unique_ptr<pp::Renderer> renderer;   // none: the null renderer
    std::unique_ptr<pp::AudioDevice> audio;   // none: silent
    std::unique_ptr<pp::InputSource> input;
    std::unique_ptr<pp::Device> device;       // none: the machine's, id kept in the data folder
};

// Makes the data folder if needed; never fails on a broken store (it starts empty).
std::unique_ptr<pp::Engine> makeGameEngine(SessionOptions options);

// The machine's device id, kept in the data folder.
std::string deviceIdFor(const std::filesystem::path& dataDir);

} // namespace pairpile
