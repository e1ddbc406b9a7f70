// PileObject, input side: picking, carrying, letting go and throwing, and the play-area
// guards.
#include "play/pile_object.h"

#include "platform/audio.h"
#include "play/door_feedback.h"
#include "platform/engine/engine.h"
#include "profile/player.h"
#include "play/play_state.h"
#include "profile/tunables.h"
#include "play/game_star_manager.h"
#include "play/vibration.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace pairpile {

namespace {
bool allNonZero(const pp::Vec3& v) { return v.x != 0.0f && v.y != 0.0f && v.z != 0.0f; }

// The part of a name before its first space, trimmed: the two objects of a pair share it.
std::string kindKey(const std::string& name) {
    std::string key = name.substr(0, name.find(' '));
    const auto first = key.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return key.substr(first, key.find_last_not_of(" \t\r\n") - first + 1);
}

float largest(const pp::Vec3& v) { return std::max({v.x, v.y, v.z}); }

// The pair's base name, under which its snapshot entries are kept: the shorter of the two
// names (the left one's when both are as long).
const std::string& baseName(const std::string& left, const std::string& right) {
    return right.size() < left.size() ? right : left;
}
} // namespace

void PileObject::awake() { player = scene().findObjectOfType<Player>(); }

void PileObject::start() {
    pp::Scene& s = scene();
    _starsManager = s.findObjectOfType<GameStarManager>();
    if (pp::Object* sound = s.findWithTag("soundStar")) starSound = sound->get<pp::AudioSource>();
    leftBorder = s.findWithTag("leftBorder");
    rightBorder = s.findWithTag("rightBorder");
    bottomBorder = s.findWithTag("bottomBorder");
    topBorder = s.findWithTag("topBorder");
    ground = s.findWithTag("ground");
    leftDoor = s.findWithTag("leftDoor");
    rightDoor = s.findWithTag("rightDoor");
    floor = s.findWithTag("floor");
    Door = s.findWithTag("Door");
    rb = object().get<pp::Rigidbody>();
    if (!leftBorder || !rightBorder || !bottomBorder || !topBorder || !ground)
        spdlog::error("pile object '{}': the scene lacks an edge or ground marker", object().name());
}

pp::Vec2 PileObject::pointer() const { return engine().input().pointerPosition(); }

pp::Vec3 PileObject::pointerSample() const {
    const pp::Vec2 p = pointer();
    return {p.x, object().position().z, p.y};
}

void PileObject::makeDynamic() {
    if (rb) {
        rb->setKinematic(false);
        rb->setUseGravity(true);
    }
    if (auto* collider = object().get<pp::Collider>()) collider->setTrigger(false);
}

void PileObject::onPointerDown() {
    if (startChangeScale) return;  // paid and shrinking: the pair is already merged
    auto& left = playState(scene()).leftDoor;
    auto& right = playState(scene()).rightDoor;
    if (left && left->name() == object().name()) left = nullptr;
    if (right && right->name() == object().name()) right = nullptr;
    playState(scene()).edge = {};
    // The grab offset is taken where the pointer's ray meets the object's own height, so the
    // object keeps its place under the pointer once it is lifted along that ray.
    const pp::Vec3 at = object().position();
    pressHeight = at.y;
    offset = pp::Vec3(0.0f);
    lastDragPoint.reset();
    carried.reset();
    if (pp::Camera* camera = pp::Camera::main(scene()))
        if (const auto grabbed = camera->screenToHeight(engine().input().pressPosition(), at.y))
            offset = pp::Vec3(at.x - grabbed->x, 0.0f, at.z - grabbed->z);
    isMouseDown = true;
    startTask(mouseDown(), "mouseDown");
    playState(scene()).pilePressed = true;
}

void PileObject::onPointerDrag() { checkBorders(); }

void PileObject::onPointerUp() {
    makeDynamic();
    isMouseDown = false;
    fallAlongView();
    addForceToObject();
}

pp::Task PileObject::mouseDown() {
    while (isMouseDown) {
        if (counterArray >= 0 && counterArray < static_cast<int>(movePositions.size()))
            movePositions[static_cast<std::size_t>(counterArray)] = pointerSample();
        ++counterArray;
        co_await pp::endOfFrame();
    }
}

