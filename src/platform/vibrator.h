// The vibrator: gamepad rumble, the device's haptic motor or the browser's vibration API,
// otherwise a no-op logged once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pp {

class Vibrator {
public:
    virtual ~Vibrator() = default;
    virtual void vibrate(std::int64_t milliseconds) = 0;
    virtual void cancel() = 0;
    virtual bool hasVibrator() const = 0;
    virtual std::string_view kind() const = 0;  // "rumble", "browser", "none" or "recording", for the log and tests
};

// Does nothing and has no vibrator: what an engine made without one gets.
class NullVibrator final : public Vibrator {
public:
    void vibrate(std::int64_t) override {}
    void cancel() override {}
    bool hasVibrator() const override { return false; }
    std::string_view kind() const override { return "none"; }
};

// SDL's rumble (a game controller, else the first haptic device: a phone's vibrator); without
// either, requests are dropped and the first one says so in the log.
std::unique_ptr<Vibrator> makeRumbleVibrator();
// The browser build's: navigator.vibrate where the browser has it; otherwise as above.
std::unique_ptr<Vibrator> makeBrowserVibrator();

// Records the requests, for tests and the driver.
class RecordingVibrator final : public Vibrator {
public:
    void vibrate(std::int64_t ms) override { requests.push_back(ms); }
    void cancel() override { ++cancels; }
    bool hasVibrator() const override { return true; }
    std::string_view kind() const override { return "recording"; }
    std::vector<std::int64_t> requests;
    int cancels = 0;
};

} // namespace pp
