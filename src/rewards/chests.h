// LevelChest and StarChest: what the level chest and the star chest pay, row by row.
//
// Row r of the level chest is paid at Level 5 × (r + 1), row r of the star chest by the
// (r + 1)th star chest. The booster columns have 12 rows and the coin columns 16; a chest
// past the end of a column pays that column's last row, so every chest opens and pays.
#pragma once

#include "platform/engine/component.h"

#include <array>

namespace pairpile {

using Bonus = std::array<int, 2>;   // [boosters, coins]

class LevelChest : public pp::ComponentOf<LevelChest> {
public:
    LevelChest();

    std::array<int, 12> lights{};
    std::array<int, 16> coins{};

    // [lights[level / 5 - 1], coins[level / 5 - 1]], each row held within its column.
    Bonus getBonus(int level) const;
};

class StarChest : public pp::ComponentOf<StarChest> {
public:
    StarChest();

    std::array<int, 12> stopTimes{};
    std::array<int, 16> coins{};

    // [stopTimes[counter - 1], coins[counter - 1]], each row held within its column; logs what the
    // chest pays.
    Bonus getBonus(int counter) const;
};

} // namespace pairpile
