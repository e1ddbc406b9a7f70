// The two boosters of the HUD and the bottom bar that offers them: the hint flies a matching
// pair into the doors (real physics, then the doors' merge), the time stop holds the
// countdown for a minute of game time.
#include "support/flow_fixture.h"

using testing_support::FlowGame;

namespace {
// Twins differ only in what follows the first space, so "2" and "2 (Clone)" both give "2". A name
// without a space comes back whole, since find returns npos and substr then takes everything.
std::string kindOf(const std::string& name) { return name.substr(0, name.find(' ')); }
} // namespace

TEST(BottomBar, OffersTheBoostersFromLevelFiveOrWithATimeStopInStock) {
    struct Case {
        int level, light, stopTime;
        bool offered;
    };
    // A time stop in stock brings the boosters at any level, as in {4, 0, 1}. Hints alone count
    // only from level 5, so {2, 7, 0} is refused and {5, 1, 0} accepted. With both stocks empty
    // nothing is offered, even at level 30.
    const Case cases[] = {
        {4, 3, 0, false}, {4, 0, 1, true}, {5, 1, 0, true}, {5, 0, 0, false}, {2, 7, 0, false}, {7, 2, 3, true},
        {30, 0, 0, false},
    };
    FlowGame f;
    f.addLevels(7);
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + " light " + std::to_string(c.light) + " stop " +
                     std::to_string(c.stopTime));
        f.profile().setHints(c.light);
        f.profile().setFreezes(c.stopTime);
        f.start(c.level);
        EXPECT_EQ(f.shown("BtnLight"), c.offered);
        EXPECT_EQ(f.shown("BtnStopTime"), c.offered);
        // The level disc and the boosters exclude each other, so this expects the exact opposite
        // of the two buttons.
        EXPECT_EQ(f.shown("LeftLevelBtn"), !c.offered);
        // The goal disc "5" only before level 5: past it a "5" would mean nothing.
        EXPECT_EQ(f.shown("RightLevelBtn"), !c.offered && c.level < 5);
        // The counters and the level text must be right in every case, whether or not the boosters
        // are on show.
        EXPECT_EQ(f.text("TextLight"), std::to_string(c.light));
        EXPECT_EQ(f.text("TextStopTime"), std::to_string(c.stopTime));
        EXPECT_EQ(f.text("TextLevel"), std::to_string(c.level));
        if (!c.offered) {
            EXPECT_EQ(f.object("LeftLevelBtn")->getInChildren<pp::Text>()->text, std::to_string(c.level));
            if (c.level < 5) {
                EXPECT_EQ(f.object("RightLevelBtn")->getInChildren<pp::Text>()->text, "5");
                EXPECT_TRUE(f.shown("UnlockNote"));
            }
        }
    }
}

namespace {

struct TimeStop : ::testing::Test {
    FlowGame f;
    void SetUp() override {
        f.addLevels(7);
        f.profile().setFreezes(2);
        f.start(7);  // 420 s
        f.seconds(3.0);
    }
    int left() { return f.times().levelTime; }
};

} // namespace

TEST_F(TimeStop, HoldsTheCountdownForSixtySecondsOfGameTime) {
    f.click("BtnStopTime");
    // Read after the click, so a tick just before the stop cannot upset the comparisons below.
    const int frozen = left();
    EXPECT_EQ(f.player().freezes(), 1);
    EXPECT_EQ(f.text("TextStopTime"), "1");
    EXPECT_TRUE(f.shown("StopTime_bg"));
    EXPECT_TRUE(f.ui().freezeOn);

    // A pause stops the minute too.
    f.g.engine->time().setTimeScale(0.0f);
    // If these 30 seconds counted, the stop would end during the next 58.5 and the time would fall
    // below the frozen value.
    f.seconds(30.0);
    f.g.engine->time().setTimeScale(1.0f);
    f.seconds(58.5);
    EXPECT_EQ(left(), frozen);
    EXPECT_EQ(f.text("TextTime"), pairpile::LevelTimes::timeText(frozen));
    // 58.5 + 1.6 = 60.1 seconds of running time, just past the end of the stop.
    f.seconds(1.6);
    EXPECT_EQ(left(), frozen - 1);  // the next countdown ticks at once
    EXPECT_FALSE(f.shown("StopTime_bg"));
    EXPECT_FALSE(f.ui().freezeOn);
    f.seconds(10.0);
    EXPECT_NEAR(left(), frozen - 11, 1);
}

