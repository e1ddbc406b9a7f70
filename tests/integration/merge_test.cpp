// The merge with real physics, by hand and by the hint: what it pays at any frame rate, the
// HUD counter, the door leaves, and the cases where a join is broken or a hint meets an
// object already waiting.
#include "support/flow_fixture.h"

#include "play/pile_object.h"
#include "platform/animator.h"
#include "play/game_star_manager.h"
#include "scenes/scenes.h"

#include <functional>

using testing_support::FlowGame;

namespace {

constexpr int kMergeStars = 4;  // what one merge pays (two objects, two stars each)

struct Merge {
    FlowGame f{true};
    double dt;

    explicit Merge(double frameSeconds, int pairs = 3, int level = 3) : dt(frameSeconds) {
        f.addLevels(level, pairs);
        f.profile().setHints(3);
        f.start(level);
        f.seconds(3.0, dt);  // the pile settles, far from the doors
    }
    pp::Object* obj(const std::string& name) { return f.scene().find(name); }
    // Puts an object just above the door area, as a release there would.
    void dropNearDoors(pp::Object& o, float x = -0.3f) {
        o.setPosition(pp::Vec3(x, 1.5f, -3.6f));
        o.get<pp::Rigidbody>()->setVelocity(pp::Vec3(0.0f));
    }
    bool runUntil(const std::function<bool()>& done, double limit) { return f.runUntil(done, limit, dt); }
    bool handMerge(const std::string& first, const std::string& twin) {
        pp::Ref<pp::Object> a = obj(first), b = obj(twin);
        if (!a || !b) return false;
        dropNearDoors(*a);
        if (!runUntil([&] { return testing_support::doors().left() == a.get(); }, 5.0)) return false;
        dropNearDoors(*b, 0.3f);
        return runUntil([&] { return !a && !b; }, 10.0);
    }
    bool hintMerge() {
        f.ui().onClickHint();
        pp::Ref<pp::Object> a = f.ui().hintLeft(), b = f.ui().hintRight();
        if (!a || !b) return false;
        return runUntil([&] { return !a && !b && !testing_support::play().hintFlying; }, 10.0);
    }
    int hud() { return f.scene().findObjectOfType<pairpile::GameStarManager>()->Star(); }
};

struct Rate {
    const char* name;
    double dt;
};

} // namespace

TEST(MergePays, TheSameByHandAndByHintAtEveryFrameRate) {
    const Rate rates[] = {{"30 fps", 1.0 / 30.0}, {"60 fps", 1.0 / 60.0}, {"144 fps", 1.0 / 144.0}};
    for (const Rate& r : rates) {
        SCOPED_TRACE(r.name);
        Merge m(r.dt);
        ASSERT_TRUE(m.handMerge("2", "2 (Clone)")) << "the hand merge never ended";
        EXPECT_EQ(testing_support::play().stars, kMergeStars) << "hand";
        ASSERT_TRUE(m.hintMerge()) << "the hint merge never ended";
        EXPECT_EQ(testing_support::play().stars, 2 * kMergeStars) << "hint";
        m.f.seconds(2.0, r.dt);  // the flights land
        EXPECT_EQ(m.hud(), testing_support::play().stars);
        EXPECT_EQ(m.f.player().savedLevelStars(), testing_support::play().stars);
    }
}

namespace {

struct MergeAt60 : ::testing::Test {
    Merge m{1.0 / 60.0};
    pp::Object* left() { return testing_support::doors().left(); }
    pp::Object* right() { return testing_support::doors().right(); }
    // Drops `name` into the left door and waits until it rests there.
    pp::Ref<pp::Object> waitInLeftDoor(const std::string& name) {
        pp::Ref<pp::Object> o = m.obj(name);
        EXPECT_TRUE(o) << name;
        if (!o) return o;
        m.dropNearDoors(*o);
        EXPECT_TRUE(m.runUntil([&] { return left() == o.get(); }, 5.0));
        m.f.seconds(0.5, m.dt);
        return o;
    }
    pp::Animator* leaves(const char* tag) { return m.f.scene().findWithTag(tag)->get<pp::Animator>(); }
};

} // namespace

