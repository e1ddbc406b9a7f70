// The browser's main loop and storage, over emscripten's runtime.
#ifdef __EMSCRIPTEN__

#include "platform/web/browser.h"

#include <emscripten.h>

#include <chrono>
#include <utility>

// The JavaScript halves. IndexedDB is read once before the game starts, and written back at
// most one write at a time, with one more queued when asked for meanwhile.
EM_JS(void, jsMountStorage, (const char* folder), {
    const dir = UTF8ToString(folder);
    FS.mkdirTree(dir);
    FS.mount(IDBFS, {}, dir);
    Module.pairpileStorage = { busy: false, again: false };
    FS.syncfs(true, (err) => {
        if (err) console.warn("pairpile: stored data could not be read: " + err);
        Module._pairpile_storage_mounted();
    });
});

// While a write runs, further calls only set `again`, so three of them lead to one more write,
// which picks up all their changes. Before the storage is mounted this does nothing.
EM_JS(void, jsPersistStorage, (), {
    const s = Module.pairpileStorage;
    if (!s) return;
    if (s.busy) { s.again = true; return; }
    const run = () => {
        s.busy = true;
        FS.syncfs(false, (err) => {
            if (err) console.warn("pairpile: could not store the profile: " + err);
            s.busy = false;
            if (s.again) { s.again = false; run(); }
        });
    };
    run();
});

EM_JS(void, jsConsoleLine, (const char* line), { console.log(UTF8ToString(line)); });

namespace pp::browser {
namespace {

std::function<void()> onMounted;
// Kept here because emscripten's main loop takes a plain function pointer, which cannot carry a
// capture.
std::function<void(double)> frameStep;

// Each change sets `wrote`, even one that puts an equal value; a flush with no change since the
// last one leaves IndexedDB alone.
struct PersistingPrefs final : Prefs {
    explicit PersistingPrefs(std::unique_ptr<Prefs> store) : inner(std::move(store)) {}

    const PrefValue* value(std::string_view key) const override { return inner->value(key); }
    void put(std::string_view key, PrefValue value) override { inner->put(key, std::move(value)); wrote = true; }
    void remove(std::string_view key) override { inner->remove(key); wrote = true; }
    void removeAll() override { inner->removeAll(); wrote = true; }
    std::vector<PrefEntry> entries() const override { return inner->entries(); }
    std::string unsavedReason() const override { return inner->unsavedReason(); }
    void flush() override {
        // The inner store goes first, so that its files are up to date when persist() copies the
        // folder.
        inner->flush();
        if (!wrote) return;
        wrote = false;
        persist();
    }

    std::unique_ptr<Prefs> inner;
    bool wrote = false;
};

} // namespace
} // namespace pp::browser

// Called from jsMountStorage by its exported C name, hence the C linkage and the keepalive. It
// also runs when the stored data could not be read, so the game still starts.
extern "C" EMSCRIPTEN_KEEPALIVE void pairpile_storage_mounted() {
    if (auto ready = std::move(pp::browser::onMounted)) ready();
}

namespace pp::browser {

void mountStorage(const std::string& folder, std::function<void()> ready) {
    // Set before the mount begins, because its completion looks for the callback here.
    onMounted = std::move(ready);
    jsMountStorage(folder.c_str());
}

void persist() { jsPersistStorage(); }

void runMainLoop(std::function<void(double dt)> frame) {
    frameStep = std::move(frame);
    // A rate of 0 follows the browser's animation frames; the last 0 lets this call return instead
    // of simulating an endless loop.
    emscripten_set_main_loop([] {
        using Clock = std::chrono::steady_clock;
        // Initialised on the first frame, so that frame's dt is close to 0 and does not include
        // the loading time.
        static auto last = Clock::now();
        const auto now = Clock::now();
        const double dt = std::chrono::duration<double>(now - last).count();
        last = now;
        frameStep(dt);
    }, 0, 0);
}

std::unique_ptr<Prefs> persistingPrefs(std::unique_ptr<Prefs> inner) {
    return std::make_unique<PersistingPrefs>(std::move(inner));
}

void consoleLine(const std::string& line) { jsConsoleLine(line.c_str()); }

} // namespace pp::browser

#endif
