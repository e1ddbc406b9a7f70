// Vibration: short haptic ticks that obey the player's vibration setting.
#pragma once

#include <cstdint>
#include <vector>

namespace pairpile {

class Vibration {
public:
    Vibration() = delete;

    // Vibrates for `milliseconds` only while the vibration setting holds exactly 1.
    static void Vibrate(std::int64_t milliseconds);
    // A pattern with a repeat index; also subject to the setting. The first entry is played.
    static void Vibrate(const std::vector<std::int64_t>& pattern, int repeat);
    // Without a setting check.
    static void Vibrate();
    static void Cancel();
    static bool HasVibrator();
    static bool isAndroid();
};

} // namespace pairpile
