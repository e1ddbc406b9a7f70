// The game scene's HUD and panels, laid out under its canvas: the star counter, the level
// number, the time panel and the pause button at the top; the boosters (or the level
// buttons) at the bottom; the time-stop overlay; the pause, fail, finish, new-pack and
// new-level-pack panels; the win effects. The game scene wires these to its components.
#pragma once

#include "platform/engine/object.h"
#include "scenes/level_pack_panels.h"

namespace pp {
class Button;
class Image;
class Scene;
class Slider;
class Text;
} // namespace pp

namespace pairpile {

struct GameHud {
    pp::Object* canvas = nullptr;
    pp::Image* starIcon = nullptr;
    pp::Text* starText = nullptr;

    pp::Text* TextLevel = nullptr;
    pp::Object* TimePanel = nullptr;
    pp::Text* TextTime = nullptr;
    pp::Button* BtnPause = nullptr;

    pp::Button* BtnLight = nullptr;
    pp::Text* TextLight = nullptr;
    pp::Button* BtnStopTime = nullptr;
    pp::Text* TextStopTime = nullptr;
    pp::Object* LeftLevelBtn = nullptr;
    pp::Object* RightLevelBtn = nullptr;
    pp::Object* StopTime_bg = nullptr;

    pp::Object* PanelPause = nullptr;
    pp::Button* resumeGame = nullptr;
    pp::Button* pauseMenu = nullptr;

    pp::Object* PanelFail = nullptr;
    pp::Button* resetLevel = nullptr;
    pp::Button* failMenu = nullptr;

    pp::Object* PanelFinishLevel = nullptr;
    pp::Text* TextFinishedLevel = nullptr;
    pp::Button* goNextLevel = nullptr;
    pp::Object* finishRewards = nullptr;  // carries FinishRewards
    pp::Text* finishStarText = nullptr;
    pp::Text* finishCoinText = nullptr;
    pp::Object* packProgress = nullptr;   // carries FinishLevel
    pp::Slider* slider = nullptr;
    pp::Text* ProgressText = nullptr;
    pp::Object* Container1 = nullptr;
    pp::Slider* slider2 = nullptr;
    pp::Text* ProgressText2 = nullptr;
    pp::Object* Container2 = nullptr;

    pp::Object* PanelNewPack = nullptr;
    pp::Button* Ok = nullptr;
    pp::Object* PanelNewLevelPack = nullptr;
    pp::Button* newLevelPackMenu = nullptr;
    LevelPackPanels levelPacks;           // the download, error and alert panels

    pp::Object* EffectFinishLevelLeft = nullptr;
    pp::Object* EffectFinishLevelRight = nullptr;
};

GameHud buildGameHud(pp::Scene& scene);

// The celebration thrown when the pack bar fills ("HUD/packConfetti"), made on first use.
pp::Object* packConfettiTemplate(pp::Scene& scene);

} // namespace pairpile
