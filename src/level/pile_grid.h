// The pile grid and the random order of a pass, shared by every fresh build of a level (the
// built-in one in Game, the downloaded one in LoadLevelAssetByUrl).
//
// Objects are dropped at successive slots above the table, x fastest: seven to a row
// (x = -2.2 .. 2.0), eight rows to a layer (z = 4.1 .. -0.8 on the first, 4.0 .. -0.9 on every
// later one), each layer 0.7 higher (y = 4.5, 5.2, ...). A layer holds 56 slots.
#pragma once

#include "platform/math.h"

#include <array>
#include <functional>

namespace pp {
class Device;
}

namespace pairpile {

using PlacedMarks = std::array<bool, 1000>;

// The first slot of the grid.
inline pp::Vec3 pileGridStart() { return {-2.2f, 4.5f, 4.1f}; }

// Moves the cursor to the next slot.
void advancePileCursor(pp::Vec3& cursor);

// A template index of 0..maxValue not yet marked, drawn uniformly by rejection, then marked.
// A pass over n templates draws n times with maxValue n - 1 after clearing the marks, so each
// index comes out once, in random order. maxValue is held within the marks.
int drawUnplaced(const std::function<int(int lo, int hiInclusive)>& draw, PlacedMarks& marks, int maxValue);
int drawUnplaced(pp::Device& device, PlacedMarks& marks, int maxValue);

} // namespace pairpile
