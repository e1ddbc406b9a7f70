// Picking and dragging with real physics: the carry under the pointer, the hold at an edge,
// the push-back inside the play area, the reset of a fallen object and the throw on release.
#include "support/game_fixture.h"

#include "play/pile_object.h"
#include "support/game_state.h"

using pairpile::PileObject;
using testing_support::GameEngine;

namespace {

struct DragTest : ::testing::Test {
    GameEngine g{true};
    pp::Object* object = nullptr;

    void SetUp() override {
        g.addLevelsBefore(2);
        g.addLevel(2, 3);
        g.start(2);
        g.frames(150);  // the pile settles
        object = g.scene().find("2");
        ASSERT_NE(object, nullptr);
    }
    pp::Rigidbody& body() { return *object->get<pp::Rigidbody>(); }
};

} // namespace

TEST_F(DragTest, PressedObjectIsCarriedUnderThePointerAtTheCarryHeight) {
    // Grabbed a little off its centre: the object keeps that place under the pointer.
    const pp::Vec3 start = object->position();
    const pp::Vec2 grab = g.screenOf(start) + pp::Vec2(6.0f, -4.0f);
    g.press(grab);
    EXPECT_TRUE(object->get<PileObject>()->held());
    EXPECT_TRUE(testing_support::play().pilePressed);
    for (const pp::Vec2 step : {pp::Vec2(40.0f, -200.0f), pp::Vec2(-150.0f, -400.0f), pp::Vec2(120.0f, -520.0f)}) {
        const pp::Vec2 to = grab + step;
        g.move(to);
        EXPECT_FLOAT_EQ(object->position().y, PileObject::kCarryHeight);
        const pp::Vec2 seen = g.screenOf(object->position());
        EXPECT_LT(glm::length(seen - (to - pp::Vec2(6.0f, -4.0f))), 3.0f) << "pointer at " << to.x << ", " << to.y;
    }
    g.release();
    EXPECT_FALSE(object->get<PileObject>()->held());
}

TEST_F(DragTest, DraggedObjectIsHeldAtTheLeftEdgeWhileThePointerGoesOn) {
    pp::Vec2 at = g.screenOf(object->position());
    g.press(at);
    int extra = 10;  // keep pushing left a while after the bump
    for (int i = 0; i < 120 && extra > 0; ++i) {
        at.x -= 12.0f;
        g.move(at);
        if (testing_support::play().edge.left) --extra;
    }
    ASSERT_TRUE(testing_support::play().edge.left);
    const float leftEdge = g.scene().findWithTag("leftBorder")->position().x;
    EXPECT_GT(object->position().x, leftEdge);
    EXPECT_NEAR(object->position().x, testing_support::play().edge.objectX, 1e-4);
    // Back to the right of the bump point, the object follows again.
    const float bump = testing_support::play().edge.objectX;
    for (int i = 0; i < 100 && testing_support::play().edge.left; ++i) {
        at.x += 10.0f;
        g.move(at);
    }
    EXPECT_FALSE(testing_support::play().edge.left);
    for (int i = 0; i < 5; ++i) {
        at.x += 10.0f;
        g.move(at);
    }
    EXPECT_GT(object->position().x, bump + 0.3f);
    g.release();
}

TEST_F(DragTest, ObjectPastTheRightEdgeComesBackLeftAndTowardTheBottom) {
    body().setKinematic(true);  // so only the push-back moves it
    object->setPosition(pp::Vec3(3.3f, 2.0f, 1.0f));
    g.frames(1);
    EXPECT_NEAR(object->position().x, 2.7f, 1e-5);
    EXPECT_NEAR(object->position().z, 0.4f, 1e-5);
}

TEST_F(DragTest, PushBackTableForEachEdge) {
    struct Case {
        pp::Vec3 at, expected;
    };
    const Case cases[] = {
        {{-3.4f, 2.0f, 1.0f}, {-2.8f, 2.0f, 1.0f}},
        {{0.5f, 2.0f, 5.3f}, {0.5f, 2.0f, 4.7f}},
        {{0.5f, 2.0f, -5.3f}, {0.5f, 2.0f, -4.7f}},
        {{0.5f, 2.0f, 1.0f}, {0.5f, 2.0f, 1.0f}},
    };
    body().setKinematic(true);
    for (const auto& c : cases) {
        object->setPosition(c.at);
        g.frames(1);
        EXPECT_NEAR(object->position().x, c.expected.x, 1e-5) << c.at.x << "," << c.at.z;
        EXPECT_NEAR(object->position().z, c.expected.z, 1e-5) << c.at.x << "," << c.at.z;
    }
}

