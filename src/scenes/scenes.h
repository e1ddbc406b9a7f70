// The game's two scenes, laid out in code: the main menu (0) and the game scene (2).
#pragma once

#include "profile/scene_numbers.h"

namespace pp {
class Engine;
class Resources;
class Scene;
} // namespace pp

namespace pairpile {

// Registers the scene builders and the resource loaders of the game with the engine.
void registerGame(pp::Engine& engine);

void buildMenuScene(pp::Scene& scene);
void buildGameScene(pp::Scene& scene);
// "Templates/starEffect", "Templates/flyStar" and "Templates/coin".
void registerTemplates(pp::Resources& resources);

} // namespace pairpile
