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
std::function<void(double)> frameStep;

struct PersistingPrefs final : Prefs {
    explicit PersistingPrefs(std::unique_ptr<Prefs> store) : inner(std::move(store)) {}

    bool has(std::string_view key) const override { return inner->has(key); }
    int getInt(std::string_view key) const override { return inner->getInt(key); }
    float getFloat(std::string_view key) const override { return inner->getFloat(key); }
    std::string getText(std::string_view key) const override { return inner->getText(key); }
    void setInt(std::string_view key, int value) override { inner->setInt(key, value); wrote = true; }
    void setFloat(std::string_view key, float value) override { inner->setFloat(key, value); wrote = true; }
    void setText(std::string_view key, std::string_view value) override { inner->setText(key, value); wrote = true; }
    void remove(std::string_view key) override { inner->remove(key); wrote = true; }
    void removeAll() override { inner->removeAll(); wrote = true; }
    std::vector<PrefEntry> entries() const override { return inner->entries(); }
    void flush() override {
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

extern "C" EMSCRIPTEN_KEEPALIVE void pairpile_storage_mounted() {
    if (auto ready = std::move(pp::browser::onMounted)) ready();
}

namespace pp::browser {

void mountStorage(const std::string& folder, std::function<void()> ready) {
    onMounted = std::move(ready);
    jsMountStorage(folder.c_str());
}

void persist() { jsPersistStorage(); }

void runMainLoop(std::function<void(double dt)> frame) {
    frameStep = std::move(frame);
    emscripten_set_main_loop([] {
        using Clock = std::chrono::steady_clock;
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
