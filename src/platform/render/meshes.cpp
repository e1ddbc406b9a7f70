// Mesh generation for the catalogue's shapes: boxes, lathed round shapes, bevelled prisms.
#include "platform/render/meshes.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <set>

namespace pp {

namespace {

// Turns a shape description into a triangle list on the CPU. generateMesh limits the size, picks
// one builder by shape name and ends with orient, which the builders rely on for their winding.
// Round shapes describe a profile that lathe turns around y, often followed by stretch to reach
// the depth; star and heart draw a flat outline that fit scales and winds counter-clockwise before
// prism extrudes it. Each call builds its own MeshData, so the only state kept between calls is
// the set of warnings already given, which sits behind a mutex.
constexpr float kPi = 3.14159265358979f;

// Steps of a curve at a level of coarseness.
int steps(int full, int coarse) { return std::max(full >> coarse, 1); }

// The normal may come in at any length except zero, which cannot be normalised; the profile and
// ellipse normals below count on this. The returned index is what the faces refer to.
std::uint32_t addVertex(MeshData& m, const Vec3& p, const Vec3& n) {
    m.vertices.push_back({p, glm::normalize(n)});
    return static_cast<std::uint32_t>(m.vertices.size() - 1);
}

// The corners must follow each other around the quad, since it is split along a–c. Either
// direction will do, because orient settles the winding later.
void addQuad(MeshData& m, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    m.indices.insert(m.indices.end(), {a, b, c, a, c, d});
}

// Builders only get the topology right; this turns every triangle to face along its normals.
void orient(MeshData& m) {
    // Swapping two indices reverses a triangle. Triangles without area, such as those at the poles
    // of a lathed shape, give a zero dot product and stay as they are.
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        const MeshVertex& a = m.vertices[m.indices[i]];
        const MeshVertex& b = m.vertices[m.indices[i + 1]];
        const MeshVertex& c = m.vertices[m.indices[i + 2]];
        const Vec3 face = glm::cross(b.position - a.position, c.position - a.position);
        if (glm::dot(face, a.normal + b.normal + c.normal) < 0.0f) std::swap(m.indices[i + 1], m.indices[i + 2]);
    }
}

// Stretches a mesh; normals take the inverse stretch so that they stay perpendicular.
void stretch(MeshData& m, const Vec3& s) {
    // A normal of (0.707, 0.707, 0) under a stretch of (2, 1, 1) becomes (0.354, 0.707, 0), then
    // (0.447, 0.894, 0) once normalised: it leans away from the stretched axis. A zero factor
    // gives a zero inverse instead of a division by zero, and a normal that vanishes that way
    // keeps its old value.
    const Vec3 inverse(s.x != 0 ? 1 / s.x : 0, s.y != 0 ? 1 / s.y : 0, s.z != 0 ? 1 / s.z : 0);
    for (auto& v : m.vertices) {
        v.position *= s;
        const Vec3 n = v.normal * inverse;
        if (glm::dot(n, n) > 0) v.normal = glm::normalize(n);
    }
}

// ---- boxes

MeshData box(const Vec3& size) {
    MeshData m;
    const Vec3 half = size * 0.5f;
    // Each of the six faces gets four vertices of its own, 24 in all, because a shared corner
    // could hold only one normal and the edges would shade as if round.
    for (int axis = 0; axis < 3; ++axis) {
        for (const float sign : {-1.0f, 1.0f}) {
            Vec3 n(0.0f), u(0.0f), v(0.0f);
            n[axis] = sign;
            u[(axis + 1) % 3] = half[(axis + 1) % 3];
            v[(axis + 2) % 3] = half[(axis + 2) % 3];
            const Vec3 c = n * half[axis];
            const auto a = addVertex(m, c - u - v, n);
            const auto b = addVertex(m, c + u - v, n);
            const auto d = addVertex(m, c + u + v, n);
            const auto e = addVertex(m, c - u + v, n);
            addQuad(m, a, b, d, e);
        }
    }
    return m;
}

// Coordinates along one side of a rounded box: dense on the two rounded ends, one flat span.
std::vector<float> roundedSpan(float half, float radius, int steps) {
    // With half 0.5, radius 0.15 and 4 steps this gives five values from -0.5 to -0.35 and five
    // from 0.35 to 0.5. Cosine and sine place them at even angles of the rounding rather than at
    // even distances.
    std::vector<float> out;
    for (int i = 0; i <= steps; ++i) out.push_back(-(half - radius) - radius * std::cos(float(i) / steps * kPi / 2));
    for (int i = 0; i <= steps; ++i) {
        const float x = (half - radius) + radius * std::sin(float(i) / steps * kPi / 2);
        if (i == 0 && x - out.back() < 1e-5f) continue;  // no flat span when the radius is half the side
        out.push_back(x);
    }
    return out;
}

// Each face is a grid pushed out onto the rounded box: the point's nearest point on the inner
// box, plus `radius` along the direction to it. Neighbouring faces meet on the same points.
MeshData roundedBox(const Vec3& size, float detail, int coarse) {
    const float smallest = std::min({size.x, size.y, size.z});
    // The radius cannot pass half the smallest side, or the inner box would turn inside out. A
    // unit cube with detail 0 gets 0.15.
    const float radius = std::clamp(detail > 0 ? detail : 0.15f * smallest, 0.0f, smallest * 0.5f);
    // Without a radius the inner box equals the outer one, so p - core below would be zero and
    // have no direction to normalise.
    if (radius < 1e-4f) return box(size);
    const int kSteps = steps(4, coarse);
    MeshData m;
    const Vec3 half = size * 0.5f;
    const Vec3 inner = half - Vec3(radius);
    for (int axis = 0; axis < 3; ++axis) {
        const int ua = (axis + 1) % 3, va = (axis + 2) % 3;
        const auto us = roundedSpan(half[ua], radius, kSteps);
        const auto vs = roundedSpan(half[va], radius, kSteps);
        for (const float sign : {-1.0f, 1.0f}) {
            const auto first = static_cast<std::uint32_t>(m.vertices.size());
            for (const float v : vs) {
                for (const float u : us) {
                    Vec3 p(0.0f);
                    p[axis] = sign * half[axis];
                    p[ua] = u;
                    p[va] = v;
                    // On the flat middle of a face, core lies straight below p and the result is p
                    // itself. At a corner the offset is (r, r, r), and normalising it pulls the
                    // point in to a distance of r from the inner corner.
                    const Vec3 core = glm::clamp(p, -inner, inner);
                    const Vec3 n = glm::normalize(p - core);
                    addVertex(m, core + n * radius, n);
                }
            }
            const auto w = static_cast<std::uint32_t>(us.size());
            for (std::uint32_t j = 0; j + 1 < vs.size(); ++j)
                for (std::uint32_t i = 0; i + 1 < w; ++i) {
                    // Vertices were added row by row along u, so a step of w moves one row on in
                    // v.
                    const auto a = first + j * w + i;
                    addQuad(m, a, a + 1, a + 1 + w, a + w);
                }
        }
    }
    return m;
}

// ---- lathed shapes: a profile in (radius, height) turned around y

struct ProfilePoint {
    float r, y;    // position
    float nr, ny;  // normal
};

// Appends points on an ellipse, with the angles in radians. The normal divides by the radii
// instead of multiplying, which keeps it perpendicular when the two differ; the lower limit avoids
// dividing by a zero radius.
void arc(std::vector<ProfilePoint>& run, Vec2 centre, Vec2 radii, float from, float to, int steps) {
    for (int i = 0; i <= steps; ++i) {
        const float t = from + (to - from) * float(i) / steps;
        const ProfilePoint p{centre.x + radii.x * std::cos(t), centre.y + radii.y * std::sin(t),
                             std::cos(t) / std::max(radii.x, 1e-6f), std::sin(t) / std::max(radii.y, 1e-6f)};
        // Where two arcs meet, the shared point is kept once, with the normal of the earlier arc.
        // A capsule with no straight part would otherwise get a ring of quads without height.
        if (!run.empty() && std::abs(run.back().r - p.r) < 1e-6f && std::abs(run.back().y - p.y) < 1e-6f) continue;
        run.push_back(p);
    }
}

// Every profile point becomes a ring of segments + 1 vertices, the last one on the same place as
// the first, so that the quads close the turn without wrapping an index. Profile point k at
// segment j is therefore vertex k * ring + j.
MeshData lathe(const std::vector<ProfilePoint>& run, int segments = 32) {
    MeshData m;
    const auto ring = static_cast<std::uint32_t>(segments + 1);
    for (const auto& p : run) {
        for (int j = 0; j <= segments; ++j) {
            const float phi = 2 * kPi * float(j) / segments;
            const float c = std::cos(phi), s = std::sin(phi);
            addVertex(m, {p.r * c, p.y, p.r * s}, {p.nr * c, p.ny, p.nr * s});
        }
    }
    for (std::uint32_t k = 0; k + 1 < run.size(); ++k)
        for (std::uint32_t j = 0; j < ring - 1; ++j) {
            const auto a = k * ring + j;
            addQuad(m, a, a + 1, a + 1 + ring, a + ring);
        }
    return m;
}

// Built with radius 1 and then stretched by half the size, so unequal sides give an ellipsoid with
// correct normals.
MeshData sphere(const Vec3& size, int coarse) {
    std::vector<ProfilePoint> run;
    arc(run, {0, 0}, {1, 1}, -kPi / 2, kPi / 2, steps(16, coarse));
    MeshData m = lathe(run, steps(32, coarse));
    stretch(m, size * 0.5f);
    return m;
}

// Taking the thinner measure keeps the two rounded rims of a flat disc apart: a cylinder 2 wide
// and 0.2 high gets a bevel of 0.1 × 0.1 = 0.01.
float edgeBevel(float a, float b) { return 0.1f * std::min(a, b); }

MeshData cylinder(const Vec3& size, int coarse) {
    const float radius = size.x * 0.5f, height = size.y;
    const float bevel = edgeBevel(radius, height * 0.5f);
    // The profile runs from the centre of the base, out around the lower rim, up the wall and back
    // to the centre of the top. The end points share the straight down and up normals of the arcs'
    // outer ends, so both discs shade flat.
    std::vector<ProfilePoint> run{{0, -height / 2, 0, -1}};
    arc(run, {radius - bevel, -height / 2 + bevel}, {bevel, bevel}, -kPi / 2, 0, steps(4, coarse));
    arc(run, {radius - bevel, height / 2 - bevel}, {bevel, bevel}, 0, kPi / 2, steps(4, coarse));
    run.push_back({0, height / 2, 0, 1});
    MeshData m = lathe(run, steps(32, coarse));
    // The lathe makes a circle from size.x alone; this squeezes or widens it to the wanted depth.
    if (size.x > 0) stretch(m, {1, 1, size.z / size.x});
    return m;
}

MeshData capsule(const Vec3& size, int coarse) {
    const float radius = size.x * 0.5f, height = size.y;
    // A capsule lower than it is wide has no room for half spheres, so its caps are flattened:
    // size 2 × 1 gives radius 1, cap 0.5 and no straight part.
    const float cap = std::min(radius, height * 0.5f);
    const float straight = height - 2 * cap;
    std::vector<ProfilePoint> run;
    arc(run, {0, -straight / 2}, {radius, cap}, -kPi / 2, 0, steps(8, coarse));
    arc(run, {0, straight / 2}, {radius, cap}, 0, kPi / 2, steps(8, coarse));
    MeshData m = lathe(run, steps(32, coarse));
    if (size.x > 0) stretch(m, {1, 1, size.z / size.x});
    return m;
}

MeshData cone(const Vec3& size, int coarse) {
    const float radius = size.x * 0.5f, height = size.y;
    const float slant = std::sqrt(height * height + radius * radius);
    const float bevel = edgeBevel(radius, height) * 0.5f;
    // Its cosine is height / slant and its sine radius / slant, the same normal the tip receives
    // below, so the side shades evenly from the rim to the tip.
    const float sideAngle = std::atan2(radius, height);  // of the side's outward normal, up from horizontal
    // The bevel circle touches both the base and the side.
    const Vec2 centre(radius - (bevel * slant + radius * bevel) / std::max(height, 1e-6f), -height / 2 + bevel);
    std::vector<ProfilePoint> run{{0, -height / 2, 0, -1}};
    arc(run, centre, {bevel, bevel}, -kPi / 2, sideAngle, steps(4, coarse));
    run.push_back({0, height / 2, height / slant, radius / slant});
    MeshData m = lathe(run, steps(32, coarse));
    // The rounded base edge is narrower than the sharp one; widen back to the full size.
    const float widest = centre.x + bevel;
    // For a cone 1 wide and 1 high the bevel is 0.025 and the widest point about 0.485, so x and z
    // grow by about 3%. The height is already exact.
    if (size.x > 0 && widest > 0) stretch(m, {radius / widest, 1, size.z / size.x * radius / widest});
    return m;
}

MeshData torus(const Vec3& size, float detail, int coarse) {
    // The ring is built with outer radius 1, its tube centred at 1 - tube. At the limit of 0.5 the
    // hole closes to a point. The stretch then divides y by tube, since the tube reaches only that
    // high.
    const float tube = detail > 0 ? std::clamp(detail, 0.05f, 0.5f) : 0.3f;
    std::vector<ProfilePoint> run;
    const int around = steps(20, coarse);
    for (int i = 0; i <= around; ++i) {
        const float t = 2 * kPi * float(i) / around;
        run.push_back({1 - tube + tube * std::cos(t), tube * std::sin(t), std::cos(t), std::sin(t)});
    }
    MeshData m = lathe(run, steps(40, coarse));
    stretch(m, {size.x * 0.5f, size.y * 0.5f / tube, size.z * 0.5f});
    return m;
}

// ---- prisms: a 2D outline extruded along z with rounded front and back edges

float signedArea(const std::vector<Vec2>& poly) {
    float area = 0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Vec2& a = poly[i];
        const Vec2& b = poly[(i + 1) % poly.size()];
        area += a.x * b.y - b.x * a.y;
    }
    return area * 0.5f;
}

