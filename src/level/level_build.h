// The build of a fresh level: which of the level's templates goes where on the pile, and
// under what name, as a function of the level, how many templates its content has and the
// random draw. The scene instantiates what it returns (Game for the built-in levels,
// LoadLevelAssetByUrl for a pack's); the same draw gives the same pile.
//
// Level 1 is the tutorial: templates 2 to 7 in two columns of six (x = 1 and x = -1, z from
// 3 down to -2), pairs 1..6 named 1..6 and "1 clone".."6 clone", in that order. Every other level lays
// each template out twice on the pile grid (level/pile_grid.h), slot after slot: a first pass
// over all of them in random order, named by their number ("7"), then a second pass in a new
// random order, named as twins ("7 (Clone)"). At most 1,000 templates are used.
#pragma once

#include "platform/math.h"

#include <functional>
#include <string>
#include <vector>

namespace pp {
class Device;
}

namespace pairpile {

// Uniform integers from lo to hiInclusive.
using RandomDraw = std::function<int(int lo, int hiInclusive)>;
RandomDraw drawsFrom(pp::Device& device);

struct Placement {
    int templateNumber = 0;  // the level's n-th template, from 1
    int pair = 0;            // the pair it belongs to, from 1
    bool twin = false;       // the second of its pair to be laid out
    std::string name;        // the object's name in the scene
    pp::Vec3 position{0.0f};

    bool operator==(const Placement&) const = default;
};

std::vector<Placement> buildLevel(int level, int templates, const RandomDraw& draw);

} // namespace pairpile
