// Flights over the UI: the menu's coins and stars fly in canvas space, so they pass over the
// panels instead of behind them.
//
// A position in canvas space is (x, y, 0) in reference pixels from the bottom-left corner of
// the screen. CanvasPoint keeps its object at the centre of a widget in that space, so a flight
// can start or end on it; UiFlyer makes an image follow its object's position in that space.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/engine.h"
#include "platform/ui.h"

namespace pairpile {

class CanvasPoint : public pp::ComponentOf<CanvasPoint> {
public:
    pp::Ref<pp::Widget> widget;

    void awake() override { place(); }
    void lateUpdate() override { place(); }

private:
    void place() {
        if (!widget) return;
        const pp::Vec2 at = widget->screenRect().center() / widget->canvasScaleFactor();
        object().setPosition(pp::Vec3(at, 0.0f));
    }
};

// On an image with no parent widget (the screen is its parent): its centre follows the
// object's canvas-space position. It stays clear until its first placement, so a flyer taken
// from its pool never shows for a frame where it last landed.
class UiFlyer : public pp::ComponentOf<UiFlyer> {
public:
    void onEnable() override { setShown(false); }
    void update() override {
        auto* image = object().get<pp::Image>();
        if (!image) return;
        image->anchorMin = image->anchorMax = pp::Vec2(0.0f);
        image->anchoredPosition = pp::Vec2(object().position());
        setShown(true);
    }

private:
    void setShown(bool shown) {
        if (auto* image = object().get<pp::Image>()) image->color.a = shown ? 1.0f : 0.0f;
    }
};

} // namespace pairpile
