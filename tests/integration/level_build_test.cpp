// Building a level at the start of the game scene: slots and names of the pile, the first
// level with its hand, and the way the scene start chooses between its paths.
#include "support/game_fixture.h"

#include "flow/game.h"
#include "play/pile_object.h"
#include "support/game_state.h"

#include <algorithm>
#include <set>

using testing_support::GameEngine;

namespace {

// Tests index this vector as if it were in build order, so objects[0] is the first slot filled and
// objects[56] the fifty-seventh. A change in the order findAllWithTag returns would break them
// even with a correct layout.
std::vector<pp::Object*> pile(pp::Scene& s) { return s.findAllWithTag("object"); }

// Cuts at the first space, so "12 (Clone)" and "12" both give "12". A name without a space comes
// back whole, because substr then gets npos as its length.
std::string kindOf(const std::string& name) { return name.substr(0, name.find(' ')); }

} // namespace

// Three templates make two passes over six neighbouring slots, 0.7 apart in x from -2.2 and level
// in y and z. Which template lands in which slot of a pass is left open: the names are gathered in
// sets, so only the split between originals and clones is fixed.
TEST(LevelBuild, ThreeTemplatesFillSixSlotsFirstPassThenClones) {
    GameEngine g;
    g.addLevelsBefore(5);
    g.addLevel(5, 3);
    g.start(5);
    const auto objects = pile(g.scene());
    ASSERT_EQ(objects.size(), 6u);
    const float xs[] = {-2.2f, -1.5f, -0.8f, -0.1f, 0.6f, 1.3f};
    std::set<std::string> first, second;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const pp::Vec3 p = objects[i]->position();
        EXPECT_FLOAT_EQ(p.x, xs[i]);
        EXPECT_FLOAT_EQ(p.y, 4.5f);
        EXPECT_FLOAT_EQ(p.z, 4.1f);
        (i < 3 ? first : second).insert(objects[i]->name());
    }
    EXPECT_EQ(first, (std::set<std::string>{"1", "2", "3"}));
    EXPECT_EQ(second, (std::set<std::string>{"1 (Clone)", "2 (Clone)", "3 (Clone)"}));
    testing_support::expectKindsAsNamed(objects);
    EXPECT_TRUE(testing_support::play().pileReady);
    EXPECT_EQ(g.scene().findObjectOfType<pairpile::Game>()->startPath(), pairpile::StartPath::BuiltIn);
}

// Thirty templates give 60 objects. A row holds seven slots and the first layer eight rows, 56
// slots in all, which leaves objects 56 to 59 for the second layer. That layer starts again at x
// -2.2, but 0.7 higher and at z 4.0 instead of 4.1.
TEST(LevelBuild, ThirtyTemplatesSpillTheLastFourOntoTheSecondLayer) {
    GameEngine g;
    g.addLevelsBefore(9);
    g.addLevel(9, 30);
    g.start(9);
    const auto objects = pile(g.scene());
    ASSERT_EQ(objects.size(), 60u);
    const pp::Vec3 expected[] = {{-2.2f, 5.2f, 4.0f}, {-1.5f, 5.2f, 4.0f}, {-0.8f, 5.2f, 4.0f}, {-0.1f, 5.2f, 4.0f}};
    for (int i = 0; i < 4; ++i) {
        const pp::Vec3 p = objects[56 + i]->position();
        EXPECT_NEAR(p.x, expected[i].x, 1e-5);
        EXPECT_NEAR(p.y, expected[i].y, 1e-5);
        EXPECT_NEAR(p.z, expected[i].z, 1e-5);
        // Indexes 56 to 59 lie past the first thirty objects, so these belong to the second pass
        // and must be clones.
        EXPECT_NE(objects[56 + i]->name().find(" (Clone)"), std::string::npos);
    }
    // The first layer's eighth row is its last.
    EXPECT_NEAR(objects[55]->position().z, -0.8f, 1e-5);
    // Rows step back by 0.7 in z, so the eighth stands at 4.1 - 7 * 0.7 = -0.8, still at the first
    // layer's height.
    EXPECT_NEAR(objects[55]->position().y, 4.5f, 1e-5);
    // Every kind twice.
    std::map<std::string, int> kinds;
    for (auto* o : objects) ++kinds[kindOf(o->name())];
    EXPECT_EQ(kinds.size(), 30u);
    for (const auto& [kind, count] : kinds) EXPECT_EQ(count, 2) << kind;
}

TEST(LevelBuild, TheSameSeedBuildsTheSamePile) {
    auto names = [](std::uint64_t seed) {
        // A new engine for each call leaves the seed as the only thing that can differ between two
        // runs.
        GameEngine g(false, seed);
        g.addLevelsBefore(4);
        g.addLevel(4, 8);
        g.start(4);
        std::vector<std::string> out;
        for (auto* o : pile(g.scene())) out.push_back(o->name());
        return out;
    };
    EXPECT_EQ(names(7), names(7));
    // The vectors are compared in order, so the same names in other slots count as a difference.
    // This holds for the seeds 7 and 8 as the build draws now; a change in how it draws could call
    // for another pair of seeds.
    EXPECT_NE(names(7), names(8));
}

