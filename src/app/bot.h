// The bot: plays the real game through the pointer, as a player would. It presses only
// objects it can see on screen, drags the two objects of a pair into the doors one after the
// other, uses the hint when it finds no pair it can reach, goes on after a win, restarts or
// continues after a failure, and presses the menu's play and claim buttons.
#pragma once

#include "platform/engine/engine.h"
#include "platform/input.h"
#include "platform/ui.h"

#include <optional>
#include <string>

namespace pairpile {

// The pointer path shared by the bot and the soak player.
// What a press at the object's screen point would pick: the object itself, one in front of it,
// or none (the UI is there, or it is off screen).
pp::Object* pickedAt(pp::Scene& scene, const pp::Object& object);
// `object` when a press at its screen point would pick it (nothing of the UI or the pile in front).
pp::Object* reachableObject(pp::Scene& scene, pp::Object& object);
// The screen point that carries `object`, pressed where it shows, over the table point (x, z).
pp::Vec2 dragTarget(pp::Scene& scene, const pp::Object& object, float x, float z);
// The centre of the object's button when it takes presses and a press there hits it, or none.
std::optional<pp::Vec2> buttonPoint(pp::Scene& scene, pp::Object& object);

class Bot {
public:
    // `dwellFrames`: how long a button must have been up before the bot presses it, so that
    // someone watching (the demo) sees each panel; 0 presses at once.
    Bot(pp::Engine& engine, pp::QueuedInput& input, int dwellFrames = 0)
        : engine_(engine), input_(input), dwell_(dwellFrames) {}

    // Decides and queues this frame's pointer action; call before each engine frame.
    void step();

private:
    enum class Phase { Idle, Dragging, Waiting };

    bool clickIfShown(const std::string& name);
    bool playInGame();
    void startDrag(pp::Object& object);

    pp::Engine& engine_;
    pp::QueuedInput& input_;
    Phase phase_ = Phase::Idle;
    pp::Ref<pp::Object> dragged_;
    pp::Vec2 from_{0.0f}, to_{0.0f};
    int frame_ = 0;
    int wait_ = 0;
    int stuck_ = 0;
    int dwell_ = 0;
    const pp::Button* seen_ = nullptr;     // the button the bot is dwelling on, and since when
    int seenFor_ = 0;
};

} // namespace pairpile
