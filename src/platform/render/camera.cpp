// The camera's projections between world and screen, and the null renderer.
#include "platform/engine/engine.h"
#include "platform/render.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace pp {

Mat4 Camera::view() const {
    const Object& o = object();
    const Vec3 eye = o.position();
    const Quat r = o.rotation();
    return glm::lookAtLH(eye, eye + r * Vec3(0, 0, 1), r * Vec3(0, 1, 0));
}

Mat4 Camera::projection() const {
    // The projection follows the engine's screen size, so that must be up to date before any
    // conversion here.
    const Vec2 screen = engine().screenSize();
    const float aspect = screen.y > 0 ? screen.x / screen.y : 1.0f;
    return glm::perspectiveLH_NO(glm::radians(fieldOfView), aspect, nearClip, farClip);
}

Vec3 Camera::worldToScreen(const Vec3& world) const {
    const Vec2 screen = engine().screenSize();
    const Vec4 clip = projection() * view() * Vec4(world, 1.0f);
    // A point behind the camera has negative w and comes out mirrored; the sign of the returned
    // depth tells it apart.
    const Vec3 ndc = Vec3(clip) / clip.w;
    const Object& o = object();
    // Measured along the view axis, not taken from ndc.z, so that screenToWorld can take the
    // result back.
    const float depth = glm::dot(world - o.position(), o.rotation() * Vec3(0, 0, 1));
    return {(ndc.x * 0.5f + 0.5f) * screen.x, (ndc.y * 0.5f + 0.5f) * screen.y, depth};
}

Vec3 Camera::screenToWorld(const Vec3& screen) const {
    Vec3 origin, direction;
    screenRay(Vec2(screen), origin, direction);
    const Vec3 forward = object().rotation() * Vec3(0, 0, 1);
    // The ray has unit length, so off-axis pixels need a longer walk: 30 degrees off, depth 10
    // takes 10 / 0.866, about 11.5 units.
    const float along = glm::dot(direction, forward);
    return origin + direction * (screen.z / along);
}

std::optional<Vec3> Camera::screenToHeight(const Vec2& screen, float height) const {
    Vec3 origin, direction;
    screenRay(screen, origin, direction);
    if (std::abs(direction.y) < 1e-6f) return std::nullopt;
    // From y = 10 down to height 0 with direction.y = -0.5 this gives 20 units along the ray.
    const float along = (height - origin.y) / direction.y;
    if (along <= 0.0f) return std::nullopt;
    return origin + direction * along;
}

void Camera::screenRay(const Vec2& screenPoint, Vec3& origin, Vec3& direction) const {
    const Vec2 screen = engine().screenSize();
    // Pixels become -1..1: pixel 200 of 800 gives -0.5.
    const Vec2 ndc(screenPoint.x / screen.x * 2.0f - 1.0f, screenPoint.y / screen.y * 2.0f - 1.0f);
    const Mat4 inverse = glm::inverse(projection() * view());
    Vec4 nearPoint = inverse * Vec4(ndc, -1.0f, 1.0f);
    Vec4 farPoint = inverse * Vec4(ndc, 1.0f, 1.0f);
    // The inverse projection leaves a w other than 1; without the divide the two points would not
    // lie on the pixel's ray.
    nearPoint /= nearPoint.w;
    farPoint /= farPoint.w;
    origin = object().position();
    direction = glm::normalize(Vec3(farPoint) - Vec3(nearPoint));
}

Camera* Camera::main(const Scene& scene) {
    // Disabled cameras are passed over, so a later tagged object can supply the view.
    for (auto* o : scene.findAllWithTag("MainCamera"))
        if (auto* c = o->get<Camera>(); c && c->enabled()) return c;
    return nullptr;
}

namespace {
class NullRenderer final : public Renderer {
public:
    void render(Scene&) override {}
    bool screenshot(const std::string&) override { return false; }
};
} // namespace

std::unique_ptr<Renderer> makeNullRenderer() { return std::make_unique<NullRenderer>(); }

} // namespace pp