TEST(LevelBuild, FirstLevelPlacesTwelveObjectsFromTemplatesTwoToSevenAndShowsTheHand) {
    GameEngine g;
    g.addLevel(1, 7);
    g.start(1);
    const auto objects = pile(g.scene());
    ASSERT_EQ(objects.size(), 12u);
    for (int i = 1; i <= 6; ++i) {
        pp::Object* a = objects[static_cast<std::size_t>(i - 1)];
        // The six originals come first and their twins after them, so pair i sits at i - 1 and i +
        // 5: pair 1 at 0 and 6, pair 6 at 5 and 11.
        pp::Object* b = objects[static_cast<std::size_t>(i + 5)];
        EXPECT_EQ(a->name(), std::to_string(i));
        // Twins of the first level end in " clone", without the brackets and capital used on later
        // levels. Code that tells twins apart by the exact suffix has to know both forms.
        EXPECT_EQ(b->name(), std::to_string(i) + " clone");
        // Each pair faces itself across x = 0, and the pairs run from z 3 for the first to z -2
        // for the sixth.
        EXPECT_EQ(a->position(), pp::Vec3(1.0f, 4.5f, 4.0f - static_cast<float>(i)));
        EXPECT_EQ(b->position(), pp::Vec3(-1.0f, 4.5f, 4.0f - static_cast<float>(i)));
    }
    testing_support::expectKindsAsNamed(objects);
    pp::Object* hand = nullptr;
    for (auto* o : g.scene().objects())
        if (o->name() == "Hand") hand = o;
    ASSERT_NE(hand, nullptr);
    EXPECT_TRUE(hand->activeSelf());
    // The sixth pile object is "6" at (1, 4.5, -2): the hand starts 0.7 above and 0.5 in front.
    EXPECT_NEAR(hand->position().x, 1.0f, 1e-5);
    EXPECT_NEAR(hand->position().y, 5.2f, 1e-5);
    EXPECT_NEAR(hand->position().z, -2.5f, 1e-5);
}

TEST(LevelBuild, TheHandHidesForGoodAtTheFirstPressOnAnyObject) {
    GameEngine g;
    g.addLevel(1, 7);
    g.start(1);
    g.frames(3);
    pp::Object* hand = nullptr;
    for (auto* o : g.scene().objects())
        if (o->name() == "Hand") hand = o;
    ASSERT_TRUE(hand && hand->activeSelf());
    // Setting the flag replaces a real press: the hand reacts to the shared play state, not to a
    // particular object. The frames that follow give the scene time to notice it.
    testing_support::play().pilePressed = true;
    g.frames(2);
    EXPECT_FALSE(hand->activeSelf());
}

TEST(LevelBuild, FirstLevelPassEndsAtAMissingTemplate) {
    GameEngine g;
    g.addLevel(1, 4);  // templates 1..4: pairs 1..3 only
    g.start(1);
    // Pair n is made from template n + 1, so the fourth pair would need template 5. The pass stops
    // there with three pairs, six objects.
    EXPECT_EQ(pile(g.scene()).size(), 6u);
}

// Three levels are built in and the profile asks for the fourth. The scene start then lays out no
// pile and leaves pileReady false, so code waiting for that flag must not expect it on this path.
TEST(LevelBuild, LevelBeyondTheBuiltInOnesGoesToThePackPath) {
    GameEngine g;
    for (int level = 1; level <= 3; ++level) g.addLevel(level, 3);
    g.start(4);
    EXPECT_TRUE(pile(g.scene()).empty());
    EXPECT_FALSE(testing_support::play().pileReady);
    EXPECT_EQ(g.scene().findObjectOfType<pairpile::Game>()->startPath(), pairpile::StartPath::DownloadPanel);
}

// Level 4 has templates of its own, yet counting stops at the missing level 3 and finds two
// levels. This is why the other tests add every earlier level before the one they play.
TEST(LevelBuild, AGapEndsTheBuiltInCount) {
    GameEngine g;
    g.addLevel(1, 7);
    g.addLevel(2, 3);
    g.addLevel(4, 3);  // level 3 is missing
    g.start(4);
    EXPECT_TRUE(pile(g.scene()).empty());
    EXPECT_EQ(g.scene().findObjectOfType<pairpile::Game>()->startPath(), pairpile::StartPath::DownloadPanel);
}

TEST(LevelBuild, SceneStartResetsTheLevelFlags) {
    GameEngine g;
    g.addLevelsBefore(2);
    g.addLevel(2, 3);
    EXPECT_FALSE(testing_support::run().gameSceneStarted);
    g.start(2);
    EXPECT_TRUE(testing_support::run().gameSceneStarted);
    // Dirties the flags and stops the clock, then starts the scene again on the same engine. With
    // a new engine the checks below would pass on default values and prove nothing about the
    // reset.
    testing_support::play().pilePressed = true;
    testing_support::play().snapshotDropped = true;
    testing_support::play().hintFlying = true;
    g.engine->time().setTimeScale(0.0f);
    g.start(2);
    EXPECT_FALSE(testing_support::play().pilePressed);
    EXPECT_FALSE(testing_support::play().snapshotDropped);
    EXPECT_FALSE(testing_support::play().hintFlying);
    EXPECT_TRUE(testing_support::play().pileReady);
    EXPECT_EQ(g.engine->time().timeScale(), 1.0f);
}

// The scene instantiates what the build returns: two games on the same device seed lay out
// the same pile, name for name and slot for slot.
TEST(LevelBuild, TheSameSeedBuildsTheSamePileInTheScene) {
    const auto laidOut = [](std::uint64_t seed) {
        GameEngine g(false, seed);
        g.addLevelsBefore(7);
        g.addLevel(7, 12);
        g.start(7);
        std::vector<std::pair<std::string, pp::Vec3>> objects;
        for (pp::Object* o : pile(g.scene())) objects.emplace_back(o->name(), o->position());
        return objects;
    };
    const auto first = laidOut(3);
    // Twelve templates, two objects each. The count is checked first because two empty piles would
    // also compare equal.
    ASSERT_EQ(first.size(), 24u);
    EXPECT_EQ(laidOut(3), first);
    EXPECT_NE(laidOut(4), first);
}
