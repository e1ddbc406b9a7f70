// How finely a device that cannot draw every pixel in time draws the scene: from the frames'
// times, within a budget. Frames that run long first cost the multisampling, then a step of
// the scene's resolution; frames with room to spare win them back, one step at a time, never
// straight back to a step that ran long a moment ago. The UI is not scaled (Renderer).
#pragma once

namespace pp {

class AdaptiveResolution {
public:
    struct Settings {
        double budgetMs = 1000.0 / 30.0;  // frames longer than this on average are too slow
        double roomShare = 0.6;           // frames under this share of the budget leave room
        float lowest = 0.35f;             // of the window's sides
        float step = 0.85f;               // each step down multiplies the scale by this
        int window = 20;                  // frames averaged before each decision
        double decideAfterMs = 600.0;     // or fewer frames (three at least) that took this long
        double holdMs = 8000.0;           // how long a step that ran long is not tried again
    };
    AdaptiveResolution() : AdaptiveResolution(Settings{}) {}
    explicit AdaptiveResolution(Settings settings) : settings_(settings) {}

    // One frame's time; returns whether scale() or multisample() changed.
    bool frame(double ms);
    void setBudget(double ms) { settings_.budgetMs = ms; }
    float scale() const { return scale_; }
    bool multisample() const { return multisample_; }

private:
    Settings settings_;
    float scale_ = 1.0f;
    bool multisample_ = true;
    double sum_ = 0.0;
    int count_ = 0;
    double clock_ = 0.0;       // the frames' own time, summed
    float ceiling_ = 1.0f;     // no step above this before heldUntil_
    bool ceilingMultisample_ = true;
    double heldUntil_ = 0.0;
};

} // namespace pp
