// Vibration through SDL: a game controller's rumble, else the first haptic device (on Android,
// SDL's haptic device is the phone's vibrator).
#include "platform/vibrator.h"

#include <SDL.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace pp {
namespace {

// Plays vibrations on one SDL device, chosen on the first call that needs it. Both vibrate() and
// hasVibrator() go through open(), which keeps a rumble-capable controller or, without one, a
// haptic device, so at most one handle is set. That choice stands for the object's life. The motor
// levels are shares of 0xFFFF: about 37% low and 75% high.
constexpr Uint16 kLowMotor = 0x6000;
constexpr Uint16 kHighMotor = 0xC000;
constexpr float kHapticStrength = 0.75f;

class RumbleVibrator final : public Vibrator {
public:
    ~RumbleVibrator() override {
        // Devices are closed before their subsystems shut down, and only the subsystems that
        // started here are released.
        if (controller_) SDL_GameControllerClose(controller_);
        if (haptic_) SDL_HapticClose(haptic_);
        if (subsystems_) SDL_QuitSubSystem(subsystems_);
    }
    void vibrate(std::int64_t ms) override {
        open();
        // Clamped before the cast: -1 would otherwise wrap to 4294967295 ms.
        const auto length = static_cast<Uint32>(std::max<std::int64_t>(ms, 0));
        if (controller_ && SDL_GameControllerRumble(controller_, kLowMotor, kHighMotor, length) == 0) return;
        if (haptic_ && SDL_HapticRumblePlay(haptic_, kHapticStrength, length) == 0) return;
        if (!toldNone_) spdlog::info("vibration: no rumble gamepad or haptic device; vibrations are dropped");
        toldNone_ = true;
    }
    void cancel() override {
        // Does not call open(): before first use both handles are null and there is nothing to
        // stop.
        if (controller_) SDL_GameControllerRumble(controller_, 0, 0, 0);
        if (haptic_) SDL_HapticRumbleStop(haptic_);
    }
    bool hasVibrator() const override {
        const_cast<RumbleVibrator*>(this)->open();
        return controller_ || haptic_;
    }
    std::string_view kind() const override { return "rumble"; }

private:
    // On first use, so that a run that never vibrates never wakes SDL's device subsystems.
    void open() {
        if (opened_) return;
        // Set before the search, so a failed search is not repeated on every call.
        opened_ = true;
        for (const Uint32 system : {SDL_INIT_GAMECONTROLLER, SDL_INIT_HAPTIC})
            if (SDL_InitSubSystem(system) == 0) subsystems_ |= system;
            else spdlog::debug("vibration: SDL subsystem {:#x}: {}", system, SDL_GetError());
        if (subsystems_ & SDL_INIT_GAMECONTROLLER)
            for (int i = 0; i < SDL_NumJoysticks() && !controller_; ++i) {
                if (!SDL_IsGameController(i)) continue;
                controller_ = SDL_GameControllerOpen(i);
                // A controller without rumble is closed again, leaving the handle null so the loop
                // tries the next one.
                if (controller_ && !SDL_GameControllerHasRumble(controller_)) {
                    SDL_GameControllerClose(controller_);
                    controller_ = nullptr;
                }
            }
        if (!controller_ && (subsystems_ & SDL_INIT_HAPTIC))
            for (int i = 0; i < SDL_NumHaptics() && !haptic_; ++i) {
                haptic_ = SDL_HapticOpen(i);
                // SDL needs this call before SDL_HapticRumblePlay; a device that refuses it is
                // dropped and the search goes on.
                if (haptic_ && SDL_HapticRumbleInit(haptic_) != 0) {
                    SDL_HapticClose(haptic_);
                    haptic_ = nullptr;
                }
            }
    }

    SDL_GameController* controller_ = nullptr;
    SDL_Haptic* haptic_ = nullptr;
    Uint32 subsystems_ = 0;
    bool opened_ = false;
    bool toldNone_ = false;
};

} // namespace

std::unique_ptr<Vibrator> makeRumbleVibrator() { return std::make_unique<RumbleVibrator>(); }

} // namespace pp
