// Small components that move UI widgets: a widget that follows its object's world point (a
// coin flying across a panel, tweened in the world like every other flight), and a busy
// spinner that turns on real time, so it turns also while the game's time stands still.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/engine.h"
#include "platform/render.h"
#include "platform/ui.h"

#include <cmath>

namespace pairpile {

// Keeps its object's widget on the screen point of the object's world position.
class ScreenFlyer : public pp::ComponentOf<ScreenFlyer> {
public:
    void awake() override { place(); }
    void lateUpdate() override { place(); }

private:
    void place() {
        auto* widget = object().get<pp::Widget>();
        pp::Camera* camera = pp::Camera::main(scene());
        if (!widget || !camera) return;
        const pp::Vec3 at = camera->worldToScreen(object().position());
        const pp::Object* parent = object().parent();
        const auto* frame = parent ? parent->get<pp::Widget>() : nullptr;
        const pp::Vec2 origin = frame ? frame->screenRect().min : pp::Vec2(0.0f);
        widget->anchorMin = widget->anchorMax = pp::Vec2(0.0f);
        widget->anchoredPosition = (pp::Vec2(at.x, at.y) - origin) / widget->scaleFactor();
    }
};

// Sweeps its Image's radial fill round once per `period` seconds of real time.
class Spinner : public pp::ComponentOf<Spinner> {
public:
    double period = 0.9;

    void update() override {
        auto* image = object().get<pp::Image>();
        if (!image) return;
        const double t = engine().time().realTime() / period;
        image->fillMethod = pp::FillMethod::Radial;
        image->fillAmount = 0.08f + 0.92f * static_cast<float>(t - std::floor(t));
    }
};

} // namespace pairpile
