// Edge contacts: the record the drag step holds a dragged object by.
#include "play/borders.h"

#include "platform/engine/engine.h"
#include "profile/statics.h"

namespace pairpile {

namespace {
// The pointer's world point at the edge marker's own camera depth.
pp::Vec3 pointerAtDepthOf(const pp::Object& marker) {
    pp::Engine& engine = pp::Engine::current();
    pp::Camera* camera = engine.scene() ? pp::Camera::main(*engine.scene()) : nullptr;
    if (!camera) return pp::Vec3(0.0f);
    const float depth = camera->worldToScreen(marker.position()).z;
    const pp::Vec2 p = engine.input().pointerPosition();
    return camera->screenToWorld(pp::Vec3(p.x, p.y, depth));
}
} // namespace

void LeftBorder::onCollisionEnter(pp::Object& other) {
    if (other.tag() != "object" || GameStaticClass::touchLeft) return;
    GameStaticClass::objectX = other.position().x + 0.2f;
    GameStaticClass::mouseX = pointerAtDepthOf(object()).x;
    GameStaticClass::touchLeft = true;
}

void RightBorder::onCollisionEnter(pp::Object& other) {
    if (other.tag() != "object" || GameStaticClass::touchRight) return;
    GameStaticClass::objectX = other.position().x - 0.2f;
    GameStaticClass::mouseX = pointerAtDepthOf(object()).x;
    GameStaticClass::touchRight = true;
}

void TopBorder::onCollisionEnter(pp::Object& other) {
    if (other.tag() != "object" || GameStaticClass::touchTop) return;
    GameStaticClass::objectZ = other.position().z - 0.2f;
    GameStaticClass::mouseZ = pointerAtDepthOf(object()).z;
    GameStaticClass::touchTop = true;
}

void BottomBorder::onCollisionEnter(pp::Object& other) {
    if (other.tag() != "object" || GameStaticClass::touchBottom) return;
    GameStaticClass::objectZ = other.position().z + 0.2f;
    GameStaticClass::mouseZ = pointerAtDepthOf(object()).z;
    GameStaticClass::touchBottom = true;
}

} // namespace pairpile
