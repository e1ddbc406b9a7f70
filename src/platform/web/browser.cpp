// The browser's main loop and storage, over emscripten's runtime.
#ifdef __EMSCRIPTEN__

#include "platform/web/browser.h"

#include <emscripten.h>

#include <chrono>
#include <utility>

// The JavaScript halves. IndexedDB is read once before the game starts, and written back at
// most one write at a time, with one more queued when asked for meanwhile. A write that fails
// (a full storage aborts the transaction, and emscripten's file system waits for it forever)
// frees the queue: the next persist() writes what changed since the last good one.
EM_JS(void, jsMountStorage, (const char* folder), {
    const dir = UTF8ToString(folder);
    FS.mkdirTree(dir);
    FS.mount(IDBFS, {}, dir);
    Module.pairpileStorage = { busy: false, again: false, dir: dir, done: null };
    // Kept under storage pressure where the browser agrees (an installed app, most often).
    if (navigator.storage && navigator.storage.persist)
        navigator.storage.persist().then((kept) => { if (!kept) console.log("pairpile: the browser may evict the stored profile under storage pressure"); },
                                         () => {});
    FS.syncfs(true, (err) => {
        if (err) console.warn("pairpile: stored data could not be read: " + err);
        Module._pairpile_storage_mounted();
    });
});

EM_JS(void, jsPersistStorage, (), {
    const s = Module.pairpileStorage;
    if (!s) return;
    if (s.busy) { s.again = true; return; }
    const db = IDBFS.dbs[s.dir];
    if (db && !db.pairpileWatched) {
        db.pairpileWatched = true;
        const open = db.transaction.bind(db);
        db.transaction = (...args) => {
            const tx = open(...args);
            tx.addEventListener("abort", () => s.done && s.done(tx.error || "the write was aborted"));
            return tx;
        };
    }
    const run = () => {
        s.busy = true;
        s.done = (err) => {
            s.done = null;
            if (err) console.warn("pairpile: could not store the saved files: " + err);
            s.busy = false;
            if (s.again) { s.again = false; run(); }
        };
        FS.syncfs(false, (err) => s.done && s.done(err));
    };
    run();
});

EM_JS(void, jsConsoleLine, (const char* line), { console.log(UTF8ToString(line)); });

namespace pp::browser {
namespace {

std::function<void()> onMounted;
std::function<void(double)> frameStep;
std::string mountedFolder;

} // namespace
} // namespace pp::browser

extern "C" EMSCRIPTEN_KEEPALIVE void pairpile_storage_mounted() {
    pp::browser::openPrefsRecords(pp::browser::mountedFolder);
}

extern "C" EMSCRIPTEN_KEEPALIVE void pairpile_records_opened() {
    if (auto ready = std::move(pp::browser::onMounted)) ready();
}

namespace pp::browser {

void mountStorage(const std::string& folder, std::function<void()> ready) {
    onMounted = std::move(ready);
    mountedFolder = folder;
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

void consoleLine(const std::string& line) { jsConsoleLine(line.c_str()); }

} // namespace pp::browser

#endif
