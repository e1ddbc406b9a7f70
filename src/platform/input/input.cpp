// Input state, fed once per frame by an input source.
#include "platform/input.h"

namespace pp {

// Clears only what lasts one frame; held keys, the held pointer and its positions carry over.
// Presses fed before this call in a frame would be lost.
void Input::beginFrame() {
    pressed_ = false;
    released_ = false;
    keysDown_.clear();
    text_.clear();
    wheel_ = 0.0f;
}

void Input::pressPointer(Vec2 at) {
    pointer_ = at;
    // A repeated press while held moves the pointer but keeps the first press point.
    if (!held_) {
        pressed_ = true;
        press_ = at;
    }
    held_ = true;
}

void Input::movePointer(Vec2 to) { pointer_ = to; }

void Input::releasePointer() {
    if (held_) released_ = true;
    held_ = false;
}

void Input::pressKey(const std::string& name) {
    if (!keysHeld_.count(name)) keysDown_.insert(name);
    keysHeld_.insert(name);
}

void Input::dropKeys() {
    keysDown_.clear();
    keysHeld_.clear();
    text_.clear();
}

void Input::releaseKey(const std::string& name) { keysHeld_.erase(name); }

float Input::axis(const std::string& name) const {
    auto held = [&](const char* a, const char* b) { return key(a) || key(b); };
    // Opposite keys cancel: Right with A gives 1 - 1 = 0, while Right with D still gives 1.
    if (name == "Horizontal") return (held("Right", "D") ? 1.0f : 0.0f) - (held("Left", "A") ? 1.0f : 0.0f);
    if (name == "Vertical") return (held("Up", "W") ? 1.0f : 0.0f) - (held("Down", "S") ? 1.0f : 0.0f);
    return 0.0f;
}

} // namespace pp
