// The pack progress bar of the finish panel: how far a win takes it within the pack span,
// what is stored before it animates, the one-step-per-frame climb, and the fill that reveals
// a pack and opens the new-pack panel.
#include "support/flow_fixture.h"

#include "flow/finish_level.h"

using pairpile::FinishLevel;
using testing_support::FlowGame;

namespace {

struct PackProgress : ::testing::Test {
    FlowGame f;
    void SetUp() override { f.addLevels(40); }
    void winLevel(int level) {
        f.start(level);
        f.clearPile();
        ASSERT_TRUE(f.shown("PanelFinishLevel"));
        f.g.frames(1);  // the progress panel starts with the frame after it is shown
    }
    FinishLevel& bar() { return *f.scene().findObjectOfType<FinishLevel>(); }
    float value(const char* slider) { return f.object(slider)->get<pp::Slider>()->value; }
    pp::NullAudio& audio() { return dynamic_cast<pp::NullAudio&>(f.g.engine->audio()); }
};

} // namespace

TEST_F(PackProgress, AFreshProfilesFirstWinClimbsToFiftyOneStepPerFrame) {
    winLevel(1);
    EXPECT_FLOAT_EQ(f.player().packProgress(), 50.0f);  // stored before it moves
    EXPECT_TRUE(f.shown("Container1"));
    EXPECT_FALSE(f.shown("Container2"));
    EXPECT_EQ(f.text("ProgressText"), "1 %");
    for (int step = 2; step <= 50; ++step) {
        f.g.frames(1);
        ASSERT_FLOAT_EQ(value("slider"), static_cast<float>(step));
    }
    EXPECT_EQ(f.text("ProgressText"), "50 %");
    EXPECT_FALSE(bar().animating());
    f.g.frames(10);
    EXPECT_FLOAT_EQ(value("slider"), 50.0f);
    EXPECT_EQ(f.player().packsRevealed(), 0);
    EXPECT_FALSE(f.shown("PanelNewPack"));
}

TEST_F(PackProgress, TheSecondWinFillsTheBarRevealsThePackAndOpensTheNewPackPanel) {
    f.profile().setSoundOn(1);
    f.profile().setPackProgress(50.0f);
    winLevel(2);
    EXPECT_EQ(f.player().packsRevealed(), 1);                      // counted at once
    EXPECT_FLOAT_EQ(f.player().packProgress(), 0.0f);
    EXPECT_TRUE(f.shown("Container2"));
    EXPECT_FLOAT_EQ(value("slider2"), 0.0f);

    EXPECT_EQ(f.text("ProgressText"), "50%");  // bar 1 keeps the stored value, written without a space

    // Bar 2 climbs from the stored 50 one percent per 0.08 s of game time.
    float shown = value("slider2");
    int steps = 0;
    const double began = f.g.engine->time().time();
    ASSERT_TRUE(f.runUntil([&] {
        if (value("slider2") != shown) {
            EXPECT_FLOAT_EQ(value("slider2"), (steps == 0 ? 50.0f : shown) + 1.0f);
            shown = value("slider2");
            ++steps;
        }
        return shown >= 100.0f;
    }, 8.0));
    EXPECT_EQ(steps, 50);
    EXPECT_NEAR(f.g.engine->time().time() - began, 50 * 0.08, 0.5);
    EXPECT_EQ(f.text("ProgressText2"), "100 %");
    EXPECT_TRUE(bar().animating());
    ASSERT_NE(f.object("packConfetti(Clone)"), nullptr);
    EXPECT_EQ(f.object("packConfetti(Clone)")->parent(), f.object("Container2"));
    EXPECT_EQ(audio().lastClip(), "chest");

    // The celebration lasts 1.5 s, then the new-pack panel opens over a reset bar.
    f.seconds(1.3);
    EXPECT_FALSE(f.shown("PanelNewPack"));
    EXPECT_EQ(f.object("packConfetti(Clone)"), nullptr);  // gone a second after it came
    ASSERT_TRUE(f.runUntil([&] { return f.shown("PanelNewPack"); }, 0.5));
    EXPECT_TRUE(f.shown("Container1"));
    EXPECT_FALSE(f.shown("Container2"));
    EXPECT_EQ(f.text("ProgressText"), "0 %");
    EXPECT_EQ(f.text("ProgressText2"), "0 %");
    EXPECT_FALSE(bar().animating());

    // OK goes on to the next level (no star chest is due).
    f.click("Ok");
    EXPECT_EQ(f.g.engine->pendingScene(), pairpile::kGameScene);
}

TEST_F(PackProgress, EachPackSpanSetsTheStepOfAWin) {
    struct Case {
        int packs, won;
        float stored;
        int target;
        bool fills;
    };
    const Case cases[] = {
        {1, 3, 0.0f, 10, false},   // span 10 levels (12 - 2)
        {1, 11, 80.0f, 90, false},
        {1, 12, 90.0f, 100, true},
        {2, 13, 0.0f, 5, false},   // span 20 (32 - 12)
        {2, 32, 95.0f, 100, true},
        {3, 33, 0.0f, 10, false},  // span 10 (42 - 32)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("packs " + std::to_string(c.packs) + ", won " + std::to_string(c.won));
        f.profile().setPacksRevealed(c.packs);
        f.profile().setPackProgress(c.stored);
        winLevel(c.won);
        EXPECT_EQ(bar().target(), c.target);
        EXPECT_EQ(f.shown("Container2"), c.fills);
        EXPECT_EQ(f.player().packsRevealed(), c.packs + (c.fills ? 1 : 0));
        EXPECT_FLOAT_EQ(f.player().packProgress(), c.fills ? 0.0f : static_cast<float>(c.target));
    }
}

TEST_F(PackProgress, AStoredValueAheadOfTheNewOneShowsTheNewOneAndStops) {
    // Only a Level lowered by hand gets here: the climb would otherwise never meet its end.
    f.profile().setPacksRevealed(2);
    f.profile().setPackProgress(60.0f);
    winLevel(13);
    f.g.frames(3);
    EXPECT_FLOAT_EQ(value("slider"), 5.0f);
    EXPECT_EQ(f.text("ProgressText"), "5 %");
    EXPECT_FALSE(bar().animating());
}
