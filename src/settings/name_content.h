// NameContent: the name entry that registers the name shown in the online ranking.
//
// While its panel is up, text typed on the keyboard (the platform's text input) goes into the
// entry, up to the 24 characters a name keeps (the server keeps as many), "Backspace" removes
// the last character and "Return" presses the confirm button. The entry comes up holding the
// stored name, to change, and shows the text with a blinking caret, or a placeholder while it
// is empty. RegName stores the text by the name rule the server applies too
// (text/player_name.h): controls dropped, format characters trimmed at the ends; a text with
// nothing visible, like an empty one, stores nothing.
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

    void onEnable() override;           // the stored name each time the panel comes up
    void update() override;

    void RegName();
    // The whole text at once, as a page's own text field holds it (a phone's keyboard, its
    // composed text): kept by the same rule as typed text.
    void replaceTyped(const std::string& text);
    void confirm();                     // as "Return"

    const std::string& typed() const { return typed_; }

private:
    void refresh();

    std::string typed_;
    double shownAt_ = 0.0;              // real time the caret's blink counts from
};

} // namespace pairpile
