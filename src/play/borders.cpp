// Edge contacts: the record the drag step holds a dragged object by.
#include "play/borders.h"

#include "platform/engine/engine.h"
#include "play/pile_object.h"
#include "play/play_state.h"

namespace pairpile {

namespace {
// Where the pointer was at the bump, in the drag step's own terms: for the carried object the
// point its last drag step aimed at (so the hold lets go as soon as the pointer is back
// there), for any other object the pointer's point at the body's own height.
pp::Vec3 pointerAtBump(const pp::Object& body) {
    if (const auto* selection = body.get<PileObject>(); selection && selection->held() && selection->dragPoint())
        return *selection->dragPoint();
    pp::Engine& engine = pp::Engine::current();
    pp::Camera* camera = engine.scene() ? pp::Camera::main(*engine.scene()) : nullptr;
    if (!camera) return pp::Vec3(0.0f);
    return camera->screenToHeight(engine.input().pointerPosition(), body.position().y).value_or(pp::Vec3(0.0f));
}
} // namespace

void LeftBorder::onCollisionEnter(pp::Object& other) {
    if (other.tag() != "object" || playState(scene()).edge.left) return;
    playState(scene()).edge.objectX = other.position().x + 0.2f;
    playState(scene()).edge.pointerX = pointerAtBump(other).x;
    playState(scene()).edge.left = true;
}

void RightBorder::onCollisionEnter(pp::Object& other) {
    if (other.tag() != "object" || playState(scene()).edge.right) return;
    playState(scene()).edge.objectX = other.position().x - 0.2f;
    playState(scene()).edge.pointerX = pointerAtBump(other).x;
    playState(scene()).edge.right = true;
}

void TopBorder::onCollisionEnter(pp::Object& other) {
    if (other.tag() != "object" || playState(scene()).edge.top) return;
    playState(scene()).edge.objectZ = other.position().z - 0.2f;
    playState(scene()).edge.pointerZ = pointerAtBump(other).z;
    playState(scene()).edge.top = true;
}

void BottomBorder::onCollisionEnter(pp::Object& other) {
    if (other.tag() != "object" || playState(scene()).edge.bottom) return;
    playState(scene()).edge.objectZ = other.position().z + 0.2f;
    playState(scene()).edge.pointerZ = pointerAtBump(other).z;
    playState(scene()).edge.bottom = true;
}

} // namespace pairpile
