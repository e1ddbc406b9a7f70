// Scene registration.
#include "scenes/scenes.h"

#include "platform/engine/engine.h"

namespace pairpile {

void registerGame(pp::Engine& engine) {
    engine.addScene(kMenuScene, [](pp::Scene&) {});
    engine.addScene(kGameScene, buildGameScene);
    registerTemplates(engine.resources());
}

} // namespace pairpile
