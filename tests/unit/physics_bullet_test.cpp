// The Bullet world as game code relies on it: falling, resting and sleeping, kinematic and
// trigger bodies switched at runtime, one-step forces, first-contact and trigger-entry events,
// raycasts, scaled shapes, and the engine delivering its events to components.
#include "platform/engine/engine.h"
#include "platform/log.h"
#include "platform/physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace pp;

namespace {

// Seconds per step, so 50 steps make one second. The step counts in the tests are chosen from
// this: 750 steps are 15 s.
constexpr float kStep = 0.02f;

// The size is the full edge length, not half of it: a unit box at y = 0.5 stands on a floor at y =
// 0.
Shape box(Vec3 size = Vec3(1.0f), Vec3 center = Vec3(0.0f)) {
    Shape s;
    s.kind = ShapeKind::Box;
    s.size = size;
    s.center = center;
    return s;
}

Shape sphere(float diameter) {
    Shape s;
    s.kind = ShapeKind::Sphere;
    s.size = Vec3(diameter);
    return s;
}

// The height counts the round caps too: a capsule of diameter 1 and height 2 reaches 1 above its
// centre.
Shape capsule(float diameter, float height) {
    Shape s;
    s.kind = ShapeKind::Capsule;
    s.size = Vec3(diameter, height, diameter);
    return s;
}

Shape hull(std::vector<Vec3> points) {
    Shape s;
    s.kind = ShapeKind::ConvexHull;
    s.points = std::move(points);
    return s;
}

// A mass of 0 makes the body static. Restitution is zeroed so that bodies land without bouncing; a
// bounce would separate the pair and could add further contact events to the ones counted below.
BodyDesc body(Shape shape, Vec3 position, float mass) {
    BodyDesc d;
    d.shape = std::move(shape);
    d.position = position;
    d.mass = mass;
    d.restitution = 0.0f;
    return d;
}

// Each test gets its own world and event list. A test that replaces the world midway keeps the
// events gathered so far.
struct BulletWorldTest : ::testing::Test {
    std::unique_ptr<PhysicsWorld> world = makeBulletWorld();
    std::vector<ContactEvent> events;

    // A static slab whose top face is at y = 0.
    BodyId floor() { return world->add(body(box(Vec3(20.0f, 1.0f, 20.0f)), Vec3(0.0f, -0.5f, 0.0f), 0.0f)); }

    // Steps the world and appends what each step reports. The list is not cleared between calls,
    // so counts taken later in a test include the earlier ones.
    void steps(int n) {
        for (int i = 0; i < n; ++i)
            for (const auto& e : world->step(kStep)) events.push_back(e);
    }
    // Counts events of one kind for a pair in either order, so tests need not know which body the
    // world puts first.
    int eventsBetween(BodyId a, BodyId b, bool trigger) const {
        int n = 0;
        for (const auto& e : events)
            if (((e.a == a && e.b == b) || (e.a == b && e.b == a)) && e.trigger == trigger) ++n;
        return n;
    }
};

// ---- falling, resting, sleeping

TEST_F(BulletWorldTest, BoxFallsRestsOnTheFloorAndGoesToSleep) {
    floor();
    const BodyId cube = world->add(body(box(), Vec3(0.0f, 2.0f, 0.0f), 1.0f));
    steps(10);
    EXPECT_LT(world->position(cube).y, 2.0f);
    // After 0.2 s of free fall the speed is about 9.81 * 0.2 = 1.96, well past the bound.
    EXPECT_LT(world->velocity(cube).y, -1.0f);
    EXPECT_FALSE(world->sleeping(cube));

    steps(250);
    EXPECT_NEAR(world->position(cube).y, 0.5f, 0.03f);
    EXPECT_NEAR(glm::length(world->velocity(cube)), 0.0f, 0.01f);
    EXPECT_TRUE(world->sleeping(cube));
}

TEST_F(BulletWorldTest, SetPoseVelocityAndForceWakeASleepingBody) {
    floor();
    const BodyId cube = world->add(body(box(), Vec3(0.0f, 0.5f, 0.0f), 1.0f));
    struct Case {
        const char* what;
        void (*wake)(PhysicsWorld&, BodyId);
    };
    const Case cases[] = {
        {"setPose", [](PhysicsWorld& w, BodyId b) { w.setPose(b, Vec3(0.0f, 3.0f, 0.0f), Quat(1, 0, 0, 0)); }},
        {"setVelocity", [](PhysicsWorld& w, BodyId b) { w.setVelocity(b, Vec3(0.0f, 4.0f, 0.0f)); }},
        {"addForce", [](PhysicsWorld& w, BodyId b) { w.addForce(b, Vec3(0.0f, 1000.0f, 0.0f), ForceMode::Force); }},
    };
    // The cases share one cube: each starts by letting it settle for 4 s from wherever the
    // previous case threw it, and must find it asleep or the wake-up would prove nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        steps(200);
        ASSERT_TRUE(world->sleeping(cube));
        c.wake(*world, cube);
        steps(1);
        EXPECT_FALSE(world->sleeping(cube));
        // One step has to move the body as well as wake it. The smallest move is setVelocity's: 4
        // * 0.02 lifts the cube 0.08, less about 0.004 for gravity, to 0.576. The force gives 1000
        // * 0.02 = 20 units a second, so a rise of about 0.4.
        EXPECT_GT(world->position(cube).y, 0.55f);
    }
}