TEST_F(DragTest, ObjectBelowTheGroundIsPutBackAboveTheTableWithPhysicsOn) {
    body().setKinematic(true);
    object->get<pp::Collider>()->setTrigger(true);
    object->setPosition(pp::Vec3(1.0f, -2.0f, 1.0f));
    g.frames(1);
    EXPECT_NEAR(object->position().x, 0.0f, 1e-3);
    EXPECT_NEAR(object->position().y, 10.0f, 0.05);
    EXPECT_NEAR(object->position().z, 0.0f, 1e-3);
    EXPECT_FALSE(body().isKinematic());
    EXPECT_FALSE(object->get<pp::Collider>()->isTrigger());
}

TEST_F(DragTest, ReleaseThrowsWithTwiceTheLastThreeSamples) {
    // With gravity off and the object floating, the velocity after the release step is the
    // throw force over one 0.02 s step (mass 1).
    auto* selection = object->get<PileObject>();
    body().setUseGravity(false);
    object->setPosition(pp::Vec3(0.0f, 3.0f, 1.0f));
    body().setVelocity(pp::Vec3(0.0f));
    for (int i = 0; i < 5; ++i) selection->setSample(i, pp::Vec3(100.0f + 10.0f * i, 1.0f, 200.0f + 20.0f * i));
    selection->setSampleIndex(4);  // slot 4 is occupied, so the release sample goes to 5
    selection->addForceToObject();
    g.frames(1);
    EXPECT_EQ(selection->sampleIndex(), 0);
    // Slot 5 holds the pointer and the object's z; v = slot 2 - slot 5, force = -2 v.
    const pp::Vec3 v = selection->sample(2) - selection->sample(5);
    const pp::Vec3 velocity = body().velocity();
    EXPECT_NEAR(velocity.x, -2.0f * v.x * 0.02f, 1e-3);
    EXPECT_NEAR(velocity.z, -2.0f * v.z * 0.02f, 1e-3);
}

TEST_F(DragTest, TapOnAFreshObjectPushesItDown) {
    auto* selection = object->get<PileObject>();
    body().setUseGravity(false);
    object->setPosition(pp::Vec3(0.0f, 3.0f, 1.0f));
    body().setVelocity(pp::Vec3(0.0f));
    selection->addForceToObject();  // one sample at slot 0, nothing in slot 99
    g.frames(1);
    EXPECT_NEAR(body().velocity().y, -2.0f * 0.02f, 1e-4);
}

TEST_F(DragTest, AReleaseThatWouldStorePastTheRingAppliesNoThrow) {
    auto* selection = object->get<PileObject>();
    body().setUseGravity(false);
    object->setPosition(pp::Vec3(0.0f, 3.0f, 1.0f));
    body().setVelocity(pp::Vec3(0.0f));
    selection->setSample(99, pp::Vec3(1.0f, 1.0f, 1.0f));
    selection->setSampleIndex(99);
    selection->addForceToObject();
    EXPECT_EQ(selection->sampleIndex(), 100);
    g.frames(1);
    EXPECT_NEAR(glm::length(body().velocity()), 0.0f, 1e-5);
    EXPECT_EQ(selection->sampleIndex(), 0);
}

TEST_F(DragTest, PressOnADoorObjectEmptiesOnlyItsSlot) {
    pp::Object* other = g.scene().find("3");
    ASSERT_NE(other, nullptr);
    // `other` waits in the right door: a slot object stays within the door area.
    other->setPosition(g.scene().findWithTag("rightDoor")->position() + pp::Vec3(0.0f, 0.6f, 0.0f));
    other->get<pp::Rigidbody>()->setKinematic(true);
    testing_support::doors().place(pairpile::Doors::Side::Left, *object);
    testing_support::doors().place(pairpile::Doors::Side::Right, *other);
    g.press(g.screenOf(object->position()));
    EXPECT_FALSE(testing_support::doors().left());
    EXPECT_EQ(testing_support::doors().right(), other);
    g.release();
    testing_support::doors().release(*other);
}
