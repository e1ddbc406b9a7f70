// A game engine set up for one data folder: the preferences store, the device, the settings
// given to the engine (GameSettings), and the game's scenes and content registered.
#pragma once

#include "app/settings.h"
#include "platform/folder_lock.h"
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
    // Off-frame work (a pack read, an answer's parse) runs at once, in the frame that asks for
    // it: for runs on frame time (scripts, the soak), which must play the same frames on any
    // machine. The game itself keeps its frames coming meanwhile.
    bool offFrameInline = false;
};

// Makes the data folder if needed; never fails on a broken store (it starts empty).
std::unique_ptr<pp::Engine> makeGameEngine(SessionOptions options);

// Takes the data folder for this process, before anything in it is read; none while another
// game holds it (that game is already running on it).
std::unique_ptr<pp::FolderLock> claimDataFolder(const std::filesystem::path& dataDir);
// What a second game on the same data folder says before it exits with kAlreadyRunningStatus.
std::string alreadyRunningText(const std::filesystem::path& dataDir);
inline constexpr int kAlreadyRunningStatus = 3;

// The machine's device id, kept in the data folder.
std::string deviceIdFor(const std::filesystem::path& dataDir);

} // namespace pairpile
