// Scene registration and the game's content.
#include "scenes/scenes.h"

#include "level/content_loaders.h"
#include "play/pile_object.h"
#include "platform/engine/engine.h"

namespace pairpile {

// Hands the engine the builders of both scenes, then fills its resources with the templates and
// the built-in content, whose piles get their PileObject through the callback.
void registerGame(pp::Engine& engine) {
    engine.addScene(kMenuScene, buildMenuScene);
    engine.addScene(kGameScene, buildGameScene);
    registerTemplates(engine.resources());
    addBuiltInContent(engine.resources(), [](pp::Object& pile) { pile.add<PileObject>(); });
}

} // namespace pairpile
