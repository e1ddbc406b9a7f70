// Floor: closes both door leaves while a pair sits in the doors and opens them 0.3 s after it
// has gone.
#pragma once

#include "platform/engine/component.h"

namespace pp {
class Animator;
class Text;
} // namespace pp

namespace pairpile {

class Doors;

class Floor : public pp::ComponentOf<Floor> {
public:
    // `left` and `right`: the developer's texts naming what each slot holds.
    Floor(Doors& doors, pp::Text* left, pp::Text* right);

    void start() override;
    void update() override;
    void checkAndOpenDoor();
    pp::Task closeDoor();
    bool closed() const { return closed_; }  // the leaves were told to shut and not yet to open

private:
    bool pairInDoors() const;

    pp::Ref<Doors> doors;
    pp::Ref<pp::Text> left;
    pp::Ref<pp::Text> right;
    pp::Ref<pp::Animator> LeftDoorAnimate;
    pp::Ref<pp::Animator> RightDoorAnimate;
    bool closed_ = false;
};

} // namespace pairpile
