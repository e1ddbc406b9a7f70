// The play camera's zoom: the largest that keeps the table in the window and off the HUD.
#include "scenes/camera_layout.h"

#include "platform/engine/engine.h"
#include "platform/render.h"
#include "platform/ui.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pairpile {

void CameraFraming::frame() {
    auto* camera = object().get<pp::Camera>();
    const pp::Vec2 screen = engine().screenSize();
    if (!camera || screen.x <= 0.0f || screen.y <= 0.0f) return;

    // The box in slices front to back, each slice's corners as tangents of the view: at a
    // field of view whose half-angle has the tangent T, a tangent u lands u * H / (2 T)
    // pixels from the window's centre, across and up. Slices follow the table's trapezoid on
    // the screen closely enough that a HUD piece in a corner is met only where the table is.
    const pp::Mat4 view = camera->view();
    struct Slice {
        pp::Vec2 low, high;
    };
    Slice slices[kSlices];
    for (int i = 0; i < kSlices; ++i) {
        Slice& slice = slices[i];
        slice.low = pp::Vec2(std::numeric_limits<float>::max());
        slice.high = pp::Vec2(-std::numeric_limits<float>::max());
        const float nearZ = boxMin.z + (boxMax.z - boxMin.z) * static_cast<float>(i) / kSlices;
        const float farZ = boxMin.z + (boxMax.z - boxMin.z) * static_cast<float>(i + 1) / kSlices;
        for (int corner = 0; corner < 8; ++corner) {
            const pp::Vec3 world(corner & 1 ? boxMax.x : boxMin.x, corner & 2 ? boxMax.y : boxMin.y,
                                 corner & 4 ? farZ : nearZ);
            const pp::Vec4 eye = view * pp::Vec4(world, 1.0f);
            if (eye.z <= 0.01f) return;  // a corner behind the camera: nothing sensible to fit
            const pp::Vec2 tangent(eye.x / eye.z, eye.y / eye.z);
            slice.low = glm::min(slice.low, tangent);
            slice.high = glm::max(slice.high, tangent);
        }
    }

    // The largest pixels-per-tangent g at which every slice stays inside the window's margin
    // and meets no HUD piece. A slice grows about the centre as g grows, so each limit is one
    // division: a piece is met once a slice reaches it across and up at once.
    const pp::Vec2 centre = screen * 0.5f;
    const float inset = margin * pp::Canvas::scaleFor(screen);
    constexpr float kFar = std::numeric_limits<float>::max();
    // How far g may grow before a slice from `low` to `high` reaches past an edge, on one axis.
    const auto reach = [](float edgeLow, float edgeHigh, float low, float high) {
        if (edgeLow > 0.0f) return high > 0.0f ? edgeLow / high : kFar;
        if (edgeHigh < 0.0f) return low < 0.0f ? edgeHigh / low : kFar;
        return 0.0f;  // the piece lies across the centre line
    };
    float g = kFar;
    for (const Slice& slice : slices) {
        for (int axis = 0; axis < 2; ++axis) {
            const float room = centre[axis] - inset;
            if (slice.high[axis] > 0.0f) g = std::min(g, room / slice.high[axis]);
            if (slice.low[axis] < 0.0f) g = std::min(g, room / -slice.low[axis]);
        }
        for (const auto& piece : hud) {
            if (!piece) continue;
            const pp::Rect r = piece->screenRect();
            const float across = reach(r.min.x - centre.x, r.max.x - centre.x, slice.low.x, slice.high.x);
            const float up = reach(r.min.y - centre.y, r.max.y - centre.y, slice.low.y, slice.high.y);
            g = std::min(g, std::max(across, up));
        }
    }
    if (!(g > 0.0f) || g == kFar) return;
    const float degrees = glm::degrees(2.0f * std::atan(screen.y * 0.5f / g));
    camera->fieldOfView = std::clamp(degrees, narrowestView, widestView);
}

} // namespace pairpile
