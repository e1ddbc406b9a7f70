// A game scene for level-flow tests: the game fixture with the main menu registered, statics
// back at their start values, profile values by their property names, clicks on widgets by
// name, and the scene's components at hand.
#pragma once

#include "support/game_fixture.h"

#include "ads/generate_ads.h"
#include "flow/level_times.h"
#include "flow/game.h"
#include "flow/game_controls.h"
#include "platform/ui.h"
#include "profile/player.h"
#include "support/game_state.h"

#include <algorithm>
#include <functional>
#include <string>

namespace testing_support {

struct FlowGame {
    explicit FlowGame(bool realPhysics = false) : g(realPhysics) {
        g.engine->addScene(pairpile::kMenuScene, pairpile::buildMenuScene);
    }

    // The profile, to set before or during the scene and to read.
    pairpile::Profile profile() const { return pairpile::Profile(g.engine->prefs()); }

    // Levels 1..upTo with `pairs` templates each (level 1 always gets seven, as it needs).
    void addLevels(int upTo, int pairs = 2) {
        g.addLevel(1, 7);
        for (int l = 2; l <= upTo; ++l) g.addLevel(l, pairs);
    }
    void start(int level) { g.start(level); }
    void seconds(double s, double dt = 0.02) { g.frames(static_cast<int>(s / dt + 0.5), dt); }

    pp::Scene& scene() { return g.scene(); }
    int sceneNumber() { return g.engine->scene() ? g.engine->scene()->number() : -1; }
    pairpile::Game& game() { return *scene().findObjectOfType<pairpile::Game>(); }
    pairpile::GameControls& ui() { return *scene().findObjectOfType<pairpile::GameControls>(); }
    pairpile::LevelTimes& times() { return *scene().findObjectOfType<pairpile::LevelTimes>(); }
    pairpile::Player& player() { return *scene().findObjectOfType<pairpile::Player>(); }
    const std::vector<int>& ads() { return scene().findObjectOfType<pairpile::GenerateAds>()->fired(); }
    int adsOf(pairpile::Ads code) {
        const auto& fired = ads();
        return static_cast<int>(std::count(fired.begin(), fired.end(), static_cast<int>(code)));
    }

    // By name, shown or not.
    pp::Object* object(const std::string& name) {
        for (pp::Object* o : scene().objects())
            if (o->name() == name) return o;
        return nullptr;
    }
    bool shown(const std::string& name) {
        pp::Object* o = object(name);
        return o && o->activeInHierarchy();
    }
    std::string text(const std::string& name) {
        pp::Object* o = object(name);
        auto* t = o ? o->get<pp::Text>() : nullptr;
        return t ? t->text : "<no text " + name + ">";
    }
    // Press and release on the middle of a shown widget, one frame each, as a finger would.
    // The press reaches whatever is topmost there.
    void click(const std::string& name) {
        pp::Object* o = scene().find(name);
        ASSERT_TRUE(o) << "no shown object " << name;
        const pp::Widget* w = o->get<pp::Widget>();
        ASSERT_TRUE(w) << name << " is not a widget";
        const pp::Vec2 at = w->screenRect().center();
        g.press(at);
        g.release();
    }
    // Every pile object gone, as the last merge leaves it, and the frame that sees it.
    void clearPile() {
        for (pp::Object* o : scene().findAllWithTag("object")) scene().destroy(*o);
        g.frames(2);
    }
    // Runs frames until `done` holds, at most `limit` seconds; false if it never did.
    bool runUntil(const std::function<bool()>& done, double limit, double dt = 0.02) {
        for (double t = 0.0; t < limit; t += dt) {
            if (done()) return true;
            g.frames(1, dt);
        }
        return done();
    }

    GameEngine g;
};

} // namespace testing_support
