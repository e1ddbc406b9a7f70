// The fail panel's continues, laid out on the panel the HUD builds: the coin balance, the
// daily free-time offer or the reward panel with its videos, the button that buys 20 s for
// 100 coins, the loaders, and the Fail and StoreCoin components with their editor fields.
#pragma once

namespace pp {
class Object;
class Scene;
} // namespace pp

namespace pairpile {

struct GameHud;

// `panel` is the full-screen fail panel, `card` its card holding the restart and menu buttons
// (already in `hud`); the card grows to hold the continues above them.
void layoutFailPanel(pp::Scene& scene, pp::Object& panel, pp::Object& card, GameHud& hud);

} // namespace pairpile
