// PanelKeys: the keyboard on a scene's panels. Esc closes the panel on top (through its own
// close control, so it closes as a tap would) and, in a level with no panel up, presses the
// pause button; Return presses the main button of the panel on top. The window's close button
// is the engine's quit, not Esc.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"

#include <vector>

namespace pp {
class Button;
}

namespace pairpile {

class PanelKeys : public pp::ComponentOf<PanelKeys> {
public:
    struct Panel {
        pp::Ref<pp::Object> panel;
        pp::Ref<pp::Button> close;   // Esc; none: Esc leaves it up
        pp::Ref<pp::Button> main;    // Return; none: Return does nothing here
    };

    // Editor fields.
    std::vector<Panel> panels;                   // bottom to top
    std::vector<pp::Ref<pp::Object>> blocking;   // panels the keys leave alone, and no pause under them
    pp::Ref<pp::Button> pause;                   // Esc with no panel up presses it

    void update() override;
    // The page goes to the background: as Esc with no panel up; a panel already up stays.
    void pauseIfPlaying();

private:
    const Panel* top() const;
};

} // namespace pairpile
