// DeveloperAccess: the way to the developer panel (DeveloperPanel), only while the developer_panel
// setting is on (GameSettings): its menu button, and Ctrl+Shift+D, which opens and closes the panel.
// Players reach it by neither.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"

namespace pp {
class Input;
}

namespace pairpile {

class DeveloperAccess : public pp::ComponentOf<DeveloperAccess> {
public:
    pp::Ref<pp::Object> panel;          // the developer panel
    pp::Ref<pp::Object> button;         // the menu button that opens it

    void start() override;              // shows the button per the setting
    void update() override;             // the key combination, with the setting on

    static bool combinationDown(const pp::Input& input);
};

} // namespace pairpile
