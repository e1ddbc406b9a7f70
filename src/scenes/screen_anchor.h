// ScreenAnchor: keeps its object at the world point behind a widget, at a fixed camera depth,
// so 3D flights can end on a HUD icon.
#pragma once

#include "platform/engine/component.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace pairpile {

class ScreenAnchor : public pp::ComponentOf<ScreenAnchor> {
public:
    pp::Ref<pp::Widget> widget;
    float depth = 8.0f;

    void awake() override { place(); }
    void lateUpdate() override { place(); }

private:
    void place() {
        pp::Camera* camera = pp::Camera::main(scene());
        if (!camera || !widget) return;
        const pp::Vec2 at = widget->screenRect().center();
        object().setPosition(camera->screenToWorld(pp::Vec3(at.x, at.y, depth)));
    }
};

} // namespace pairpile
