// GameControls: HUD texts, the bottom bar, the panels, the time-scale rule and both boosters.
#include "flow/game_controls.h"

#include "flow/level_times.h"
#include "platform/audio.h"
#include "platform/engine/engine.h"
#include "platform/ui.h"
#include "play/pile_object.h"
#include "profile/player.h"
#include "play/play_state.h"
#include "profile/run_state.h"

#include <glm/glm.hpp>

#include <string>

namespace pairpile {

namespace {

constexpr double kFreezeSeconds = 60.0;
constexpr int kLiftFrames = 10;
constexpr float kArrive = 0.2f;                 // a flown object this near its door is set in it
constexpr double kFlightLimitSeconds = 3.0;     // a flight still under way by then ends in the doors
const pp::Vec3 kLift{0.0f, 2.0f, 0.0f};
const pp::Quat kUpright{1.0f, 0.0f, 0.0f, 0.0f};

pp::Vec3 unitToward(const pp::Vec3& from, const pp::Vec3& to) {
    const pp::Vec3 d = to - from;
    const float length = glm::length(d);
    return length > 0.0f ? d / length : pp::Vec3(0.0f);
}

void setText(pp::Text* text, const std::string& value) {
    if (text) text->text = value;
}

pp::Text* childText(const pp::Object* o) { return o ? o->getInChildren<pp::Text>() : nullptr; }

void show(const pp::Ref<pp::Object>& o, bool shown) {
    if (o) o->setActive(shown);
}

bool shown(const pp::Ref<pp::Object>& o) { return o && o->activeInHierarchy(); }

void makeTrigger(pp::Object& o) {
    if (auto* collider = o.get<pp::Collider>()) collider->setTrigger(true);
}

} // namespace

GameControls::GameControls(Doors& doors, Player& player, LevelTimes& levelTimes, const Widgets& widgets)
    : GameControlsWidgets(widgets), player(&player), levelTimes(&levelTimes), doors(&doors) {}

void GameControls::start() {
    if (BtnPause) BtnPause->addListener([this] { onClickPause(); });
    if (BtnLight) BtnLight->addListener([this] { onClickHint(); });
    if (BtnStopTime) BtnStopTime->addListener([this] { onClickFreeze(); });
    if (!player) return;
    updateHintText();
    updateFreezeText();
    updateLevelText();
    initBottomBtns();
}

void GameControls::update() {
    if ((runState(engine()).adInProgress && !shown(PanelPause)) || shown(PanelNewLevelPack))
        engine().time().setTimeScale(0.0f);
}

void GameControls::onClickPause() { engine().time().setTimeScale(0.0f); }

bool GameControls::timeStands() { return engine().time().timeScale() == 0.0f; }

void GameControls::changeTimeScale(int ts) { engine().time().setTimeScale(static_cast<float>(ts)); }

void GameControls::updateHintText() { setText(TextLight.get(), std::to_string(player->hints())); }
void GameControls::updateFreezeText() { setText(TextStopTime.get(), std::to_string(player->freezes())); }
void GameControls::updateLevelText() { setText(TextLevel.get(), std::to_string(player->level())); }

void GameControls::initBottomBtns() {
    const bool offered = (player->level() >= 5 && player->hints() > 0) || player->freezes() > 0;
    if (offered) {
        if (BtnLight) {
            BtnLight->object().setActive(true);
            setText(childText(&BtnLight->object()), std::to_string(player->hints()));
        }
        if (BtnStopTime) {
            BtnStopTime->object().setActive(true);
            setText(childText(&BtnStopTime->object()), std::to_string(player->freezes()));
        }
        return;
    }
    show(LeftLevelBtn, true);
    setText(childText(LeftLevelBtn.get()), std::to_string(player->level()));
    // The goal disc "5" and its note say when the boosters come; past that level they wait only
    // for a stock, and a "5" would mean nothing there.
    const bool comingAtFive = player->level() < 5;
    show(RightLevelBtn, comingAtFive);
    setText(childText(RightLevelBtn.get()), "5");
}

void GameControls::finishLevel() {
    if (player) setText(TextFinishedLevel.get(), std::to_string(player->level() - 1));
    show(PanelFinishLevel, true);
}

void GameControls::EnablePanelFail() { show(PanelFail, true); }

void GameControls::DisablePanelFail() { show(PanelFail, false); }

void GameControls::EnableNewPacksPanel() { show(PanelNewPacks, true); }

// ---- the hint

void GameControls::onClickHint() {
    if (!player || !doors || player->hints() <= 0 || playState(scene()).hintFlying) return;
    pp::Object* waitingLeft = doors->left();
    pp::Object* waitingRight = doors->right();
    if (waitingLeft && waitingRight) return;  // a pair is merging already

    // The pair: the twin of the object waiting in a door, or else the first object's pair.
    const std::vector<pp::Object*> pile = scene().findAllWithTag("object");
    const auto twinOf = [&](const pp::Object& o) -> pp::Object* {
        for (pp::Object* other : pile)
            if (PileObject::pair(*other, o)) return other;
        return nullptr;
    };
    pp::Object* first = nullptr;
    pp::Object* partner = nullptr;
    if (waitingLeft) {
        first = waitingLeft;
        partner = twinOf(*first);
    } else if (waitingRight) {
        partner = waitingRight;
        first = twinOf(*partner);
    } else {
        for (pp::Object* o : pile)
            if ((partner = twinOf(*o))) {
                first = o;
                break;
            }
    }
    // No pair to fly: nothing is spent, and the doors go on taking objects.
    if (!first || !partner) return;

    playState(scene()).hintFlying = true;
    player->setHints(player->hints() - 1);
    updateHintText();
    objLeft = first;
    objRight = partner;
    makeTrigger(*first);
    makeTrigger(*partner);
    startTask(moveUp(first, first->get<pp::Rigidbody>(), partner, partner->get<pp::Rigidbody>()), "moveUp");
}

pp::Task GameControls::moveUp(pp::Ref<pp::Object> F, pp::Ref<pp::Rigidbody> rbF, pp::Ref<pp::Object> P,
                          pp::Ref<pp::Rigidbody> rbP) {
    const auto over = [this] { playState(scene()).hintFlying = false; };
    if (!F || !P) co_return over();
    const pp::Vec3 uF = F->position() + kLift;
    const pp::Vec3 uP = P->position() + kLift;
    int counter = 0;
    co_await pp::endOfFrame();
    while (true) {
        if (!F || !P) co_return over();  // merged or gone meanwhile
        if (timeStands()) {
            co_await pp::endOfFrame();
            continue;
        }
        const pp::Object* left = doors ? doors->left() : nullptr;
        const pp::Object* right = doors ? doors->right() : nullptr;
        if (left != F.get()) {
            F->setRotation(kUpright);
            if (rbF) rbF->setVelocity(unitToward(F->position(), uF) * 10.0f);
        }
        if (!right) {
            pp::Vec3 u = unitToward(P->position(), uP);
            u.y *= 0.5f;
            P->setRotation(kUpright);
            if (rbP) rbP->setVelocity(u * 10.0f);
        } else if (right != P.get()) {
            P->setRotation(kUpright);
            if (rbP) rbP->setVelocity(unitToward(P->position(), uP) * 10.0f);
        }
        if (++counter == kLiftFrames) {
            startTask(moveToDoor(true), "moveToDoor");
            co_return;
        }
        co_await pp::endOfFrame();
    }
}

pp::Task GameControls::moveToDoor(bool /*light*/) {
    co_await pp::endOfFrame();
    double flown = 0.0;
    while (true) {
        // The pair gone some other way: the hint is over.
        pp::Object* leftDoor = doors ? doors->door(Doors::Side::Left) : nullptr;
        pp::Object* rightDoor = doors ? doors->door(Doors::Side::Right) : nullptr;
        if (!objLeft || !objRight || !leftDoor || !rightDoor) break;
        // Paused: the pile stands still, and so does the flight (nothing set in a door meanwhile,
        // so the pause's snapshot is where everything stays).
        if (timeStands()) {
            co_await pp::endOfFrame();
            continue;
        }
        pp::Object& l = *objLeft;
        pp::Object& r = *objRight;
        flown += engine().time().deltaTime();
        // Late or blocked on the way (under another object, at an edge): it is set in its door.
        const bool late = flown >= kFlightLimitSeconds;
        // An object counts as in its door once the slot holds it, at whatever height it rests
        // there (one that waited in the door before the hint rests above the door point).
        const bool leftIn = settle(l, Doors::Side::Left, late);
        const bool rightIn = settle(r, Doors::Side::Right, late);
        if (leftIn && rightIn) break;  // the doors' join takes over
        if (!leftIn) steer(l, leftDoor->position(), 20.0f);
        if (!rightIn) steer(r, rightDoor->position(), 10.0f);
        co_await pp::endOfFrame();
    }
    // The flight is over; the doors attract again, so a join broken later can be mended by hand.
    playState(scene()).hintFlying = false;
}

bool GameControls::settle(pp::Object& o, Doors::Side slot, bool now) {
    if (doors->slot(slot) == &o) return true;
    const pp::Object& door = *doors->door(slot);
    if (!now && pp::distance(door.position(), o.position()) >= kArrive) return false;
    // At rest in the slot, as a hand-dropped object snaps in.
    o.setPosition(door.position());
    if (auto* rb = o.get<pp::Rigidbody>()) {
        rb->setVelocity(pp::Vec3(0.0f));
        rb->setKinematic(true);
        rb->setUseGravity(false);
    }
    doors->place(slot, o);
    return true;
}

void GameControls::steer(pp::Object& o, const pp::Vec3& door, float speed) {
    makeTrigger(o);
    const pp::Vec3 u = unitToward(o.position(), door);
    o.setRotation(kUpright);
    if (auto* rb = o.get<pp::Rigidbody>()) rb->setVelocity(pp::Vec3(u.x, u.y * 0.5f, u.z) * speed);
}

// ---- the time stop

void GameControls::onClickFreeze() {
    if (!player || player->freezes() <= 0) return;
    if (levelTimes) levelTimes->freezTime();
    startTask(stopTime(), "stopTime");
}

pp::Task GameControls::stopTime() {
    if (Profile{}.soundOn() && Sound_StopTime) Sound_StopTime->play();
    show(StopTime_bg, true);
    freezeOn = true;
    player->setFreezes(player->freezes() - 1);
    updateFreezeText();
    co_await pp::seconds(kFreezeSeconds);
    freezeOn = false;
    show(StopTime_bg, false);
}

} // namespace pairpile