TEST_F(MergeAt60, AHintWithAnObjectWaitingInTheLeftDoorEndsAndTheDoorsGoOnTakingObjects) {
    pp::Ref<pp::Object> waiting = waitInLeftDoor("2");
    ASSERT_TRUE(waiting);
    ASSERT_GT(waiting->position().y - m.f.scene().findWithTag("leftDoor")->position().y, 0.2f);  // rests above the door point
    pp::Ref<pp::Object> twin = m.obj("2 (Clone)");
    m.f.ui().onClickHint();
    EXPECT_EQ(m.f.ui().hintLeft(), waiting.get());
    ASSERT_TRUE(m.runUntil([&] { return !waiting && !twin && !testing_support::play().hintFlying; }, 5.0))
        << "the hint never finished";
    EXPECT_EQ(testing_support::play().stars, kMergeStars);
    // The doors take the next pair by hand.
    EXPECT_TRUE(m.handMerge("3", "3 (Clone)"));
    EXPECT_EQ(testing_support::play().stars, 2 * kMergeStars);
}

// A pause during a hint's flight: the snapshot the pause writes is where everything stays, even
// an object that is already within reach of its door; the flight goes on once play resumes.
TEST_F(MergeAt60, AHintFlightStandsStillWhileTheGameIsPaused) {
    m.f.ui().onClickHint();
    pp::Ref<pp::Object> flown = m.f.ui().hintLeft();
    pp::Ref<pp::Object> twin = m.f.ui().hintRight();
    ASSERT_TRUE(flown && twin);
    m.f.seconds(0.4, m.dt);  // lifted, on its way to the doors
    ASSERT_TRUE(flown && left() != flown.get());
    m.f.ui().onClickPause();
    const pp::Object* door = m.f.scene().findWithTag("leftDoor");
    flown->setPosition(door->position() + pp::Vec3(0.0f, 0.15f, 0.0f));
    const pp::Vec3 held = flown->position();
    const pp::Vec3 twinHeld = twin->position();
    m.f.seconds(1.0, m.dt);
    EXPECT_EQ(left(), nullptr) << "set in its door while paused";
    EXPECT_EQ(flown->position(), held);
    EXPECT_EQ(twin->position(), twinHeld);
    EXPECT_TRUE(testing_support::play().hintFlying);
    m.f.ui().changeTimeScale(1);
    EXPECT_TRUE(m.runUntil([&] { return !flown && !twin && !testing_support::play().hintFlying; }, 5.0))
        << "the hint never finished after the pause";
    EXPECT_EQ(testing_support::play().stars, kMergeStars);
}

TEST_F(MergeAt60, TheDoorLeavesStayShutThroughTheMergeAndOpenOnceThePairIsGone) {
    pp::Ref<pp::Object> first = waitInLeftDoor("2");
    pp::Ref<pp::Object> twin = m.obj("2 (Clone)");
    ASSERT_TRUE(first && twin);
    EXPECT_EQ(leaves("leftDoor")->getInteger("close"), 0);
    m.dropNearDoors(*twin, 0.3f);
    ASSERT_TRUE(m.runUntil([&] { return right() == twin.get(); }, 5.0));
    int framesInDoors = 0;
    while (first || twin) {
        ASSERT_LT(++framesInDoors, 600) << "the pair never merged";
        for (const char* tag : {"leftDoor", "rightDoor"}) {
            ASSERT_EQ(leaves(tag)->getInteger("close"), 1) << tag << " reopened " << framesInDoors << " frames into the merge";
            ASSERT_EQ(leaves(tag)->getInteger("open"), 0) << tag;
        }
        m.f.g.frames(1, m.dt);
    }
    EXPECT_GT(framesInDoors * m.dt, 0.3) << "a merge this short does not show the fault";
    m.f.seconds(0.25, m.dt);
    EXPECT_EQ(leaves("leftDoor")->getInteger("close"), 1);
    m.f.seconds(0.1, m.dt);
    for (const char* tag : {"leftDoor", "rightDoor"}) {
        EXPECT_EQ(leaves(tag)->getInteger("close"), 0) << tag;
        EXPECT_EQ(leaves(tag)->getInteger("open"), 1) << tag;
    }
}

