// Input: one pointer (mouse or first touch), keys by name, the axes "Horizontal" and
// "Vertical" (arrow keys and WASD), and touches with their phases.
//
// Screen points are pixels with the origin at the bottom-left corner and y up, so that a
// pointer moving up the screen moves toward the far edge of the table.
#pragma once

#include "platform/math.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace pp {

enum class TouchPhase { Began, Moved, Stationary, Ended };

struct Touch {
    int id = 0;
    Vec2 position{0.0f};
    TouchPhase phase = TouchPhase::Began;
};

class Input {
public:
    // Read by the game.
    Vec2 pointerPosition() const { return pointer_; }
    // Where the pointer last went down: a press and moves read in one slow frame still pick
    // what was under the press.
    Vec2 pressPosition() const { return press_; }
    bool pointerPressed() const { return pressed_; }     // went down this frame
    bool pointerHeld() const { return held_; }
    bool pointerReleased() const { return released_; }   // went up this frame
    bool keyDown(const std::string& name) const { return keysDown_.count(name) > 0; }  // this frame
    bool key(const std::string& name) const { return keysHeld_.count(name) > 0; }
    float axis(const std::string& name) const;          // -1, 0 or 1
    const std::vector<Touch>& touches() const { return touches_; }
    const std::string& textTyped() const { return text_; }  // text input of this frame
    float wheel() const { return wheel_; }               // wheel notches this frame, up positive

    // Fed by an input source, once per frame.
    void beginFrame();
    void pressPointer(Vec2 at);
    void movePointer(Vec2 to);
    void releasePointer();
    void pressKey(const std::string& name);
    void releaseKey(const std::string& name);
    void typeText(const std::string& text) { text_ += text; }
    void turnWheel(float notches) { wheel_ += notches; }
    void dropKeys();                                     // no key down or held, nothing typed
    void setTouches(std::vector<Touch> touches) { touches_ = std::move(touches); }

private:
    Vec2 pointer_{0.0f};
    Vec2 press_{0.0f};
    bool pressed_ = false, held_ = false, released_ = false;
    std::set<std::string> keysDown_, keysHeld_;
    std::vector<Touch> touches_;
    std::string text_;
    float wheel_ = 0.0f;
};

// Where input comes from: the window's events, or the headless driver's script.
class InputSource {
public:
    virtual ~InputSource() = default;
    virtual void poll(Input& input) = 0;
};

// Input actions queued by a script or a test, applied when the next frame reads input.
class QueuedInput final : public InputSource {
public:
    void queue(std::function<void(Input&)> action) { actions_.push_back(std::move(action)); }
    void poll(Input& input) override {
        for (auto& a : actions_) a(input);
        actions_.clear();
    }

private:
    std::vector<std::function<void(Input&)>> actions_;
};

} // namespace pp
