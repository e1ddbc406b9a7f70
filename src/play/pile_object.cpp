// PileObject: picking, carrying, letting go and throwing, and the play-area guards.
#include "play/pile_object.h"

#include "platform/engine/engine.h"
#include "play/doors.h"
#include "play/play_state.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <optional>

namespace pairpile {

namespace {
bool allNonZero(const pp::Vec3& v) { return v.x != 0.0f && v.y != 0.0f && v.z != 0.0f; }
} // namespace

int PileObject::kindOf(const pp::Object& o) {
    const auto* p = o.get<PileObject>();
    return p ? p->kind() : 0;
}

bool PileObject::pair(const pp::Object& a, const pp::Object& b) {
    const int kind = kindOf(a);
    return &a != &b && kind != 0 && kind == kindOf(b);
}

void PileObject::awake() { table = pileTable(scene()); }

void PileObject::start() {
    rb = object().get<pp::Rigidbody>();
    if (!table.leftEdge || !table.rightEdge || !table.bottomEdge || !table.topEdge || !table.ground)
        spdlog::error("pile object '{}': the scene lacks an edge or ground marker", object().name());
}

bool PileObject::merging() const { return table.doors && table.doors->merging(object()); }

pp::Vec2 PileObject::pointer() const { return engine().input().pointerPosition(); }

pp::Vec3 PileObject::pointerSample() const {
    const pp::Vec2 p = pointer();
    return {p.x, object().position().z, p.y};
}

void PileObject::makeDynamic() {
    if (rb) {
        rb->setKinematic(false);
        rb->setUseGravity(true);
    }
    if (auto* collider = object().get<pp::Collider>()) collider->setTrigger(false);
}

void PileObject::onPointerDown() {
    if (merging()) return;  // paid and shrinking: the pair is already merged
    if (table.doors) table.doors->release(object());
    playState(scene()).edge = {};
    // The grab offset is taken where the pointer's ray meets the object's own height, so the
    // object keeps its place under the pointer once it is lifted along that ray.
    const pp::Vec3 at = object().position();
    pressHeight = at.y;
    offset = pp::Vec3(0.0f);
    lastDragPoint.reset();
    carried.reset();
    if (pp::Camera* camera = pp::Camera::main(scene()))
        if (const auto grabbed = camera->screenToHeight(engine().input().pressPosition(), at.y))
            offset = pp::Vec3(at.x - grabbed->x, 0.0f, at.z - grabbed->z);
    isMouseDown = true;
    startTask(mouseDown(), "mouseDown");
    playState(scene()).pilePressed = true;
}

void PileObject::onPointerDrag() { checkBorders(); }

void PileObject::onPointerUp() {
    makeDynamic();
    isMouseDown = false;
    fallAlongView();
    addForceToObject();
}

pp::Task PileObject::mouseDown() {
    while (isMouseDown) {
        if (counterArray >= 0 && counterArray < static_cast<int>(movePositions.size()))
            movePositions[static_cast<std::size_t>(counterArray)] = pointerSample();
        ++counterArray;
        co_await pp::endOfFrame();
    }
}

std::optional<pp::Vec2> PileObject::pointerToCarry(const pp::Camera& camera, const pp::Vec3& pressed,
                                                         pp::Vec2 press, float x, float z) {
    const auto grabbed = camera.screenToHeight(press, pressed.y);
    if (!grabbed) return std::nullopt;
    const pp::Vec3 aim(x - (pressed.x - grabbed->x), kCarryHeight, z - (pressed.z - grabbed->z));
    const pp::Vec3 s = camera.worldToScreen(aim);
    return pp::Vec2(s.x, s.y);
}

void PileObject::checkBorders() {
    pp::Camera* camera = pp::Camera::main(scene());
    if (!camera || !table.leftEdge || !table.rightEdge || !table.bottomEdge || !table.topEdge) return;
    const auto aim = camera->screenToHeight(pointer(), kCarryHeight);
    if (!aim) return;
    const pp::Vec3 target = *aim + offset;
    lastDragPoint = target;
    float x = target.x;
    float z = target.z;
    EdgeContact& e = playState(scene()).edge;
    if (e.left && x >= e.pointerX) e.left = false;
    if (e.right && x <= e.pointerX) e.right = false;
    if (e.top && z <= e.pointerZ) e.top = false;
    if (e.bottom && z >= e.pointerZ) e.bottom = false;
    if (e.left && x < e.pointerX) x = e.objectX;
    if (e.right && x > e.pointerX) x = e.objectX;
    if (e.top && z > e.pointerZ) z = e.objectZ;
    if (e.bottom && z < e.pointerZ) z = e.objectZ;
    const bool insideX = x > table.leftEdge->position().x && x < table.rightEdge->position().x;
    const bool insideZ = z > table.bottomEdge->position().z && z < table.topEdge->position().z;
    if (insideX && insideZ) carried = pp::Vec3(x, kCarryHeight, z);
    if (!carried) return;
    // Held where it was last carried while the pointer is beyond the edges; the body keeps
    // no speed from gravity between the steps, so it neither sinks nor drops when let go.
    object().setPosition(*carried);
    if (rb) rb->setVelocity(pp::Vec3(0.0f));
}

// The player saw the carried object on the line of sight through it: it falls onto the
// spot of the table (or the door) that was behind it on screen.
void PileObject::fallAlongView() {
    pp::Camera* camera = pp::Camera::main(scene());
    if (!carried || !camera || !rb) return;
    const pp::Vec3 at = object().position();
    const pp::Vec3 eye = camera->object().position();
    const float drop = at.y - pressHeight;
    if (drop <= 0.0f || eye.y <= at.y) return;
    const pp::Vec3 landing = eye + (at - eye) * ((eye.y - pressHeight) / (eye.y - at.y));
    const float seconds = std::sqrt(2.0f * drop / -pp::kGravity);
    rb->setVelocity(pp::Vec3(landing.x - at.x, 0.0f, landing.z - at.z) / seconds);
}

void PileObject::addForceToObject() {
    const int a = counterArray;
    if (a >= 0 && a < 100 && allNonZero(movePositions[static_cast<std::size_t>(a)])) counterArray = a + 1;
    const int d = counterArray;
    if (d < 0 || d >= 100) return;  // past the end of the ring: no release sample, no throw
    movePositions[static_cast<std::size_t>(d)] = pointerSample();
    pp::Vec3 v(0.0f, 1.0f, 0.0f);
    if (d >= 3) v = movePositions[static_cast<std::size_t>(d - 3)] - movePositions[static_cast<std::size_t>(d)];
    else if (allNonZero(movePositions[99]))
        v = movePositions[static_cast<std::size_t>(d + 97)] - movePositions[static_cast<std::size_t>(d)];
    counterArray = 0;
    if (v != pp::Vec3(0.0f) && rb) rb->addForce(-2.0f * v, pp::ForceMode::Force);
}

void PileObject::update() {
    if (counterArray >= 99) counterArray = 0;
    if (!table.leftEdge || !table.rightEdge || !table.bottomEdge || !table.topEdge) return;
    pp::Vec3 p = object().position();
    const pp::Vec3 before = p;
    if (p.x < table.leftEdge->position().x) p.x += 0.6f;
    if (p.x > table.rightEdge->position().x) {
        p.x -= 0.6f;
        p.z -= 0.6f;
    }
    if (p.z > table.topEdge->position().z) p.z -= 0.6f;
    if (p.z < table.bottomEdge->position().z) p.z += 0.6f;
    if (p != before) object().setPosition(p);
}

void PileObject::fixedUpdate() {
    // Fallen through the table: dropped onto the pile again, unless a pair joins in the doors
    // (the join moves its two as triggers).
    const bool joining = table.doors && table.doors->joining();
    if (table.ground && object().position().y < table.ground->position().y && !joining) {
        makeDynamic();
        object().setPosition(pp::Vec3(0.0f, 10.0f, 0.0f));
    }
    if (table.doors) table.doors->attract(*this);
}

bool PileObject::aboveGround() const {
    if (!table.ground) return false;
    return table.ground->position().y + object().localScale().y * 0.5f < object().position().y;
}

} // namespace pairpile
