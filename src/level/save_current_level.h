// SaveCurrentLevel: the level snapshot in the preferences store, so a level in progress can
// be resumed. This is its interface to the rest of the game scene; saving, restoring and
// clearing the snapshot arrive with the snapshot work.
#pragma once

#include "platform/engine/component.h"

#include <string>

namespace pairpile {

class SaveCurrentLevel : public pp::ComponentOf<SaveCurrentLevel> {
public:
    bool checkSavedLevelToHas();                    // a snapshot of the current Level exists
    void loadLevel();                               // rebuilds the level from its snapshot
    int getMaxLevelInResource();                    // the built-in level count
    void startSaveGame();                           // starts the periodic save
    void clearObjectByName(const std::string& name);// drops a merged pair's entries

private:
    int maxLevel_ = -1;                             // probed once per scene
};

} // namespace pairpile
