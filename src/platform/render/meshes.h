// Generated meshes: triangle lists with normals for every MeshDesc shape, on the CPU.
//
// Every mesh is centred on the origin and fills `size` exactly (its full extent on x, y, z).
// Triangles wind so that the cross product of their edges points along the vertex normals,
// i.e. outward. Round shapes (sphere, capsule, cylinder, cone, torus) stand along y; the star
// and heart are outlines in the x–y plane (point up, point down) extruded along z, with
// bevelled edges.
//
// `detail` per shape: roundedBox, the corner radius in mesh units (0: 15% of the smallest
// side); torus, the tube radius as a share of the outer radius (0: 0.3). Others ignore it.
// "model" (a glTF path) is not read yet: it becomes a box, and an unknown shape too.
//
// `coarse` halves the segments of every curve that many times (never below one): the same
// shape with fewer triangles, for meshes that are small on screen.
#pragma once

#include "platform/math.h"
#include "platform/render.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pp {

struct MeshVertex {
    Vec3 position;
    Vec3 normal;
};

struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;  // triangles
};

MeshData generateMesh(const MeshDesc& desc, int coarse = 0);

// Cache key: shape, size and detail (two meshes with the same key are the same mesh).
std::string meshKey(const MeshDesc& desc);

} // namespace pp
