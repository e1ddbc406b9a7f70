// SelectionMenager, input side: picking, dragging, throwing and the play-area guards.
#include "play/selection_menager.h"

#include "level/save_current_level.h"
#include "platform/audio.h"
#include "platform/engine/engine.h"
#include "profile/player.h"
#include "profile/statics.h"

#include <spdlog/spdlog.h>

namespace pairpile {

namespace {
// Moves one pile object with the pointer and turns its release into a throw. A press records the
// grip offset and starts a task that stores a pointer sample at each end of frame; each drag event
// places the object inside the four borders; the release hands the body back to physics and pushes
// it along the last samples. The touch flags and door slots are static, so all pile objects share
// them. The frame and physics updates return an object that has strayed outside the borders or
// below the ground.
bool allNonZero(const pp::Vec3& v) { return v.x != 0.0f && v.y != 0.0f && v.z != 0.0f; }
} // namespace

void SelectionMenager::awake() { player = scene().findObjectOfType<Player>(); }

// Looks the markers up once. A missing edge is only logged: checkBorders() and update() test all
// four borders themselves, so dragging and the edge nudge then do nothing.
void SelectionMenager::start() {
    pp::Scene& s = scene();
    saveCurrentLevel = s.findObjectOfType<SaveCurrentLevel>();
    if (pp::Object* sound = s.findWithTag("soundStar")) starSound = sound->get<pp::AudioSource>();
    leftBorder = s.findWithTag("leftBorder");
    rightBorder = s.findWithTag("rightBorder");
    bottomBorder = s.findWithTag("bottomBorder");
    topBorder = s.findWithTag("topBorder");
    ground = s.findWithTag("ground");
    leftDoor = s.findWithTag("leftDoor");
    rightDoor = s.findWithTag("rightDoor");
    floor = s.findWithTag("floor");
    Door = s.findWithTag("Door");
    rb = object().get<pp::Rigidbody>();
    if (!leftBorder || !rightBorder || !bottomBorder || !topBorder || !ground)
        spdlog::error("pile object '{}': the scene lacks an edge or ground marker", object().name());
}

pp::Vec2 SelectionMenager::pointer() const { return engine().input().pointerPosition(); }

// Screen x and y go into x and z, so the difference of two samples gives a push across the ground
// plane, measured in pixels.
pp::Vec3 SelectionMenager::pointerSample() const {
    const pp::Vec2 p = pointer();
    return {p.x, object().position().z, p.y};
}

// Undoes what a hint or a door does to a body: it falls again and, with the trigger off, collides
// again.
void SelectionMenager::makeDynamic() {
    if (rb) {
        rb->setKinematic(false);
        rb->setUseGravity(true);
    }
    if (auto* collider = object().get<pp::Collider>()) collider->setTrigger(false);
}

void SelectionMenager::onPointerDown() {
    auto& left = GameStaticClass::objectInLeftDoor;
    auto& right = GameStaticClass::objectInRightDoor;
    // An object picked up again no longer occupies its door. The match is by name, so pile objects
    // need distinct names.
    if (left && left->name() == object().name()) left = nullptr;
    if (right && right->name() == object().name()) right = nullptr;
    GameStaticClass::touchLeft = false;
    GameStaticClass::touchRight = false;
    GameStaticClass::touchTop = false;
    GameStaticClass::touchBottom = false;
    if (pp::Camera* camera = pp::Camera::main(scene())) {
        screenPoint = camera->worldToScreen(object().position());
        const pp::Vec2 p = pointer();
        // The grip point is taken at the object's own depth; adding this offset in checkBorders()
        // keeps the object from jumping its centre to the pointer.
        offset = object().position() - camera->screenToWorld(pp::Vec3(p.x, p.y, screenPoint.z));
    }
    // Set before the task starts, because the task's loop runs only while this is true.
    isMouseDown = true;
    startTask(mouseDown(), "mouseDown");
    GameStaticClass::firstClickToObject = true;
}

void SelectionMenager::onPointerDrag() { checkBorders(); }

void SelectionMenager::onPointerUp() {
    // Has to come before the throw: a kinematic body ignores forces.
    makeDynamic();
    isMouseDown = false;
    addForceToObject();
}

pp::Task SelectionMenager::mouseDown() {
    while (isMouseDown) {
        // An index outside the array skips the write but still counts on; update() brings the
        // counter back to 0.
        if (counterArray >= 0 && counterArray < static_cast<int>(movePositions.size()))
            movePositions[static_cast<std::size_t>(counterArray)] = pointerSample();
        ++counterArray;
        co_await pp::endOfFrame();
    }
}

void SelectionMenager::checkBorders() {
    pp::Camera* camera = pp::Camera::main(scene());
    if (!camera || !leftBorder || !rightBorder || !bottomBorder || !topBorder) return;
    const pp::Vec2 p = pointer();
    const pp::Vec3 target = camera->screenToWorld(pp::Vec3(p.x, p.y, screenPoint.z)) + offset;
    float x = target.x;
    float z = target.z;
    using G = GameStaticClass;
    // A touch ends once the target returns to the coordinate recorded at the bump. With touchLeft
    // and mouseX at -3, a target of -2.9 frees the object, while -3.5 holds it at objectX.
    if (G::touchLeft && x >= G::mouseX) G::touchLeft = false;
    if (G::touchRight && x <= G::mouseX) G::touchRight = false;
    if (G::touchTop && z <= G::mouseZ) G::touchTop = false;
    if (G::touchBottom && z >= G::mouseZ) G::touchBottom = false;
    if (G::touchLeft && x < G::mouseX) x = G::objectX;
    if (G::touchRight && x > G::mouseX) x = G::objectX;
    if (G::touchTop && z > G::mouseZ) z = G::objectZ;
    if (G::touchBottom && z < G::mouseZ) z = G::objectZ;
    const bool insideX = x > leftBorder->position().x && x < rightBorder->position().x;
    const bool insideZ = z > bottomBorder->position().z && z < topBorder->position().z;
    // One axis outside, or exactly on a border, drops the whole move. Height is fixed at 6 during
    // the drag.
    if (insideX && insideZ) object().setPosition(pp::Vec3(x, 6.0f, z));
}

void SelectionMenager::addForceToObject() {
    const int a = counterArray;
    // A slot with no zero on any axis counts as filled, so the release sample goes into the next
    // one.
    if (a >= 0 && a < 100 && allNonZero(movePositions[static_cast<std::size_t>(a)])) counterArray = a + 1;
    const int d = counterArray;
    if (d < 0 || d >= 100) return;  // past the end of the ring: no release sample, no throw
    movePositions[static_cast<std::size_t>(d)] = pointerSample();
    pp::Vec3 v(0.0f, 1.0f, 0.0f);
    // Compares with the sample three slots back, wrapping below 3: slot 1 is compared with slot
    // 98. With neither available, v stays (0, 1, 0).
    if (d >= 3) v = movePositions[static_cast<std::size_t>(d - 3)] - movePositions[static_cast<std::size_t>(d)];
    else if (allNonZero(movePositions[99]))
        v = movePositions[static_cast<std::size_t>(d + 97)] - movePositions[static_cast<std::size_t>(d)];
    counterArray = 0;
    // The negative factor turns old minus new into the direction of travel: x going from 300 to
    // 340 gives v.x = -40 and a force of +80.
    if (v != pp::Vec3(0.0f) && rb) rb->addForce(-2.0f * v, pp::ForceMode::Force);
}

void SelectionMenager::update() {
    // Wraps before the next end-of-frame sample, and before the border test, so sampling does not
    // depend on the borders.
    if (counterArray >= 99) counterArray = 0;
    if (!leftBorder || !rightBorder || !bottomBorder || !topBorder) return;
    pp::Vec3 p = object().position();
    const pp::Vec3 before = p;
    if (p.x < leftBorder->position().x) p.x += 0.6f;
    if (p.x > rightBorder->position().x) {
        p.x -= 0.6f;
        p.z -= 0.6f;
    }
    if (p.z > topBorder->position().z) p.z -= 0.6f;
    if (p.z < bottomBorder->position().z) p.z += 0.6f;
    if (p != before) object().setPosition(p);
}

void SelectionMenager::fixedUpdate() {
    // An object below the ground is dropped in again from height 10, unless it is joining, when
    // its position belongs to the join.
    if (ground && object().position().y < ground->position().y && !startJoin) {
        makeDynamic();
        object().setPosition(pp::Vec3(0.0f, 10.0f, 0.0f));
    }
    checkMagnetDistance();
}

void SelectionMenager::checkMagnetDistance() {}

} // namespace pairpile
