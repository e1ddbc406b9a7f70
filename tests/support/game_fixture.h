// A game engine for tests: in-memory store, scripted device, a chosen physics world, and the
// real game scene built from templates the test provides.
#pragma once

#include "platform/vibrator.h"
#include "platform/engine/engine.h"
#include "platform/log.h"
#include "play/pile_object.h"
#include "scenes/scenes.h"
#include "profile/profile.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>
#include <string>

namespace testing_support {

struct GameEngine {
    explicit GameEngine(bool realPhysics = false, std::uint64_t seed = 1,
                        std::unique_ptr<pp::AudioDevice> audio = nullptr) {
        pp::log::init(false);
        pp::log::drain();
        pp::Services s;
        s.vibrator = std::make_unique<pp::RecordingVibrator>();
        s.ads = pp::makeTestAds();
        auto device = std::make_unique<pp::ScriptedDevice>("test-device");
        device->seed(seed);
        this->device = device.get();
        s.device = std::move(device);
        if (!realPhysics) s.physics = [] { return pp::makeNullWorld(); };
        if (audio) s.audio = std::move(audio);
        auto in = std::make_unique<pp::QueuedInput>();
        input = in.get();
        s.input = std::move(in);
        engine = std::make_unique<pp::Engine>(std::move(s));
        engine->addScene(pairpile::kGameScene, pairpile::buildGameScene);
        pairpile::registerTemplates(engine->resources());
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
        pairpile::Profile(engine->prefs()).setLevel(level);
        engine->loadSceneNow(pairpile::kGameScene);
        engine->frame(0.02);
    }
    void frames(int n, double dt = 0.02) {
        for (int i = 0; i < n; ++i) engine->frame(dt);
    }
    pp::Scene& scene() { return *engine->scene(); }
    pp::Camera& camera() { return *pp::Camera::main(scene()); }
    pp::Vec2 screenOf(const pp::Vec3& world) {
        const pp::Vec3 s = camera().worldToScreen(world);
        return {s.x, s.y};
    }
    // The pointer that carries an object pressed at `pressScreen` (world `pressWorld`) over
    // the table point (x, z).
    pp::Vec2 pointerForDrag(const pp::Vec3& pressWorld, pp::Vec2 pressScreen, float x, float z) {
        return pairpile::PileObject::pointerToCarry(camera(), pressWorld, pressScreen, x, z).value_or(pressScreen);
    }
    // One frame each.
    void press(pp::Vec2 at) {
        input->queue([at](pp::Input& in) { in.pressPointer(at); });
        engine->frame(0.02);
    }
    void move(pp::Vec2 to) {
        input->queue([to](pp::Input& in) { in.movePointer(to); });
        engine->frame(0.02);
    }
    void release() {
        input->queue([](pp::Input& in) { in.releasePointer(); });
        engine->frame(0.02);
    }

    std::unique_ptr<pp::Engine> engine;
    pp::ScriptedDevice* device = nullptr;
    pp::QueuedInput* input = nullptr;
};

} // namespace testing_support