float cross2(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }

// Ear clipping of a simple counter-clockwise polygon.
std::vector<std::uint32_t> triangulate(const std::vector<Vec2>& poly) {
    std::vector<std::uint32_t> left(poly.size()), out;
    for (std::uint32_t i = 0; i < left.size(); ++i) left[i] = i;
    auto inside = [&](Vec2 p, Vec2 a, Vec2 b, Vec2 c) {
        // Strict comparisons: a point exactly on an edge of the triangle does not block the ear.
        return cross2(b - a, p - a) > 0 && cross2(c - b, p - b) > 0 && cross2(a - c, p - c) > 0;
    };
    std::size_t guard = 0;
    while (left.size() > 3 && guard++ < poly.size() * poly.size()) {
        bool clipped = false;
        for (std::size_t i = 0; i < left.size() && !clipped; ++i) {
            const auto ia = left[(i + left.size() - 1) % left.size()], ib = left[i], ic = left[(i + 1) % left.size()];
            const Vec2 a = poly[ia], b = poly[ib], c = poly[ic];
            if (cross2(b - a, c - b) <= 0) continue;  // reflex corner
            bool empty = true;
            for (const auto j : left)
                if (j != ia && j != ib && j != ic && inside(poly[j], a, b, c)) { empty = false; break; }
            if (!empty) continue;
            out.insert(out.end(), {ia, ib, ic});
            left.erase(left.begin() + static_cast<std::ptrdiff_t>(i));
            clipped = true;
        }
        if (!clipped) break;
    }
    // Normally just the last triangle. If no ear was found, the rest of the polygon is fanned from
    // its first corner, so the loop above can always stop.
    for (std::size_t i = 1; i + 1 < left.size(); ++i) out.insert(out.end(), {left[0], left[i], left[i + 1]});
    return out;
}

