// The chest tables: 2 boosters and 11 coins for the first chest, one more of each per chest.
#include "rewards/chests.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace pairpile {

namespace {

template <std::size_t N>
void fillFrom(std::array<int, N>& column, int first) {
    for (std::size_t i = 0; i < N; ++i) column[i] = first + static_cast<int>(i);
}

template <std::size_t N>
int row(const std::array<int, N>& column, int index) {
    return column[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(N) - 1))];
}

} // namespace

LevelChest::LevelChest() {
    fillFrom(lights, 2);
    fillFrom(coins, 11);
}

Bonus LevelChest::getBonus(int level) const {
    const int index = level / 5 - 1;
    return {row(lights, index), row(coins, index)};
}

StarChest::StarChest() {
    fillFrom(stopTimes, 2);
    fillFrom(coins, 11);
}

Bonus StarChest::getBonus(int counter) const {
    const int index = counter - 1;
    const Bonus bonus{row(stopTimes, index), row(coins, index)};
    spdlog::info("star chest {}: {} time freezes and {} coins", counter, bonus[0], bonus[1]);
    return bonus;
}

} // namespace pairpile
