// The vibrator: gamepad rumble where a controller has it, otherwise a logged no-op.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pp {

class Vibrator {
public:
    virtual ~Vibrator() = default;
    virtual void vibrate(std::int64_t milliseconds) = 0;
    virtual void cancel() = 0;
    virtual bool hasVibrator() const = 0;
};

// SDL game-controller rumble; without a controller every request is logged and dropped.
std::unique_ptr<Vibrator> makeRumbleVibrator();

// Records the requests, for tests and the driver.
class RecordingVibrator final : public Vibrator {
public:
    void vibrate(std::int64_t ms) override { requests.push_back(ms); }
    void cancel() override { ++cancels; }
    bool hasVibrator() const override { return true; }
    std::vector<std::int64_t> requests;
    int cancels = 0;
};

} // namespace pp
