// A game engine for tests: in-memory store, scripted device, a chosen physics world, and the
// real game scene built from templates the test provides.
#pragma once

#include "platform/engine/engine.h"
#include "platform/log.h"
#include "scenes/scenes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testing_support {

struct GameEngine {
    explicit GameEngine(bool realPhysics = false, std::uint64_t seed = 1) {
        pp::log::init(false);
        pp::log::drain();
        pp::Services s;
        auto device = std::make_unique<pp::ScriptedDevice>("test-device");
        device->seed(seed);
        this->device = device.get();
        s.device = std::move(device);
        if (!realPhysics) s.physics = [] { return pp::makeNullWorld(); };
        engine = std::make_unique<pp::Engine>(std::move(s));
        engine->addScene(pairpile::kGameScene, pairpile::buildGameScene);
    }

    // A pile-object template at "Levels/L/n": tag "object", a box collider, a rigid body and
    // the pile-object component.
    pp::Object& addTemplate(int level, int n, float size = 0.6f);
    void addLevel(int level, int count) {
        for (int n = 1; n <= count; ++n) addTemplate(level, n);
    }
    // Levels 1..level-1 with one template each, so `level` counts as built in.
    void addLevelsBefore(int level) {
        for (int l = 1; l < level; ++l) addTemplate(l, 1);
    }
    void start(int level) {
        engine->prefs().setInt("PlayerName", level);
        engine->loadSceneNow(pairpile::kGameScene);
        engine->frame(0.02);
    }
    void frames(int n, double dt = 0.02) {
        for (int i = 0; i < n; ++i) engine->frame(dt);
    }
    pp::Scene& scene() { return *engine->scene(); }

    std::unique_ptr<pp::Engine> engine;
    pp::ScriptedDevice* device = nullptr;
};

} // namespace testing_support
