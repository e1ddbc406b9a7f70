// MenuPlaceholder: stands in for the main menu's display until it lands. It shows the level
// to play next and puts the time scale back to 1 (a pause or an ad may have left it at 0).
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"

namespace pp {
class Text;
}

namespace pairpile {

class MenuPlaceholder : public pp::ComponentOf<MenuPlaceholder> {
public:
    pp::Ref<pp::Text> TextLevel;   // editor field

    void start() override;
};

} // namespace pairpile
