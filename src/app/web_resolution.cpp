// The page's adaptive resolution: a frame-time budget over the browser's frames.
#ifdef __EMSCRIPTEN__

#include "app/web_resolution.h"

#include "platform/engine/engine.h"
#include "platform/render/adaptive_resolution.h"

#include <emscripten.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <optional>
#include <string>

namespace pairpile {

namespace {

// The page's ?resolution=S, or none (adapted).
EM_JS(double, jsFixedResolution, (), {
    const value = new URLSearchParams(location.search).get("resolution");
    const scale = value === null ? NaN : Number(value);
    return scale > 0 && scale <= 1 ? scale : 0;
});

// The page's device pixels per CSS pixel.
EM_JS(double, jsPixelRatio, (), { return window.devicePixelRatio || 1; });

// The coarsest scene: 0.6 of a device pixel per CSS pixel on a dense phone screen (a 2.6 phone's
// slowest step is then 0.23 of its buffer), never below what a desktop's screen already takes.
float lowestScale(double pixelRatio) {
    const float desktop = pp::AdaptiveResolution::Settings{}.lowest;
    return std::clamp(float(0.6 / std::max(pixelRatio, 1.0)), 0.15f, desktop);
}

struct Resolution {
    pp::AdaptiveResolution adaptive;
    std::optional<float> fixed;
    bool started = false;
    int changes = 0;
};

Resolution& resolution() {
    static Resolution r;
    return r;
}

} // namespace

void adaptResolution(pp::Engine& engine, double dt) {
    Resolution& r = resolution();
    if (!r.started) {
        r.started = true;
        if (const double fixed = jsFixedResolution(); fixed > 0) r.fixed = float(fixed);
        if (r.fixed) engine.renderer().setResolution(*r.fixed, false);
        pp::AdaptiveResolution::Settings settings;
        settings.lowest = lowestScale(jsPixelRatio());
        r.adaptive = pp::AdaptiveResolution(settings);
        return;  // the first frame's time is the page's start, not a drawing
    }
    if (r.fixed || dt <= 0.0 || dt > 1.0) return;  // a hidden tab's pause is no frame time
    if (!r.adaptive.frame(dt * 1000.0)) return;
    ++r.changes;
    engine.renderer().setResolution(r.adaptive.scale(), r.adaptive.multisample());
    spdlog::debug("drawing at {:.2f} of the page's pixels, {} multisampling", r.adaptive.scale(),
                  r.adaptive.multisample() ? "with" : "without");
}

} // namespace pairpile

// For tests and the curious: another frame-time budget (ms), as a slower or faster device would
// need; a test moves it to see the resolution follow without depending on the machine's speed.
extern "C" EMSCRIPTEN_KEEPALIVE void pairpile_frame_budget(double ms) {
    if (ms > 0) pairpile::resolution().adaptive.setBudget(ms);
}

// For tests and the curious: the scale the page draws its scene at, and how often it changed.
extern "C" EMSCRIPTEN_KEEPALIVE const char* pairpile_resolution() {
    static std::string text;
    const auto& r = pairpile::resolution();
    text = fmt::format(R"({{"scale":{:.3f},"multisample":{},"changes":{},"fixed":{}}})",
                       r.fixed ? *r.fixed : r.adaptive.scale(), !r.fixed && r.adaptive.multisample(), r.changes,
                       r.fixed.has_value());
    return text.c_str();
}

#endif
