// Game: the controller of the game scene. At scene start it resumes the level from its
// snapshot, builds it from a cached level pack or shows the download panel, or builds it
// from the built-in content on the pile grid (the first level with its tutorial hand).
//
// Once the pile is in place it checks every frame for the win (no object tagged "object"
// left) and the failure (the countdown at 0, never on the first level), and it carries out
// the transitions the scene's controls ask for. A scene switch asked for in a transition
// takes effect next frame, so its later steps still see this scene and its pile.
//
// Outcome rules kept here: the win is taken once per scene and stops the countdown, so a won
// level cannot fail; the failure steps run once per timeout (again only after a continue
// has given new time and that has run out too). A pile that empties while the fail panel is
// up (the last pair was already on its way) is a win: the panel closes and the finish runs.
// A lost level's pile is never written back (pause, menu), so only a continue gives time
// again. A resumed level takes back the stars it had earned (SavedGameStar).
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/signal.h"
#include "platform/physics.h"

#include <map>

namespace pp {
class AudioSource;
}

namespace pairpile {

class Player;
class GameControls;
class LevelTimes;
class GameStarManager;
class SaveCurrentLevel;
class LoadLevelAssetByUrl;

// How the scene's level came to be at its start: resumed from its snapshot, read from a
// cached level pack, waiting on the download panel, or built from the built-in content.
enum class StartPath { None, Resumed, CachedPack, DownloadPanel, BuiltIn };
const char* startPathName(StartPath path);  // "resumed", "cached pack", ... ("none")

class Game : public pp::ComponentOf<Game> {
public:
    // What the controller works with, handed over when the scene is built: the scene's
    // components it drives, the tutorial hand (with a rigid body), the pause panel, the two
    // win effects (inactive until a win) and the win sound.
    struct Parts {
        Player& player;
        SaveCurrentLevel& saveCurrentLevel;
        LoadLevelAssetByUrl& loadLevelAssetByUrl;
        LevelTimes& levelTimes;
        GameControls& gameControls;
        GameStarManager& stars;
        pp::Object& hand;
        pp::Object* panelPause = nullptr;
        pp::Object* effectLeft = nullptr;
        pp::Object* effectRight = nullptr;
        pp::AudioSource* winSound = nullptr;
    };
    explicit Game(const Parts& parts);

    bool levelIsFinish = false;    // the level has been won in this scene

    void start() override;
    void update() override;        // the outcome checks

    void checkFinishGame();
    void checkFail();
    void finishLevel();
    pp::Task showUIFinishLevel();

    // Transitions, bound to the scene's controls.
    void goNextLevel();
    void resetLevel();
    void openPauseGame();
    void closePausePanel();
    void resumeGame();
    void goMainMenu();

    void startLevel();
    void getSavedValues();
    void initLevel();
    void buildFirstLevel();
    void initLevels();
    void objectArrays();
    void resetValues();

    void startMoveHand();
    pp::Vec3 getHandStartPos();
    pp::Task moveHand(float speed);

    // Read by tests and the level flow.
    const std::map<int, pp::Object*>& levelObjects() const { return levelObjectsArray; }
    StartPath startPath() const { return startPath_; }

private:
    bool timeRanOut() const;                         // lost: the time is up and no continue yet

    pp::Ref<pp::Object> Hand;
    pp::Ref<pp::Object> panelPause;
    pp::Ref<pp::Object> EffectFinishLevelLeft;
    pp::Ref<pp::Object> EffectFinishLevelRight;
    pp::Ref<pp::AudioSource> finishLevelSound;
    pp::Ref<Player> player;
    pp::Ref<GameStarManager> stars;
    pp::Ref<GameControls> gameControls;
    pp::Ref<LevelTimes> levelTimes;
    pp::Ref<SaveCurrentLevel> saveCurrentLevel;
    pp::Ref<LoadLevelAssetByUrl> loadLevelAssetByUrl;
    pp::Subscription pileBuilt_;
    StartPath startPath_ = StartPath::None;
    bool failTaken_ = false;                         // this timeout's failure steps have run
    std::map<int, pp::Object*> levelObjectsArray;   // templates live for the run
    pp::Ref<pp::Rigidbody> handRb;
    pp::Vec3 handPos{0.0f};
    pp::Vec3 doorPos{0.0f};
};

} // namespace pairpile
