// Widget layout by anchors, buttons, sliders and the hit test.
#include "platform/ui.h"

#include "platform/engine/engine.h"
#include "platform/input.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

namespace pp {

// Anchored to the parent's four corners, the widget takes the parent's size plus sizeDelta, so -2
// * inset removes `inset` from each side, provided the pivot is the default centre: with a pivot
// of 0 the whole 2 * inset comes off the high side.
Widget& Widget::stretch(float inset) {
    anchorMin = Vec2(0.0f);
    anchorMax = Vec2(1.0f);
    anchoredPosition = Vec2(0.0f);
    sizeDelta = Vec2(-2.0f * inset);
    return *this;
}

// With both anchors at one point the parent's size adds nothing and `size` is the whole size. The
// pivot is left as it is, and `position` is where it lands relative to the anchor.
Widget& Widget::place(Vec2 anchor, Vec2 position, Vec2 size) {
    anchorMin = anchorMax = anchor;
    anchoredPosition = position;
    sizeDelta = size;
    return *this;
}

namespace {
// The first widget of each object above this one: the one it is laid out in.
const Widget* parentWidgetOf(const Widget& widget) {
    // Starts above the widget's own object, so widgets sharing an object are never each other's
    // parent. Objects without a widget are passed over.
    for (const Object* p = widget.object().parent(); p; p = p->parent())
        for (const auto& c : p->components())
            if (auto* w = dynamic_cast<const Widget*>(c.get())) return w;
    return nullptr;
}
} // namespace

// Matches width and height halfway, so portrait phones and landscape desktops both fit.
float Canvas::scaleFor(Vec2 screen) {
    // The geometric mean of both ratios: 1440 × 1280 gives sqrt(2 * 1), about 1.41.
    return std::sqrt((screen.x / kReferenceWidth) * (screen.y / kReferenceHeight));
}

float Widget::scaleFactor() const {
    float factor = scale;
    for (const Widget* w = parentWidgetOf(*this); w; w = parentWidgetOf(*w)) factor *= w->scale;
    return Canvas::scaleFor(engine().screenSize()) * factor;
}

float Widget::canvasScaleFactor() const { return Canvas::scaleFor(engine().screenSize()); }

Rect Widget::screenRect() const {
    // A Canvas ignores its anchors and ends the recursion up the tree.
    if (dynamic_cast<const Canvas*>(this)) return Rect{Vec2(0.0f), engine().screenSize()};
    const Widget* parentWidget = parentWidgetOf(*this);
    const Rect parent = parentWidget ? parentWidget->screenRect() : Rect{Vec2(0.0f), engine().screenSize()};
    const float outer = parentWidget ? parentWidget->scaleFactor() : Canvas::scaleFor(engine().screenSize());
    // The widget's own scale applies to sizeDelta but not to anchoredPosition, so the pivot stays
    // put. With outer 1.5 and scale 2, a position of 10 moves it 15 pixels while a size of 100
    // becomes 300.
    const float inner = outer * scale;
    const Vec2 size = parent.size();
    const Vec2 anchorLow = parent.min + anchorMin * size;
    const Vec2 anchorHigh = parent.min + anchorMax * size;
    const Vec2 offsetMin = anchoredPosition * outer - sizeDelta * pivot * inner;
    const Vec2 offsetMax = anchoredPosition * outer + sizeDelta * (Vec2(1.0f) - pivot) * inner;
    return Rect{anchorLow + offsetMin, anchorHigh + offsetMax};
}

void Button::click() {
    if (!interactable) return;
    const auto listeners = listeners_;  // a listener may change the list
    for (const auto& listener : listeners) {
        // Caught per listener, so one that throws a std::exception does not keep the later ones
        // from running.
        try {
            listener();
        } catch (const std::exception& e) {
            spdlog::error("button '{}' listener threw: {}", object().name(), e.what());
        }
    }
}

float Slider::normalized() const {
    // An empty or inverted range reads as 0 and never reaches the division.
    if (maxValue <= minValue) return 0.0f;
    return std::clamp((value - minValue) / (maxValue - minValue), 0.0f, 1.0f);
}

namespace {
void collect(Object& o, std::vector<Widget*>& out) {
    // An inactive object hides its whole subtree, whereas a disabled widget is left out alone and
    // its children are still collected.
    if (!o.activeSelf() || o.destroyed()) return;
    for (const auto& c : o.components())
        if (auto* w = dynamic_cast<Widget*>(c.get()); w && w->enabled()) out.push_back(w);
    for (auto* child : o.children()) collect(*child, out);
}

// A root's place among the canvases: its Canvas's sortingOrder, 0 without one.
int sortingOrderOf(const Object& root) {
    const auto* canvas = root.get<Canvas>();
    return canvas ? canvas->sortingOrder : 0;
}
} // namespace

std::vector<Widget*> Ui::drawOrder(const Scene& scene) {
    auto roots = scene.roots();
    // Must be stable, so that roots of equal order keep their sequence.
    std::stable_sort(roots.begin(), roots.end(),
                     [](const Object* a, const Object* b) { return sortingOrderOf(*a) < sortingOrderOf(*b); });
    std::vector<Widget*> out;
    for (auto* root : roots) collect(*root, out);
    return out;
}

Widget* Ui::hitTest(const Scene& scene, Vec2 point) {
    const auto widgets = drawOrder(scene);
    for (auto it = widgets.rbegin(); it != widgets.rend(); ++it) {
        Widget* w = *it;
        if (!w->raycastTarget) continue;
        if (!w->screenRect().contains(point)) continue;
        // Content scrolled out of view still has a screen rectangle there; without this it would
        // take presses outside its viewport.
        if (const auto clip = clipOf(*w); clip && !clip->contains(point)) continue;
        return w;
    }
    return nullptr;
}

std::optional<Rect> Ui::clipOf(const Widget& widget) {
    std::optional<Rect> clip;
    // Starts at the parent: a ScrollRect is not clipped by itself, only by those around it.
    for (const Object* o = widget.object().parent(); o; o = o->parent()) {
        const auto* scroll = o->get<ScrollRect>();
        if (!scroll) continue;
        const Rect r = scroll->screenRect();
        if (!clip) clip = r;
        else clip = Rect{glm::max(clip->min, r.min), glm::min(clip->max, r.max)};
    }
    // Disjoint rectangles intersect inverted: 0..100 and 150..250 give min 150, max 100. Raising
    // max to 150 leaves an empty area instead.
    if (clip) clip->max = glm::max(clip->max, clip->min);
    return clip;
}

// ---- ScrollRect

float ScrollRect::scrollRange() const {
    if (!content) return 0.0f;
    const float scale = scaleFactor();
    // Both heights are in screen pixels; dividing gives the unit of anchoredPosition. Content of
    // 1500 in a viewport of 900 at scale 1.5 can move 400.
    const float inside = (content->screenRect().size().y - screenRect().size().y) / scale;
    return std::max(0.0f, inside);
}

float ScrollRect::scrolled() const { return content ? content->anchoredPosition.y : 0.0f; }

void ScrollRect::update() {
    if (!content) return;
    const Input& input = engine().input();
    const float scale = scaleFactor();
    // Unscaled time, so lists still glide while the game's time scale is 0.
    const float dt = static_cast<float>(engine().time().unscaledDeltaTime());
    float y = content->anchoredPosition.y;

    // Only a press that lands on the ScrollRect itself starts a drag; a raycast target drawn above
    // it, such as a button in the content, keeps its press.
    if (input.pointerPressed() && Ui::hitTest(scene(), input.pointerPosition()) == this) {
        dragging_ = true;
        lastY_ = input.pointerPosition().y;
        velocity_ = 0.0f;
    }
    if (dragging_) {
        const float moved = (input.pointerPosition().y - lastY_) / scale;
        lastY_ = input.pointerPosition().y;
        y += moved;
        // Averages in half of each frame's speed, so one jerky frame does not decide the glide:
        // from rest, two frames at 500 give 250, then 375.
        if (dt > 0.0f) velocity_ = glm::mix(velocity_, moved / dt, 0.5f);
        if (!input.pointerHeld()) dragging_ = false;
    } else if (velocity_ != 0.0f) {
        y += velocity_ * dt;
        // Exponential decay slows the glide alike at any frame rate, to about 2 % after a second;
        // the cutoff below ends it.
        velocity_ *= std::exp(-4.0f * dt);
        if (std::abs(velocity_) < 20.0f) velocity_ = 0.0f;
    }
    if (input.wheel() != 0.0f && screenRect().contains(input.pointerPosition())) {
        y -= input.wheel() * wheelStep;
        velocity_ = 0.0f;
    }
    const float range = scrollRange();
    // Reaching either end stops the glide. The range is measured anew each frame, so content that
    // shrinks is pulled back into bounds by the clamp.
    if (y <= 0.0f || y >= range) velocity_ = 0.0f;
    content->anchoredPosition.y = std::clamp(y, 0.0f, range);
}

} // namespace pp