// Scales an outline so that its bounds fill [-half, half] on both axes.
std::vector<Vec2> fit(std::vector<Vec2> poly, Vec2 half) {
    Vec2 lo(1e9f), hi(-1e9f);
    for (const auto& p : poly) { lo = glm::min(lo, p); hi = glm::max(hi, p); }
    // The lower limit keeps an outline without width or height from dividing by zero.
    const Vec2 mid = (lo + hi) * 0.5f, extent = glm::max((hi - lo) * 0.5f, Vec2(1e-6f));
    for (auto& p : poly) p = (p - mid) / extent * half;
    if (signedArea(poly) < 0) std::reverse(poly.begin(), poly.end());
    return poly;
}

// The outline must be counter-clockwise, or the edge normals would point inward and the ear
// clipping would reject its convex corners.
MeshData prism(const std::vector<Vec2>& outline, float depth, int coarse) {
    MeshData m;
    const std::size_t n = outline.size();
    const float halfDepth = depth * 0.5f;
    Vec2 lo(1e9f), hi(-1e9f);
    for (const auto& p : outline) { lo = glm::min(lo, p); hi = glm::max(hi, p); }
    const float bevel = std::min(0.3f * halfDepth, 0.05f * std::min(hi.x - lo.x, hi.y - lo.y));

    std::vector<Vec2> edgeNormal(n), miter(n), smoothNormal(n);
    std::vector<bool> smooth(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 e = outline[(i + 1) % n] - outline[i];
        edgeNormal[i] = glm::normalize(Vec2(e.y, -e.x));  // outward for a counter-clockwise outline
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 before = edgeNormal[(i + n - 1) % n], after = edgeNormal[i];
        const float d = glm::dot(before, after);
        // Corners turning by less than 35° share one normal and look curved, as on the heart's
        // lobes; sharper ones keep a crease.
        smooth[i] = d > std::cos(35.0f * kPi / 180.0f);
        smoothNormal[i] = glm::normalize(before + after + Vec2(1e-6f, 0));
        // At a square corner d is 0 and the miter is the plain sum of both inward normals, of
        // length 1.41. It grows without bound as the corner sharpens, hence the limit of 3 on the
        // next line.
        Vec2 m2 = -(before + after) / std::max(1.0f + d, 1e-3f);
        if (glm::length(m2) > 3.0f) m2 = glm::normalize(m2) * 3.0f;
        miter[i] = m2;  // inward: moving by s along it moves both edges in by s
    }

    // The cross-section from the back face round the edge to the front face.
    struct Step { float inset, z, normalOut, normalZ; };
    std::vector<Step> section;
    const int kBevelSteps = steps(4, coarse);
    for (int k = 0; k <= kBevelSteps; ++k) {
        const float t = -kPi / 2 + kPi / 2 * float(k) / kBevelSteps;
        // At the first step the inset is the full bevel and z is -halfDepth, exactly where the
        // back cap lies; at the last the inset is 0 and the flat wall begins.
        section.push_back({bevel * (1 - std::cos(t)), -(halfDepth - bevel) + bevel * std::sin(t), std::cos(t), std::sin(t)});
    }
    for (int k = 0; k <= kBevelSteps; ++k) {
        const float t = kPi / 2 * float(k) / kBevelSteps;
        section.push_back({bevel * (1 - std::cos(t)), (halfDepth - bevel) + bevel * std::sin(t), std::cos(t), std::sin(t)});
    }

    // Each outline edge has its own strip of vertices, two per section step, so that neighbouring
    // strips can carry different normals at a sharp corner.
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        const Vec2 na = smooth[i] ? smoothNormal[i] : edgeNormal[i];
        const Vec2 nb = smooth[j] ? smoothNormal[j] : edgeNormal[i];
        const auto first = static_cast<std::uint32_t>(m.vertices.size());
        for (const Step& s : section) {
            const Vec2 pa = outline[i] + miter[i] * s.inset, pb = outline[j] + miter[j] * s.inset;
            addVertex(m, {pa, s.z}, {na * s.normalOut, s.normalZ});
            addVertex(m, {pb, s.z}, {nb * s.normalOut, s.normalZ});
        }
        for (std::uint32_t k = 0; k + 1 < section.size(); ++k) {
            const auto a = first + 2 * k;
            addQuad(m, a, a + 1, a + 3, a + 2);
        }
    }

    std::vector<Vec2> cap(n);
    // The caps use the same miter and inset as the outermost section steps, which leaves no gap
    // between cap and bevel.
    for (std::size_t i = 0; i < n; ++i) cap[i] = outline[i] + miter[i] * bevel;
    const auto triangles = triangulate(cap);
    for (const float side : {-1.0f, 1.0f}) {
        const auto first = static_cast<std::uint32_t>(m.vertices.size());
        for (const auto& p : cap) addVertex(m, {p, side * halfDepth}, {0, 0, side});
        // Both caps use the same triangles; orient turns those of the back one.
        for (const auto t : triangles) m.indices.push_back(first + t);
    }
    return m;
}

