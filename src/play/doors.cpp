// Doors: the slots, the magnet, refusal, the join and the merge's payment.
#include "play/doors.h"

#include "platform/audio.h"
#include "platform/engine/engine.h"
#include "platform/physics.h"
#include "play/door_feedback.h"
#include "play/pile_object.h"
#include "play/play_state.h"
#include "profile/player.h"
#include "profile/tunables.h"
#include "play/game_star_manager.h"
#include "play/vibration.h"

#include <algorithm>

namespace pairpile {

namespace {

constexpr float kPullSpeed = 10.0f;      // the magnet's speed toward a door
constexpr float kJoinSpeed = 3.0f;       // a held pair's speed toward the merge point
constexpr float kMeetDistance = 0.07f;   // a pair this close has merged
constexpr float kShrinkStep = 0.04f;
const pp::Vec3 kShrink{kShrinkStep};

float largest(const pp::Vec3& v) { return std::max({v.x, v.y, v.z}); }

void setTrigger(pp::Object& o, bool on) {
    if (auto* collider = o.get<pp::Collider>()) collider->setTrigger(on);
}

void hold(pp::Rigidbody* body) {
    if (!body) return;
    body->setKinematic(true);
    body->setUseGravity(false);
}

pp::Vec3 starsStart(const pp::Vec3& merge) { return {merge.x, 7.0f, merge.z + 0.5f}; }

} // namespace

Doors::Doors(const Parts& parts)
    : leftDoor_(parts.leftDoor), rightDoor_(parts.rightDoor), mergePoint_(parts.mergePoint), area_(parts.area),
      leftFeedback_(parts.leftDoor ? parts.leftDoor->get<DoorFeedback>() : nullptr),
      rightFeedback_(parts.rightDoor ? parts.rightDoor->get<DoorFeedback>() : nullptr), chime_(parts.chime),
      stars_(parts.stars), player_(parts.player), forgetPair_(parts.forgetPair) {}

bool Doors::pairInDoors() const {
    const pp::Object* l = left();
    const pp::Object* r = right();
    return l && r && PileObject::pair(*l, *r);
}

bool Doors::inArea(const pp::Object& o) const {
    if (!area_) return false;
    const pp::Vec3 a = area_->position(), b = o.position();
    return glm::length(pp::Vec2(a.x - b.x, a.z - b.z)) <= tune::kMagnetDistance;
}

void Doors::release(const pp::Object& o) {
    if (left_ == &o) left_ = nullptr;
    if (right_ == &o) right_ = nullptr;
}

void Doors::place(Side side, pp::Object& o) { (side == Side::Left ? left_ : right_) = &o; }

// ---- one free object near the doors

void Doors::attract(PileObject& p) {
    pp::Object& o = p.object();
    if (!inArea(o) && holds(o)) {
        release(o);
        p.makeDynamic();  // a free object again
        return;
    }
    if (!inArea(o) || !p.aboveGround() || p.held() || joining()) return;
    setTrigger(o, true);
    if (holds(o)) return;  // resting in its slot

    // The first free slot takes it, unless the other slot waits for another kind.
    const int kind = PileObject::kindOf(o);
    pp::Object* waiting = left() ? left() : right();
    if (waiting && PileObject::kindOf(*waiting) != kind) {
        if (left()) refuse(p, Side::Right, 3);
        else refuse(p, Side::Left, 1);
        return;
    }
    pp::Object* door = left() ? rightDoor_.get() : leftDoor_.get();
    if (!door || playState(scene()).hintFlying) return;
    pullIn(p, door->position());
}

void Doors::pullIn(PileObject& p, const pp::Vec3& doorPoint) {
    pp::Object& o = p.object();
    const float d = pp::distance(doorPoint, o.position());
    const pp::Vec3 scale = o.localScale();
    if (d <= largest(scale) * 0.5f + 0.1f) {
        hold(p.body());
        // Set in the slot, resting on the door's pad.
        o.setPosition(pp::Vec3(doorPoint.x, doorPoint.y + scale.y * 0.125f, doorPoint.z));
        o.setPosition(o.position() + pp::Vec3(0.0f, scale.y * 0.5f, 0.0f));
        (left() ? right_ : left_) = &o;
        Vibration::Vibrate(1);
        return;
    }
    o.setRotation(pp::Quat(1.0f, 0.0f, 0.0f, 0.0f));
    const pp::Vec3 u = (doorPoint - o.position()) / d;
    if (auto* body = p.body()) body->setVelocity(pp::Vec3(u.x, u.y * 0.5f, u.z) * kPullSpeed);
}

void Doors::refuse(PileObject& p, Side side, int vibrateMs) {
    setTrigger(p.object(), false);
    if (auto* body = p.body()) body->addForce(pp::Vec3(0.0f, 0.0f, 70.0f), pp::ForceMode::Force);
    Vibration::Vibrate(vibrateMs);
    if (DoorFeedback* feedback = side == Side::Left ? leftFeedback_.get() : rightFeedback_.get()) feedback->refuse();
}

// ---- the pair in both slots

void Doors::fixedUpdate() {
    pp::Object* l = left();
    pp::Object* r = right();
    if (!l || !r) {
        // The join broke (the twin was picked out): the one left in its slot goes back to rest
        // in its door, instead of falling through the table as a trigger.
        if (joined_ && !merging_) {
            if (l && leftDoor_) restInSlot(*l, *leftDoor_);
            if (r && rightDoor_) restInSlot(*r, *rightDoor_);
        }
        joined_ = false;
        return;
    }
    if (pp::distance(l->position(), r->position()) <= 0.0f || !mergePoint_) return;
    joined_ = true;
    sizeAtStep_ = l->localScale().x;
    join(*l);
    join(*r);
    // The pair pays once, however many physics steps the two spend this close: the same at
    // any frame rate, by hand or by the hint.
    if (!merging_ && pp::distance(l->position(), r->position()) <= kMeetDistance) payMerge();
}

void Doors::join(pp::Object& o) {
    auto* body = o.get<pp::Rigidbody>();
    if (!body) return;
    body->setKinematic(false);
    body->setUseGravity(true);
    const pp::Vec3 toMerge = mergePoint_->position() - o.position();
    const float length = glm::length(toMerge);
    pp::Vec3 u = length > 0.0f ? toMerge / length : pp::Vec3(0.0f);
    if (merging_) u.x = u.z = 0.0f;  // met: only held at the merge point's height while it shrinks
    body->setVelocity(u * kJoinSpeed);
}

void Doors::restInSlot(pp::Object& o, const pp::Object& door) {
    if (auto* body = o.get<pp::Rigidbody>()) {
        body->setVelocity(pp::Vec3(0.0f));
        hold(body);
    }
    const float lift = o.localScale().y * (0.125f + 0.5f);  // where a snap leaves it
    o.setPosition(door.position() + pp::Vec3(0.0f, lift, 0.0f));
}

// The one place a merge pays.
void Doors::payMerge() {
    merging_ = true;
    if (stars_) stars_->AddStars(starsStart(mergePoint_->position()), kMergeStars);
    if (player_) player_->setSavedLevelStars(playState(scene()).stars);
    // Paid means merged: a snapshot from now on must not bring the pair back.
    if (forgetPair_) forgetPair_(PileObject::kindOf(*left()));
    // One chime per merge, and never one on top of another still ringing.
    if (Profile{}.soundOn() && chime_ && !chime_->isPlaying()) chime_->play();
    startTask(shrink(), "shrink");
}

// Two steps a frame, the right one a step smaller than the left, until one more step would
// take the left under a fifth of its size at the last physics step: then the star effect,
// and both are destroyed.
pp::Task Doors::shrink() {
    pp::Ref<pp::Object> l = left_;
    pp::Ref<pp::Object> r = right_;
    pp::Vec3 size = l ? l->localScale() - kShrink : pp::Vec3(0.0f);  // the first frame shrinks at once
    while (true) {
        if (!l || !r) {
            merging_ = false;
            co_return;
        }
        if (l->localScale().x - kShrinkStep > sizeAtStep_ / 5.0f) {
            size -= kShrink;
            l->setLocalScale(size);
            size -= kShrink;
            r->setLocalScale(size);
            co_await pp::seconds(0.005);
            continue;
        }
        break;
    }
    Vibration::Vibrate(5);
    if (pp::Object* effect = engine().resources().load("Templates/starEffect"); effect && mergePoint_) {
        pp::Object& made = scene().instantiate(*effect, starsStart(mergePoint_->position()),
                                               glm::angleAxis(glm::radians(90.0f), pp::Vec3(1.0f, 0.0f, 0.0f)));
        scene().destroy(made, 0.5);
    }
    scene().destroy(*l);
    scene().destroy(*r);
    playState(scene()).hintFlying = false;
    merging_ = false;
}

DoorSlots currentDoorSlots(const pp::Engine& engine) {
    const pp::Scene* scene = engine.scene();
    const Doors* doors = scene ? pileTable(*scene).doors.get() : nullptr;
    if (!doors) return {};
    return {doors->left(), doors->right()};
}

} // namespace pairpile
