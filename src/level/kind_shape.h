// The solid outline of an object kind: points on the outside of its parts, its bounds, and the
// collider made from them. Both the templates and the pack tool build colliders through here.
#pragma once

#include "level/catalogue.h"
#include "platform/physics.h"

#include <vector>

namespace pairpile {

struct KindBounds {
    pp::Vec3 low{0.0f};
    pp::Vec3 high{0.0f};
    pp::Vec3 size() const { return high - low; }
    pp::Vec3 center() const { return (low + high) * 0.5f; }
};

// Points on the outside of one part, in the kind's frame (its rotation and offset applied),
// sampled densely enough that their convex hull follows round shapes to within a few percent.
std::vector<pp::Vec3> partOutline(const ObjectPart& part);
// The box around every part of the kind, at scale 1.
KindBounds kindBounds(const ObjectKind& kind);
// The kind's collider in a frame centred on its bounds, with sizes times `scale`. Box: the
// bounds; sphere: the largest side of the bounds; capsule: the larger of x and z for its
// diameter, y for its height; hull: the corners of the hull of the parts' outline points.
pp::Shape kindCollider(const ObjectKind& kind, float scale = 1.0f);

} // namespace pairpile
