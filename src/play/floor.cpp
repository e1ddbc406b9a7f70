// Floor: the door leaves follow the slots.
#include "play/floor.h"

#include "platform/animator.h"
#include "platform/engine/engine.h"
#include "platform/ui.h"
#include "play/doors.h"

namespace pairpile {

namespace {
void pose(pp::Animator* animator, int open, int close) {
    if (!animator) return;
    animator->setInteger("open", open);
    animator->setInteger("close", close);
}
} // namespace

Floor::Floor(Doors& doors, pp::Text* left, pp::Text* right) : doors(&doors), left(left), right(right) {}

void Floor::start() {
    if (!doors) return;
    if (pp::Object* o = doors->door(Doors::Side::Left)) LeftDoorAnimate = o->get<pp::Animator>();
    if (pp::Object* o = doors->door(Doors::Side::Right)) RightDoorAnimate = o->get<pp::Animator>();
}

void Floor::update() {
    checkAndOpenDoor();
    const pp::Object* l = doors ? doors->left() : nullptr;
    const pp::Object* r = doors ? doors->right() : nullptr;
    if (left) left->text = l ? l->name() : "null";
    if (right) right->text = r ? r->name() : "null";
}

bool Floor::pairInDoors() const { return doors && doors->pairInDoors(); }

void Floor::checkAndOpenDoor() {
    if (!pairInDoors()) return;
    pose(LeftDoorAnimate.get(), 0, 1);
    pose(RightDoorAnimate.get(), 0, 1);
    if (closed_) return;
    closed_ = true;
    startTask(closeDoor(), "closeDoor");
}

// One task per closing: the leaves stay shut while the pair is in the doors, merge included,
// and open 0.3 s after it has gone.
pp::Task Floor::closeDoor() {
    do {
        while (pairInDoors()) co_await pp::endOfFrame();
        co_await pp::seconds(0.3);
    } while (pairInDoors());
    pose(LeftDoorAnimate.get(), 1, 0);
    pose(RightDoorAnimate.get(), 1, 0);
    closed_ = false;
}

} // namespace pairpile
