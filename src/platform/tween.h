// Tweens: move an object's world position to a target over a duration with an ease, and call
// back on completion. Tweens advance once per frame after the late steps, in game time (a
// time scale of 0 holds them), and die quietly with their object.
#pragma once

#include "platform/engine/ref.h"
#include "platform/math.h"

#include <functional>

namespace pp {

class Engine;
class Object;

enum class Ease { Linear, InQuad, OutQuad, InOutQuad, OutCubic, InOutCubic, OutBack, InBack, OutSine, InOutSine };

struct TweenCallbacks {
    std::function<void()> onComplete;  // once, when the target is reached
    std::function<void()> onKill;      // once, after completion or when the object is gone
};

// Starts a position tween of `object` to `target`. The start is where the object is now.
void tweenPosition(Engine& engine, Object& object, const Vec3& target, float duration, Ease ease,
                   TweenCallbacks callbacks);

// The eased fraction for a linear fraction t in [0, 1].
float ease(Ease ease, float t);

} // namespace pp
