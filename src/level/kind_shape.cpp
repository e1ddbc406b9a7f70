// Outline points of the generated shapes (matching the meshes' proportions) and the colliders
// built from them.
#include "level/kind_shape.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pairpile {

namespace {

constexpr int kAround = 12;          // points per ring: a 12-gon hull is within 3.5 % of a circle
constexpr float kPi = std::numbers::pi_v<float>;

float radians(float degrees) { return degrees * kPi / 180.0f; }

// A ring of points at height y with radii rx, rz.
void ring(std::vector<pp::Vec3>& out, float y, float rx, float rz) {
    for (int i = 0; i < kAround; ++i) {
        const float a = 2.0f * kPi * float(i) / kAround;
        out.emplace_back(rx * std::cos(a), y, rz * std::sin(a));
    }
}

// An ellipsoid of half extents `half`, its equator stretched apart by `straight` (a capsule).
void ellipsoid(std::vector<pp::Vec3>& out, const pp::Vec3& half, float capHeight, float straight) {
    out.emplace_back(0.0f, -straight * 0.5f - capHeight, 0.0f);
    out.emplace_back(0.0f, straight * 0.5f + capHeight, 0.0f);
    for (const float latitude : {-60.0f, -30.0f, 0.0f, 30.0f, 60.0f}) {
        const float lat = radians(latitude);
        const float centre = latitude < 0.0f ? -straight * 0.5f : latitude > 0.0f ? straight * 0.5f : 0.0f;
        if (latitude == 0.0f && straight > 0.0f) {
            ring(out, -straight * 0.5f, half.x, half.z);
            ring(out, straight * 0.5f, half.x, half.z);
            continue;
        }
        ring(out, centre + capHeight * std::sin(lat), half.x * std::cos(lat), half.z * std::cos(lat));
    }
}

// A flat outline scaled to fill [-half, half] and extruded to ±halfDepth along z.
void prism(std::vector<pp::Vec3>& out, std::vector<pp::Vec2> outline, const pp::Vec3& half) {
    pp::Vec2 low(1e9f), high(-1e9f);
    for (const auto& p : outline) {
        low = glm::min(low, p);
        high = glm::max(high, p);
    }
    const pp::Vec2 mid = (low + high) * 0.5f, extent = glm::max((high - low) * 0.5f, pp::Vec2(1e-6f));
    for (const auto& p : outline) {
        const pp::Vec2 q = (p - mid) / extent * pp::Vec2(half);
        out.emplace_back(q.x, q.y, -half.z);
        out.emplace_back(q.x, q.y, half.z);
    }
}

// Star and heart outlines, the same curves the meshes use (point up, point down).
std::vector<pp::Vec2> starOutline() {
    std::vector<pp::Vec2> outline;
    for (int k = 0; k < 10; ++k) {
        const float angle = kPi / 2 + float(k) * kPi / 5;
        const float radius = k % 2 == 0 ? 1.0f : 0.5f;
        outline.emplace_back(radius * std::cos(angle), radius * std::sin(angle));
    }
    return outline;
}

std::vector<pp::Vec2> heartOutline() {
    std::vector<pp::Vec2> outline{{0.0f, -1.0f}};
    const float radius = std::sqrt(0.5f);
    for (const pp::Vec2 centre : {pp::Vec2(0.5f, 0.5f), pp::Vec2(-0.5f, 0.5f)}) {
        const float start = centre.x > 0 ? -kPi / 4 : kPi / 4;
        for (int i = 0; i <= 8; ++i) {
            const float t = start + kPi * float(i) / 8;
            outline.push_back(centre + radius * pp::Vec2(std::cos(t), std::sin(t)));
        }
    }
    return outline;
}

// Points of a part in its own frame: centred, standing along y.
std::vector<pp::Vec3> localOutline(const ObjectPart& part) {
    std::vector<pp::Vec3> out;
    const pp::Vec3 half = part.size * 0.5f;
    const std::string& s = part.shape;
    if (s == "sphere") {
        ellipsoid(out, half, half.y, 0.0f);
    } else if (s == "capsule") {
        const float cap = std::min(half.x, half.y);
        ellipsoid(out, half, cap, part.size.y - 2.0f * cap);
    } else if (s == "cylinder") {
        ring(out, -half.y, half.x, half.z);
        ring(out, half.y, half.x, half.z);
    } else if (s == "cone") {
        ring(out, -half.y, half.x, half.z);
        out.emplace_back(0.0f, half.y, 0.0f);
    } else if (s == "torus") {
        const float tube = part.detail > 0 ? std::clamp(part.detail, 0.05f, 0.5f) : 0.3f;
        // Only the outer half of the tube can touch the hull.
        for (const float t : {-90.0f, -45.0f, 0.0f, 45.0f, 90.0f}) {
            const float r = 1.0f - tube + tube * std::cos(radians(t));
            ring(out, half.y * std::sin(radians(t)), half.x * r, half.z * r);
        }
    } else if (s == "star") {
        prism(out, starOutline(), half);
    } else if (s == "heart") {
        prism(out, heartOutline(), half);
    } else {  // box, roundedBox, model
        for (const float x : {-half.x, half.x})
            for (const float y : {-half.y, half.y})
                for (const float z : {-half.z, half.z}) out.emplace_back(x, y, z);
    }
    return out;
}

} // namespace

std::vector<pp::Vec3> partOutline(const ObjectPart& part) {
    std::vector<pp::Vec3> points = localOutline(part);
    const pp::Quat rotation = pp::eulerDegrees(part.rotation);
    for (auto& p : points) p = rotation * p + part.offset;
    return points;
}

KindBounds kindBounds(const ObjectKind& kind) {
    KindBounds bounds{pp::Vec3(1e9f), pp::Vec3(-1e9f)};
    for (const auto& part : kind.parts)
        for (const auto& p : partOutline(part)) {
            bounds.low = glm::min(bounds.low, p);
            bounds.high = glm::max(bounds.high, p);
        }
    if (kind.parts.empty()) bounds = {};
    return bounds;
}

pp::Shape kindCollider(const ObjectKind& kind, float scale) {
    const KindBounds bounds = kindBounds(kind);
    const pp::Vec3 size = bounds.size() * scale;
    pp::Shape shape;
    switch (kind.collider) {
    case KindCollider::Box:
        shape.kind = pp::ShapeKind::Box;
        shape.size = size;
        break;
    case KindCollider::Sphere:
        shape.kind = pp::ShapeKind::Sphere;
        shape.size = pp::Vec3(std::max({size.x, size.y, size.z}));
        break;
    case KindCollider::Capsule:
        shape.kind = pp::ShapeKind::Capsule;
        shape.size = pp::Vec3(std::max(size.x, size.z), size.y, std::max(size.x, size.z));
        break;
    case KindCollider::Hull:
        shape.kind = pp::ShapeKind::ConvexHull;
        shape.size = size;
        for (const auto& part : kind.parts)
            for (const auto& p : partOutline(part)) shape.points.push_back((p - bounds.center()) * scale);
        // Round parts give rings whose points partly fall inside the hull or on its faces.
        shape.points = pp::hullCorners(shape.points);
        break;
    }
    return shape;
}

} // namespace pairpile
