// The one chest table: the level chest and the star chest pay what they paid when each had a
// table of its own, row by row and past the end of each column.
#include "rewards/chests.h"

#include <gtest/gtest.h>

using pairpile::Bonus;
using pairpile::Chest;

TEST(ChestTable, BothChestsPayTheirRowsAndHoldAtEachColumnsLastRow) {
    struct Case {
        int row;
        Bonus paid;   // [boosters, coins]
    };
    // The booster column ends at row 11 and the coin column at row 15: past its end each pays
    // its last row, apart from the other.
    const Case cases[] = {
        {0, {2, 11}}, {11, {13, 22}}, {12, {13, 23}}, {15, {13, 26}}, {16, {13, 26}}, {40, {13, 26}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row));
        EXPECT_EQ(Chest::level().pay(5 * (c.row + 1)), c.paid) << "the level chest at Level " << 5 * (c.row + 1);
        EXPECT_EQ(Chest::level().pay(5 * (c.row + 1) + 4), c.paid) << "the Levels up to the next chest";
        EXPECT_EQ(Chest::star().pay(c.row + 1), c.paid) << "star chest " << c.row + 1;
    }
    // Before the first chest's number: the first row.
    EXPECT_EQ(Chest::level().pay(4), (Bonus{2, 11}));
    EXPECT_EQ(Chest::star().pay(0), (Bonus{2, 11}));
    EXPECT_EQ(Chest::level().booster(), Chest::Booster::Hint);
    EXPECT_EQ(Chest::star().booster(), Chest::Booster::Freeze);
}
