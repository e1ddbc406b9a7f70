// Vibration in the browser build: the browser's vibration API, where the browser has one.
#ifdef __EMSCRIPTEN__

#include "platform/vibrator.h"

#include <emscripten.h>
#include <spdlog/spdlog.h>

#include <algorithm>

// 1 when the browser took the request; 0 when it has no vibration API; -1 when it refused
// (browsers refuse before the first tap on the page).
EM_JS(int, jsVibrate, (double ms), {
    if (typeof navigator.vibrate !== "function") return 0;
    return navigator.vibrate(ms) ? 1 : -1;
});
EM_JS(int, jsHasVibrate, (), { return typeof navigator.vibrate === "function" ? 1 : 0; });

namespace pp {
namespace {

class BrowserVibrator final : public Vibrator {
public:
    void vibrate(std::int64_t ms) override {
        const int taken = jsVibrate(static_cast<double>(std::max<std::int64_t>(ms, 0)));
        if (taken == 1 || told_) return;
        told_ = true;
        if (taken == 0) spdlog::info("vibration: this browser has no vibration API; vibrations are dropped");
        else spdlog::info("vibration: the browser refused a vibration (it allows them after a tap on the page)");
    }
    void cancel() override { jsVibrate(0); }
    bool hasVibrator() const override { return jsHasVibrate() != 0; }
    std::string_view kind() const override { return "browser"; }

private:
    bool told_ = false;
};

} // namespace

std::unique_ptr<Vibrator> makeBrowserVibrator() { return std::make_unique<BrowserVibrator>(); }

} // namespace pp

#endif
