// UI: screen-space widgets in the object tree, laid out by anchors like a phone game's.
//
// A widget's rectangle is placed inside its parent widget's rectangle (the screen, for a
// Canvas): anchorMin and anchorMax are fractions of the parent, anchoredPosition and
// sizeDelta are in reference pixels of a 720 × 1280 canvas, scaled to the real screen.
// Widgets draw in tree order (later on top) and are hit-tested topmost first; a press taken
// by a widget does not reach the 3D objects. Root canvases draw in ascending sortingOrder,
// equal ones in creation order, so an overlay can stay on top of canvases made after it.
// A ScrollRect clips what its descendants draw, and where they take presses, to its rectangle.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/math.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pp {

class Scene;

struct Rect {
    Vec2 min{0.0f}, max{0.0f};
    Vec2 size() const { return max - min; }
    Vec2 center() const { return (min + max) * 0.5f; }
    bool contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
};

class Widget : public Component {
public:
    Vec2 anchorMin{0.5f}, anchorMax{0.5f};
    Vec2 pivot{0.5f};
    Vec2 anchoredPosition{0.0f};
    Vec2 sizeDelta{100.0f};
    // Draws this widget and everything under it this much larger or smaller, about its pivot:
    // its size and its children's places and sizes, not its own place in the parent. Set it on
    // every widget of an object (a button's press area and its shape alike).
    float scale = 1.0f;
    bool raycastTarget = false;

    // Convenience: fill the parent, or a fixed size at an anchor point.
    Widget& stretch(float inset = 0.0f);
    Widget& place(Vec2 anchor, Vec2 position, Vec2 size);

    Rect screenRect() const;       // pixels, bottom-left origin
    float scaleFactor() const;     // reference pixels to screen pixels, with the scales above
    float canvasScaleFactor() const;  // the same for the canvas itself, without any widget's scale
};

class Canvas : public ComponentOf<Canvas, Widget> {
public:
    static constexpr float kReferenceWidth = 720.0f;
    static constexpr float kReferenceHeight = 1280.0f;
    int sortingOrder = 0;          // on a root object: higher draws later, above the rest
    // Reference pixels to screen pixels on a screen of this size.
    static float scaleFor(Vec2 screen);
};

enum class TextAlign { Left, Center, Right };

class Text : public ComponentOf<Text, Widget> {
public:
    Text() = default;
    explicit Text(std::string text) : text(std::move(text)) {}
    std::string text;
    float fontSize = 36.0f;        // reference pixels
    Vec4 color{0.2f, 0.2f, 0.3f, 1.0f};
    TextAlign align = TextAlign::Center;
    bool bold = true;
    bool outline = false;
    // A line wider than the rectangle is drawn smaller, to 60 % of its size, then cut with an
    // ellipsis; with shrinkToFit (numbers) it only shrinks, however far that takes it.
    bool shrinkToFit = false;
    bool keepEnd = false;          // cut at the start instead: an entry keeps its caret in view
    // Written by the renderer at each frame it draws this text: the line shown and where.
    mutable std::string drawnText;
    mutable Rect drawnRect;
};

enum class FillMethod { Horizontal, Vertical, Radial };

class Image : public ComponentOf<Image, Widget> {
public:
    Vec4 color{1.0f};
    std::string picture;           // a resource picture ("flags/de", "UI/white_bg"), or none
    float fillAmount = 1.0f;
    FillMethod fillMethod = FillMethod::Horizontal;
    float cornerRadius = 0.0f;     // reference pixels
    bool shadow = false;
};

class Button : public ComponentOf<Button, Widget> {
public:
    Button() { raycastTarget = true; }
    bool interactable = true;
    void addListener(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }
    void removeAllListeners() { listeners_.clear(); }
    void click();                  // runs the listeners in order, if interactable
    bool pressedNow() const { return pressed_; }

private:
    friend class Engine;  // marks the press while the pointer holds the button
    std::vector<std::function<void()>> listeners_;
    bool pressed_ = false;
};

class Slider : public ComponentOf<Slider, Widget> {
public:
    float minValue = 0.0f, maxValue = 1.0f;
    float value = 0.0f;
    float normalized() const;
};

// A viewport over a taller `content` widget (a child anchored to the viewport's top, pivot at
// its top), which the player drags up and down, or turns with the mouse wheel while the
// pointer is over it. Released, the content glides on and slows down; it never leaves the
// viewport's top or, once taller than the viewport, its bottom.
class ScrollRect : public ComponentOf<ScrollRect, Widget> {
public:
    ScrollRect() { raycastTarget = true; }
    Ref<Widget> content;
    float wheelStep = 170.0f;      // reference pixels per wheel notch

    void update() override;
    // How far the content can move up: its height beyond the viewport's, 0 when it fits.
    float scrollRange() const;
    float scrolled() const;        // the content's offset from the top, 0 .. scrollRange()

private:
    bool dragging_ = false;
    float lastY_ = 0.0f;           // screen pixels
    float velocity_ = 0.0f;        // reference pixels per second, after a release
};

// Pointer routing for widgets.
class Ui {
public:
    // The topmost active widget with raycastTarget under the point, or none.
    static Widget* hitTest(const Scene& scene, Vec2 point);
    // Every active widget in drawing order.
    static std::vector<Widget*> drawOrder(const Scene& scene);
    // The screen area the widget may draw in and take presses in: the intersection of the
    // ScrollRects above it, or none when nothing clips it.
    static std::optional<Rect> clipOf(const Widget& widget);
};

} // namespace pp
