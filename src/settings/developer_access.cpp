// The developer panel's button and key combination.
#include "settings/developer_access.h"

#include "platform/engine/engine.h"
#include "profile/run_state.h"

namespace pairpile {

// Opens the developer controls according to one setting: start applies it once to the button,
// while update checks it every frame before toggling the panel. D has to go down while Ctrl and
// Shift are held.
bool DeveloperAccess::combinationDown(const pp::Input& input) {
    const bool ctrl = input.key("Left Ctrl") || input.key("Right Ctrl");
    const bool shift = input.key("Left Shift") || input.key("Right Shift");
    return ctrl && shift && input.keyDown("D");
}

void DeveloperAccess::start() {
    if (button) button->setActive(gameSettings(engine()).developerPanel);
}

void DeveloperAccess::update() {
    if (gameSettings(engine()).developerPanel && panel && combinationDown(engine().input())) panel->setActive(!panel->activeSelf());
}

} // namespace pairpile
