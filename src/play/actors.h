// Small self-contained actors that scenes may place: none of the game's components calls them.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/physics.h"
#include "platform/render.h"

namespace pp {
class Text;
}

namespace pairpile {

// Keeps its object inside the camera's view (x and y).
class Boundaries : public pp::ComponentOf<Boundaries> {
public:
    pp::Ref<pp::Camera> MainCamera;
    float objectWidth = 0.0f;
    float objectHeight = 0.0f;

    void start() override;
    void lateUpdate() override;

private:
    pp::Vec2 screenBounds{0.0f};
};

// Marks the merge point between the doors.
class Door : public pp::ComponentOf<Door> {};

// Switches its collider off while the pointer holds it.
class Magnet : public pp::ComponentOf<Magnet> {
public:
    void onPointerDown() override;
    void onPointerUp() override;
};

// Drives its body from the "Horizontal" and "Vertical" axes.
class Move : public pp::ComponentOf<Move> {
public:
    void start() override;
    void update() override;
    void fixedUpdate() override;

private:
    pp::Ref<pp::Rigidbody> rb;
    float dirX = 0.0f, dirY = 0.0f;
    float moveSpeed = 0.0f;
};

// Picks up an "Object" in front of it with E, drops it with the secondary button, throws it
// while the primary button is held.
class PickUpThrow : public pp::ComponentOf<PickUpThrow> {
public:
    pp::Ref<pp::Object> ObjectHolder;
    float ThrowForce = 10.0f;
    bool carryObject = false;
    bool IsThrowable = false;

    void update() override;

private:
    void drop();
    pp::Ref<pp::Object> Item;
};

// Throws its body by a touch swipe.
class SwipeScript : public pp::ComponentOf<SwipeScript> {
public:
    pp::Ref<pp::Text> throwForce;
    pp::Ref<pp::Text> tmp;

    void update() override;

private:
    pp::Vec2 startPos{0.0f}, endPos{0.0f}, direction{0.0f};
    float touchTimeStart = 0.0f, touchTimeFinish = 0.0f, timeInterval = 0.0f;
};

} // namespace pairpile
