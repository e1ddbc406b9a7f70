#include "platform/render/adaptive_resolution.h"

#include <algorithm>
#include <cmath>

namespace pp {

bool AdaptiveResolution::frame(double ms) {
    clock_ += ms;
    sum_ += ms;
    // A decision every few frames, or sooner when frames are very slow.
    if (++count_ < settings_.window && (count_ < 3 || sum_ < settings_.decideAfterMs)) return false;
    const double average = sum_ / count_;
    sum_ = 0.0;
    count_ = 0;
    if (clock_ >= heldUntil_) {
        ceiling_ = 1.0f;
        ceilingMultisample_ = true;
    }
    if (average > settings_.budgetMs) {
        // Too slow: what ran long is not tried again for a while.
        heldUntil_ = clock_ + settings_.holdMs;
        ceilingMultisample_ = false;
        if (multisample_) {
            multisample_ = false;
            ceiling_ = scale_;
            return true;
        }
        // A frame's cost goes with its pixels, the square of the scale.
        const float fit = scale_ * float(std::sqrt(settings_.budgetMs / average)) * 0.95f;
        const float lower = std::max(settings_.lowest, std::min(fit, scale_ * settings_.step));
        ceiling_ = std::min(ceiling_, lower);
        if (lower >= scale_) return false;
        scale_ = lower;
        return true;
    }
    if (average < settings_.budgetMs * settings_.roomShare) {
        if (scale_ < 1.0f) {
            const float higher = std::min({1.0f, scale_ / settings_.step, ceiling_});
            if (higher <= scale_ + 1e-4f) return false;
            scale_ = higher > 0.995f ? 1.0f : higher;
            return true;
        }
        if (!multisample_ && ceilingMultisample_) {
            multisample_ = true;
            return true;
        }
    }
    return false;
}

} // namespace pp