// Sleep stops only what has run out of motion: a slow roll goes on until rolling friction
// ends it, and a slow start down a slope is not frozen before it gathers speed.
TEST_F(BulletWorldTest, SlowRollsAndSlidesRunOutBeforeTheyFallAsleep) {
    struct Case {
        const char* what;
        Shape shape;
        float slopeDegrees;  // of the floor, rising toward -x
        Vec3 velocity;       // given at the start, along the floor
        float restHeight;    // centre above the floor
    };
    const Case cases[] = {
        {"ball rolling slowly on the flat", sphere(0.4f), 0.0f, {0.3f, 0.0f, 0.0f}, 0.2f},
        {"ball rolling very slowly on the flat", sphere(0.4f), 0.0f, {0.12f, 0.0f, 0.0f}, 0.2f},
        {"ball starting from rest on a gentle slope", sphere(0.4f), 10.0f, {0.0f, 0.0f, 0.0f}, 0.2f},
        {"box starting from rest on a slope just past its friction", box(Vec3(0.4f)), 33.0f, {0.0f, 0.0f, 0.0f}, 0.2f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        world = makeBulletWorld();
        // Turning about -z lowers the +x side, so bodies on the slope move toward +x.
        const Quat tilt = glm::angleAxis(glm::radians(c.slopeDegrees), Vec3(0.0f, 0.0f, -1.0f));
        // The slab's centre is turned along with its rotation, which keeps the top face passing
        // through the origin at any angle. The start position and velocity of the moving body are
        // turned the same way.
        BodyDesc ground = body(box(Vec3(60.0f, 1.0f, 4.0f)), tilt * Vec3(0.0f, -0.5f, 0.0f), 0.0f);
        ground.rotation = tilt;
        world->add(ground);
        const BodyId moving = world->add(body(c.shape, tilt * Vec3(0.0f, c.restHeight + 0.001f, 0.0f), 1.0f));
        world->setVelocity(moving, tilt * c.velocity);
        // Starts the ball rolling without slipping: the spin is speed over radius, so 0.3 / 0.2 =
        // 1.5 radians a second, about -z for motion toward +x. Without it, sliding friction would
        // first eat part of the speed.
        if (c.shape.kind == ShapeKind::Sphere) world->setAngularVelocity(moving, Vec3(0.0f, 0.0f, -glm::length(c.velocity) / 0.2f));
        float lastSpeed = glm::length(c.velocity);
        int step = 0;
        for (; step < 750 && !world->sleeping(moving); ++step) {
            // Read before the step, because a body that has fallen asleep may no longer show the
            // speed it had. When the loop ends in sleep, this is the speed just before the step
            // that stopped it.
            lastSpeed = glm::length(world->velocity(moving));
            steps(1);
        }
        // On a slope the body must still be awake and moving after all 750 steps; on the flat it
        // must have fallen asleep, and only once it was nearly still.
        if (c.slopeDegrees > 0.0f) {
            EXPECT_GT(lastSpeed, 0.5f) << "frozen on the slope after " << step << " steps";
            EXPECT_FALSE(world->sleeping(moving));
        } else {
            EXPECT_TRUE(world->sleeping(moving)) << "still rolling after 15 s";
            EXPECT_LT(lastSpeed, 0.02f) << "fell asleep while still rolling";
        }
    }
}

TEST_F(BulletWorldTest, RemovingABodyWakesWhatRestedOnIt) {
    floor();
    const BodyId bottom = world->add(body(box(), Vec3(0.0f, 0.5f, 0.0f), 1.0f));
    const BodyId top = world->add(body(box(), Vec3(0.0f, 1.5f, 0.0f), 1.0f));
    steps(200);
    // The upper box must be asleep first: an awake one would fall anyway and show nothing about
    // waking.
    ASSERT_TRUE(world->sleeping(top));
    world->remove(bottom);
    // The box drops 1 unit, which takes about 0.45 s or 23 steps; the rest is time to settle.
    steps(40);
    EXPECT_NEAR(world->position(top).y, 0.5f, 0.05f);
}

TEST_F(BulletWorldTest, FastBodyDoesNotTunnelThroughAThinWall) {
    // The wall is 0.1 thick and the ball covers 1.2 a step, so checking only the positions at the
    // end of each step could miss it: the ball would be at 2.4 after two steps and 3.6 after
    // three.
    const BodyId wall = world->add(body(box(Vec3(0.1f, 4.0f, 4.0f)), Vec3(3.0f, 0.0f, 0.0f), 0.0f));
    auto d = body(sphere(0.3f), Vec3(0.0f), 1.0f);
    d.gravity = false;
    const BodyId ball = world->add(d);
    world->setVelocity(ball, Vec3(60.0f, 0.0f, 0.0f));  // 1.2 units a step
    steps(10);
    EXPECT_LT(world->position(ball).x, 3.0f);
    // The hit has to be reported as well as stopped, and just once.
    EXPECT_EQ(eventsBetween(wall, ball, false), 1);
}

TEST_F(BulletWorldTest, RemovingBodiesAmidFastContactsIsSafe) {
    const BodyId wall = world->add(body(box(Vec3(0.1f, 4.0f, 4.0f)), Vec3(3.0f, 0.0f, 0.0f), 0.0f));
    std::vector<BodyId> balls;
    // The balls are 0.6 apart and 0.3 wide, so they do not touch each other. Their speeds of 40 to
    // 65 cover 0.8 to 1.3 a step: after three steps the slowest is still short of the wall while
    // the faster ones have reached it.
    for (int i = 0; i < 6; ++i) {
        auto d = body(sphere(0.3f), Vec3(0.0f, -1.5f + 0.6f * i, 0.0f), 1.0f);
        d.gravity = false;
        balls.push_back(world->add(d));
        world->setVelocity(balls.back(), Vec3(40.0f + 5.0f * i, 0.0f, 0.0f));
    }
    steps(3);
    world->remove(balls[0]);
    world->remove(wall);  // while the fast ones are hitting it
    world->remove(balls[5]);
    // Moves a ball away after its wall is gone, so contacts kept from the last step may concern a
    // body that was removed and one that was moved.
    world->setPose(balls[4], Vec3(0.0f), Quat(1, 0, 0, 0));
    steps(3);
    for (std::size_t i = 1; i < 5; ++i) world->remove(balls[i]);
    steps(2);
    // The ray runs along the x axis, through where the wall stood and where the fifth ball was
    // put, so a body left behind there would be hit.
    EXPECT_FALSE(world->raycast(Vec3(-10.0f, 0.0f, 0.0f), Vec3(1.0f, 0.0f, 0.0f), 100.0f));
}

// ---- kinematic, gravity and trigger flags

TEST_F(BulletWorldTest, KinematicBodyIgnoresGravityAndPushesWhatItIsMovedInto) {
    floor();
    const BodyId paddle = [&] {
        auto d = body(box(Vec3(0.5f, 1.0f, 2.0f)), Vec3(-2.0f, 0.5f, 0.0f), 1.0f);
        d.kinematic = true;
        return world->add(d);
    }();
    const BodyId cube = world->add(body(box(), Vec3(0.0f, 0.5f, 0.0f), 1.0f));
    steps(20);
    // Compared exactly: a kinematic body is not moved by the simulation, so not even rounding may
    // creep in.
    EXPECT_EQ(world->position(paddle), Vec3(-2.0f, 0.5f, 0.0f));
    // Standing still does not put a kinematic body to sleep, unlike a static one, which reports
    // itself as sleeping.
    EXPECT_FALSE(world->sleeping(paddle));

    // Slide the paddle 3 units to the right, the way a drag moves an object.
    for (int i = 1; i <= 60; ++i) {
        // Small moves of 0.05 a step let the contact push the cube. The paddle's right face starts
        // at -1.75 and meets the cube's left face at -0.5 after 25 steps.
        world->setPose(paddle, Vec3(-2.0f + 0.05f * i, 0.5f, 0.0f), Quat(1, 0, 0, 0));
        steps(1);
    }
    EXPECT_NEAR(world->position(paddle).x, 1.0f, 1e-4f);
    // The paddle's face ends at 1.25, so a cube pushed ahead of it has its centre near 1.75 or
    // beyond; the bound leaves room for some overlap.
    EXPECT_GT(world->position(cube).x, 1.5f);  // pushed ahead, not pushed back into the paddle
}

TEST_F(BulletWorldTest, KinematicSwitchesBothWaysAtRuntime) {
    const BodyId cube = world->add(body(box(), Vec3(0.0f, 10.0f, 0.0f), 1.0f));
    steps(10);
    world->setKinematic(cube, true);
    const Vec3 held = world->position(cube);
    steps(20);
    EXPECT_EQ(world->position(cube), held);

    // Carried sideways as a drag does, then let go at once.
    for (int i = 1; i <= 5; ++i) {
        // A move of 0.3 a step amounts to 15 units a second, a speed that would be easy to see if
        // it carried over on release.
        world->setPose(cube, held + Vec3(0.3f * i, 0.0f, 0.0f), Quat(1, 0, 0, 0));
        steps(1);
        EXPECT_EQ(world->position(cube), held + Vec3(0.3f * i, 0.0f, 0.0f));
    }

    // Released, it falls from rest: the drag's last pose jump is not a throw.
    world->setKinematic(cube, false);
    EXPECT_EQ(world->velocity(cube), Vec3(0.0f));
    steps(10);
    // From rest, ten steps of gravity give 9.81 * 0.2 = 1.962 downward.
    EXPECT_NEAR(world->velocity(cube).y, -9.81f * 10 * kStep, 0.05f);
    EXPECT_NEAR(world->velocity(cube).x, 0.0f, 1e-4f);
}

// Each setter is given the value the body already has. The velocity is compared exactly, so a
// setter that rebuilds or resets the body for an unchanged value fails here.
TEST_F(BulletWorldTest, SettingAFlagToWhatItIsKeepsTheVelocity) {
    const BodyId cube = world->add(body(box(), Vec3(0.0f, 10.0f, 0.0f), 1.0f));
    world->setVelocity(cube, Vec3(2.0f, 0.0f, 0.0f));
    steps(5);
    const Vec3 before = world->velocity(cube);
    world->setKinematic(cube, false);
    world->setGravity(cube, true);
    world->setTrigger(cube, false);
    world->setMass(cube, 1.0f);
    EXPECT_EQ(world->velocity(cube), before);
}

TEST_F(BulletWorldTest, GravityOffSurvivesModeChanges) {
    auto d = body(box(), Vec3(0.0f, 5.0f, 0.0f), 1.0f);
    d.gravity = false;
    const BodyId cube = world->add(d);
    steps(10);
    EXPECT_EQ(world->position(cube).y, 5.0f);

    // Goes through kinematic and static and back to dynamic, with a new mass at the end. Gravity
    // is a setting of the body, separate from its mode, and must still be off when it can move
    // again.
    world->setKinematic(cube, true);
    world->setKinematic(cube, false);
    world->setMass(cube, 0.0f);
    world->setMass(cube, 3.0f);
    steps(10);
    EXPECT_NEAR(world->position(cube).y, 5.0f, 1e-4f);

    world->setGravity(cube, true);
    steps(10);
    // Ten steps of gravity from rest drop the body by about 0.2, to roughly 4.8.
    EXPECT_LT(world->position(cube).y, 4.9f);
}

TEST_F(BulletWorldTest, StaticAndDynamicSwitchThroughMass) {
    const BodyId cube = world->add(body(box(), Vec3(0.0f, 5.0f, 0.0f), 0.0f));
    steps(10);
    EXPECT_EQ(world->position(cube).y, 5.0f);
    // A static body counts as sleeping, though it never fell asleep; the answer turns false once a
    // mass makes it dynamic.
    EXPECT_TRUE(world->sleeping(cube));

    world->setMass(cube, 2.0f);
    steps(10);
    EXPECT_LT(world->position(cube).y, 4.9f);
    EXPECT_FALSE(world->sleeping(cube));

    world->setMass(cube, 0.0f);
    const float y = world->position(cube).y;
    steps(10);
    // Giving up its mass stops the falling body where it is: no speed left from the fall moves it
    // on.
    EXPECT_EQ(world->position(cube).y, y);
}

TEST_F(BulletWorldTest, TriggerSwitchesAtRuntime) {
    const BodyId ground = floor();
    const BodyId ball = world->add(body(sphere(1.0f), Vec3(0.0f, 0.5f, 0.0f), 1.0f));
    steps(200);
    // The ball has to be asleep, because the change is made to the floor: it must wake the body
    // resting there, or the ball would hang in the air.
    ASSERT_TRUE(world->sleeping(ball));
    ASSERT_NEAR(world->position(ball).y, 0.5f, 0.03f);

    // The floor turns into a trigger under a sleeping ball: it falls through.
    world->setTrigger(ground, true);
    // 30 steps are 0.6 s, enough to fall about 1.8 and end well below the bound.
    steps(30);
    EXPECT_LT(world->position(ball).y, -0.5f);

    // The floor is solid again and the ball, put back on top, a trigger itself: it falls through.
    world->setTrigger(ground, false);
    world->setPose(ball, Vec3(0.0f, 0.5f, 0.0f), Quat(1, 0, 0, 0));
    // The ball was still falling, so its velocity is cleared to start this case from rest.
    world->setVelocity(ball, Vec3(0.0f));
    world->setTrigger(ball, true);
    steps(30);
    EXPECT_LT(world->position(ball).y, -0.5f);

    // Solid once more, it lands and stays on the floor.
    world->setTrigger(ball, false);
    world->setPose(ball, Vec3(0.0f, 2.0f, 0.0f), Quat(1, 0, 0, 0));
    world->setVelocity(ball, Vec3(0.0f));
    // The drop from 2 to 0.5 takes about 28 steps; the other half of the 60 lets the ball settle.
    steps(60);
    EXPECT_NEAR(world->position(ball).y, 0.5f, 0.03f);
}

// ---- forces

TEST_F(BulletWorldTest, ForceModesChangeVelocityAsDocumented) {
    // A force acts over the step and is divided by mass, an impulse is divided by mass alone, and
    // a velocity change ignores both. For mass 2 a push of 10 gives 10 / 2 * 0.02 = 0.1, 5 and 10.
    struct Case {
        ForceMode mode;
        float mass;
        float expected;  // x velocity after the step, from a push of 10 along x
    };
    const Case cases[] = {
        {ForceMode::Force, 1.0f, 10.0f * kStep},  // over one step, scaled by mass
        {ForceMode::Force, 2.0f, 5.0f * kStep},
        {ForceMode::Impulse, 1.0f, 10.0f},
        {ForceMode::Impulse, 2.0f, 5.0f},
        {ForceMode::VelocityChange, 1.0f, 10.0f},
        {ForceMode::VelocityChange, 2.0f, 10.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << ", mass " << c.mass);
        auto d = body(box(), Vec3(0.0f), c.mass);
        d.gravity = false;
        // Damping would slow the body a little each step and spoil the second comparison, five
        // steps later.
        d.linearDamping = 0.0f;
        const BodyId b = world->add(d);
        world->addForce(b, Vec3(10.0f, 0.0f, 0.0f), c.mode);
        steps(1);
        EXPECT_NEAR(world->velocity(b).x, c.expected, 1e-4f);
        steps(5);  // nothing more is added in the following steps
        EXPECT_NEAR(world->velocity(b).x, c.expected, 1e-4f);
        // Every case starts at the origin, so the body has to go before the next one is placed
        // there.
        world->remove(b);
    }
}

TEST_F(BulletWorldTest, ForcesAddedInOneStepAddUp) {
    auto d = body(box(), Vec3(0.0f), 1.0f);
    d.gravity = false;
    d.linearDamping = 0.0f;
    const BodyId b = world->add(d);
    world->addForce(b, Vec3(0.0f, 0.0f, 70.0f), ForceMode::Force);
    world->addForce(b, Vec3(0.0f, 0.0f, 30.0f), ForceMode::Force);
    steps(1);
    // Both calls come before the step and must be summed, not replaced: (70 + 30) * 0.02 = 2.
    EXPECT_NEAR(world->velocity(b).z, 100.0f * kStep, 1e-4f);
}

TEST_F(BulletWorldTest, ForcesDoNotMoveStaticOrKinematicBodies) {
    const BodyId wall = world->add(body(box(), Vec3(0.0f), 0.0f));
    auto d = body(box(), Vec3(5.0f, 0.0f, 0.0f), 1.0f);
    d.kinematic = true;
    const BodyId held = world->add(d);
    for (const BodyId b : {wall, held}) {
        world->addForce(b, Vec3(100.0f), ForceMode::Force);
        world->addForce(b, Vec3(100.0f), ForceMode::Impulse);
        // The velocity must be ignored as well: at 3 units a second the bodies would move 0.3
        // along each axis in the five steps.
        world->setVelocity(b, Vec3(3.0f));
    }
    steps(5);
    EXPECT_EQ(world->position(wall), Vec3(0.0f));
    EXPECT_EQ(world->position(held), Vec3(5.0f, 0.0f, 0.0f));
}

// ---- contact and trigger events

TEST_F(BulletWorldTest, FirstContactIsReportedOnceAndAgainAfterSeparating) {
    const BodyId ground = floor();
    const BodyId cube = world->add(body(box(), Vec3(0.0f, 1.5f, 0.0f), 1.0f));
    steps(150);
    EXPECT_EQ(eventsBetween(ground, cube, false), 1);
    // The cube rests on the floor for most of the 3 s, yet touching on from step to step adds
    // nothing. The total also rules out stray events of another kind.
    EXPECT_EQ(events.size(), 1u);

    world->setPose(cube, Vec3(0.0f, 3.0f, 0.0f), Quat(1, 0, 0, 0));
    steps(5);
    EXPECT_EQ(eventsBetween(ground, cube, false), 1);  // in the air: nothing new
    // From about 2.5 above the floor the fall takes some 36 steps. The count covers the whole
    // test, so the second landing brings it to 2.
    steps(100);
    EXPECT_EQ(eventsBetween(ground, cube, false), 2);
}

TEST_F(BulletWorldTest, StaticBodiesTouchingEachOtherReportNothing) {
    floor();
    // Its bottom is at -0.1, so it truly overlaps the floor, as does the trigger below; neither
    // pair has a body that can move.
    world->add(body(box(), Vec3(0.0f, 0.4f, 0.0f), 0.0f));
    auto d = body(box(), Vec3(3.0f, 0.4f, 0.0f), 0.0f);
    d.trigger = true;
    world->add(d);
    steps(5);
    EXPECT_TRUE(events.empty());
}

TEST_F(BulletWorldTest, BallFallsThroughATriggerWithOneTriggerEntry) {
    auto zone = body(box(Vec3(2.0f)), Vec3(0.0f, 2.0f, 0.0f), 0.0f);
    zone.trigger = true;
    const BodyId trigger = world->add(zone);
    const BodyId ground = world->add(body(box(Vec3(20.0f, 1.0f, 20.0f)), Vec3(0.0f, -3.5f, 0.0f), 0.0f));
    const BodyId ball = world->add(body(sphere(0.5f), Vec3(0.0f, 5.0f, 0.0f), 1.0f));
    // The zone spans y from 1 to 3, so the ball, starting at 5, begins outside it and spends
    // several steps inside on its way down.
    steps(150);
    EXPECT_EQ(eventsBetween(trigger, ball, true), 1);
    EXPECT_EQ(eventsBetween(ground, ball, false), 1);
    // One entry and one landing are all there is: leaving the zone reports nothing.
    EXPECT_EQ(events.size(), 2u);
    EXPECT_NEAR(world->position(ball).y, -2.75f, 0.03f);  // came to rest on the floor below
}

// The pair never separates here. The change of kind alone makes a new event, so contact and
// trigger touches have to be told apart when deciding what is new.
TEST_F(BulletWorldTest, BodyTurnedTriggerWhileTouchingReportsATriggerEntry) {
    const BodyId ground = floor();
    const BodyId cube = world->add(body(box(), Vec3(0.0f, 0.5f, 0.0f), 1.0f));
    steps(5);
    ASSERT_EQ(eventsBetween(ground, cube, false), 1);
    world->setTrigger(cube, true);
    steps(1);
    EXPECT_EQ(eventsBetween(ground, cube, true), 1);
}

TEST_F(BulletWorldTest, KinematicTriggerMeetingADynamicBodyIsATriggerEntry) {
    floor();
    auto d = body(box(), Vec3(-3.0f, 0.5f, 0.0f), 1.0f);
    d.kinematic = true;
    d.trigger = true;
    const BodyId slot = world->add(d);
    const BodyId cube = world->add(body(box(), Vec3(0.0f, 0.5f, 0.0f), 1.0f));
    // The slot's right face reaches the cube at -0.5 after 20 steps, and the slot ends at the
    // cube's own place. A solid body would have pushed it away long before.
    for (int i = 1; i <= 30; ++i) {
        world->setPose(slot, Vec3(-3.0f + 0.1f * i, 0.5f, 0.0f), Quat(1, 0, 0, 0));
        steps(1);
    }
    EXPECT_EQ(eventsBetween(slot, cube, true), 1);
    EXPECT_NEAR(world->position(cube).x, 0.0f, 0.01f);  // a trigger pushes nothing
}

// ---- raycasts

TEST_F(BulletWorldTest, RaycastHitsTheNearestBodyTriggersIncluded) {
    // The far body is added first, so that picking the first added instead of the nearest one
    // would fail.
    const BodyId far = world->add(body(box(), Vec3(0.0f, 0.0f, 5.0f), 0.0f));
    auto d = body(box(), Vec3(0.0f, 0.0f, 2.0f), 1.0f);
    d.trigger = true;
    d.gravity = false;
    const BodyId near = world->add(d);

    auto hit = world->raycast(Vec3(0.0f, 0.0f, -10.0f), Vec3(0.0f, 0.0f, 1.0f), 100.0f);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->body, near);
    // The near box's front face is at 2 - 0.5 = 1.5, which is 11.5 from the ray's start at -10.
    EXPECT_NEAR(hit->distance, 11.5f, 0.01f);
    EXPECT_NEAR(hit->point.z, 1.5f, 0.01f);

    // The direction need not be of unit length; the reach is in world units.
    hit = world->raycast(Vec3(0.0f, 0.0f, -10.0f), Vec3(0.0f, 0.0f, 7.0f), 100.0f);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 11.5f, 0.01f);
    // A reach of 11 ends half a unit before that face, so the same ray finds nothing.
    EXPECT_FALSE(world->raycast(Vec3(0.0f, 0.0f, -10.0f), Vec3(0.0f, 0.0f, 1.0f), 11.0f));

    // A body moved by hand is found at its new place, and only there, before any step.
    world->setPose(near, Vec3(0.0f, 10.0f, 2.0f), Quat(1, 0, 0, 0));
    hit = world->raycast(Vec3(0.0f, 0.0f, -10.0f), Vec3(0.0f, 0.0f, 1.0f), 100.0f);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->body, far);
    // With the near box gone from the line, the front face of the far one at 4.5 is hit.
    EXPECT_NEAR(hit->distance, 14.5f, 0.01f);
    hit = world->raycast(Vec3(0.0f, 10.0f, -10.0f), Vec3(0.0f, 0.0f, 1.0f), 100.0f);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->body, near);
    EXPECT_EQ(world->user(hit->body), nullptr);
}

