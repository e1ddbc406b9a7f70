// Particle bursts: spray on wake from the object, fall under gravity, fade out, and clean up.
#include "platform/engine/engine.h"
#include "platform/particles.h"

#include <gtest/gtest.h>

namespace {

// Builds a scene holding one object at (1, 2, 3) with a burst on it. The scene owns the burst, so
// the raw pointer is good only while the object lives.
struct Fixture {
    pp::Engine engine{pp::Services{}};
    pp::ParticleBurst* burst = nullptr;

    // The setup callback runs while the scene is being built, before the burst wakes, so the
    // values it sets shape the spray.
    explicit Fixture(std::function<void(pp::ParticleBurst&)> setup = {}) {
        engine.addScene(0, [&](pp::Scene& sc) {
            auto& o = sc.create("Sparkle");
            o.setLocalPosition({1, 2, 3});
            auto& b = o.add<pp::ParticleBurst>();
            if (setup) setup(b);
            burst = &b;
        });
        engine.loadSceneNow(0);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine.frame(1.0 / 60);
    }
};

TEST(ParticleBurst, SpraysCountParticlesFromItsObjectOnWake) {
    Fixture f([](pp::ParticleBurst& b) { b.count = 12; });
    ASSERT_EQ(f.burst->particles().size(), 12u);
    for (const auto& p : f.burst->particles()) {
        EXPECT_EQ(p.position, pp::Vec3(1, 2, 3));
        EXPECT_GT(p.velocity.y, 0.0f) << "bursts spray upward";
        EXPECT_FLOAT_EQ(p.fade(), 1.0f);
    }
}

TEST(ParticleBurst, RisesThenFallsAndFadesOutWithinItsLifetime) {
    Fixture f([](pp::ParticleBurst& b) {
        b.lifetime = 1.0f;
        b.gravity = 20.0f;
    });
    f.frames(6);
    // Has to be a snapshot, because the fades are compared with it 30 frames later.
    const auto early = f.burst->particles();
    float height = 0;
    // The mean height; the spray started at y = 2, so a mean above that shows it rising.
    for (const auto& p : early) height += p.position.y / float(early.size());
    EXPECT_GT(height, 2.0f) << "the spray goes up first";
    // Now 36 frames, or 0.6 s, have run: gravity 20 has taken 12 off each upward speed, and the 1
    // s lifetime is not over.
    f.frames(30);
    ASSERT_FALSE(f.burst->finished());
    for (std::size_t i = 0; i < f.burst->particles().size(); ++i) {
        EXPECT_LT(f.burst->particles()[i].velocity.y, 0.0f) << "gravity pulls every particle down";
        EXPECT_LT(f.burst->particles()[i].fade(), early[i].fade());
    }
    // 67 frames in all make about 1.12 s, just past the lifetime.
    f.frames(31);
    EXPECT_TRUE(f.burst->finished());
    EXPECT_NE(f.engine.scene()->find("Sparkle"), nullptr) << "kept unless asked to go";
}

TEST(ParticleBurst, FreezesAtTimeScaleZero) {
    Fixture f;
    f.engine.time().setTimeScale(0.0f);
    f.frames(10);
    for (const auto& p : f.burst->particles()) EXPECT_EQ(p.position, pp::Vec3(1, 2, 3));
}

TEST(ParticleBurst, DestroysItsObjectWhenDoneIfAsked) {
    Fixture f([](pp::ParticleBurst& b) {
        b.lifetime = 0.2f;
        b.destroyWhenDone = true;
    });
    // 14 frames are about 0.23 s, past the 0.2 s lifetime. The burst goes with its object, so
    // f.burst must not be used from here on.
    f.frames(14);
    EXPECT_EQ(f.engine.scene()->find("Sparkle"), nullptr);
}

TEST(ParticleBurst, SameSeedSpraysTheSameBurst) {
    Fixture a([](pp::ParticleBurst& b) { b.seed = 42; });
    Fixture b([](pp::ParticleBurst& b) { b.seed = 42; });
    Fixture c([](pp::ParticleBurst& b) { b.seed = 43; });
    ASSERT_EQ(a.burst->particles().size(), b.burst->particles().size());
    for (std::size_t i = 0; i < a.burst->particles().size(); ++i)
        EXPECT_EQ(a.burst->particles()[i].velocity, b.burst->particles()[i].velocity);
    EXPECT_NE(a.burst->particles()[0].velocity, c.burst->particles()[0].velocity);
}

} // namespace
