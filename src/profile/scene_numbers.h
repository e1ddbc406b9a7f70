// The numbers by which the game's two scenes are loaded: the main menu and the game scene.
// Below every component, so that the ones switching scenes need not know how they are built.
#pragma once

namespace pairpile {

constexpr int kMenuScene = 0;
constexpr int kGameScene = 2;

} // namespace pairpile
