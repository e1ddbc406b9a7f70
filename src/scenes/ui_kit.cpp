// The makers of laid-out UI pieces in the game's look.
#include "scenes/ui_kit.h"

#include "platform/engine/scene.h"
#include "platform/ui.h"

namespace pairpile::ui {

// Adds the image to an object the caller already has, which lets button() put its body on the same
// object as the Button component.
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
    // Only the width decides: at zero or less the text fills its parent, and anchor, position and
    // height are ignored. A positive width with zero height is still placed as given.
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
    // The Button and its Image are each placed, so both need the same anchor, position and size,
    // or the press area and the drawn body would differ. Half the shorter side as radius gives
    // fully round ends: 300 by 100 gets 50.
    shape(o, anchor, position, size, colour, std::min(size.x, size.y) * 0.5f);
    if (!caption.empty()) {
        auto& t = label(s, "Text", &o, caption, fontSize, colour::white);
        t.outline = true;
    }
    return b;
}

pp::Object& overlay(pp::Scene& s, const std::string& name, pp::Object* parent) {
    pp::Object& o = s.create(name, parent);
    auto& dim = o.add<pp::Image>();
    dim.stretch();
    dim.color = colour::backdrop;
    dim.raycastTarget = true;
    // Whatever the caller adds beneath stays hidden with it until setActive(true) is called on the
    // returned object.
    o.setActive(false);
    return o;
}

pp::Object& card(pp::Scene& s, const std::string& name, pp::Object* parent, pp::Vec2 size,
                 pp::Vec4 ribbon, const std::string& title) {
    pp::Object& c = s.create(name, parent);
    shape(c, pp::Vec2(0.5f), pp::Vec2(0.0f), size, colour::white, 52.0f);
    pp::Object& band = s.create("Ribbon", &c);
    // The ribbon hangs from the card's top centre and scales with its width: a 600 wide card gets
    // a 468 wide band. The height stays 104, and the radius of 52 is half of that, so changing one
    // means changing the other.
    shape(band, pp::Vec2(0.5f, 1.0f), pp::Vec2(0.0f, 0.0f), pp::Vec2(size.x * 0.78f, 104.0f), ribbon, 52.0f);
    auto& t = label(s, "Title", &band, title, 52.0f, colour::white);
    t.outline = true;
    return c;
}

} // namespace pairpile::ui
