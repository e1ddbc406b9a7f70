// SaveCurrentLevel: the level snapshot in the preferences store, so a level in progress can be
// resumed after the game is closed or killed, or after a trip to the main menu.
//
// Keys are L + "_" + n + suffix, with L the Level and n the pair number: "_position",
// "_scale", "_rotation" for the first object of a pair, "_clone_position", "_clone_scale",
// "_clone_rotation" for the second, each a three-float vector (Save::saveVector3). Rotations
// are Euler angles in degrees in [0, 360), written and read with eulerDegrees' convention.
// A persisted format: profiles written earlier are read back the same way.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/signal.h"

#include <map>
#include <string>
#include <unordered_map>

namespace pairpile {

class Player;
class LoadLevelAssetByUrl;

class SaveCurrentLevel : public pp::ComponentOf<SaveCurrentLevel> {
public:
    void awake() override;
    void start() override;

    // Saving.
    void saveResource();                            // writes the snapshot of the pile now, as it lies
    void saveLevel();                               // the periodic save: what moved visibly since written
    void startSaveGame();                           // the periodic save, unless Level is 1
    pp::Task saveGameEachSecond();
    bool checkSavedLevelToHas();                    // a snapshot of the current Level exists

    // Restoring.
    int getMaxLevelInResource();                    // the built-in level count
    void loadLevel();                               // rebuilds the level from its snapshot
    // The snapshot of a pack level, from the templates its pack gave (LoadLevelAssetByUrl
    // reads the pack, then calls this); none shows the error panel.
    void restoreFromArchive(const std::map<int, pp::Object*>& templates);
    void loadSavedGameFromResource();
    void loadSavedGameFromArchive(const std::map<int, pp::Object*>& templates);

    // Clearing.
    void clearPair(int kind);                       // every entry of a merged pair
    void clearCurrentObjectsPoses();
    void clearCurrentStar();
    void clearCurrentLevelTime();
    void clearCurrentLevel();                       // the three above
    void clearPrevLevel();                          // every entry of the level before

private:
    void restorePair(int n, pp::Object& source);
    // `exact`: every object not exactly where it was last written; else only those a resume
    // would show elsewhere (the periodic save).
    void write(bool exact);

    // What the snapshot last wrote for one object: the snapshot runs every second, and most of
    // a pile lies still, so a still object costs a comparison and one look in the store.
    struct Written {
        std::string name;  // the object's then: an address may come back as another object
        int level = 0;
        std::string position, scale, rotation;  // its keys
        std::string positionX;                  // the entry that tells the others are there
        pp::Vec3 at{0.0f}, size{0.0f};
        pp::Quat turn{1.0f, 0.0f, 0.0f, 0.0f};
        unsigned walk = 0;
    };
    std::unordered_map<const pp::Object*, Written> written;
    unsigned walks = 0;

    pp::Ref<Player> player;
    pp::Ref<LoadLevelAssetByUrl> loadLevelAssetByUrl;
};

} // namespace pairpile
