// LoadScene: lets a button switch scenes (0 the main menu, 2 the game scene) without code of
// its own. Nothing is saved first; the switch takes effect at the next frame.
#pragma once

#include "platform/engine/component.h"

namespace pairpile {

class LoadScene : public pp::ComponentOf<LoadScene> {
public:
    void LoadSceneByNum(int sceneId);
};

} // namespace pairpile
