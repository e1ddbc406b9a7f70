// PileObject: the whole interaction logic of one pile object. The input side: press,
// carry under the pointer a little above the pile with the edge hold, release along the
// line of sight with a throw from the pointer's last samples, the push-back inside the play
// area and the ground guard. Each physics step ends with the door check, which draws
// released objects into the doors.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/physics.h"

#include <array>
#include <optional>

namespace pp {
class AudioSource;
class Camera;
}

namespace pairpile {

class GameStarManager;
class Player;

class PileObject : public pp::ComponentOf<PileObject> {
public:
    PileObject() = default;
    PileObject(const PileObject& other) : ComponentOf(other) {}  // per-object state starts fresh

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

    // The door side.
    void checkMagnetDistance();
    void moveToDoor(const pp::Vec3& doorPosition, pp::Object& gameObj, pp::Rigidbody* _rb, float moveSpeed);
    void setObjectToDoor(pp::Object& gameObj);
    bool equalsObjectWithDoorObjects() const;
    void joinObjects();
    pp::Task changeScaleObjects();
    float getDistanceToDoor() const;
    bool checkDistanceToDoor() const;
    bool checkGroundDistance() const;

    // Read by tests and the driver.
    bool held() const { return isMouseDown; }
    // Where the last drag step aimed the object (the pointer's point at the carry height plus
    // the grab offset), before any edge hold; none before the first step of a drag.
    const std::optional<pp::Vec3>& dragPoint() const { return lastDragPoint; }
    int sampleIndex() const { return counterArray; }
    const pp::Vec3& sample(int i) const { return movePositions[static_cast<std::size_t>(i)]; }
    void setSample(int i, const pp::Vec3& v) { movePositions[static_cast<std::size_t>(i)] = v; }
    void setSampleIndex(int i) { counterArray = i; }
    bool joining() const { return startJoin; }
    bool merging() const { return startChangeScale; }  // paid; shrinking until destroyed

    static constexpr int kMergeStars = 4;  // what one merged pair pays

private:
    pp::Vec2 pointer() const;
    void leaveSlotOutsideDoorArea();
    void restInSlot();
    void fallAlongView();
    pp::Vec3 pointerSample() const;
    void makeDynamic();
    void reject(int milliseconds, pp::Object* door);  // `door`: the slot it was refused

    pp::Ref<pp::Object> topBorder, rightBorder, bottomBorder, leftBorder, ground;
    pp::Ref<pp::Object> leftDoor, rightDoor, floor, Door;
    pp::Ref<pp::AudioSource> starSound;
    pp::Ref<Player> player;
    pp::Ref<GameStarManager> _starsManager;
    pp::Ref<pp::Rigidbody> rb;
    pp::Vec3 offset{0.0f};
    float pressHeight = 0.0f;
    std::optional<pp::Vec3> lastDragPoint;
    std::optional<pp::Vec3> carried;
    std::array<pp::Vec3, 100> movePositions{};
    bool isMouseDown = false;
    int counterArray = 0;
    bool startJoin = false;
    bool startChangeScale = false;
    float orgScaleJoinedObject = 1.0f;
};

} // namespace pairpile
