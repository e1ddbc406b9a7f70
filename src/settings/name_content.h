// NameContent: the name entry that registers the name shown in the online ranking.
//
// While its panel is up, text typed on the keyboard (the platform's text input) goes into the
// entry, "Backspace" removes the last character and "Return" presses the confirm button. The
// entry shows the text with a blinking caret, or a placeholder while it is empty. RegName
// stores the text as the profile's Name exactly as typed; an empty text stores nothing.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"

#include <string>

namespace pp {
class Button;
class Text;
} // namespace pp

namespace pairpile {

class NameContent : public pp::ComponentOf<NameContent> {
public:
    // Editor fields.
    pp::Ref<pp::Text> InputText;        // the typed text and the caret
    pp::Ref<pp::Object> Placeholder;    // shown while nothing is typed
    pp::Ref<pp::Button> Confirm;        // "Return" presses it

    void onEnable() override;           // a fresh entry each time the panel comes up
    void update() override;

    void RegName();

    const std::string& typed() const { return typed_; }

private:
    void refresh();

    std::string typed_;
    double shownAt_ = 0.0;              // real time the caret's blink counts from
};

} // namespace pairpile
