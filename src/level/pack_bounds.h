// What a level of a downloaded pack may ask of the game, checked on the templates as read and
// before anything is built (docs/level-packs.md gives the figures and their reasons). Every
// template within the pack's format limits may still be hostile together: a thousand pairs,
// boxes of ten units at scale ten, hulls of thousands of points. A level over one bound is
// refused whole, so the game never builds, drops or simulates it.
#pragma once

#include "level/catalogue.h"
#include "content/template_format.h"
#include "platform/archive.h"

#include <string>
#include <utility>
#include <vector>

namespace pairpile {

struct PackLevelBounds {
    // Pairs in a level: the largest real level has 60; 100 pairs (200 objects) still drop in
    // under four layers of the pile grid.
    int maxPairs = 100;
    // The largest side of an object after its scale, in world units: real objects are under
    // 1.2; the pile grid's slots are 0.7 apart and the table about 5 wide.
    float maxObjectSide = 1.5f;
    // Outline points sampled on a template's parts (what its bounds and hull are made from;
    // the drawn mesh of a part has a fixed number of vertices by its shape): real templates
    // have up to 222, a part up to 62.
    int maxOutlinePoints = 1000;
    // Corners of a template's hull collider after the hull is taken: real ones have up to 104.
    int maxHullCorners = 160;
    // The collision work of the whole level: the corners of every object's collider added up
    // (a box counts 8, a sphere or a capsule 2), both objects of each pair: real levels up
    // to 6,180.
    long maxCollisionWork = 20000;
};

// What one template asks for, as the bounds count it.
struct TemplateCost {
    float side = 0.0f;
    int outlinePoints = 0;
    int colliderCorners = 0;
};
// None when the template names no kind the catalogue has and no parts (it is skipped anyway).
std::optional<TemplateCost> templateCost(const TemplateSpec& tpl, const ObjectCatalogue& catalogue,
                                         const std::string& entry);

// "" when the level's templates are within `bounds`; else the reason, naming the entry and the
// bound ("28_3.tpl: an object of side 100 (at most 1.5)"). Pure work on the templates: it may
// run off the frame.
std::string packLevelOverBounds(const std::vector<std::pair<std::string, TemplateSpec>>& templates,
                                const ObjectCatalogue& catalogue, const PackLevelBounds& bounds = {});

} // namespace pairpile