TEST_F(MergeAt60, AnObjectWhoseTwinIsPickedOutOfTheJoinStaysOnTheDoorAndLeavesItsSlotOnlyWithTheDoorArea) {
    pp::Ref<pp::Object> first = waitInLeftDoor("2");
    pp::Ref<pp::Object> twin = m.obj("2 (Clone)");
    ASSERT_TRUE(first && twin);
    m.dropNearDoors(*twin, 0.3f);
    ASSERT_TRUE(m.runUntil([&] { return right() == twin.get(); }, 5.0));
    m.f.g.frames(2, m.dt);  // joining
    ASSERT_TRUE(testing_support::doors().joining());
    // The player takes the twin out and drops it back on the table.
    m.f.g.press(m.f.g.screenOf(twin->position()));
    ASSERT_EQ(right(), nullptr);
    m.f.g.release();
    twin->setPosition(pp::Vec3(1.5f, 1.0f, 2.0f));
    for (int i = 0; i < 120; ++i) {
        m.f.g.frames(1, m.dt);
        ASSERT_GT(first->position().y, -0.05f) << "fell through the table, frame " << i;
    }
    EXPECT_EQ(left(), first.get());
    // Pushed out of the door area, it holds no slot: another kind is taken.
    first->setPosition(pp::Vec3(0.0f, 1.0f, 1.0f));
    m.f.g.frames(1, m.dt);
    EXPECT_EQ(left(), nullptr);
    EXPECT_TRUE(m.handMerge("3", "3 (Clone)"));
    EXPECT_TRUE(m.handMerge("2", "2 (Clone)"));
    EXPECT_TRUE(m.handMerge("1", "1 (Clone)"));
    m.f.g.frames(2, m.dt);
    EXPECT_TRUE(m.f.shown("PanelFinishLevel"));
}

TEST_F(MergeAt60, TheLastPairMergingAfterTheTimeRanOutWinsTheLevelOverTheFailPanel) {
    for (const char* kind : {"2", "3"}) ASSERT_TRUE(m.handMerge(kind, std::string(kind) + " (Clone)"));
    const int coins = m.f.player().coins();
    pp::Ref<pp::Object> first = waitInLeftDoor("1");
    pp::Ref<pp::Object> twin = m.obj("1 (Clone)");
    m.dropNearDoors(*twin, 0.3f);
    ASSERT_TRUE(m.runUntil([&] { return right() == twin.get(); }, 5.0));
    m.f.times().levelTime = 0;  // the countdown ends while the pair joins
    m.f.g.frames(1, m.dt);
    ASSERT_TRUE(m.f.shown("PanelFail"));
    ASSERT_TRUE(m.runUntil([&] { return !first && !twin; }, 5.0));
    m.f.g.frames(2, m.dt);
    EXPECT_FALSE(m.f.shown("PanelFail"));
    EXPECT_TRUE(m.f.shown("PanelFinishLevel"));
    EXPECT_EQ(m.f.player().level(), 4);
    EXPECT_EQ(m.f.player().coins(), coins);
}

TEST_F(MergeAt60, ASnapshotWrittenWhileAPairShrinksNeitherBringsItBackNorChangesItsTemplate) {
    pp::Ref<pp::Object> first = waitInLeftDoor("2");
    pp::Ref<pp::Object> twin = m.obj("2 (Clone)");
    m.dropNearDoors(*twin, 0.3f);
    ASSERT_TRUE(m.runUntil([&] { return first && first->get<pairpile::PileObject>()->merging(); }, 5.0));
    m.f.g.frames(3, m.dt);
    ASSERT_TRUE(first && first->localScale().x < 1.0f);  // shrinking
    m.f.game().openPauseGame();  // the pause writes the snapshot
    m.f.game().goMainMenu();
    m.f.g.frames(2, m.dt);
    ASSERT_EQ(m.f.sceneNumber(), pairpile::kMenuScene);
    EXPECT_EQ(m.f.player().savedLevelStars(), kMergeStars);

    m.f.g.engine->loadScene(pairpile::kGameScene);  // PLAY resumes the level
    m.f.g.frames(3, m.dt);
    EXPECT_EQ(m.obj("2"), nullptr);
    EXPECT_EQ(m.obj("2 (Clone)"), nullptr);
    EXPECT_EQ(m.f.scene().findAllWithTag("object").size(), 4u);
    for (pp::Object* o : m.f.scene().findAllWithTag("object")) EXPECT_EQ(o->localScale(), pp::Vec3(1.0f)) << o->name();

    // A restart builds the level afresh at the templates' own poses.
    m.f.game().resetLevel();
    m.f.g.frames(3, m.dt);
    EXPECT_EQ(m.f.scene().findAllWithTag("object").size(), 6u);
    for (pp::Object* o : m.f.scene().findAllWithTag("object")) EXPECT_EQ(o->localScale(), pp::Vec3(1.0f)) << o->name();
}

