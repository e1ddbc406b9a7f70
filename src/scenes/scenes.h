// The game's two scenes, laid out in code: the main menu (0) and the game scene (2).
#pragma once

namespace pp {
class Engine;
class Resources;
class Scene;
} // namespace pp

namespace pairpile {

constexpr int kMenuScene = 0;
constexpr int kGameScene = 2;

// Registers the scene builders and the resource loaders of the game with the engine.
void registerGame(pp::Engine& engine);

void buildMenuScene(pp::Scene& scene);
void buildGameScene(pp::Scene& scene);
// "Templates/starEffect", "Templates/flyStar" and "Templates/coin".
void registerTemplates(pp::Resources& resources);

} // namespace pairpile
