// The name entry: typing, the caret, and storing the name.
#include "settings/name_content.h"

#include "platform/engine/engine.h"
#include "platform/ui.h"
#include "profile/player.h"

#include <cmath>

namespace pairpile {

namespace {
constexpr double kBlinkSeconds = 0.5;

// Typed text without control characters (the platform sends none, a script might).
std::string printable(const std::string& text) {
    std::string out;
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
    return out;
}

// Drops the last UTF-8 character: its lead byte and the continuation bytes after it.
void dropLastCharacter(std::string& text) {
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((byte & 0xC0) != 0x80) return;
    }
}
} // namespace

void NameContent::onEnable() {
    typed_.clear();
    shownAt_ = engine().time().realTime();
    refresh();
}

void NameContent::update() {
    const pp::Input& input = engine().input();
    const std::string added = printable(input.textTyped());
    if (!added.empty() || input.keyDown("Backspace")) {
        typed_ += added;
        if (input.keyDown("Backspace")) dropLastCharacter(typed_);
        shownAt_ = engine().time().realTime();  // the caret stays lit while typing
    }
    refresh();
    if (!input.keyDown("Return") && !input.keyDown("Keypad Enter")) return;
    if (Confirm) Confirm->click();
    else RegName();
}

void NameContent::refresh() {
    const double lit = std::fmod(engine().time().realTime() - shownAt_, 2.0 * kBlinkSeconds);
    if (InputText) InputText->text = typed_ + (lit < kBlinkSeconds ? "|" : "");
    if (Placeholder) Placeholder->setActive(typed_.empty());
}

void NameContent::RegName() {
    if (typed_.empty()) return;
    Player{}.setName(typed_);
}

} // namespace pairpile