TEST_F(BulletWorldTest, RaycastFindsABodyWhereTheStepLeftIt) {
    const BodyId cube = world->add(body(box(), Vec3(0.0f, 10.0f, 0.0f), 1.0f));
    steps(40);
    const float y = world->position(cube).y;
    // The cube has fallen by more than 3 units, far more than its own size, so a ray test still
    // using the old place could not give the right point.
    ASSERT_LT(y, 7.0f);
    const auto hit = world->raycast(Vec3(0.0f, -5.0f, 0.0f), Vec3(0.0f, 1.0f, 0.0f), 100.0f);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->body, cube);
    // Coming from below, the ray meets the bottom face, half a unit under the centre.
    EXPECT_NEAR(hit->point.y, y - 0.5f, 0.01f);
}

// ---- shapes and scale

struct ShapeCase {
    const char* name;
    Shape shape;
    Vec3 scale;
    Vec3 from;  // a ray toward the origin along one axis, from 10 units out
    float distance;
};

TEST_F(BulletWorldTest, ShapesAndScaleSetTheCollisionExtent) {
    const Vec3 up(0.0f, 10.0f, 0.0f), side(10.0f, 0.0f, 0.0f);
    // Corners among points inside, in no order and not a multiple of four: every direction
    // still finds its own farthest corner.
    std::vector<Vec3> cloud;
    // Each coordinate is at most 0.3, so these points stay within about 0.52 of the origin, inside
    // the nearest corner at 0.6 along its axis.
    for (int i = 0; i < 21; ++i)
        cloud.push_back(0.3f * Vec3(std::sin(i * 1.7f), std::cos(i * 2.3f), std::sin(i * 0.9f + 1.0f)));
    // The places matter: the first corner becomes the fourth point, the next two fall in the
    // middle, and the two added at the end are the ones left over when the 26 points are taken in
    // fours.
    cloud.insert(cloud.begin() + 3, Vec3(0.0f, 0.0f, 1.1f));
    cloud.insert(cloud.begin() + 9, Vec3(-0.8f, 0.0f, 0.0f));
    cloud.insert(cloud.begin() + 14, Vec3(0.0f, -0.6f, 0.0f));
    cloud.push_back(Vec3(1.2f, 0.0f, 0.0f));
    cloud.push_back(Vec3(0.0f, 1.5f, 0.0f));
    // Some distances worked out: the off-centre box scaled by 2 has its centre at 2 and its top at
    // 3, giving 7; the sphere uses its largest scale, so its radius is 1.5, giving 8.5; the
    // capsule's radius uses the larger of x and z, also 1.5.
    const std::vector<ShapeCase> cases = {
        {"hull corner in the first four, from +z", hull(cloud), Vec3(1.0f), Vec3(0.0f, 0.0f, 10.0f), 8.9f},
        {"hull corner amid the points, from -x", hull(cloud), Vec3(1.0f), -side, 9.2f},
        {"hull corner amid the points, from -y", hull(cloud), Vec3(1.0f), -up, 9.4f},
        {"hull corner next to last, from +x", hull(cloud), Vec3(1.0f), side, 8.8f},
        {"hull corner last, from +y", hull(cloud), Vec3(1.0f), up, 8.5f},
        {"unit box from above", box(), Vec3(1.0f), up, 9.5f},
        {"box scaled 2 from above", box(), Vec3(2.0f), up, 9.0f},
        {"box scaled in y only, from the side", box(), Vec3(1.0f, 4.0f, 1.0f), side, 9.5f},
        {"negative scale is a mirror", box(), Vec3(-2.0f, 1.0f, 1.0f), side, 9.0f},
        {"off-centre box follows the scale", box(Vec3(1.0f), Vec3(0.0f, 1.0f, 0.0f)), Vec3(2.0f), up, 7.0f},
        {"sphere takes its largest axis", sphere(1.0f), Vec3(1.0f, 3.0f, 1.0f), side, 8.5f},
        {"capsule height follows y", capsule(1.0f, 2.0f), Vec3(1.0f, 2.0f, 1.0f), up, 8.0f},
        {"capsule radius follows x and z", capsule(1.0f, 2.0f), Vec3(3.0f, 1.0f, 1.0f), side, 8.5f},
        {"hull scaled", hull({{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0, 0, 0.5f}, {0, 1.0f, 0}}), Vec3(2.0f), up, 8.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BodyDesc d = body(c.shape, Vec3(0.0f), 0.0f);
        d.scale = c.scale;
        const BodyId b = world->add(d);
        // Points the ray from its start back at the origin; the reach of 20 goes right through the
        // shape.
        const auto hit = world->raycast(c.from, -glm::normalize(c.from), 20.0f);
        ASSERT_TRUE(hit);
        EXPECT_NEAR(hit->distance, c.distance, 0.02f);
        // Each shape must be alone at the origin, or the next ray could hit an earlier, larger
        // one.
        world->remove(b);
    }
}

TEST_F(BulletWorldTest, SetScaleResizesAtAnyTime) {
    const BodyId ground = floor();
    const BodyId cube = world->add(body(box(), Vec3(0.0f, 0.5f, 0.0f), 1.0f));
    steps(30);
    // The doubled cube reaches half a unit into the floor at once, so the contact has to push it
    // out until its centre is at 1.
    world->setScale(cube, Vec3(2.0f));
    steps(60);
    EXPECT_NEAR(world->position(cube).y, 1.0f, 0.03f);  // pushed up by its new size

    // A shrinking body falls onto what is under it, even from sleep.
    steps(200);
    ASSERT_TRUE(world->sleeping(cube));
    // The underside jumps up to 0.75 above the floor, so a cube left asleep would hang there. Once
    // awake it falls until its centre is at 0.25.
    world->setScale(cube, Vec3(0.5f));
    steps(60);
    EXPECT_NEAR(world->position(cube).y, 0.25f, 0.03f);

    // Scaling the floor moves its top face for the raycast at once.
    world->setScale(ground, Vec3(1.0f, 3.0f, 1.0f));
    // The ray comes down at x = 5 to miss the cube. The slab is now 3 high around its centre at
    // -0.5, so its top is at 1. No step runs in between.
    const auto hit = world->raycast(Vec3(5.0f, 10.0f, 0.0f), Vec3(0.0f, -1.0f, 0.0f), 20.0f);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->body, ground);
    EXPECT_NEAR(hit->point.y, 1.0f, 0.02f);
}

