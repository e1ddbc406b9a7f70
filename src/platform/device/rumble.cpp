// Vibration through SDL game-controller rumble.
#include "platform/vibrator.h"

#include <SDL.h>
#include <spdlog/spdlog.h>

namespace pp {
namespace {

class RumbleVibrator final : public Vibrator {
public:
    RumbleVibrator() {
        if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0 && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;
        initialised_ = true;
        for (int i = 0; i < SDL_NumJoysticks() && !controller_; ++i)
            if (SDL_IsGameController(i)) controller_ = SDL_GameControllerOpen(i);
    }
    ~RumbleVibrator() override {
        if (controller_) SDL_GameControllerClose(controller_);
        if (initialised_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    void vibrate(std::int64_t ms) override {
        if (!controller_ || SDL_GameControllerRumble(controller_, 0x6000, 0xC000, static_cast<Uint32>(ms)) != 0)
            spdlog::debug("vibrate {} ms (no rumble device)", ms);
    }
    void cancel() override {
        if (controller_) SDL_GameControllerRumble(controller_, 0, 0, 0);
    }
    bool hasVibrator() const override { return controller_ != nullptr; }

private:
    SDL_GameController* controller_ = nullptr;
    bool initialised_ = false;
};

} // namespace

std::unique_ptr<Vibrator> makeRumbleVibrator() { return std::make_unique<RumbleVibrator>(); }

} // namespace pp
