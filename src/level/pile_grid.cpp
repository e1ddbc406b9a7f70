// The pile grid's cursor and the rejection draw of a pass.
#include "level/pile_grid.h"

#include "platform/device.h"

#include <algorithm>

namespace pairpile {

void advancePileCursor(pp::Vec3& c) {
    // Single precision on purpose: the ninth row lands just below -1.5 and starts a layer.
    if (c.x + 0.7f > 2.4f) {
        c.x = -2.2f;
        c.z = c.z - 0.7f;
    } else {
        c.x = c.x + 0.7f;
    }
    if (c.z < -1.5f) {
        c.y = c.y + 0.7f;
        c.z = 4.0f;
    }
}

int drawUnplaced(const std::function<int(int lo, int hiInclusive)>& draw, PlacedMarks& marks, int maxValue) {
    maxValue = std::clamp(maxValue, 0, static_cast<int>(marks.size()) - 1);
    int r = 0;
    do {
        r = draw(0, maxValue);
    } while (marks[static_cast<std::size_t>(r)]);
    marks[static_cast<std::size_t>(r)] = true;
    return r;
}

int drawUnplaced(pp::Device& device, PlacedMarks& marks, int maxValue) {
    return drawUnplaced([&device](int lo, int hi) { return device.randomInt(lo, hi); }, marks, maxValue);
}

} // namespace pairpile
