// LoadLevelAssetByUrl: levels beyond the built-in ones, from downloaded level packs. This is
// its interface to the game scene; the download and the cache arrive with the level packs.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"

#include <map>

namespace pairpile {

class LoadLevelAssetByUrl : public pp::ComponentOf<LoadLevelAssetByUrl> {
public:
    bool assetIsExists();            // the pack holding the current Level is cached
    void loadAssetFromFile();        // builds the current level from the cached pack
    void enableLoadNewLevelsPanel(); // shows the download panel
    // The cached pack's templates of the current Level by pair number (1..N).
    std::map<int, pp::Object*> getGeneratedArray();
};

} // namespace pairpile