MeshData star(const Vec3& size, int coarse) {
    std::vector<Vec2> outline;
    // Ten points 36° apart, tips and inner corners in turn, starting with the tip at the top.
    // Their y runs only from -0.81 to 1, so fit also has to recentre them.
    for (int k = 0; k < 10; ++k) {
        const float angle = kPi / 2 + float(k) * kPi / 5;
        const float radius = k % 2 == 0 ? 1.0f : 0.5f;
        outline.emplace_back(radius * std::cos(angle), radius * std::sin(angle));
    }
    return prism(fit(outline, Vec2(size) * 0.5f), size.z, coarse);
}

// A diamond with half circles on its two upper sides: round lobes, a clean notch and tip.
MeshData heart(const Vec3& size, int coarse) {
    std::vector<Vec2> outline{{0, -1}};
    const int kArcSteps = steps(16, coarse);
    const float radius = std::sqrt(0.5f);
    for (const Vec2 centre : {Vec2(0.5f, 0.5f), Vec2(-0.5f, 0.5f)}) {
        // The right lobe runs from (1, 0) over to the notch at (0, 1), the left one from the notch
        // to (-1, 0); the closing edges lead to the tip at (0, -1).
        const float start = centre.x > 0 ? -kPi / 4 : kPi / 4;  // from the diamond's side corner
        for (int i = 0; i <= kArcSteps; ++i) {
            const float t = start + kPi * float(i) / kArcSteps;
            if (centre.x < 0 && i == 0) continue;  // the notch, already added by the first lobe
            outline.push_back(centre + radius * Vec2(std::cos(t), std::sin(t)));
        }
    }
    return prism(fit(outline, Vec2(size) * 0.5f), size.z, coarse);
}