TEST_F(MergeAt60, EveryGameSceneStartsWithoutTheHintSlotsOrEdgeRecordOfTheOneBefore) {
    // A hint cut short: MENU from the pause panel half a second after the press.
    m.f.ui().onClickHint();
    ASSERT_TRUE(testing_support::play().hintFlying);
    m.f.seconds(0.1, m.dt);
    testing_support::doors().place(pairpile::Doors::Side::Left, *m.f.ui().hintLeft());
    testing_support::play().edge.left = true;
    testing_support::play().edge.pointerX = 2.0f;
    m.f.game().openPauseGame();
    m.f.game().goMainMenu();
    m.f.g.frames(2, m.dt);
    ASSERT_EQ(m.f.sceneNumber(), pairpile::kMenuScene);
    EXPECT_FALSE(testing_support::play().hintFlying);  // the menu scene has a play state of its own

    for (const bool resume : {true, false}) {
        SCOPED_TRACE(resume ? "resumed" : "restarted");
        if (resume) m.f.g.engine->loadScene(pairpile::kGameScene);
        else m.f.game().resetLevel();
        m.f.g.frames(1, m.dt);
        EXPECT_FALSE(testing_support::play().hintFlying);
        EXPECT_FALSE(testing_support::doors().left());
        EXPECT_FALSE(testing_support::doors().right());
        EXPECT_FALSE(testing_support::play().edge.left);
        EXPECT_EQ(testing_support::play().edge.pointerX, 0.0f);
        m.f.seconds(2.0, m.dt);
        // A dropped object is drawn into the doors again.
        pp::Ref<pp::Object> o = m.f.scene().findAllWithTag("object").front();
        m.dropNearDoors(*o);
        EXPECT_TRUE(m.runUntil([&] { return left() == o.get(); }, 5.0));
        m.f.ui().onClickHint();  // cut short again by the restart
    }
}

// The paid pair shrinks evenly, two steps a frame with the twin a step behind, down to nothing,
// and only then goes.
TEST_F(MergeAt60, APaidPairShrinksEvenlyToNothingBeforeItGoes) {
    pp::Ref<pp::Object> first = waitInLeftDoor("2");
    pp::Ref<pp::Object> twin = m.obj("2 (Clone)");
    m.dropNearDoors(*twin, 0.3f);
    ASSERT_TRUE(m.runUntil([&] { return testing_support::doors().merging(); }, 5.0));
    std::vector<pp::Vec3> left, right;
    while (first && twin && left.size() < 100) {
        left.push_back(first->localScale());
        right.push_back(twin->localScale());
        m.f.g.frames(1, m.dt);
    }
    ASSERT_FALSE(first || twin) << "the pair never went";
    ASSERT_GE(left.size(), 10u) << "a shrink this short skipped its steps";
    for (std::size_t i = 0; i < left.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_FLOAT_EQ(left[i].x, left[i].y);
        EXPECT_FLOAT_EQ(left[i].x, left[i].z);
        EXPECT_NEAR(right[i].x, left[i].x - 0.04f, 1e-4f);
        if (i > 0) {
            EXPECT_NEAR(left[i - 1].x - left[i].x, 0.08f, 1e-4f);
        }
    }
    EXPECT_LT(left.back().x, 0.1f) << "gone before it had shrunk";
    EXPECT_FALSE(testing_support::doors().merging());
}