TEST_F(BulletWorldTest, ZeroAndShrinkingScalesStayUsable) {
    floor();
    const BodyId cube = world->add(body(box(), Vec3(0.0f, 1.0f, 0.0f), 1.0f));
    // Goes down through tiny sizes, a mirrored one and zero. The cube is never put back, so each
    // scale starts from the state the previous one left.
    for (const float s : {0.5f, 0.1f, 0.02f, -0.02f, 0.0f}) {
        world->setScale(cube, Vec3(s));
        steps(5);
        EXPECT_TRUE(std::isfinite(world->position(cube).y)) << s;
    }
    EXPECT_GT(world->position(cube).y, -0.1f);  // even a vanishing box stays on the floor
}

// ---- ids and bad input

TEST_F(BulletWorldTest, IdsStartAtOneAndAreNeverReused) {
    int owner = 0;
    auto d = body(box(), Vec3(0.0f), 0.0f);
    d.user = &owner;
    const BodyId first = world->add(d);
    // The exact ids are part of what callers rely on: 0 never names a body, as the next test shows
    // too.
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(world->user(first), &owner);
    world->remove(first);
    const BodyId second = world->add(d);
    EXPECT_EQ(second, 2u);
    // Asked after a second body exists, so an id that led to a reused place would return the owner
    // instead of null.
    EXPECT_EQ(world->user(first), nullptr);
}

