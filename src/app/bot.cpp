// The bot's choices, one pointer action per frame.
#include "app/bot.h"

#include "flow/fail.h"
#include "play/pile_object.h"
#include "profile/player.h"
#include "play/doors.h"
#include "play/play_state.h"
#include "scenes/scenes.h"
#include "platform/ui.h"

#include <map>
#include <string_view>
#include <vector>

namespace pairpile {

namespace {
// Turns what the scene shows now into at most one queued pointer action per step. The step
// function runs a three-phase machine: Idle looks for a button to press or an object to drag,
// Dragging moves the held pointer along a straight line, and Waiting lets go and gives the result
// time to settle before Idle decides again. The free functions find a screen point and prove by
// hit test and ray cast that a press there reaches the wanted thing. Actions are only queued, so a
// step has to run before the engine frame that takes them.
constexpr int kDragFrames = 12;
// Where a dragged object is let go: above the door area, a little left of the middle.
constexpr float kDropX = -0.3f, kDropZ = -3.4f;
} // namespace

// Projects the object to the screen and casts a ray back through that same point, so the answer
// may be another object lying in front. A depth of zero or less means the point is not in front of
// the camera.
pp::Object* pickedAt(pp::Scene& scene, const pp::Object& object) {
    pp::Camera* camera = pp::Camera::main(scene);
    if (!camera) return nullptr;
    const pp::Vec3 s = camera->worldToScreen(object.position());
    if (s.z <= 0.0f || pp::Ui::hitTest(scene, pp::Vec2(s.x, s.y))) return nullptr;
    pp::Vec3 origin, direction;
    camera->screenRay(pp::Vec2(s.x, s.y), origin, direction);
    const auto hit = scene.physics().raycast(origin, direction, camera->farClip);
    // The cast is unchecked: a body's user pointer has to be a pp::Object or null.
    return hit ? static_cast<pp::Object*>(scene.physics().user(hit->body)) : nullptr;
}

pp::Object* reachableObject(pp::Scene& scene, pp::Object& object) {
    return pickedAt(scene, object) == &object ? &object : nullptr;
}

// Needs a main camera. startDrag gets its object from reachableObject, which succeeds only when
// there is one. If no carry point can be worked out, the press point comes back and the drag stays
// where it began.
pp::Vec2 dragTarget(pp::Scene& scene, const pp::Object& object, float x, float z) {
    const pp::Camera& camera = *pp::Camera::main(scene);
    const pp::Vec3 at = object.position();
    const pp::Vec3 screen = camera.worldToScreen(at);
    const pp::Vec2 press(screen.x, screen.y);
    return PileObject::pointerToCarry(camera, at, press, x, z).value_or(press);
}

std::optional<pp::Vec2> buttonPoint(pp::Scene& scene, pp::Object& object) {
    auto* button = object.get<pp::Button>();
    if (!button || !button->interactable) return std::nullopt;
    const pp::Vec2 at = button->screenRect().center();
    // Another widget on top at the centre makes the hit differ, so a covered button counts as not
    // pressable.
    if (pp::Ui::hitTest(scene, at) != button) return std::nullopt;
    return at;
}

// True means the button has this step's attention, even if nothing was pressed yet; callers then
// stop looking further.
bool Bot::clickIfShown(const std::string& name) {
    pp::Scene* scene = engine_.scene();
    if (!scene) return false;
    // The one of that name a press would hit now: with two chests up, the claim on top.
    pp::Object* o = nullptr;
    std::optional<pp::Vec2> point;
    for (pp::Object* candidate : scene->objects())
        if (candidate->name() == name && candidate->activeInHierarchy() && (point = buttonPoint(*scene, *candidate))) {
            o = candidate;
            break;
        }
    if (!point) return false;
    const pp::Button* button = o->get<pp::Button>();
    if (button != seen_) {
        seen_ = button;
        seenFor_ = 0;
    }
    // With a dwell of 60, the first 60 calls for a button only count and the 61st presses. Moving
    // to a different button starts the count again.
    if (seenFor_++ < dwell_) return true;  // still looking at the panel
    seen_ = nullptr;
    const pp::Vec2 at = *point;
    input_.queue([at](pp::Input& in) { in.pressPointer(at); });
    // One step of waiting is enough for a click: the next step queues the release, counts down to
    // 0 and returns to Idle.
    wait_ = 1;
    phase_ = Phase::Waiting;
    return true;
}

void Bot::startDrag(pp::Object& object) {
    pp::Scene& scene = *engine_.scene();
    const pp::Vec3 screen = pp::Camera::main(scene)->worldToScreen(object.position());
    from_ = pp::Vec2(screen.x, screen.y);
    to_ = dragTarget(scene, object, kDropX, kDropZ);
    dragged_ = &object;
    frame_ = 0;
    phase_ = Phase::Dragging;
    const pp::Vec2 press = from_;
    input_.queue([press](pp::Input& in) { in.pressPointer(press); });
}

bool Bot::playInGame() {
    pp::Scene& scene = *engine_.scene();
    // A kind waiting in a door: bring its twin. Otherwise any pair whose two objects show.
    std::map<std::string, std::vector<pp::Object*>> kinds;
    // The kind is the name up to its first space, so "cup 2" is of kind "cup"; a name without a
    // space is its own kind.
    for (pp::Object* o : scene.findAllWithTag("object")) kinds[o->name().substr(0, o->name().find(' '))].push_back(o);
    const DoorSlots slots = currentDoorSlots(engine_);
    pp::Object* waiting = slots.left;
    if (waiting && !slots.right) {
        for (pp::Object* o : kinds[waiting->name().substr(0, waiting->name().find(' '))])
            if (o != waiting && reachableObject(scene, *o)) {
                startDrag(*o);
                return true;
            }
        // Giving up here rather than trying other pairs keeps a foreign kind out of the free door;
        // step counts it as a move not found.
        return false;
    }
    if (waiting) return false;  // a pair is merging
    for (auto& [kind, objects] : kinds) {
        if (objects.size() < 2) continue;
        // Both must be reachable before the first is dragged, so that its twin is likely still in
        // view when a later call looks for it.
        pp::Object* a = reachableObject(scene, *objects[0]);
        pp::Object* b = reachableObject(scene, *objects[1]);
        if (a && b) {
            startDrag(*a);
            return true;
        }
    }
    return false;
}

void Bot::step() {
    pp::Scene* scene = engine_.scene();
    // While a scene change is pending the phase and counters stand still.
    if (!scene || engine_.pendingScene()) return;
    switch (phase_) {
    case Phase::Dragging: {
        // The carried object may be gone before the drag ends; the pointer is still down and has
        // to be let go.
        if (!dragged_) {
            input_.queue([](pp::Input& in) { in.releasePointer(); });
            phase_ = Phase::Idle;
            return;
        }
        ++frame_;
        if (frame_ <= kDragFrames) {
            // Frame 6 of 12 is halfway and frame 12 is exactly the target; the release follows on
            // the 13th step. The cast avoids integer division, which would give 0 until the last
            // frame.
            const pp::Vec2 at = from_ + (to_ - from_) * (static_cast<float>(frame_) / kDragFrames);
            input_.queue([at](pp::Input& in) { in.movePointer(at); });
            return;
        }
        input_.queue([](pp::Input& in) { in.releasePointer(); });
        phase_ = Phase::Waiting;
        wait_ = 150;  // it homes in on its slot from the drag height in about a second
        return;
    }
    case Phase::Waiting: {
        if (engine_.input().pointerHeld()) input_.queue([](pp::Input& in) { in.releasePointer(); });
        const bool landed = dragged_ && (currentDoorSlots(engine_).left == dragged_.get() ||
                                         currentDoorSlots(engine_).right == dragged_.get());
        // Cuts the long wait once, when the object is first seen in a slot; the test for more than
        // 20 keeps later steps from starting the 20 over.
        if (landed && wait_ > 20) wait_ = 20;  // let the slot settle, then go on
        if (--wait_ > 0) return;
        phase_ = Phase::Idle;
        dragged_ = nullptr;
        return;
    }
    case Phase::Idle: break;
    }

    if (scene->number() == kMenuScene) {
        for (const char* claim : {"Claim", "LoadSceneByNum"})
            if (clickIfShown(claim)) return;
        return;
    }
    // Time for coins only when the balance pays it; else TRY AGAIN.
    const bool canBuy = Player{}.coins() >= Fail::kTimePrice;
    // The order is the priority: a restart is tried only when none of the buttons before it can be
    // pressed.
    for (const char* next : {"goNextLevel", "Ok", "onClickBuyTimeForCoin", "resetLevel"})
        if ((canBuy || std::string_view(next) != "onClickBuyTimeForCoin") && clickIfShown(next)) return;
    if (!playState(*scene).pileReady) return;
    if (playInGame()) {
        stuck_ = 0;
        return;
    }
    // Counts steps in a row without a move; the 121st starts the count over and turns to the hint
    // button.
    if (++stuck_ > 120) {
        stuck_ = 0;
        clickIfShown("BtnLight");
    }
}

} // namespace pairpile