std::optional<pp::Vec2> PileObject::pointerToCarry(const pp::Camera& camera, const pp::Vec3& pressed,
                                                         pp::Vec2 press, float x, float z) {
    const auto grabbed = camera.screenToHeight(press, pressed.y);
    if (!grabbed) return std::nullopt;
    const pp::Vec3 aim(x - (pressed.x - grabbed->x), kCarryHeight, z - (pressed.z - grabbed->z));
    const pp::Vec3 s = camera.worldToScreen(aim);
    return pp::Vec2(s.x, s.y);
}

void PileObject::checkBorders() {
    pp::Camera* camera = pp::Camera::main(scene());
    if (!camera || !leftBorder || !rightBorder || !bottomBorder || !topBorder) return;
    const auto aim = camera->screenToHeight(pointer(), kCarryHeight);
    if (!aim) return;
    const pp::Vec3 target = *aim + offset;
    lastDragPoint = target;
    float x = target.x;
    float z = target.z;
    EdgeContact& e = playState(scene()).edge;
    if (e.left && x >= e.pointerX) e.left = false;
    if (e.right && x <= e.pointerX) e.right = false;
    if (e.top && z <= e.pointerZ) e.top = false;
    if (e.bottom && z >= e.pointerZ) e.bottom = false;
    if (e.left && x < e.pointerX) x = e.objectX;
    if (e.right && x > e.pointerX) x = e.objectX;
    if (e.top && z > e.pointerZ) z = e.objectZ;
    if (e.bottom && z < e.pointerZ) z = e.objectZ;
    const bool insideX = x > leftBorder->position().x && x < rightBorder->position().x;
    const bool insideZ = z > bottomBorder->position().z && z < topBorder->position().z;
    if (insideX && insideZ) carried = pp::Vec3(x, kCarryHeight, z);
    if (!carried) return;
    // Held where it was last carried while the pointer is beyond the edges; the body keeps
    // no speed from gravity between the steps, so it neither sinks nor drops when let go.
    object().setPosition(*carried);
    if (rb) rb->setVelocity(pp::Vec3(0.0f));
}

// The player saw the carried object on the line of sight through it: it falls onto the
// spot of the table (or the door) that was behind it on screen.
void PileObject::fallAlongView() {
    pp::Camera* camera = pp::Camera::main(scene());
    if (!carried || !camera || !rb) return;
    const pp::Vec3 at = object().position();
    const pp::Vec3 eye = camera->object().position();
    const float drop = at.y - pressHeight;
    if (drop <= 0.0f || eye.y <= at.y) return;
    const pp::Vec3 landing = eye + (at - eye) * ((eye.y - pressHeight) / (eye.y - at.y));
    const float seconds = std::sqrt(2.0f * drop / -pp::kGravity);
    rb->setVelocity(pp::Vec3(landing.x - at.x, 0.0f, landing.z - at.z) / seconds);
}

void PileObject::addForceToObject() {
    const int a = counterArray;
    if (a >= 0 && a < 100 && allNonZero(movePositions[static_cast<std::size_t>(a)])) counterArray = a + 1;
    const int d = counterArray;
    if (d < 0 || d >= 100) return;  // past the end of the ring: no release sample, no throw
    movePositions[static_cast<std::size_t>(d)] = pointerSample();
    pp::Vec3 v(0.0f, 1.0f, 0.0f);
    if (d >= 3) v = movePositions[static_cast<std::size_t>(d - 3)] - movePositions[static_cast<std::size_t>(d)];
    else if (allNonZero(movePositions[99]))
        v = movePositions[static_cast<std::size_t>(d + 97)] - movePositions[static_cast<std::size_t>(d)];
    counterArray = 0;
    if (v != pp::Vec3(0.0f) && rb) rb->addForce(-2.0f * v, pp::ForceMode::Force);
}

void PileObject::update() {
    if (counterArray >= 99) counterArray = 0;
    if (!leftBorder || !rightBorder || !bottomBorder || !topBorder) return;
    pp::Vec3 p = object().position();
    const pp::Vec3 before = p;
    if (p.x < leftBorder->position().x) p.x += 0.6f;
    if (p.x > rightBorder->position().x) {
        p.x -= 0.6f;
        p.z -= 0.6f;
    }
    if (p.z > topBorder->position().z) p.z -= 0.6f;
    if (p.z < bottomBorder->position().z) p.z += 0.6f;
    if (p != before) object().setPosition(p);
}

