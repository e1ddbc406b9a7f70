// Scene switching for buttons.
#include "settings/load_scene.h"

#include "platform/engine/engine.h"

namespace pairpile {

void LoadScene::LoadSceneByNum(int sceneId) { engine().loadScene(sceneId); }

} // namespace pairpile
