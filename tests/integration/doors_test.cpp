// The doors with real physics: attraction into the slots, rejection of another kind, the
// merge with its stars and clean-up, and the cases where nothing is attracted.
#include "support/game_fixture.h"

#include "play/doors.h"
#include "play/pile_object.h"
#include "support/game_state.h"
#include "play/game_star_manager.h"
#include "profile/profile.h"

using testing_support::GameEngine;

namespace {

struct DoorsTest : ::testing::Test {
    GameEngine g{true};
    pp::RecordingVibrator* vibrator = nullptr;

    void SetUp() override {
        vibrator = dynamic_cast<pp::RecordingVibrator*>(&g.engine->vibrator());
        pairpile::Profile(g.engine->prefs()).setVibrationOn(1);
        g.addLevelsBefore(2);
        g.addLevel(2, 3);
        g.start(2);
        g.frames(150);  // the pile settles, far from the doors
    }
    pp::Object& obj(const std::string& name) {
        pp::Object* o = g.scene().find(name);
        EXPECT_NE(o, nullptr) << name;
        return *o;
    }
    // Drops an object just above the door area, as a release there would.
    void dropNearDoors(pp::Object& o, float x = -0.3f) {
        o.setPosition(pp::Vec3(x, 1.5f, -3.6f));
        o.get<pp::Rigidbody>()->setVelocity(pp::Vec3(0.0f));
    }
    bool settleUntil(const std::function<bool()>& done, int frames = 300) {
        for (int i = 0; i < frames; ++i) {
            if (done()) return true;
            g.frames(1);
        }
        return done();
    }
};

} // namespace

TEST_F(DoorsTest, FirstOfAKindTakesTheLeftSlotAndItsTwinTheRightThenTheyMerge) {
    pp::Ref<pp::Object> first = &obj("2");
    pp::Ref<pp::Object> twin = &obj("2 (Clone)");
    ASSERT_TRUE(g.engine->prefs().has("2_2_positionx"));  // the periodic save wrote the pair
    dropNearDoors(*first);
    ASSERT_TRUE(settleUntil([&] { return testing_support::doors().left() == first.get(); }));
    EXPECT_TRUE(first->get<pp::Rigidbody>()->isKinematic());
    EXPECT_FALSE(testing_support::doors().right());
    dropNearDoors(*twin, 0.3f);
    ASSERT_TRUE(settleUntil([&] { return !first && !twin; }, 600)) << "the pair never merged";
    EXPECT_FALSE(testing_support::doors().left());
    EXPECT_FALSE(testing_support::doors().right());
    EXPECT_EQ(testing_support::play().stars, 4);
    // The pair's snapshot entries go with it, every one of them.
    for (const char* entry : {"2_2_positionx", "2_2_scalex", "2_2_rotationx", "2_2_clone_positionx",
                              "2_2_clone_scalex", "2_2_clone_rotationx"})
        EXPECT_FALSE(g.engine->prefs().has(entry)) << entry;
    EXPECT_TRUE(g.engine->prefs().has("2_1_rotationx"));  // the pairs still on the table keep theirs
    EXPECT_NE(std::find(vibrator->requests.begin(), vibrator->requests.end(), 5), vibrator->requests.end());
    // The stars reach the HUD's counter as they land.
    g.frames(120);
    EXPECT_EQ(g.scene().findObjectOfType<pairpile::GameStarManager>()->Star(), testing_support::play().stars);
}

TEST_F(DoorsTest, AnotherKindIsPushedTowardTheTopWhileTheFirstWaits) {
    pp::Object& first = obj("2");
    dropNearDoors(first);
    ASSERT_TRUE(settleUntil([&] { return testing_support::doors().left() == &first; }));
    vibrator->requests.clear();
    pp::Object& other = obj("3");
    dropNearDoors(other, 0.4f);
    const float startZ = other.position().z;
    g.frames(20);
    EXPECT_FALSE(testing_support::doors().right());
    EXPECT_GT(other.position().z, startZ + 0.2f);
    EXPECT_NE(std::find(vibrator->requests.begin(), vibrator->requests.end(), 3), vibrator->requests.end());
}

TEST_F(DoorsTest, AHeldObjectIsNeverAttracted) {
    pp::Object& o = obj("2");
    const pp::Vec3 pressed = o.position();
    pp::Vec2 at = g.screenOf(pressed);
    g.press(at);
    const pp::Vec2 doors = g.pointerForDrag(pressed, at, -0.3f, -3.6f);
    for (int i = 1; i <= 20; ++i) g.move(at + (doors - at) * (static_cast<float>(i) / 20.0f));
    g.frames(30);  // still held above the doors
    EXPECT_LT(glm::length(pp::Vec2(o.position().x, o.position().z + 4.0f)), pairpile::tune::kMagnetDistance);
    EXPECT_FLOAT_EQ(o.position().y, pairpile::PileObject::kCarryHeight);
    EXPECT_FALSE(testing_support::doors().left());
    g.release();
    EXPECT_TRUE(settleUntil([&] { return testing_support::doors().left() == &o; }));
}

TEST_F(DoorsTest, NothingIsAttractedWhileTheHintRuns) {
    testing_support::play().hintFlying = true;
    pp::Object& o = obj("2");
    dropNearDoors(o);
    g.frames(120);
    EXPECT_FALSE(testing_support::doors().left());
    testing_support::play().hintFlying = false;
}

TEST_F(DoorsTest, VibrationStaysOffUnlessTheSettingIsOne) {
    pairpile::Profile(g.engine->prefs()).setVibrationOn(0);
    pp::Object& o = obj("2");
    dropNearDoors(o);
    ASSERT_TRUE(settleUntil([&] { return testing_support::doors().left() == &o; }));
    EXPECT_TRUE(vibrator->requests.empty());
}

// A pair is the kind its objects were made with: their names play no part.
TEST_F(DoorsTest, APairIsItsKindWhateverItsObjectsAreCalled) {
    pp::Ref<pp::Object> first = &obj("2");
    pp::Ref<pp::Object> twin = &obj("2 (Clone)");
    first->setName("apple");
    twin->setName("pear");
    pp::Object& stranger = obj("3");
    stranger.setName("2 extra");  // once read as the twin of "2"
    dropNearDoors(*first);
    ASSERT_TRUE(settleUntil([&] { return testing_support::doors().left() == first.get(); }));
    dropNearDoors(stranger, 0.4f);
    g.frames(20);
    EXPECT_FALSE(testing_support::doors().right()) << "an object of another kind went in";
    stranger.setPosition(pp::Vec3(1.5f, 1.0f, 2.0f));
    dropNearDoors(*twin, 0.3f);
    ASSERT_TRUE(settleUntil([&] { return !first && !twin; }, 600)) << "the pair never merged";
    EXPECT_EQ(testing_support::play().stars, pairpile::Doors::kMergeStars);
    EXPECT_FALSE(g.engine->prefs().has("2_2_clone_positionx")) << "the kind's snapshot entries stay";
}
