// The browser's side of the platform (the browser build only): the page's main loop, storage
// that outlives a reload, and the page's console.
//
// Storage: one folder of the in-memory file system is backed by IndexedDB. mountStorage()
// loads what earlier visits stored before the game starts; persist() writes the folder back,
// coalesced so that at most one write runs and one more is queued. The preferences store
// asks for it after each flush that wrote something (persistingPrefs), so a reload comes back
// with the last flushed frame, as a killed desktop game does.
#pragma once

#include "platform/prefs.h"

#include <functional>
#include <memory>
#include <string>

namespace pp::browser {

// Mounts the IndexedDB-backed `folder` and calls `ready` once its stored files are loaded.
void mountStorage(const std::string& folder, std::function<void()> ready);
// Writes the storage folder back to IndexedDB soon.
void persist();
// Runs `frame(dt)` on every animation frame of the page from now on; returns at once.
void runMainLoop(std::function<void(double dt)> frame);
// A store that forwards to `inner` and persists the storage after each flush that wrote.
std::unique_ptr<Prefs> persistingPrefs(std::unique_ptr<Prefs> inner);
// One line to the page's console (also where the demo's lines go).
void consoleLine(const std::string& line);

} // namespace pp::browser
