// Game: the controller of the game scene. At scene start it resumes the level from its
// snapshot, builds it from a cached level pack or shows the download panel, or builds it
// from the built-in content on the pile grid (the first level with its tutorial hand).
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/physics.h"

#include <array>
#include <map>

namespace pairpile {

class Player;
class UIEvents;
class LevelTimes;
class GenerateAds;
class SaveCurrentLevel;
class LoadLevelAssetByUrl;

class Game : public pp::ComponentOf<Game> {
public:
    // Editor field: the tutorial hand, with a rigid body.
    pp::Ref<pp::Object> Hand;

    void awake() override;
    void start() override;

    void startLevel();
    void getSavedValues();
    void initLevel();
    void initFistLevel();
    void initLevels();
    void objectArrays();
    int getRandomObjectIndex(int maxValue);
    void resetArrayValues(std::array<bool, 1000>& marks);
    void resetValues();

    void startMoveHand();
    pp::Vec3 getHandStartPos();
    pp::Task moveHand(float speed);

    // Read by tests and the level flow.
    const std::map<int, pp::Object*>& levelObjects() const { return levelObjectsArray; }

private:
    void advanceCursor(pp::Vec3& cursor) const;

    pp::Ref<Player> player;
    pp::Ref<UIEvents> uiEvents;
    pp::Ref<LevelTimes> levelTimes;
    pp::Ref<GenerateAds> generateAds;
    pp::Ref<SaveCurrentLevel> saveCurrentLevel;
    pp::Ref<LoadLevelAssetByUrl> loadLevelAssetByUrl;
    std::map<int, pp::Object*> levelObjectsArray;   // templates live for the run
    std::array<bool, 1000> objectIsInstantiate{};
    pp::Ref<pp::Rigidbody> handRb;
    pp::Vec3 handPos{0.0f};
    pp::Vec3 doorPos{0.0f};
};

} // namespace pairpile
