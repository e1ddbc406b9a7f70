// Doors: the two doors at the front of the table and everything between a pile object and
// its merge. The two slots; the magnet that draws a released object near the doors into one;
// the refusal of an object that is not the kind waiting in the other door; the join of a pair
// held in both slots toward the merge point; and the one call that pays a merge (the stars
// through the star manager, the pair's snapshot entries cleared, the chime, the shrink that
// ends in the star effect, a tick of vibration).
//
// A pile object asks the doors at every physics step of its own (attract) and when it is
// pressed (release); the hint sets the pair it flies in with place(). A pair is two pile
// objects of one kind (PileObject::kind), whatever their names.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/ref.h"
#include "platform/math.h"

#include <functional>

namespace pp {
class AudioSource;
class Engine;
} // namespace pp

namespace pairpile {

class DoorFeedback;
class GameStarManager;
class PileObject;
class Player;

class Doors : public pp::ComponentOf<Doors> {
public:
    enum class Side { Left, Right };

    struct Parts {
        pp::Object* leftDoor = nullptr;     // tagged leftDoor and rightDoor: the slots' places
        pp::Object* rightDoor = nullptr;
        pp::Object* mergePoint = nullptr;   // "Door": where a pair meets and the stars start
        pp::Object* area = nullptr;         // "floor": the magnet's centre
        pp::AudioSource* chime = nullptr;   // the merge's sound, while sound is on
        GameStarManager* stars = nullptr;
        Player* player = nullptr;
        // Forgets a merged pair's snapshot entries (the level's snapshot lives above the doors).
        std::function<void(int kind)> forgetPair;
    };

    static constexpr int kMergeStars = 4;   // what one merged pair pays

    explicit Doors(const Parts& parts);

    void fixedUpdate() override;   // the join and the merge of a pair held in both slots

    // The slots; a destroyed object reads as none.
    pp::Object* left() const { return left_.get(); }
    pp::Object* right() const { return right_.get(); }
    pp::Object* slot(Side side) const { return side == Side::Left ? left() : right(); }
    pp::Object* door(Side side) const { return side == Side::Left ? leftDoor_.get() : rightDoor_.get(); }
    bool holds(const pp::Object& o) const { return left() == &o || right() == &o; }
    // Both slots hold an object: the pair joins (and then merges). Nothing else goes in meanwhile.
    bool joining() const { return left() && right(); }
    bool pairInDoors() const;       // both slots hold one pair
    // The pair in the slots has paid and shrinks until it is destroyed.
    bool merging() const { return merging_; }
    bool merging(const pp::Object& o) const { return merging_ && holds(o); }
    // Near enough the doors for the magnet (on the table's plane).
    bool inArea(const pp::Object& o) const;

    // What a pile object asks. Pressed: out of its slot. At each physics step while free: out
    // of its slot once it left the area; near the doors, drawn into one or refused.
    void release(const pp::Object& o);
    void attract(PileObject& o);
    // The hint sets what it flew in.
    void place(Side side, pp::Object& o);

private:
    void pullIn(PileObject& o, const pp::Vec3& doorPoint);
    void refuse(PileObject& o, Side side, int vibrateMs);
    void restInSlot(pp::Object& o, const pp::Object& door);
    void join(pp::Object& o);
    void payMerge();
    pp::Task shrink();

    pp::Ref<pp::Object> leftDoor_, rightDoor_, mergePoint_, area_;
    pp::Ref<DoorFeedback> leftFeedback_, rightFeedback_;
    pp::Ref<pp::AudioSource> chime_;
    pp::Ref<GameStarManager> stars_;
    pp::Ref<Player> player_;
    std::function<void(int kind)> forgetPair_;
    pp::Ref<pp::Object> left_, right_;
    bool joined_ = false;    // a pair was joining at the last step
    float sizeAtStep_ = 0.0f;  // the left object's scale at the last physics step of a join
    bool merging_ = false;
};

// What the slots hold, for readers outside the game scene's make (the driver's dump, the soak
// player): none outside a game scene.
struct DoorSlots {
    pp::Object* left = nullptr;
    pp::Object* right = nullptr;
};
DoorSlots currentDoorSlots(const pp::Engine& engine);

} // namespace pairpile
