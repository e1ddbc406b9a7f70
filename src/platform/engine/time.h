// Time: frame time (clamped), game time (frame time × time scale) and the fixed physics step.
#pragma once

#include <cstdint>

namespace pp {

class Time {
public:
    static constexpr double kFixedStep = 0.02;  // seconds of game time per physics step
    static constexpr double kMaxFrame = 0.1;    // longer frames are clamped to this

    double time() const { return time_; }                 // game time since the engine began
    double realTime() const { return realTime_; }         // sum of (clamped) frame times
    double deltaTime() const { return inFixed_ ? kFixedStep : delta_; }  // scaled
    double unscaledDeltaTime() const { return frame_; }
    float timeScale() const { return scale_; }
    void setTimeScale(float scale) { scale_ = scale < 0.0f ? 0.0f : scale; }
    std::uint64_t frameCount() const { return frames_; }
    bool inFixedStep() const { return inFixed_; }

private:
    friend class Engine;
    double time_ = 0.0, realTime_ = 0.0, delta_ = 0.0, frame_ = 0.0, fixedAccumulator_ = 0.0;
    float scale_ = 1.0f;
    std::uint64_t frames_ = 0;
    bool inFixed_ = false;
};

} // namespace pp