void PileObject::fixedUpdate() {
    if (ground && object().position().y < ground->position().y && !startJoin) {
        makeDynamic();
        object().setPosition(pp::Vec3(0.0f, 10.0f, 0.0f));
    }
    leaveSlotOutsideDoorArea();
    checkMagnetDistance();
}

// ---- the doors

void PileObject::reject(int milliseconds, pp::Object* door) {
    if (auto* collider = object().get<pp::Collider>()) collider->setTrigger(false);
    if (rb) rb->addForce(pp::Vec3(0.0f, 0.0f, 70.0f), pp::ForceMode::Force);
    Vibration::Vibrate(milliseconds);
    if (auto* feedback = door ? door->get<DoorFeedback>() : nullptr) feedback->refuse();
}

void PileObject::restInSlot() {
    const pp::Object* door = playState(scene()).leftDoor == &object()    ? leftDoor.get()
                             : playState(scene()).rightDoor == &object() ? rightDoor.get()
                                                                               : nullptr;
    if (!door) return;
    if (rb) {
        rb->setVelocity(pp::Vec3(0.0f));
        rb->setKinematic(true);
        rb->setUseGravity(false);
    }
    const float lift = object().localScale().y * (0.125f + 0.5f);  // where a snap leaves it
    object().setPosition(door->position() + pp::Vec3(0.0f, lift, 0.0f));
}

void PileObject::leaveSlotOutsideDoorArea() {
    if (checkDistanceToDoor() || !equalsObjectWithDoorObjects()) return;
    auto& left = playState(scene()).leftDoor;
    auto& right = playState(scene()).rightDoor;
    if (left == &object()) left = nullptr;
    if (right == &object()) right = nullptr;
    makeDynamic();  // a free object again
}

void PileObject::checkMagnetDistance() {
    pp::Object* left = playState(scene()).leftDoor.get();
    pp::Object* right = playState(scene()).rightDoor.get();
    if (left && right) {
        if (pp::distance(left->position(), right->position()) > 0.0f) {
            startJoin = true;
            if (rb) {
                rb->setKinematic(false);
                rb->setUseGravity(true);
            }
            orgScaleJoinedObject = left->localScale().x;
            if (object().name() == left->name()) joinObjects();
            if (object().name() == right->name()) joinObjects();
        }
    } else {
        // The join broke (the twin was picked out): the one left in its slot goes back to rest
        // in its door, instead of falling through the table as a trigger.
        if (startJoin && !startChangeScale) restInSlot();
        startJoin = false;
    }

    if (!checkDistanceToDoor() || !checkGroundDistance() || isMouseDown || (left && right)) return;
    if (auto* collider = object().get<pp::Collider>()) collider->setTrigger(true);

    const std::string key = kindKey(object().name());
    std::optional<pp::Vec3> target;
    if (!left) {
        if (right && kindKey(right->name()) != key) reject(1, leftDoor.get());
        else if (leftDoor) target = leftDoor->position();
    } else {
        if (kindKey(left->name()) != key) reject(3, rightDoor.get());
        else if (rightDoor) target = rightDoor->position();
    }
    if (!target || target->x == 0.0f || target->y == 0.0f || target->z == 0.0f) return;
    if (playState(scene()).hintFlying) return;
    moveToDoor(*target, object(), rb.get(), 10.0f);
}

void PileObject::moveToDoor(const pp::Vec3& doorPosition, pp::Object& gameObj, pp::Rigidbody* _rb,
                                  float moveSpeed) {
    const float d = pp::distance(doorPosition, gameObj.position());
    const pp::Vec3 scale = gameObj.localScale();
    if (d <= largest(scale) * 0.5f + 0.1f) {
        if (_rb) {
            _rb->setKinematic(true);
            _rb->setUseGravity(false);
        }
        gameObj.setPosition(pp::Vec3(doorPosition.x, doorPosition.y + scale.y * 0.125f, doorPosition.z));
        setObjectToDoor(gameObj);
        Vibration::Vibrate(1);
        return;
    }
    if (equalsObjectWithDoorObjects()) return;
    gameObj.setRotation(pp::Quat(1.0f, 0.0f, 0.0f, 0.0f));
    const pp::Vec3 toDoor = doorPosition - gameObj.position();
    const pp::Vec3 u = toDoor / d;
    if (_rb) _rb->setVelocity(pp::Vec3(u.x, u.y * 0.5f, u.z) * moveSpeed);
}