TEST_F(BulletWorldTest, UnknownIdsAreIgnored) {
    const BodyId cube = world->add(body(box(), Vec3(0.0f), 1.0f));
    world->remove(cube);
    // Three ways for an id to be unknown: zero, one whose body was removed, and one never handed
    // out.
    for (const BodyId id : {BodyId(0), cube, BodyId(999)}) {
        world->remove(id);
        world->setPose(id, Vec3(1.0f), Quat(1, 0, 0, 0));
        world->setScale(id, Vec3(2.0f));
        world->setVelocity(id, Vec3(1.0f));
        world->setAngularVelocity(id, Vec3(1.0f));
        world->setKinematic(id, true);
        world->setGravity(id, false);
        world->setTrigger(id, true);
        world->setMass(id, 3.0f);
        world->addForce(id, Vec3(1.0f), ForceMode::Impulse);
        // Reads on an unknown id give zero values, even right after the writes above tried to set
        // others.
        EXPECT_EQ(world->position(id), Vec3(0.0f));
        EXPECT_EQ(world->velocity(id), Vec3(0.0f));
        EXPECT_EQ(world->user(id), nullptr);
    }
    steps(2);
    EXPECT_TRUE(events.empty());
}

TEST_F(BulletWorldTest, NonFiniteInputIsIgnoredWithALogLine) {
    log::init(false);
    log::drain();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto d = body(box(), Vec3(0.0f, 2.0f, 0.0f), 1.0f);
    // With gravity and damping off, the cube moves only if one of the bad values below gets
    // through.
    d.gravity = false;
    d.linearDamping = 0.0f;
    const BodyId cube = world->add(d);

    world->setPose(cube, Vec3(nan), Quat(1, 0, 0, 0));
    // All numbers here are finite, but a zero quaternion is no rotation. The whole call is
    // refused, its valid position included, since the cube is still at y = 2 at the end.
    world->setPose(cube, Vec3(0.0f), Quat(0, 0, 0, 0));
    world->setScale(cube, Vec3(inf));
    world->setVelocity(cube, Vec3(nan));
    world->addForce(cube, Vec3(inf, 0.0f, 0.0f), ForceMode::Force);
    world->setMass(cube, nan);
    EXPECT_TRUE(world->step(nan).empty());
    EXPECT_FALSE(world->raycast(Vec3(nan), Vec3(0.0f, 1.0f, 0.0f), 10.0f));
    EXPECT_TRUE(log::contains("physics: "));
    steps(5);
    EXPECT_EQ(world->position(cube), Vec3(0.0f, 2.0f, 0.0f));
    EXPECT_EQ(world->velocity(cube), Vec3(0.0f));

    // Adding a body is not refused: it still gets an id, and its bad fields are replaced, the
    // position by the origin.
    auto bad = body(box(), Vec3(nan), nan);
    bad.rotation = Quat(nan, 0, 0, 0);
    const BodyId placed = world->add(bad);
    EXPECT_EQ(world->position(placed), Vec3(0.0f));
    EXPECT_TRUE(world->sleeping(placed));  // a mass that is not a number makes it static
    log::drain();
}

