// The game's look for laid-out UI: colours, and makers of the usual pieces (pills, cards,
// buttons, labels, icons, full-screen panels) so every scene's HUD reads the same.
//
// Sizes and positions are reference pixels of the 720 × 1280 canvas (see platform/ui.h);
// anchors keep each piece at its edge or centre at any window size.
#pragma once

#include "platform/engine/component.h"
#include "platform/math.h"

#include <string>

namespace pp {
class Button;
class Image;
class Object;
class Scene;
class Text;
} // namespace pp

namespace pairpile::ui {

namespace colour {
inline const pp::Vec4 ink{0.17f, 0.19f, 0.36f, 1.0f};       // body text
inline const pp::Vec4 muted{0.45f, 0.50f, 0.66f, 1.0f};     // captions
inline const pp::Vec4 white{1.0f, 1.0f, 1.0f, 1.0f};
inline const pp::Vec4 pill{1.0f, 1.0f, 1.0f, 0.92f};        // HUD counters
inline const pp::Vec4 green{0.32f, 0.78f, 0.35f, 1.0f};     // go on
inline const pp::Vec4 blue{0.31f, 0.58f, 0.98f, 1.0f};      // elsewhere
inline const pp::Vec4 orange{1.0f, 0.60f, 0.16f, 1.0f};     // time
inline const pp::Vec4 gold{1.0f, 0.80f, 0.18f, 1.0f};       // stars, the hint
inline const pp::Vec4 coral{0.96f, 0.33f, 0.38f, 1.0f};     // stock badges, failure
inline const pp::Vec4 backdrop{0.05f, 0.07f, 0.20f, 0.62f}; // behind a panel
} // namespace colour

// A rounded, raised shape: the body of pills, cards, badges and buttons.
pp::Image& shape(pp::Object& o, pp::Vec2 anchor, pp::Vec2 position, pp::Vec2 size, pp::Vec4 colour,
                 float radius, bool raised = true);

// A text in its own object; `size` 0 stretches it over the parent.
pp::Text& label(pp::Scene& s, const std::string& name, pp::Object* parent, const std::string& text,
                float fontSize, pp::Vec4 colour = colour::ink, pp::Vec2 anchor = pp::Vec2(0.5f),
                pp::Vec2 position = pp::Vec2(0.0f), pp::Vec2 size = pp::Vec2(0.0f));

// A picture ("UI/star") tinted by `colour`.
pp::Image& icon(pp::Scene& s, const std::string& name, pp::Object* parent, const std::string& picture,
                pp::Vec2 anchor, pp::Vec2 position, float size, pp::Vec4 colour = colour::white);

// A button: a raised rounded shape that takes the press, with a white outlined caption. An
// empty caption leaves room for an icon added by the caller.
pp::Button& button(pp::Scene& s, const std::string& name, pp::Object* parent, pp::Vec2 anchor,
                   pp::Vec2 position, pp::Vec2 size, pp::Vec4 colour, const std::string& caption,
                   float fontSize = 50.0f);

// Sets the scale of every widget of an object: its press area and its shape grow together.
void setScale(pp::Object& o, float scale);

// Shrinks a full-screen panel's contents, about the window's centre, until every piece with a
// size of its own (a card, its ribbon, a button below it) is inside the window with a margin;
// never enlarges them. Pieces stretched over the panel fit by their anchors and are left out.
class FitToWindow : public pp::ComponentOf<FitToWindow> {
public:
    float margin = 16.0f;          // reference pixels

    void onEnable() override { fit(); }
    void lateUpdate() override { fit(); }

private:
    void fit();
};

// A full-screen panel, hidden: a dim backdrop that keeps presses from the play behind it, its
// contents fitted to the window.
pp::Object& overlay(pp::Scene& s, const std::string& name, pp::Object* parent);

// A white card in the middle of its parent, with a coloured ribbon across the top holding
// `title`. Returns the card.
pp::Object& card(pp::Scene& s, const std::string& name, pp::Object* parent, pp::Vec2 size,
                 pp::Vec4 ribbon, const std::string& title);

} // namespace pairpile::ui
