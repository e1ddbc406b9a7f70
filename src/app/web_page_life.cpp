// The page in the background (another app, the screen off): a phone may end a hidden tab
// without another frame, so the level is paused and written, the profile flushed and stored,
// and the audio suspended at once; the player comes back to the pause panel, as after Esc.
// Also the player's notice when the profile cannot be stored.
#ifdef __EMSCRIPTEN__

#include "app/web_app.h"

#include "platform/engine/engine.h"
#include "platform/engine/scene.h"
#include "platform/web/browser.h"
#include "settings/panel_keys.h"

#include <emscripten.h>

// visibilitychange to hidden and pagehide (which may come alone, or after it) both hide; the
// audio that was running before runs again when the page shows.
EM_JS(void, jsWatchPageLife, (), {
    let audioWasRunning = false;
    const audio = () => Module.SDL2 && Module.SDL2.audioContext;
    const hide = () => {
        Module._pairpile_page_hidden();
        const ctx = audio();
        if (!ctx || ctx.state === "closed") return;
        // Running, or on its way after the player's last touch (a resume still pending).
        const touched = navigator.userActivation && navigator.userActivation.hasBeenActive;
        audioWasRunning = audioWasRunning || ctx.state === "running" || !!touched;
        ctx.suspend();
    };
    const show = () => {
        const ctx = audio();
        if (ctx && audioWasRunning && ctx.state !== "running") ctx.resume();
        audioWasRunning = false;
    };
    document.addEventListener("visibilitychange", () => (document.visibilityState === "hidden" ? hide() : show()));
    window.addEventListener("pagehide", hide);
    window.addEventListener("pageshow", (event) => { if (event.persisted) show(); });
});

namespace pairpile {
namespace {
pp::Engine* watched = nullptr;
}

void watchPageLife(pp::Engine& engine) {
    watched = &engine;
    jsWatchPageLife();
    // The desktop's notice for a profile it cannot write, once a page: the store keeps retrying.
    pp::browser::onStorageTrouble([&engine, told = false](const std::string&) mutable {
        if (told) return;
        told = true;
        engine.showNotice("Progress cannot be saved on this device right now: its storage is full.");
    });
}

} // namespace pairpile

extern "C" EMSCRIPTEN_KEEPALIVE void pairpile_page_hidden() {
    pp::Engine* engine = pairpile::watched;
    if (!engine) return;
    // The pause button writes the level's snapshot, as a tap on it does.
    if (pp::Scene* scene = engine->scene())
        if (auto* keys = scene->findObjectOfType<pairpile::PanelKeys>()) keys->pauseIfPlaying();
    pp::browser::flushNow(engine->prefs());
}

#endif