void warnOnce(const std::string& what) {
    // Shared by all threads that build meshes. The full text is the key, so each different shape
    // or model name is reported once.
    static std::mutex lock;
    static std::set<std::string> told;
    const std::lock_guard guard(lock);
    if (told.insert(what).second) spdlog::warn("{}", what);
}

} // namespace

// A model shares the key of the box drawn in its place. Sizes are rounded to four decimals, and
// coarse is not part of the key, so all levels of a shape have the same one.
std::string meshKey(const MeshDesc& d) {
    return fmt::format("{}|{:.4f}|{:.4f}|{:.4f}|{:.4f}", d.shape == "model" ? "box" : d.shape, d.size.x, d.size.y,
                       d.size.z, d.detail);
}

MeshData generateMesh(const MeshDesc& d, int coarse) {
    // Zero or negative sides become a thin sliver, which keeps the builders' divisions and normals
    // defined.
    const Vec3 size = glm::max(d.size, Vec3(1e-4f));
    MeshData m;
    if (d.shape == "box") m = box(size);
    else if (d.shape == "roundedBox") m = roundedBox(size, d.detail, coarse);
    else if (d.shape == "sphere") m = sphere(size, coarse);
    else if (d.shape == "capsule") m = capsule(size, coarse);
    else if (d.shape == "cylinder") m = cylinder(size, coarse);
    else if (d.shape == "cone") m = cone(size, coarse);
    else if (d.shape == "torus") m = torus(size, d.detail, coarse);
    else if (d.shape == "star") m = star(size, coarse);
    else if (d.shape == "heart") m = heart(size, coarse);
    else {
        if (d.shape == "model") warnOnce(fmt::format("model meshes are not loaded yet; '{}' is drawn as a box", d.model));
        else warnOnce(fmt::format("unknown mesh shape '{}'; drawn as a box", d.shape));
        m = box(size);
    }
    orient(m);
    return m;
}

} // namespace pp