// ---- through the engine: components, syncing and event delivery

std::vector<std::string> gHeard;

// Writes each event it hears to the shared list as a sentence starting with its own object, so the
// tests can check who was told, about whom, and in what order.
class Listener : public ComponentOf<Listener> {
public:
    void onCollisionEnter(Object& other) override { gHeard.push_back(object().name() + " hit " + other.name()); }
    void onTriggerEnter(Object& other) override { gHeard.push_back(object().name() + " entered " + other.name()); }
};

struct BulletEngineTest : ::testing::Test {
    // The list is global and outlives each test, so it has to be emptied before the next one.
    void SetUp() override { gHeard.clear(); }
    Engine engine{Services{}};
    // Loads the built scene at once and returns it; the engine keeps ownership, so the reference
    // must not be used after another scene is loaded.
    Scene& load(Engine::SceneBuilder build) {
        engine.addScene(0, std::move(build));
        engine.loadSceneNow(0);
        return *engine.scene();
    }
    void frames(int n) {
        // The same length as kStep, so frame counts here compare directly with step counts above.
        for (int i = 0; i < n; ++i) engine.frame(0.02);
    }
};

// Makes an object with a collider and a listener. Without a Rigidbody it stays fixed in place. The
// shapes passed in are of unit size and the object's scale gives the real one, as with the table
// of 20 by 1 by 20.
Object& solid(Scene& s, const char* name, Vec3 position, Vec3 scale, Shape shape, bool rigid, bool trigger = false) {
    Object& o = s.create(name);
    o.setPosition(position);
    o.setLocalScale(scale);
    if (rigid) o.add<Rigidbody>();
    o.add<Collider>(std::move(shape), trigger);
    o.add<Listener>();
    return o;
}

