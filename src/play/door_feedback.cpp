// The door's flash, shake and "no" for a refused object.
#include "play/door_feedback.h"

#include "platform/audio.h"
#include "platform/engine/engine.h"
#include "platform/render.h"
#include "profile/profile.h"

#include <cmath>

namespace pairpile {

namespace {
// The flash and the shake share this length and fade out together in a straight line.
constexpr double kFlashSeconds = 0.45;
// Steps of one refusal come 0.02 s apart; a pause this long starts a new refusal.
constexpr double kSameRefusalSeconds = 0.3;
constexpr float kShakeAmplitude = 0.07f;
// Over the 0.45 s of a flash this makes about 8 swings.
constexpr float kShakeHz = 18.0f;
const pp::Vec4 kRefusedColour{0.93f, 0.16f, 0.14f, 1.0f};

// Works from the resting colour and place each time, never from the current ones, so repeated
// shakes cannot make the door drift.
void tint(pp::MeshRenderer* renderer, const pp::Vec4& rest, float amount, const pp::Vec3& home, float shake) {
    if (!renderer) return;
    renderer->color = glm::mix(rest, kRefusedColour, amount);
    renderer->object().setLocalPosition(home + pp::Vec3(shake, 0.0f, 0.0f));
}
} // namespace

// Records the resting look before update() first writes over it.
void DoorFeedback::start() {
    if (pad) {
        padColour_ = pad->color;
        padHome_ = pad->object().localPosition();
    }
    if (ring) {
        ringColour_ = ring->color;
        ringHome_ = ring->object().localPosition();
    }
}

void DoorFeedback::refuse() {
    const double now = engine().time().time();
    if (now - refusedAt_ > kSameRefusalSeconds &&
        Profile{}.soundOn() && refusalSound)
        refusalSound->play();
    // Refreshed on every call, so steps 0.02 s apart count as one refusal and sound once, while
    // each step restarts the flash at full strength.
    refusedAt_ = now;
    flashFrom_ = now;
}

bool DoorFeedback::flashing() const { return engine().time().time() - flashFrom_ < kFlashSeconds; }

void DoorFeedback::update() {
    const double t = engine().time().time() - flashFrom_;
    const bool on = t < kFlashSeconds;  // never refused yet: t is infinite
    // Halfway, at t = 0.225, left is 0.5: half the red and a shake of at most 0.035. At 0 the tint
    // calls restore the resting look.
    const float left = on ? static_cast<float>(1.0 - t / kFlashSeconds) : 0.0f;
    const float shake = on ? kShakeAmplitude * left * std::sin(static_cast<float>(t) * kShakeHz * 6.2831853f) : 0.0f;
    tint(pad.get(), padColour_, left, padHome_, shake);
    tint(ring.get(), ringColour_, left, ringHome_, shake);
}

} // namespace pairpile
