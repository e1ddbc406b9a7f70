// UIEvents: HUD texts, the bottom bar, the panels, the time-scale rule and both boosters.
#include "play/ui_events.h"

#include "flow/level_times.h"
#include "platform/audio.h"
#include "platform/engine/engine.h"
#include "platform/ui.h"
#include "profile/keys.h"
#include "profile/player.h"
#include "profile/statics.h"

#include <glm/glm.hpp>

#include <string>

namespace pairpile {

namespace {

// Drives the in-level display and its two boosters. start() wires the buttons and fills the texts
// from the player. The hint picks two objects of one kind, lifts them in moveUp() and then flies
// them to the doors in moveToDoor(), passing the pair on through objLeft and objRight and ending
// in the static door slots. The time stop freezes the level clock and shows its background for a
// fixed wait. update() holds the time scale at zero while an ad or the new-pack panel is up.
constexpr double kStopTimeSeconds = 60.0;
// Counted in frames, not seconds: at 60 frames a second and speed 10 the lift covers about 1.7 of
// the 2 units.
constexpr int kLiftFrames = 10;
const pp::Vec3 kLift{0.0f, 2.0f, 0.0f};
const pp::Quat kUpright{1.0f, 0.0f, 0.0f, 0.0f};

// The part of a pile object's name before the first space: "7 (Clone)" → "7".
std::string kindKey(const std::string& name) { return name.substr(0, name.find(' ')); }

pp::Vec3 unitToward(const pp::Vec3& from, const pp::Vec3& to) {
    const pp::Vec3 d = to - from;
    const float length = glm::length(d);
    // Two equal points give the zero vector, which stops a body, instead of a division by zero
    // that would put NaN into its velocity.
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

// A trigger collider passes through the rest of the pile, so nothing blocks the flight.
void makeTrigger(pp::Object& o) {
    if (auto* collider = o.get<pp::Collider>()) collider->setTrigger(true);
}

} // namespace

void UIEvents::start() {
    if (BtnPause) BtnPause->addListener([this] { onClickPause(); });
    if (BtnLight) BtnLight->addListener([this] { onClickLight(); });
    if (BtnStopTime) BtnStopTime->addListener([this] { onClickStopTime(); });
    player = scene().findObjectOfType<Player>();
    levelTimes = scene().findObjectOfType<LevelTimes>();
    leftDoor = scene().findWithTag("leftDoor");
    rightDoor = scene().findWithTag("rightDoor");
    // The text updates below use player without a test. The buttons are wired before this, as
    // their handlers check for a player where they need one.
    if (!player) return;
    updateTextLight();
    updateTextStopTime();
    updateLevelText();
    initBottomBtns();
}

// Repeated every frame, so a scale set elsewhere does not last while the condition holds. It only
// stops time; in this class changeTimeScale() is what can start it again.
void UIEvents::update() {
    if ((GameStaticClass::adsIsStart && !shown(PanelPause)) || shown(PanelNewLevelPack))
        engine().time().setTimeScale(0.0f);
}

void UIEvents::onClickPause() { engine().time().setTimeScale(0.0f); }

void UIEvents::changeTimeScale(int ts) { engine().time().setTimeScale(static_cast<float>(ts)); }

void UIEvents::updateTextLight() { setText(TextLight.get(), std::to_string(player->Light())); }
void UIEvents::updateTextStopTime() { setText(TextStopTime.get(), std::to_string(player->StopTime())); }
void UIEvents::updateLevelText() { setText(TextLevel.get(), std::to_string(player->Level())); }

void UIEvents::initBottomBtns() {
    // Level 3 with 4 hints and no freezes shows the level buttons; one freeze is enough to show
    // both booster buttons, the hint's included. Nothing is hidden here, so the other pair keeps
    // the state the scene gave it.
    const bool offered = (player->Level() >= 5 && player->Light() > 0) || player->StopTime() > 0;
    if (offered) {
        if (BtnLight) {
            BtnLight->object().setActive(true);
            setText(childText(&BtnLight->object()), std::to_string(player->Light()));
        }
        if (BtnStopTime) {
            BtnStopTime->object().setActive(true);
            setText(childText(&BtnStopTime->object()), std::to_string(player->StopTime()));
        }
        return;
    }
    show(LeftLevelBtn, true);
    setText(childText(LeftLevelBtn.get()), std::to_string(player->Level()));
    show(RightLevelBtn, true);
    setText(childText(RightLevelBtn.get()), "5");
}

void UIEvents::finishLevel() {
    // Expects the player's level to be raised already: at level 8 the panel names level 7 as
    // finished.
    if (player) setText(TextFinishedLevel.get(), std::to_string(player->Level() - 1));
    show(PanelFinishLevel, true);
}

void UIEvents::EnablePanelFail() { show(PanelFail, true); }

void UIEvents::EnableNewPacksPanel() { show(PanelNewPacks, true); }

// ---- the hint

void UIEvents::onClickLight() {
    // The flag allows one hint at a time; it is set before the search, so a second click cannot
    // spend another unit.
    if (!player || player->Light() <= 0 || GameStaticClass::clickedLightBtn) return;
    GameStaticClass::clickedLightBtn = true;
    player->setLight(player->Light() - 1);
    updateTextLight();

    const std::vector<pp::Object*> pile = scene().findAllWithTag("object");
    // An object already waiting in the left door is completed first; otherwise the front of the
    // pile sets the kind.
    pp::Object* first = GameStaticClass::objectInLeftDoor.get();
    if (!first && !pile.empty()) first = pile.front();
    if (!first) return;
    const std::string key = kindKey(first->name());
    pp::Object* partner = nullptr;
    for (pp::Object* o : pile) {
        // The same kind under a different full name: "7 a" pairs with "7 b", while another "7 a"
        // would be taken for the first object itself.
        if (kindKey(o->name()) == key && o->name() != first->name()) {
            partner = o;
            break;
        }
    }
    if (!partner) return;  // the unit is spent; the next merge clears the flag
    objLeft = first;
    objRight = partner;
    makeTrigger(*first);
    makeTrigger(*partner);
    startTask(moveUp(first, first->get<pp::Rigidbody>(), partner, partner->get<pp::Rigidbody>()), "moveUp");
}

// The references are taken by value so that they live in the coroutine's frame across the waits
// and can be tested again after each one.
pp::Task UIEvents::moveUp(pp::Ref<pp::Object> F, pp::Ref<pp::Rigidbody> rbF, pp::Ref<pp::Object> P,
                          pp::Ref<pp::Rigidbody> rbP) {
    if (!F || !P) co_return;
    // Targets are fixed at the start; computed inside the loop they would rise with the object.
    const pp::Vec3 uF = F->position() + kLift;
    const pp::Vec3 uP = P->position() + kLift;
    int counter = 0;
    co_await pp::endOfFrame();
    while (true) {
        if (!F || !P) co_return;  // merged or gone meanwhile
        const pp::Object* left = GameStaticClass::objectInLeftDoor.get();
        const pp::Object* right = GameStaticClass::objectInRightDoor.get();
        // An object already in its door is left there; the lift is for one that still has to
        // travel.
        if (!left || left->name() != F->name()) {
            F->setRotation(kUpright);
            if (rbF) rbF->setVelocity(unitToward(F->position(), uF) * 10.0f);
        }
        if (!right) {
            pp::Vec3 u = unitToward(P->position(), uP);
            // Halves only the climb: straight up, the direction (0, 1, 0) becomes a velocity of
            // (0, 5, 0).
            u.y *= 0.5f;
            P->setRotation(kUpright);
            if (rbP) rbP->setVelocity(u * 10.0f);
        } else if (right->name() != P->name()) {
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

pp::Task UIEvents::moveToDoor(bool /*light*/) {
    bool bLeft = true, bRight = true;
    co_await pp::endOfFrame();
    while (true) {
        // Tested after every wait, since a merge or a scene change can remove an object or a door
        // between frames.
        if (!objLeft || !objRight || !leftDoor || !rightDoor) co_return;
        pp::Object& l = *objLeft;
        pp::Object& r = *objRight;
        const pp::Vec3 leftAt = leftDoor->position(), rightAt = rightDoor->position();
        // Within 0.2 the object snaps to the door and takes its slot. The direction computed below
        // is then zero, so its velocity becomes zero too.
        if (pp::distance(leftAt, l.position()) < 0.2f) {
            bLeft = false;
            l.setPosition(leftAt);
            GameStaticClass::objectInLeftDoor = &l;
        }
        if (pp::distance(rightAt, r.position()) < 0.2f) {
            bRight = false;
            r.setPosition(rightAt);
            GameStaticClass::objectInRightDoor = &r;
        }
        // Repeated each frame because releasing a pressed object makes its collider solid again.
        makeTrigger(l);
        makeTrigger(r);
        pp::Vec3 u = unitToward(l.position(), leftAt);
        l.setRotation(kUpright);
        if (auto* rb = l.get<pp::Rigidbody>()) rb->setVelocity(pp::Vec3(u.x, u.y * 0.5f, u.z) * 20.0f);
        u = unitToward(r.position(), rightAt);
        r.setRotation(kUpright);
        if (auto* rb = r.get<pp::Rigidbody>()) rb->setVelocity(pp::Vec3(u.x, u.y * 0.5f, u.z) * 10.0f);
        // The flags never return to true, so the flight ends once each object has reached its
        // door, even if at different times.
        if (!bLeft && !bRight) co_return;
        co_await pp::endOfFrame();
    }
}

// ---- the time stop

void UIEvents::onClickStopTime() {
    if (!player || player->StopTime() <= 0) return;
    if (levelTimes) levelTimes->freezTime();
    startTask(stopTime(), "stopTime");
}

// The unit is spent before the wait, so leaving the level early does not give it back.
// StopTimeIsTrue marks the 60 seconds for other code.
pp::Task UIEvents::stopTime() {
    if (Load::loadInt(VB::key(Id::SoundButton)) == 1 && Sound_StopTime) Sound_StopTime->play();
    show(StopTime_bg, true);
    StopTimeIsTrue = true;
    player->setStopTime(player->StopTime() - 1);
    updateTextStopTime();
    co_await pp::seconds(kStopTimeSeconds);
    StopTimeIsTrue = false;
    show(StopTime_bg, false);
}

} // namespace pairpile