// The stock starts at 2, so a second click that got through would leave 0 instead of 1.
TEST_F(TimeStop, ThePressedButtonIsCoveredWhileTheStopRuns) {
    f.click("BtnStopTime");
    f.seconds(5.0);
    f.click("BtnStopTime");
    EXPECT_EQ(f.player().freezes(), 1);
}

TEST_F(TimeStop, TwoOverlappingStopsNeverMakeTheTimeFallTwiceAsFast) {
    // The handler is called directly because a click cannot reach the covered button a second
    // time.
    f.ui().onClickFreeze();
    f.seconds(10.0);
    f.ui().onClickFreeze();
    EXPECT_EQ(f.player().freezes(), 0);
    // The first stop began 85 seconds before the end of this wait and the second 75, so both
    // 60-second stops have run out.
    f.seconds(75.0);  // both minutes are over
    const int before = left();
    f.seconds(20.0);
    // Two countdowns running side by side would take about 40 here instead of 20.
    EXPECT_NEAR(before - left(), 20, 1);
}

TEST_F(TimeStop, NothingHappensWithAnEmptyStock) {
    f.profile().setFreezes(0);
    const int before = left();
    f.ui().onClickFreeze();
    EXPECT_FALSE(f.shown("StopTime_bg"));
    f.seconds(2.0);
    // The countdown must go on falling, which shows that no stop began unseen.
    EXPECT_LT(left(), before);
    EXPECT_EQ(f.player().freezes(), 0);
}

namespace {

struct Hint : ::testing::Test {
    FlowGame f{true};
    void SetUp() override {
        f.addLevels(3, 3);
        f.profile().setHints(2);
        f.profile().setFreezes(1);  // so the bar offers the boosters on level 3
        f.start(3);
        f.g.frames(150);  // the pile settles, far from the doors
    }
    pp::Object& obj(const std::string& name) {
        pp::Object* o = f.scene().find(name);
        EXPECT_NE(o, nullptr) << name;
        return *o;
    }
};

} // namespace

TEST_F(Hint, FliesAMatchingPairIntoTheDoorsWhereItMergesForOneUnit) {
    f.click("BtnLight");
    EXPECT_EQ(f.player().hints(), 1);
    EXPECT_EQ(f.text("TextLight"), "1");
    EXPECT_TRUE(testing_support::play().hintFlying);
    // These references turn false once their objects are gone, which is how the wait for the merge
    // below notices it.
    pp::Ref<pp::Object> left = f.ui().hintLeft();
    pp::Ref<pp::Object> right = f.ui().hintRight();
    ASSERT_TRUE(left && right);
    EXPECT_EQ(kindOf(left->name()), kindOf(right->name()));
    // The same kind under different names means two separate objects, not one picked twice.
    EXPECT_NE(left->name(), right->name());

    // Both reach their doors, then the merge takes them and ends the hint.
    ASSERT_TRUE(f.runUntil([&] { return testing_support::doors().left() == left.get() &&
                                        testing_support::doors().right() == right.get(); }, 6.0));
    ASSERT_TRUE(f.runUntil([&] { return !left && !right; }, 10.0)) << "the pair never merged";
    EXPECT_FALSE(testing_support::play().hintFlying);
    // The merge removes exactly two objects, leaving four of six.
    EXPECT_EQ(f.scene().findAllWithTag("object").size(), 4u);
    EXPECT_GT(testing_support::play().stars, 0);
    EXPECT_EQ(f.player().hints(), 1);
}

TEST_F(Hint, TakesTheTwinOfTheObjectWaitingInTheLeftDoor) {
    pp::Object& waiting = obj("2");
    // With the left door already taken, the hint must keep that object as its left half and only
    // look for its partner.
    testing_support::doors().place(pairpile::Doors::Side::Left, waiting);
    f.ui().onClickHint();
    EXPECT_EQ(f.ui().hintLeft(), &waiting);
    ASSERT_TRUE(f.ui().hintRight());
    EXPECT_EQ(f.ui().hintRight()->name(), "2 (Clone)");
}

TEST_F(Hint, SpendsNothingWithAnEmptyStockOrWhileAHintIsUnderWay) {
    f.profile().setHints(0);
    f.click("BtnLight");
    EXPECT_FALSE(testing_support::play().hintFlying);
    EXPECT_EQ(f.ui().hintLeft(), nullptr);

    // With hints in stock again, only the flag set by hand can hold the second click back.
    f.profile().setHints(2);
    testing_support::play().hintFlying = true;
    f.click("BtnLight");
    EXPECT_EQ(f.player().hints(), 2);
    EXPECT_EQ(f.ui().hintLeft(), nullptr);
}
