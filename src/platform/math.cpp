// Euler angle conversions (degrees; z, then x, then y).
#include "platform/math.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/euler_angles.hpp>

#include <cmath>

namespace pp {

Quat eulerDegrees(const Vec3& d) {
    const Vec3 r = glm::radians(d);
    // Rotation = Ry * Rx * Rz: z applied first, yaw last.
    return glm::angleAxis(r.y, Vec3(0, 1, 0)) * glm::angleAxis(r.x, Vec3(1, 0, 0)) * glm::angleAxis(r.z, Vec3(0, 0, 1));
}

Vec3 toEulerDegrees(const Quat& q) {
    float y = 0, x = 0, z = 0;
    glm::extractEulerAngleYXZ(glm::mat4_cast(glm::normalize(q)), y, x, z);
    return glm::degrees(Vec3(x, y, z));
}

} // namespace pp
