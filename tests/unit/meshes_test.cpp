// Generated meshes fill their size, are closed, and face outward with matching normals.
#include "platform/render/meshes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;

// Sizes are full extents, not half extents: a sphere of size 1 has radius 0.5, hence the 0.125 in
// its volume.
struct ShapeCase {
    const char* shape;
    pp::Vec3 size;
    float detail;
    float expectedVolume;  // 0: only checked to be positive and inside the bounding box
    float tolerance;       // relative
};

// For the first rounded box, a radius of 0.1 leaves an inner cube with edge 0.8, and the pieces
// add up to about 0.976. The capsule's height of 2 includes both caps, so its straight part is 1
// long. The torus has tube radius 0.15 and ring radius 0.5 - 0.15 = 0.35.
const ShapeCase kShapes[] = {
    {"box", {2, 1, 0.5f}, 0, 1.0f, 1e-4f},
    // inner box, six slabs, twelve quarter cylinders, eight sphere corners
    {"roundedBox", {1, 1, 1}, 0.1f, 0.512f + 6 * 0.64f * 0.1f + 3 * kPi * 0.8f * 0.01f + 4.0f / 3 * kPi * 0.001f, 0.01f},
    {"roundedBox", {2, 0.6f, 1}, 0, 0, 0},
    {"sphere", {1, 1, 1}, 0, 4.0f / 3 * kPi * 0.125f, 0.02f},
    {"sphere", {2, 1, 0.5f}, 0, 4.0f / 3 * kPi * 1 * 0.5f * 0.25f, 0.02f},
    {"capsule", {1, 2, 1}, 0, kPi * 0.25f * 1 + 4.0f / 3 * kPi * 0.125f, 0.02f},
    {"cylinder", {1, 1, 1}, 0, kPi * 0.25f, 0.03f},
    {"cylinder", {1, 0.2f, 2}, 0, 0, 0},
    {"cone", {1, 1.5f, 1}, 0, kPi * 0.25f * 1.5f / 3, 0.05f},  // its rounded base is widened back to full size
    {"torus", {1, 0.3f, 1}, 0.3f, 2 * kPi * kPi * 0.35f * 0.15f * 0.15f, 0.03f},
    {"star", {1, 1, 0.3f}, 0, 0, 0},
    {"heart", {1, 0.9f, 0.3f}, 0, 0, 0},
    {"model", {1, 1, 1}, 0, 1.0f, 1e-4f},
};

class GeneratedMesh : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(GeneratedMesh, FillsItsSizeClosedAndFacingOutward) {
    const ShapeCase& c = GetParam();
    const pp::MeshData m = pp::generateMesh({c.shape, c.size, c.detail, ""});
    ASSERT_FALSE(m.indices.empty());
    ASSERT_EQ(m.indices.size() % 3, 0u);

    // Starts inside out, so the first vertex replaces both corners.
    pp::Vec3 lo(1e9f), hi(-1e9f);
    for (const auto& v : m.vertices) {
        lo = glm::min(lo, v.position);
        hi = glm::max(hi, v.position);
        EXPECT_NEAR(glm::length(v.normal), 1.0f, 1e-3f);
    }
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(hi[axis] - lo[axis], c.size[axis], 1e-3f * c.size[axis] + 1e-5f) << "axis " << axis;
        EXPECT_NEAR(hi[axis] + lo[axis], 0.0f, 1e-3f) << "centred on axis " << axis;
    }

    double volume = 0;
    pp::Vec3 areaSum(0.0f);
    float totalArea = 0;
    int againstNormals = 0;
    for (std::size_t i = 0; i < m.indices.size(); i += 3) {
        const auto& a = m.vertices[m.indices[i]];
        const auto& b = m.vertices[m.indices[i + 1]];
        const auto& d = m.vertices[m.indices[i + 2]];
        // The cross product points to the side from which the corners run counter-clockwise, and
        // its length is twice the triangle's area.
        const pp::Vec3 face = glm::cross(b.position - a.position, d.position - a.position);
        // Signed volume of the tetrahedron from the origin to this triangle. Over a closed mesh
        // the sum is the enclosed volume, and it turns negative when the winding is inward.
        volume += glm::dot(a.position, face) / 6.0;
        // Area vectors of a closed surface cancel out; a missing triangle leaves its own vector
        // behind.
        areaSum += face * 0.5f;
        const float area = glm::length(face) * 0.5f;
        totalArea += area;
        // A sliver's direction is mostly rounding error, so its normals are not judged. It has
        // already been counted in the volume and area.
        if (area < 1e-7f) continue;
        for (const auto* v : {&a, &b, &d})
            if (glm::dot(v->normal, face) <= 0) ++againstNormals;
    }
    EXPECT_EQ(againstNormals, 0) << "vertex normals pointing away from their triangle";
    EXPECT_LT(glm::length(areaSum), 1e-3f * totalArea) << "surface has a hole";
    EXPECT_GT(volume, 0.0) << "triangles face inward";
    EXPECT_LE(volume, double(c.size.x) * c.size.y * c.size.z * 1.0001);
    if (c.expectedVolume > 0) {
        EXPECT_NEAR(volume, c.expectedVolume, c.expectedVolume * c.tolerance);
    }
}

// Shapes occur more than once in the table, so the index keeps each test name unique, as
// GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Shapes, GeneratedMesh, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.shape) + std::to_string(info.index); });

TEST(MeshKey, DiffersWhenShapeSizeOrDetailDiffers) {
    const pp::MeshDesc base{"roundedBox", {1, 1, 1}, 0.1f, ""};
    pp::MeshDesc other = base;
    EXPECT_EQ(pp::meshKey(base), pp::meshKey(other));
    other.detail = 0.2f;
    EXPECT_NE(pp::meshKey(base), pp::meshKey(other));
    // Back to the base first, so that each comparison differs in one field alone.
    other = base;
    other.size.z = 2;
    EXPECT_NE(pp::meshKey(base), pp::meshKey(other));
    other = base;
    other.shape = "box";
    EXPECT_NE(pp::meshKey(base), pp::meshKey(other));
}

} // namespace
