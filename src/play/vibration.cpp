// Vibration over the platform's vibrator, gated by the stored setting.
#include "play/vibration.h"

#include "platform/engine/engine.h"
#include "profile/profile.h"

namespace pairpile {

namespace {
bool enabled() { return Profile{}.vibrationOn(); }
pp::Vibrator& vibrator() { return pp::Engine::current().vibrator(); }
} // namespace

void Vibration::Vibrate(std::int64_t milliseconds) {
    if (!enabled()) return;
    vibrator().vibrate(milliseconds);
}

void Vibration::Vibrate(const std::vector<std::int64_t>& pattern, int /*repeat*/) {
    if (!enabled() || pattern.empty()) return;
    // Rumble has no patterns: the pattern's first vibration stands for it.
    vibrator().vibrate(pattern.size() > 1 ? pattern[1] : pattern[0]);
}

void Vibration::Vibrate() { vibrator().vibrate(400); }
void Vibration::Cancel() { vibrator().cancel(); }
bool Vibration::HasVibrator() { return true; }
bool Vibration::isAndroid() { return true; }

} // namespace pairpile
