// PileObject: what one pile object does. Press, carry under the pointer a little above the
// pile with the edge hold, release along the line of sight with a throw from the pointer's
// last samples, the push-back inside the play area and the ground guard. What concerns the
// doors (the magnet, the slots, the merge) it asks the game scene's Doors.
//
// Its kind is the pair it belongs to: the level build, the snapshot's resume and the pack's
// pile set it when they make the object (the pair's number, and which of the two it is).
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/scene.h"
#include "platform/physics.h"

#include <array>
#include <optional>

namespace pp {
class Camera;
}

namespace pairpile {

class Doors;

// What the game scene gives every pile object made in it: the table's edges, its ground and
// the doors. Pile objects come from templates that outlive scenes, so the scene holds this
// for them (pp::Scene::state) and its builder fills it.
struct PileTable {
    pp::Ref<pp::Object> leftEdge, rightEdge, bottomEdge, topEdge, ground;
    pp::Ref<Doors> doors;
};
inline PileTable& pileTable(const pp::Scene& scene) { return scene.state<PileTable>(); }

class PileObject : public pp::ComponentOf<PileObject> {
public:
    PileObject() = default;
    // A copy keeps the kind; the rest of a pile object's state starts fresh.
    PileObject(const PileObject& other) : ComponentOf(other), kind_(other.kind_), twin_(other.twin_) {}

    // The height a carried object's centre is held at. Seen through the game camera an
    // object on the pointer's ray at this height sits right under the pointer, just clear of
    // a one-layer pile, and its fall on release is short.
    static constexpr float kCarryHeight = 1.5f;
    // The pointer that carries an object pressed at `press` (where it was, `pressed`) over
    // the table point (x, z): for scripted drags.
    static std::optional<pp::Vec2> pointerToCarry(const pp::Camera& camera, const pp::Vec3& pressed, pp::Vec2 press,
                                                  float x, float z);

    void awake() override;
    void start() override;
    void update() override;
    void fixedUpdate() override;
    void onPointerDown() override;
    void onPointerDrag() override;
    void onPointerUp() override;

    void checkBorders();
    void addForceToObject();
    pp::Task mouseDown();

    // The pair: its number in the level (0: none, pairs with nothing) and whether this is the
    // second object of it (kept under the snapshot's "clone" entries).
    int kind() const { return kind_; }
    bool twin() const { return twin_; }
    void setKind(int kind, bool twin) {
        kind_ = kind;
        twin_ = twin;
    }
    static int kindOf(const pp::Object& o);
    // Two objects of one pair: the same kind, and not the same object.
    static bool pair(const pp::Object& a, const pp::Object& b);

    // Read by tests, the driver and the doors.
    bool held() const { return isMouseDown; }
    // Where the last drag step aimed the object (the pointer's point at the carry height plus
    // the grab offset), before any edge hold; none before the first step of a drag.
    const std::optional<pp::Vec3>& dragPoint() const { return lastDragPoint; }
    int sampleIndex() const { return counterArray; }
    const pp::Vec3& sample(int i) const { return movePositions[static_cast<std::size_t>(i)]; }
    void setSample(int i, const pp::Vec3& v) { movePositions[static_cast<std::size_t>(i)] = v; }
    void setSampleIndex(int i) { counterArray = i; }
    bool merging() const;             // paid; shrinking in the doors until destroyed
    bool aboveGround() const;         // its underside above the ground marker
    pp::Rigidbody* body() const { return rb.get(); }
    void makeDynamic();               // a free object: gravity, collisions, no trigger

private:
    pp::Vec2 pointer() const;
    void fallAlongView();
    pp::Vec3 pointerSample() const;

    PileTable table;
    pp::Ref<pp::Rigidbody> rb;
    pp::Vec3 offset{0.0f};
    float pressHeight = 0.0f;
    std::optional<pp::Vec3> lastDragPoint;
    std::optional<pp::Vec3> carried;
    std::array<pp::Vec3, 100> movePositions{};
    bool isMouseDown = false;
    int counterArray = 0;
    int kind_ = 0;
    bool twin_ = false;
};

// Sets the pair of a pile object just made.
inline void setPairKind(pp::Object& o, int kind, bool twin) {
    if (auto* pile = o.get<PileObject>()) pile->setKind(kind, twin);
}

} // namespace pairpile