TEST_F(BulletEngineTest, FallingObjectLandsAndBothHearTheFirstContactOnce) {
    Scene& scene = load([](Scene& s) {
        solid(s, "table", Vec3(0.0f, -0.5f, 0.0f), Vec3(20.0f, 1.0f, 20.0f), box(), false);
        solid(s, "cup", Vec3(0.0f, 3.0f, 0.0f), Vec3(1.0f), box(), true);
    });
    frames(150);
    Object* cup = scene.find("cup");
    EXPECT_NEAR(cup->position().y, 0.5f, 0.03f);
    EXPECT_TRUE(cup->get<Rigidbody>()->isSleeping());
    // Each of the two hears of the other once, the table first, and the cup's long rest adds
    // nothing.
    EXPECT_EQ(gHeard, (std::vector<std::string>{"table hit cup", "cup hit table"}));
}

TEST_F(BulletEngineTest, TriggerEntryReachesBothAndTheBallPassesThrough) {
    Scene& scene = load([](Scene& s) {
        solid(s, "door", Vec3(0.0f, 2.0f, 0.0f), Vec3(2.0f), box(), false, true);
        solid(s, "ball", Vec3(0.0f, 5.0f, 0.0f), Vec3(0.5f), sphere(1.0f), true);
    });
    frames(60);
    // In 1.2 s the ball falls about 7 units, right through the door, which spans y from 1 to 3.
    EXPECT_LT(scene.find("ball")->position().y, 0.0f);
    EXPECT_EQ(gHeard, (std::vector<std::string>{"door entered ball", "ball entered door"}));
}

