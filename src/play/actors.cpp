// The small actors: view bounds, the door marker, magnet, axis mover, pick-up-and-throw, swipe.
#include "play/actors.h"

#include "platform/engine/engine.h"
#include "platform/ui.h"

#include <charconv>

namespace pairpile {

// The screen corner (width, height), taken with a z of 5, is turned into a world point whose x and
// y become the limits for lateUpdate(). They are measured once, so a later change of screen size
// leaves them as they are.
void Boundaries::start() {
    if (!MainCamera) return;
    const pp::Vec2 screen = engine().screenSize();
    const pp::Vec3 corner = MainCamera->screenToWorld(pp::Vec3(screen.x, screen.y, 5.0f));
    screenBounds = pp::Vec2(corner.x, corner.y);
}

// screenBounds serves as the negative corner and is mirrored about the world origin for the
// opposite side. With screenBounds.x at -3 and objectWidth at 0.5, x is kept between -2.5 and 2.5.
void Boundaries::lateUpdate() {
    pp::Vec3 p = object().position();
    const pp::Vec3 before = p;
    if (p.x < screenBounds.x + objectWidth) p.x = screenBounds.x + objectWidth;
    else if (p.x > -screenBounds.x - objectWidth) p.x = -screenBounds.x - objectWidth;
    if (p.y < screenBounds.y + objectHeight) p.y = screenBounds.y + objectHeight;
    else if (p.y > -screenBounds.y - objectHeight) p.y = -screenBounds.y - objectHeight;
    if (p != before) object().setPosition(p);
}

void Magnet::onPointerDown() {
    if (auto* c = object().get<pp::Collider>()) c->setEnabled(false);
}

void Magnet::onPointerUp() {
    if (auto* c = object().get<pp::Collider>()) c->setEnabled(true);
}

void Move::start() {
    rb = object().get<pp::Rigidbody>();
    moveSpeed = 5.0f;
}

// Input is read once per frame and kept for fixedUpdate(), which applies it at the physics rate.
// An axis value of 0.5 gives a speed of 2.5.
void Move::update() {
    dirX = engine().input().axis("Horizontal") * moveSpeed;
    dirY = engine().input().axis("Vertical") * moveSpeed;
}

// The "Vertical" axis drives world z. The y speed is written as zero on each step, so speed gained
// from gravity does not build up.
void Move::fixedUpdate() {
    if (rb) rb->setVelocity(pp::Vec3(dirX, 0.0f, dirY));
}

// Item is kept after a drop, so update() can still push the body it has just let go.
void PickUpThrow::drop() {
    if (ObjectHolder) {
        // The list is held in a local because detaching a child changes the holder's own children.
        const auto children = ObjectHolder->children();
        for (auto* child : children) child->setParent(nullptr, true);
    }
    if (!Item) return;  // nothing was ever picked up
    if (auto* body = Item->get<pp::Rigidbody>()) {
        body->setKinematic(false);
        body->setUseGravity(true);
    }
}

void PickUpThrow::update() {
    pp::Input& input = engine().input();
    if (input.keyDown("E")) {
        const pp::Vec3 forward = object().rotation() * pp::Vec3(0.0f, 0.0f, 1.0f);
        if (auto hit = scene().physics().raycast(object().position(), forward, 2.0f)) {
            // The body's user pointer is cast straight to pp::Object, so a body hit here must
            // carry its object there, or null.
            auto* hitObject = static_cast<pp::Object*>(scene().physics().user(hit->body));
            if (hitObject && hitObject->tag() == "Object" && ObjectHolder) {
                carryObject = true;
                IsThrowable = true;
                Item = hitObject;
                hitObject->setParent(ObjectHolder.get());
                hitObject->setPosition(ObjectHolder->position());
                if (auto* body = hitObject->get<pp::Rigidbody>()) {
                    // Kinematic and without gravity, the item stays at the holder; drop() undoes
                    // both.
                    body->setKinematic(true);
                    body->setUseGravity(false);
                }
            }
        }
    }
    if (input.key("MouseRight")) {
        carryObject = false;
        IsThrowable = false;
        drop();
    } else if (!carryObject) {
        // Runs on each frame with nothing carried, so clearing carryObject from elsewhere is
        // enough to release the item.
        drop();
    }
    if (input.pointerHeld() && IsThrowable) {
        drop();
        if (Item)
            if (auto* body = Item->get<pp::Rigidbody>())
                body->addForce(Item->rotation() * pp::Vec3(0.0f, 0.0f, ThrowForce), pp::ForceMode::Force);
    }
}

void SwipeScript::update() {
    const auto& touches = engine().input().touches();
    if (touches.empty()) return;
    const pp::Touch& touch = touches.front();
    const float now = static_cast<float>(engine().time().realTime());
    if (touch.phase == pp::TouchPhase::Began) {
        touchTimeStart = now;
        startPos = touch.position;
        if (tmp) tmp->text = std::to_string(touches.size());
    }
    if (touch.phase == pp::TouchPhase::Stationary) touchTimeStart = now;
    if (touch.phase == pp::TouchPhase::Ended) {
        touchTimeFinish = now;
        timeInterval = touchTimeFinish - touchTimeStart;
        endPos = touch.position;
        // Start minus end points against the swipe, and the minus sign below turns it round. A
        // swipe from (100, 100) to (130, 160) with strength 2 gives a force of (60, 0, 120):
        // screen y becomes world z.
        direction = startPos - endPos;
        if (!throwForce) return;
        int strength = 0;
        const std::string& text = throwForce->text;
        // from_chars takes no leading space or plus sign, and the check on end refuses leftovers:
        // "12" passes, "1.5" and an empty text do not.
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), strength);
        if (ec != std::errc() || end != text.data() + text.size()) return;  // not a whole number: no push
        if (auto* body = object().get<pp::Rigidbody>())
            body->addForce(-pp::Vec3(direction.x, 0.0f, direction.y) * static_cast<float>(strength), pp::ForceMode::Force);
    }
}

} // namespace pairpile
