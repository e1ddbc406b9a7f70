// The browser's side of the platform (the browser build only): the page's main loop, storage
// that outlives a reload, and the page's console.
//
// Storage: one folder of the in-memory file system is backed by IndexedDB, and beside it the
// profile's records (openPrefs). mountStorage() loads what earlier visits stored before the
// game starts, and asks the browser to keep it under storage pressure; persist() writes the
// folder's changed files back, coalesced so that at most one write runs and one more is queued.
// The profile's store asks for it after each flush that wrote something, so a reload comes back
// with the last flushed frame, as a killed desktop game does.
#pragma once

#include "platform/prefs.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace pp::browser {

// Mounts the IndexedDB-backed `folder`, opens the profile's records and calls `ready` once both
// are loaded.
void mountStorage(const std::string& folder, std::function<void()> ready);
// Writes the storage folder back to IndexedDB soon.
void persist();
// Runs `frame(dt)` on every animation frame of the page from now on; returns at once.
void runMainLoop(std::function<void(double dt)> frame);
// The profile's store for the mounted `folder`: each flush writes only the keys that changed.
// Another folder (the demo's) gets a store in memory only.
std::unique_ptr<Prefs> openPrefs(const std::filesystem::path& folder);
// Flushes `prefs` with its write started at once, beside one that runs (the page hides).
void flushNow(Prefs& prefs);
// Called (with the browser's reason) when the profile cannot be stored, the first time in a
// row of failures; the store retries on its own and resumes when it can.
void onStorageTrouble(std::function<void(const std::string& why)> handler);
// One line to the page's console (also where the demo's lines go).
void consoleLine(const std::string& line);

// Inside the storage: the records' half of mountStorage().
void openPrefsRecords(const std::string& folder);

} // namespace pp::browser
