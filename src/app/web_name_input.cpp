// The name entry on a phone: a phone's browser opens its keyboard only for an editable element
// of the page, so while the entry is up a real text field of the page lies over it, unseen
// (the game draws the text). What it holds, composed (IME) text included, goes to the entry;
// Enter or the keyboard's done button confirms. Its keys stay out of the game's own keyboard,
// so a hardware keyboard does not type twice; Esc still closes the panel.
#ifdef __EMSCRIPTEN__

#include "app/web_app.h"

#include "platform/engine/engine.h"
#include "platform/engine/scene.h"
#include "platform/ui.h"
#include "settings/name_content.h"

#include <emscripten.h>

#include <string>

EM_JS(void, jsWatchNameField, (), {
    const form = document.createElement("form");
    const input = document.createElement("input");
    input.type = "text";
    input.id = "name-field";
    input.autocomplete = "off";
    input.spellcheck = false;
    input.enterKeyHint = "done";
    input.setAttribute("autocapitalize", "words");
    input.setAttribute("aria-label", "Your name");
    // 16 px: a smaller text field makes a phone's browser zoom in on it.
    input.style.cssText = "position: fixed; display: none; z-index: 1; margin: 0; padding: 0; border: 0; " +
        "outline: none; background: transparent; color: transparent; caret-color: transparent; font-size: 16px;";
    form.appendChild(input);
    document.body.appendChild(form);
    let shown = false;
    let composing = false;
    const send = () => Module.ccall("pairpile_name_replace", null, ["string"], [input.value]);
    input.addEventListener("compositionstart", () => { composing = true; });
    input.addEventListener("compositionend", () => { composing = false; send(); });
    input.addEventListener("input", (event) => { if (!composing && !event.isComposing) send(); });
    form.addEventListener("submit", (event) => {
        event.preventDefault();
        send();
        Module._pairpile_name_confirm();
        input.blur();
    });
    for (const type of ["keydown", "keypress", "keyup"])
        input.addEventListener(type, (event) => { if (event.key !== "Escape") event.stopPropagation(); });
    const frame = () => {
        requestAnimationFrame(frame);
        const field = Module.ccall("pairpile_name_field", "string", [], []);
        if (!field) {
            if (shown) {
                shown = false;
                input.blur();
                input.style.display = "none";
            }
            return;
        }
        const end = field.indexOf("\n");
        const [x0, y0, x1, y1, width, height] = field.slice(0, end).split(" ").map(Number);
        const canvas = Module.canvas.getBoundingClientRect();
        const sx = canvas.width / width, sy = canvas.height / height;
        Object.assign(input.style, { left: canvas.left + x0 * sx + "px", top: canvas.top + (height - y1) * sy + "px",
                                     width: (x1 - x0) * sx + "px", height: (y1 - y0) * sy + "px" });
        if (!shown) {
            shown = true;
            input.value = field.slice(end + 1);  // the stored name the entry comes up with
            input.style.display = "block";
        }
    };
    requestAnimationFrame(frame);
});

namespace pairpile {
namespace {
pp::Engine* watched = nullptr;

NameContent* shownEntry() {
    pp::Scene* scene = watched ? watched->scene() : nullptr;
    return scene ? scene->findObjectOfType<NameContent>() : nullptr;
}
} // namespace

void watchNameField(pp::Engine& engine) {
    watched = &engine;
    jsWatchNameField();
}

} // namespace pairpile

// "" while no name entry is up; else its field's rectangle and the screen's size (pixels,
// bottom-left origin), a line break, and the text the entry holds.
extern "C" EMSCRIPTEN_KEEPALIVE const char* pairpile_name_field() {
    static std::string answer;
    answer.clear();
    pairpile::NameContent* entry = pairpile::shownEntry();
    if (!entry || !entry->InputText) return answer.c_str();
    const pp::Object* field = entry->InputText->object().parent();
    const pp::Image* frame = field ? field->get<pp::Image>() : nullptr;
    const pp::Rect r = frame ? frame->screenRect() : entry->InputText->screenRect();
    const pp::Vec2 screen = pairpile::watched->screenSize();
    for (const float v : {r.min.x, r.min.y, r.max.x, r.max.y, screen.x, screen.y}) answer += std::to_string(v) + " ";
    answer.back() = '\n';
    answer += entry->typed();
    return answer.c_str();
}

extern "C" EMSCRIPTEN_KEEPALIVE void pairpile_name_replace(const char* text) {
    if (pairpile::NameContent* entry = pairpile::shownEntry()) entry->replaceTyped(text ? text : "");
}

extern "C" EMSCRIPTEN_KEEPALIVE void pairpile_name_confirm() {
    if (pairpile::NameContent* entry = pairpile::shownEntry()) entry->confirm();
}

#endif
