// Position tweens on tweeny, advanced by the engine's per-frame tickers.
#include "platform/tween.h"

#include "platform/engine/engine.h"

#include <tweeny/tweeny.h>

#include <algorithm>
#include <memory>

namespace pp {

namespace {

// Maps a linear fraction to an eased one by seeking in a throwaway tween from 0 to 1. A float
// given to seek is a share of the whole run, so the 1000 does not affect the result: quadraticIn
// at 0.25 gives 0.0625. Only the input is clamped; the back easings pass outside 0 to 1 on the
// way.
template <class Easing>
float eased(Easing e, float t) {
    auto tw = tweeny::from(0.0f).to(1.0f).during(1000).via(e);
    return tw.seek(std::clamp(t, 0.0f, 1.0f));
}

} // namespace

float ease(Ease e, float t) {
    switch (e) {
    case Ease::Linear: return eased(tweeny::easing::linear, t);
    case Ease::InQuad: return eased(tweeny::easing::quadraticIn, t);
    case Ease::OutQuad: return eased(tweeny::easing::quadraticOut, t);
    case Ease::InOutQuad: return eased(tweeny::easing::quadraticInOut, t);
    case Ease::OutCubic: return eased(tweeny::easing::cubicOut, t);
    case Ease::InOutCubic: return eased(tweeny::easing::cubicInOut, t);
    case Ease::OutBack: return eased(tweeny::easing::backOut, t);
    case Ease::InBack: return eased(tweeny::easing::backIn, t);
    case Ease::OutSine: return eased(tweeny::easing::sinusoidalOut, t);
    case Ease::InOutSine: return eased(tweeny::easing::sinusoidalInOut, t);
    }
    // Reached only by a value that is none of the enumerators; it then moves linearly.
    return t;
}

void tweenPosition(Engine& engine, Object& object, const Vec3& target, float duration, Ease easing,
                   TweenCallbacks callbacks) {
    struct State {
        Ref<Object> object;
        Vec3 from{0.0f}, to{0.0f};
        float duration = 0.0f, elapsed = 0.0f;
        Ease easing = Ease::Linear;
        TweenCallbacks callbacks;
    };
    // Shared, so that every copy of the ticker function advances the same elapsed time.
    auto state = std::make_shared<State>();
    state->object = &object;
    state->from = object.position();
    state->to = target;
    // A negative duration becomes 0, which arrives on the first tick.
    state->duration = std::max(duration, 0.0f);
    state->easing = easing;
    state->callbacks = std::move(callbacks);
    engine.addTicker([state](double dt) {
        Object* o = state->object.get();
        if (!o) {
            if (state->callbacks.onKill) state->callbacks.onKill();
            return false;
        }
        state->elapsed += static_cast<float>(dt);
        // With a duration of 0.5 and 0.2 elapsed, t is 0.4, which OutQuad turns into 0.64 of the
        // way. The test for 0 avoids a division by zero.
        const float t = state->duration > 0.0f ? std::min(state->elapsed / state->duration, 1.0f) : 1.0f;
        // Computed from the stored start each time, so rounding does not build up over the frames.
        o->setPosition(state->from + (state->to - state->from) * ease(state->easing, t));
        if (t < 1.0f) return true;
        if (state->callbacks.onComplete) state->callbacks.onComplete();
        if (state->callbacks.onKill) state->callbacks.onKill();
        return false;
    });
}

} // namespace pp
