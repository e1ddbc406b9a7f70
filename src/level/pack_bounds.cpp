// The bounds of a pack level (see pack_bounds.h).
#include "level/pack_bounds.h"

#include "level/kind_shape.h"
#include "level/pack_templates.h"

#include <fmt/format.h>

#include <algorithm>

namespace pairpile {

// Leaves colliderCorners at 0; packLevelOverBounds fills it in once the cheaper bounds have
// passed.
std::optional<TemplateCost> templateCost(const TemplateSpec& tpl, const ObjectCatalogue& catalogue,
                                         const std::string& entry) {
    const auto kind = packKind(tpl, catalogue, entry);
    if (!kind) return std::nullopt;
    TemplateCost cost;
    for (const auto& part : kind->parts) cost.outlinePoints += static_cast<int>(partOutline(part).size());
    // kindBounds measures at scale 1, so the template's scale comes in here: a kind 10 wide at
    // scale 10 has side 100.
    const pp::Vec3 size = kindBounds(*kind).size() * tpl.scale;
    cost.side = std::max({size.x, size.y, size.z});
    return cost;
}

std::string packLevelOverBounds(const std::vector<std::pair<std::string, TemplateSpec>>& templates,
                                const ObjectCatalogue& catalogue, const PackLevelBounds& bounds) {
    // Checked first, so the loop below never runs over more than maxPairs templates.
    if (static_cast<int>(templates.size()) > bounds.maxPairs)
        return fmt::format("{} pairs in the level (at most {})", templates.size(), bounds.maxPairs);
    long work = 0;
    for (const auto& [entry, tpl] : templates) {
        auto cost = templateCost(tpl, catalogue, entry);
        // Such a template adds no work, though it was counted among the pairs above.
        if (!cost) continue;
        // Negated rather than written as side > maxObjectSide, so that a side that is NaN is
        // refused too.
        if (!(cost->side <= bounds.maxObjectSide))
            return fmt::format("{}: an object of side {:.3g} (at most {:.3g})", entry, cost->side, bounds.maxObjectSide);
        // The outline first: the hull is taken from it, and that is the costly step.
        if (cost->outlinePoints > bounds.maxOutlinePoints)
            return fmt::format("{}: {} outline points (at most {})", entry, cost->outlinePoints, bounds.maxOutlinePoints);
        // Needs no check for empty: templateCost gave a cost for the same template only because
        // packKind found a kind.
        const auto kind = packKind(tpl, catalogue, entry);
        const pp::Shape collider = kindCollider(*kind, tpl.scale);
        switch (collider.kind) {
        case pp::ShapeKind::Box: cost->colliderCorners = 8; break;
        case pp::ShapeKind::ConvexHull: cost->colliderCorners = static_cast<int>(collider.points.size()); break;
        default: cost->colliderCorners = 2; break;
        }
        if (cost->colliderCorners > bounds.maxHullCorners)
            return fmt::format("{}: a hull of {} corners (at most {})", entry, cost->colliderCorners, bounds.maxHullCorners);
        // Doubled for the two objects of the pair: a box adds 16. With the default bounds, 100
        // hulls of 160 corners each pass alone but add up to 32,000, which the check after the
        // loop refuses.
        work += 2L * cost->colliderCorners;
    }
    if (work > bounds.maxCollisionWork)
        return fmt::format("collision work {} for the level (at most {})", work, bounds.maxCollisionWork);
    return {};
}

} // namespace pairpile
