// The chest table and the chests' openings.
#include "rewards/chests.h"

#include "profile/player.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace pairpile {

namespace {

// Fills a column with consecutive values: the booster column runs from 2 to 13 and the coin column
// from 11 to 26.
template <std::size_t N>
void fillFrom(std::array<int, N>& column, int first) {
    for (std::size_t i = 0; i < N; ++i) column[i] = first + static_cast<int>(i);
}

// Clamps at both ends, so an index of -1 reads the first row and one past the end reads the last.
// Each column is clamped by its own length.
template <std::size_t N>
int row(const std::array<int, N>& column, int index) {
    return column[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(N) - 1))];
}

constexpr int kLevelsPerChest = 5;

ChestTable makeTable() {
    ChestTable t;
    fillFrom(t.boosters, 2);
    fillFrom(t.coins, 11);
    return t;
}

} // namespace

const ChestTable& chestTable() {
    static const ChestTable table = makeTable();
    return table;
}

const Chest& Chest::level() {
    static const Chest chest(Booster::Hint, Numbered::ByLevel);
    return chest;
}

const Chest& Chest::star() {
    static const Chest chest(Booster::Freeze, Numbered::ByCount);
    return chest;
}

Bonus Chest::pay(int number) const {
    // Integer division picks the level chest's row: Level 15 gives index 2, which pays 4 boosters
    // and 13 coins. Levels below 5 give -1, held to row 0. The 14th star chest has index 13,
    // beyond the boosters, so it pays their last value, 13, with 24 coins.
    const int index = numbered_ == Numbered::ByLevel ? number / kLevelsPerChest - 1 : number - 1;
    return {row(chestTable().boosters, index), row(chestTable().coins, index)};
}

std::optional<Bonus> Chest::open(Player& player) const {
    int number = 0;
    if (numbered_ == Numbered::ByLevel) {
        number = player.level();
        if (player.lastChestLevel() == number) return std::nullopt;
        // Recording the Level is what makes a second call at the same Level return nothing.
        player.setLastChestLevel(number);
    } else {
        number = player.starChestsOpened() + 1;
        player.setStarChestsOpened(number);
    }
    const Bonus paid = pay(number);
    if (booster_ == Booster::Hint) player.setHints(player.hints() + paid[0]);
    else player.setFreezes(player.freezes() + paid[0]);
    player.addCoins(paid[1]);
    if (numbered_ == Numbered::ByCount) spdlog::info("star chest {}: {} time freezes and {} coins", number, paid[0], paid[1]);
    return paid;
}

} // namespace pairpile
