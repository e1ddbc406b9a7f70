// MenuPlaceholder: the level number and the time scale.
#include "flow/menu_placeholder.h"

#include "platform/engine/engine.h"
#include "platform/ui.h"
#include "profile/player.h"

#include <string>

namespace pairpile {

void MenuPlaceholder::start() {
    engine().time().setTimeScale(1.0f);
    auto* player = scene().findObjectOfType<Player>();
    if (player && TextLevel) TextLevel->text = std::to_string(player->Level());
}

} // namespace pairpile
