// Esc and Return on the panels.
#include "settings/panel_keys.h"

#include "platform/engine/engine.h"
#include "platform/ui.h"

#include <algorithm>

namespace pairpile {

namespace {
// Turns keys into clicks on existing buttons, so a key does only what its button would. The press
// helper ignores a button that is unset, hidden or not interactable, and top picks the panel that
// receives the key.
bool up(const pp::Ref<pp::Object>& o) { return o && o->activeInHierarchy(); }
void press(const pp::Ref<pp::Button>& button) {
    if (button && button->object().activeInHierarchy() && button->interactable) button->click();
}
} // namespace

const PanelKeys::Panel* PanelKeys::top() const {
    // Searched from the back because the last panel in the list lies on top.
    for (auto it = panels.rbegin(); it != panels.rend(); ++it)
        if (up(it->panel)) return &*it;
    return nullptr;
}

void PanelKeys::update() {
    const pp::Input& input = engine().input();
    const bool escape = input.keyDown("Escape");
    const bool enter = input.keyDown("Return") || input.keyDown("Keypad Enter");
    if (!escape && !enter) return;
    const bool blocked = std::any_of(blocking.begin(), blocking.end(), up);
    const Panel* panel = top();
    // A blocking panel stops the keys only while no listed panel is up.
    if (blocked && !panel) return;
    if (escape) {
        if (panel) press(panel->close);
        else press(pause);
        // Escape wins when both keys go down in one frame.
        return;
    }
    if (panel) press(panel->main);
}

void PanelKeys::pauseIfPlaying() {
    if (top() || std::any_of(blocking.begin(), blocking.end(), up)) return;
    press(pause);
}

} // namespace pairpile
