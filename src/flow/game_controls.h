// GameControls: the in-level controls around the pile. The pause button, the two boosters (the
// hint flies a matching pair into the doors; the time stop freezes the countdown for a
// minute) with their stocks in the bottom bar, the level number, the finish and fail panels,
// and the rule that holds the time scale at 0 while an ad or the new-level-pack panel is up.
//
// The hint runs in three phases: the choice of the pair (at once), the lift (ten frames,
// toward points two units above the pair) and the flight into the doors (until both are in
// their slots); the doors' join and merge then take over. clickedLightBtn holds from the press to the
// end of the flight, and the merge clears it too.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/physics.h"
#include "play/doors.h"

namespace pp {
class AudioSource;
class Button;
class Text;
} // namespace pp

namespace pairpile {

class Player;
class LevelTimes;

// The HUD's part that GameControls drives.
struct GameControlsWidgets {
    pp::Ref<pp::Text> TextLevel;
    pp::Ref<pp::Text> TextFinishedLevel;
    pp::Ref<pp::Text> TextLight;
    pp::Ref<pp::Text> TextStopTime;
    pp::Ref<pp::Button> BtnPause;
    pp::Ref<pp::Button> BtnLight;
    pp::Ref<pp::Button> BtnStopTime;
    pp::Ref<pp::Object> LeftLevelBtn;      // each with a child text; shown instead of the boosters
    pp::Ref<pp::Object> RightLevelBtn;
    pp::Ref<pp::Object> PanelPause;
    pp::Ref<pp::Object> PanelFail;
    pp::Ref<pp::Object> PanelFinishLevel;
    pp::Ref<pp::Object> PanelNewPacks;
    pp::Ref<pp::Object> PanelNewLevelPack;
    pp::Ref<pp::Object> StopTime_bg;       // shown while a time stop runs
    pp::Ref<pp::AudioSource> Sound_StopTime;
};

class GameControls : public pp::ComponentOf<GameControls>, private GameControlsWidgets {
public:
    using Widgets = GameControlsWidgets;
    GameControls(Doors& doors, Player& player, LevelTimes& levelTimes, const Widgets& widgets);

    bool freezeOn = false;

    void start() override;
    void update() override;               // the time-scale rule

    void onClickPause();
    void changeTimeScale(int ts);
    void onClickHint();
    void onClickFreeze();
    void finishLevel();
    void EnablePanelFail();
    void DisablePanelFail();
    void EnableNewPacksPanel();
    void updateHintText();
    void updateFreezeText();
    void updateLevelText();
    void initBottomBtns();

    pp::Task moveUp(pp::Ref<pp::Object> F, pp::Ref<pp::Rigidbody> rbF, pp::Ref<pp::Object> P,
                    pp::Ref<pp::Rigidbody> rbP);
    pp::Task moveToDoor(bool light);
    pp::Task stopTime();

    // The pair chosen by the last hint (read by tests and the driver).
    pp::Object* hintLeft() const { return objLeft.get(); }
    pp::Object* hintRight() const { return objRight.get(); }

private:
    bool timeStands();  // paused
    bool settle(pp::Object& o, Doors::Side slot, bool now);
    static void steer(pp::Object& o, const pp::Vec3& door, float speed);

    pp::Ref<Player> player;
    pp::Ref<LevelTimes> levelTimes;
    pp::Ref<Doors> doors;
    pp::Ref<pp::Object> objLeft;
    pp::Ref<pp::Object> objRight;
};

} // namespace pairpile
