// Chest: what a chest pays, row by row, and its opening. The level chest and the star chest
// share one table; they differ in the booster they pay and in how their row is chosen.
//
// Row r is paid by the level chest at Level 5 × (r + 1) and by the (r + 1)th star chest. The
// booster column has 12 rows and the coin column 16; a chest past the end of a column pays
// that column's last row, so every chest opens and pays.
#pragma once

#include <array>
#include <optional>

namespace pairpile {

class Player;

using Bonus = std::array<int, 2>;   // [boosters, coins]

struct ChestTable {
    std::array<int, 12> boosters{};
    std::array<int, 16> coins{};
};

// 2 boosters and 11 coins for the first row, one more of each per row.
const ChestTable& chestTable();

class Chest {
public:
    enum class Booster { Hint, Freeze };
    // What numbers a chest: the Level (a chest every fifth Level, row Level / 5 - 1), or the
    // count of chests of its sort opened (row count - 1).
    enum class Numbered { ByLevel, ByCount };

    static const Chest& level();    // the hint, row Level / 5 - 1
    static const Chest& star();     // the time freeze, row (chests opened) - 1

    Booster booster() const { return booster_; }
    Numbered numbered() const { return numbered_; }

    // What the chest numbered `number` pays (the Level for the level chest, the count of star
    // chests opened with this one for the star chest): its row of each column, held within it.
    Bonus pay(int number) const;

    // Opens the profile's next chest of this sort: the level chest once per Level value
    // (LastBonusLevel), the star chest each time (StarBonuseCounter + 1). The boosters and
    // coins go into the profile; the answer is what was paid, none for a level chest already
    // opened at this Level.
    std::optional<Bonus> open(Player& player) const;

private:
    Chest(Booster booster, Numbered numbered) : booster_(booster), numbered_(numbered) {}

    Booster booster_;
    Numbered numbered_;
};

} // namespace pairpile