TEST_F(BulletEngineTest, ComponentsSwitchFlagsScaleAndPoseAtRuntime) {
    Scene& scene = load([](Scene& s) {
        solid(s, "table", Vec3(0.0f, -0.5f, 0.0f), Vec3(20.0f, 1.0f, 20.0f), box(), false);
        solid(s, "cup", Vec3(0.0f, 0.5f, 0.0f), Vec3(1.0f), box(), true);
    });
    Object& cup = *scene.find("cup");
    auto& rb = *cup.get<Rigidbody>();
    frames(10);

    // Held: kinematic, placed by code each frame, as a drag out of a slot does.
    rb.setKinematic(true);
    cup.setPosition(Vec3(2.0f, 6.0f, 0.0f));
    frames(10);
    // Compared exactly: while kinematic, the physics must not write its own pose over the one set
    // by code.
    EXPECT_EQ(cup.position(), Vec3(2.0f, 6.0f, 0.0f));

    // Let go: falls back onto the table.
    rb.setKinematic(false);
    // The fall of 5.5 units takes about 53 frames, so little is left of the 60; a greater height
    // above needs more frames here.
    frames(60);
    EXPECT_NEAR(cup.position().y, 0.5f, 0.03f);

    cup.setLocalScale(Vec3(2.0f));
    frames(30);
    // At twice the size the cup's half height is 1, so the table pushes its centre up from 0.5.
    EXPECT_NEAR(cup.position().y, 1.0f, 0.03f);

    cup.get<Collider>()->setTrigger(true);
    frames(30);
    EXPECT_LT(cup.position().y, 0.0f);  // it would rest at 1 on a solid table
}

} // namespace

// The wall's front face at z = 1.9 is nearer than the target's at 4.5 and covers the ray, so
// without the flag the wall would be hit. No step is run: the bodies can be found as soon as they
// are added.
TEST(BulletPickable, RaysLookThroughBodiesThatOptedOut) {
    auto world = pp::makeBulletWorld();
    pp::BodyDesc wall;
    wall.shape.size = pp::Vec3(4.0f, 4.0f, 0.2f);
    wall.position = pp::Vec3(0.0f, 0.0f, 2.0f);
    wall.pickable = false;
    world->add(wall);
    pp::BodyDesc target;
    target.shape.size = pp::Vec3(1.0f);
    target.position = pp::Vec3(0.0f, 0.0f, 5.0f);
    const pp::BodyId behind = world->add(target);
    const auto hit = world->raycast(pp::Vec3(0.0f), pp::Vec3(0.0f, 0.0f, 1.0f), 20.0f);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->body, behind);
}