void PileObject::setObjectToDoor(pp::Object& gameObj) {
    auto& left = playState(scene()).leftDoor;
    auto& right = playState(scene()).rightDoor;
    if (!left) left = &gameObj;
    else if (!right) right = &gameObj;
    else return;
    gameObj.setPosition(gameObj.position() + pp::Vec3(0.0f, gameObj.localScale().y * 0.5f, 0.0f));
}

bool PileObject::equalsObjectWithDoorObjects() const {
    const pp::Object* left = playState(scene()).leftDoor.get();
    const pp::Object* right = playState(scene()).rightDoor.get();
    if (left && left->name() == object().name()) return true;
    return right && right->name() == object().name();
}

void PileObject::joinObjects() {
    if (!Door) return;
    const pp::Vec3 toMerge = Door->position() - object().position();
    const float length = glm::length(toMerge);
    pp::Vec3 u = length > 0.0f ? toMerge / length : pp::Vec3(0.0f);
    if (startChangeScale) u.x = u.z = 0.0f;
    if (rb) rb->setVelocity(u * 3.0f);
    pp::Object* left = playState(scene()).leftDoor.get();
    pp::Object* right = playState(scene()).rightDoor.get();
    if (!left || !right || pp::distance(left->position(), right->position()) > 0.07f) return;
    startJoin = false;
    if (startChangeScale) return;  // this merge has paid
    startChangeScale = true;
    // The pair pays once, through the left object, however many physics steps the two spend
    // this close: the same at any frame rate, by hand or by the hint.
    if (&object() == left) {
        const pp::Vec3 merge = Door->position();
        if (_starsManager) _starsManager->AddStars(pp::Vec3(merge.x, 7.0f, merge.z + 0.5f), kMergeStars);
        if (player) player->setSavedLevelStars(playState(scene()).stars);
        // Paid means merged: a snapshot from now on must not bring the pair back.
        playState(scene()).pairMerged.emit(baseName(left->name(), right->name()));
        // One chime per merge, and never one on top of another still ringing.
        if (Profile{}.soundOn() && starSound && !starSound->isPlaying()) starSound->play();
    }
    startTask(changeScaleObjects(), "changeScaleObjects");
}

pp::Task PileObject::changeScaleObjects() {
    pp::Ref<pp::Object> left = playState(scene()).leftDoor;
    pp::Ref<pp::Object> right = playState(scene()).rightDoor;
    if (!left || !right) co_return;
    pp::Vec3 S = left->localScale();
    while (startChangeScale) {
        if (!left || !right) co_return;  // the partner's task already ended the merge
        if (left->localScale().x > orgScaleJoinedObject / 5.0f) {
            S -= pp::Vec3(0.04f);
            left->setLocalScale(S);
            S -= pp::Vec3(0.04f);
            right->setLocalScale(S);
            co_await pp::seconds(0.005);
            continue;
        }
        Vibration::Vibrate(5);
        if (pp::Object* effect = engine().resources().load("Templates/starEffect"); effect && Door) {
            const pp::Vec3 merge = Door->position();
            pp::Object& made = scene().instantiate(*effect, pp::Vec3(merge.x, 7.0f, merge.z + 0.5f),
                                                   glm::angleAxis(glm::radians(90.0f), pp::Vec3(1.0f, 0.0f, 0.0f)));
            scene().destroy(made, 0.5);
        }
        scene().destroy(*left);
        scene().destroy(*right);
        startChangeScale = false;
        playState(scene()).hintFlying = false;
    }
}

float PileObject::getDistanceToDoor() const {
    if (!floor) return std::numeric_limits<float>::infinity();
    const pp::Vec3 a = floor->position(), b = object().position();
    return glm::length(pp::Vec2(a.x - b.x, a.z - b.z));
}

bool PileObject::checkDistanceToDoor() const { return getDistanceToDoor() <= tune::kMagnetDistance; }

bool PileObject::checkGroundDistance() const {
    if (!ground) return false;
    return ground->position().y + object().localScale().y * 0.5f < object().position().y;
}

} // namespace pairpile
