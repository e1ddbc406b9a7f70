// The name entry: typing, the caret, and storing the name.
#include "settings/name_content.h"

#include "platform/engine/engine.h"
#include "platform/ui.h"
#include "profile/player.h"
#include "text/player_name.h"

#include <cmath>

namespace pairpile {

namespace {
constexpr double kBlinkSeconds = 0.5;

// Typed text without control characters, and no more of it than a name keeps.
void append(std::string& typed, const std::string& added) {
    std::size_t count = names::characterCount(typed);
    for (const char32_t c : names::detail::decode(added)) {
        if (count >= names::kMaxNameCharacters) return;
        if (names::isControl(c)) continue;
        names::detail::encode(c, typed);
        ++count;
    }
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
    typed_ = Player{}.name().value_or("");  // the stored name, to change
    shownAt_ = engine().time().realTime();
    refresh();
}

void NameContent::update() {
    const pp::Input& input = engine().input();
    const std::string& added = input.textTyped();
    if (!added.empty() || input.keyDown("Backspace")) {
        append(typed_, added);
        if (input.keyDown("Backspace")) dropLastCharacter(typed_);
        shownAt_ = engine().time().realTime();  // the caret stays lit while typing
    }
    refresh();
    if (input.keyDown("Return") || input.keyDown("Keypad Enter")) confirm();
}

void NameContent::replaceTyped(const std::string& text) {
    typed_.clear();
    append(typed_, text);
    shownAt_ = engine().time().realTime();
    refresh();
}

void NameContent::confirm() {
    if (Confirm) Confirm->click();
    else RegName();
}

void NameContent::refresh() {
    const double lit = std::fmod(engine().time().realTime() - shownAt_, 2.0 * kBlinkSeconds);
    if (InputText) InputText->text = typed_ + (lit < kBlinkSeconds ? "|" : "");
    if (Placeholder) Placeholder->setActive(typed_.empty());
}

void NameContent::RegName() {
    const std::string name = names::cleanName(typed_);
    if (name.empty()) return;  // nothing visible: as an empty entry
    Player{}.setName(name);
}

} // namespace pairpile
