// Vector and rotation types shared by the engine and the game (GLM underneath).
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace pp {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

// Rotation from Euler angles in degrees, applied z, then x, then y (yaw last).
Quat eulerDegrees(const Vec3& degrees);
// The inverse of eulerDegrees: angles in degrees, x in [-90, 90], y and z in (-180, 180].
Vec3 toEulerDegrees(const Quat& rotation);

inline float distance(const Vec3& a, const Vec3& b) { return glm::length(a - b); }

} // namespace pp
