// The makers of laid-out UI pieces in the game's look.
#include "scenes/ui_kit.h"

#include "platform/engine/engine.h"
#include "platform/engine/scene.h"
#include "platform/ui.h"

#include <algorithm>
#include <limits>

namespace pairpile::ui {

// Builds UI pieces by creating an object, adding its widgets, placing them and returning a
// reference, so the caller can adjust the piece further. Buttons and cards are composed from the
// simpler makers: shape gives the body and label the caption. An overlay also carries FitToWindow,
// which measures the pieces under it when enabled and again in each late update, then passes the
// resulting scale to setScale. Because of that the measuring must give the same answer whatever
// scale is already applied.
pp::Image& shape(pp::Object& o, pp::Vec2 anchor, pp::Vec2 position, pp::Vec2 size, pp::Vec4 colour,
                 float radius, bool raised) {
    auto& image = o.add<pp::Image>();
    image.place(anchor, position, size);
    image.color = colour;
    image.cornerRadius = radius;
    image.shadow = raised;
    return image;
}

pp::Text& label(pp::Scene& s, const std::string& name, pp::Object* parent, const std::string& text,
                float fontSize, pp::Vec4 colour, pp::Vec2 anchor, pp::Vec2 position, pp::Vec2 size) {
    pp::Object& o = s.create(name, parent);
    auto& t = o.add<pp::Text>(text);
    // Only the width decides: with a width of 0 the anchor, the position and the height are
    // ignored.
    if (size.x <= 0.0f) t.stretch();
    else t.place(anchor, position, size);
    t.fontSize = fontSize;
    t.color = colour;
    return t;
}

pp::Image& icon(pp::Scene& s, const std::string& name, pp::Object* parent, const std::string& picture,
                pp::Vec2 anchor, pp::Vec2 position, float size, pp::Vec4 colour) {
    pp::Object& o = s.create(name, parent);
    auto& image = o.add<pp::Image>();
    image.place(anchor, position, pp::Vec2(size));
    image.picture = picture;
    image.color = colour;
    return image;
}

pp::Button& button(pp::Scene& s, const std::string& name, pp::Object* parent, pp::Vec2 anchor,
                   pp::Vec2 position, pp::Vec2 size, pp::Vec4 colour, const std::string& caption,
                   float fontSize) {
    pp::Object& o = s.create(name, parent);
    auto& b = o.add<pp::Button>();
    b.place(anchor, position, size);
    // The Button and this Image are two widgets on one object, so both get the same rectangle; the
    // press area would otherwise differ from what is drawn. Half the shorter side as radius makes
    // the ends fully round: 300 × 100 gives 50.
    shape(o, anchor, position, size, colour, std::min(size.x, size.y) * 0.5f);
    if (!caption.empty()) {
        auto& t = label(s, "Text", &o, caption, fontSize, colour::white);
        t.outline = true;
    }
    return b;
}

void setScale(pp::Object& o, float scale) {
    for (auto* widget : o.getAll<pp::Widget>()) widget->scale = scale;
}

namespace {
// Equal anchors pin a widget to a point, so it has a size of its own. Differing anchors stretch it
// with its parent, and counting it would make the panel's own extent part of the measurement.
bool pointAnchored(const pp::Widget& w) { return w.anchorMin == w.anchorMax; }

// Grows `around` over the screen rectangles of `o` and of everything shown under it.
void gather(const pp::Object& o, pp::Rect& around) {
    for (const auto* w : o.getAll<pp::Widget>()) {
        const pp::Rect r = w->screenRect();
        around.min = glm::min(around.min, r.min);
        around.max = glm::max(around.max, r.max);
    }
    // A hidden child is skipped with everything under it, so a piece that is not shown does not
    // shrink the rest.
    for (const pp::Object* child : o.children())
        if (child->activeSelf()) gather(*child, around);
}
} // namespace

void FitToWindow::fit() {
    auto* own = object().get<pp::Widget>();
    if (!own) return;
    const pp::Vec2 screen = engine().screenSize();
    if (screen.x <= 0.0f || screen.y <= 0.0f) return;
    constexpr float kFar = std::numeric_limits<float>::max();
    // Starts inside out, so the first rectangle gathered replaces both corners. If nothing is
    // gathered, min stays above max, which is the test for an empty panel below.
    pp::Rect around{pp::Vec2(kFar), pp::Vec2(-kFar)};
    for (const pp::Object* child : object().children()) {
        const auto* w = child->get<pp::Widget>();
        if (child->activeSelf() && w && pointAnchored(*w)) gather(*child, around);
    }
    if (around.min.x > around.max.x) return;
    // Everything scales about the centre: how far each side reaches from it at full size.
    const float parentScale = own->scaleFactor() / own->scale;
    const pp::Vec2 centre = screen * 0.5f;
    const float now = own->scale;
    // The rectangles are measured with the current scale applied, so dividing by it recovers the
    // full-size reach. A card reaching 400 at scale 1 measures 344 at 0.86, and 344 / 0.86 is 400
    // again; without the division the scale would change from frame to frame.
    const pp::Vec2 low = (centre - around.min) / now, high = (around.max - centre) / now;
    // The margin is turned into screen pixels with the scale above this panel only, so it does not
    // shrink along with the contents. On a 720-wide window at parent scale 1 the room is 360 - 16
    // = 344.
    const pp::Vec2 room = centre - pp::Vec2(margin * parentScale);
    // The tightest of the four sides wins: reach 400 in room 344 gives 0.86. Starting at 1 is what
    // prevents enlarging, and a side that does not extend past the centre sets no limit.
    float fitted = 1.0f;
    for (int axis = 0; axis < 2; ++axis)
        for (const float reach : {low[axis], high[axis]})
            if (reach > 0.0f) fitted = std::min(fitted, room[axis] / reach);
    // The floor keeps the scale above zero even in a window smaller than its margins, since the
    // next fit divides by it.
    if (fitted != now) setScale(object(), std::max(fitted, 0.1f));
}

pp::Object& overlay(pp::Scene& s, const std::string& name, pp::Object* parent) {
    pp::Object& o = s.create(name, parent);
    auto& dim = o.add<pp::Image>();
    dim.stretch();
    dim.color = colour::backdrop;
    dim.raycastTarget = true;
    o.add<FitToWindow>();
    o.setActive(false);
    return o;
}

pp::Object& card(pp::Scene& s, const std::string& name, pp::Object* parent, pp::Vec2 size,
                 pp::Vec4 ribbon, const std::string& title) {
    pp::Object& c = s.create(name, parent);
    shape(c, pp::Vec2(0.5f), pp::Vec2(0.0f), size, colour::white, 52.0f);
    pp::Object& band = s.create("Ribbon", &c);
    // The radius is half the ribbon's height of 104, which rounds its ends fully; a 600-wide card
    // gets a ribbon of 468.
    shape(band, pp::Vec2(0.5f, 1.0f), pp::Vec2(0.0f, 0.0f), pp::Vec2(size.x * 0.78f, 104.0f), ribbon, 52.0f);
    auto& t = label(s, "Title", &band, title, 52.0f, colour::white);
    t.outline = true;
    return c;
}

} // namespace pairpile::ui
