// Floor: the door leaves follow the slots.
#include "play/floor.h"

#include "platform/animator.h"
#include "platform/engine/engine.h"
#include "platform/ui.h"
#include "play/play_state.h"

namespace pairpile {

namespace {
std::string beforeSpace(const std::string& name) { return name.substr(0, name.find(' ')); }

void pose(pp::Animator* animator, int open, int close) {
    if (!animator) return;
    animator->setInteger("open", open);
    animator->setInteger("close", close);
}
} // namespace

void Floor::start() {
    if (pp::Object* o = scene().findWithTag("leftDoor")) LeftDoorAnimate = o->get<pp::Animator>();
    if (pp::Object* o = scene().findWithTag("rightDoor")) RightDoorAnimate = o->get<pp::Animator>();
}

void Floor::update() {
    checkAndOpenDoor();
    const pp::Object* l = playState(scene()).leftDoor.get();
    const pp::Object* r = playState(scene()).rightDoor.get();
    if (left) left->text = l ? l->name() : "null";
    if (right) right->text = r ? r->name() : "null";
}

bool Floor::pairInDoors() const {
    const pp::Object* l = playState(scene()).leftDoor.get();
    const pp::Object* r = playState(scene()).rightDoor.get();
    return l && r && beforeSpace(l->name()) == beforeSpace(r->name());
}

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
