// Carrying a pile object in a real window (under Xvfb), driven by the window's own mouse
// events: the object stays under the pointer across the table in portrait and landscape,
// lets go of an edge as soon as the pointer is back, falls into the door it was let go over,
// and can be taken again after a drag that left the window.
#include "play/pile_object.h"
#include "support/game_state.h"
#include "scenes/scenes.h"

#include "support/window_test.h"
#include "profile/profile.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace {


class CarryWindow : public testing_support::WindowTest {
protected:
    void startLevel(int width, int height) {
        open(width, height, /*offscreen=*/false, /*windowInput=*/true);
        if (IsSkipped()) return;
        pairpile::Profile(engine_->prefs()).setLevel(7);
        engine_->device().seed(seed_);
        engine_->loadSceneNow(pairpile::kGameScene);
        frames(50, 1.0 / 25);  // the pile settles
    }

    pp::Camera& camera() { return *pp::Camera::main(*engine_->scene()); }
    pp::Vec2 screenOf(const pp::Vec3& world) {
        const pp::Vec3 s = camera().worldToScreen(world);
        return {s.x, s.y};
    }
    pp::Vec2 screenOf(const pp::Object& o) { return screenOf(o.position()); }
    // A point where the object itself shows, as a player would press it: its centre, or
    // the nearest spot around it when another object lies in front.
    pp::Vec2 visiblePoint(const pp::Object& o) {
        const pp::Vec2 centre = screenOf(o);
        for (float r = 0.0f; r <= 12.0f; r += 3.0f)
            for (int k = 0; k < (r > 0.0f ? 8 : 1); ++k) {
                const float a = static_cast<float>(k) * 0.785398f;
                const pp::Vec2 at = centre + r * pp::Vec2(std::cos(a), std::sin(a));
                pp::Vec3 origin, direction;
                camera().screenRay(at, origin, direction);
                const auto hit = engine_->scene()->physics().raycast(origin, direction, camera().farClip);
                if (hit && engine_->scene()->physics().user(hit->body) == &o) return at;
            }
        return centre;
    }

    // The pile object nearest the middle of the pile, which the pointer can press.
    pp::Object& pileObject() {
        pp::Object* best = nullptr;
        for (pp::Object* o : engine_->scene()->findAllWithTag("object"))
            if (!best || std::abs(o->position().x) < std::abs(best->position().x)) best = o;
        return *best;
    }

    void press(pp::Vec2 at) {
        mouse(SDL_MOUSEBUTTONDOWN, at);
        frames(1);
        pointer_ = at;
    }
    void release() {
        mouse(SDL_MOUSEBUTTONUP, pointer_);
        frames(1);
    }
    // Moves the held pointer in steps of about `stepPx`, one frame each; `each` sees every step.
    template <class Each>
    void moveTo(pp::Vec2 to, float stepPx, Each each) {
        const pp::Vec2 from = pointer_;
        const int steps = std::max(1, static_cast<int>(std::ceil(glm::length(to - from) / stepPx)));
        for (int i = 1; i <= steps; ++i) {
            pointer_ = from + (to - from) * (static_cast<float>(i) / static_cast<float>(steps));
            mouse(SDL_MOUSEMOTION, pointer_);
            frames(1);
            each();
        }
    }
    void moveTo(pp::Vec2 to, float stepPx = 8.0f) {
        moveTo(to, stepPx, [] {});
    }

    pp::Vec2 pointer_{0.0f};
    std::uint64_t seed_ = 3;
};

// The table's corners and doors on screen, as the player sees them.
struct Landmarks {
    pp::Vec2 nearLeft, nearRight, farLeft, farRight, middle, leftDoor, rightDoor;
};

Landmarks landmarks(const pp::Camera& camera) {
    auto at = [&](float x, float z) {
        const pp::Vec3 s = camera.worldToScreen(pp::Vec3(x, 0.0f, z));
        return pp::Vec2(s.x, s.y);
    };
    return {at(-2.3f, -2.6f), at(2.3f, -2.6f), at(-2.3f, 3.0f), at(2.3f, 3.0f), at(0.0f, 0.0f), at(-0.9f, -4.0f),
            at(0.9f, -4.0f)};
}

class CarryAcrossTheTable : public CarryWindow, public ::testing::WithParamInterface<pp::Vec2> {};

TEST_P(CarryAcrossTheTable, TheObjectStaysUnderThePointerAndFallsIntoTheDoorBelowIt) {
    startLevel(static_cast<int>(GetParam().x), static_cast<int>(GetParam().y));
    if (IsSkipped()) return;
    pp::Object& o = pileObject();
    const pp::Ref<pp::Object> carried = &o;
    const Landmarks m = landmarks(camera());
    press(visiblePoint(o));
    ASSERT_TRUE(o.get<pairpile::PileObject>()->held()) << "the press did not take the object";
    float worst = 0.0f;
    auto measure = [&] { worst = std::max(worst, glm::length(screenOf(o) - pointer_)); };
    for (const pp::Vec2 waypoint : {m.farLeft, m.nearLeft, m.nearRight, m.farRight, m.middle}) {
        moveTo(waypoint, 14.0f, measure);
        EXPECT_LT(worst, 30.0f) << "the carried object is drawn " << worst << " px from the pointer";
    }
    shoot("carry_" + std::to_string(static_cast<int>(GetParam().x)) + "x" +
          std::to_string(static_cast<int>(GetParam().y)) + ".png");
    moveTo(m.rightDoor, 14.0f, measure);
    frames(5);  // held still over the door
    EXPECT_LT(worst, 30.0f);
    release();
    bool landed = false;
    for (int i = 0; i < 150 && !landed && carried; ++i) {
        frames(1, 1.0 / 30);
        landed = testing_support::doors().left() == carried.get() || testing_support::doors().right() == carried.get();
    }
    EXPECT_TRUE(landed) << "let go over a door, the object did not go into one";
}

INSTANTIATE_TEST_SUITE_P(PortraitAndLandscape, CarryAcrossTheTable,
                         ::testing::Values(pp::Vec2(360, 640), pp::Vec2(640, 360)),
                         [](const auto& info) {
                             return std::to_string(static_cast<int>(info.param.x)) + "x" +
                                    std::to_string(static_cast<int>(info.param.y));
                         });

TEST_F(CarryWindow, LetGoOverTheTableItLandsWhereItWasSeen) {
    startLevel(576, 1024);
    if (IsSkipped()) return;
    pp::Object& o = pileObject();
    const Landmarks m = landmarks(camera());
    press(visiblePoint(o));
    moveTo(m.middle, 16.0f);
    frames(5);  // still, so the release throws nothing
    release();
    frames(40, 1.0 / 30);
    EXPECT_LT(glm::length(screenOf(o) - m.middle), 20.0f)
        << "let go over the middle of the table, it came to rest at " << screenOf(o).x << ", " << screenOf(o).y;
}

// Carried out to each edge and past it, the object is held at the edge; coming back, it
// follows again once the pointer is back where the object bumped.
TEST_F(CarryWindow, AnEdgeLetsGoAsSoonAsThePointerComesBack) {
    startLevel(576, 1024);
    if (IsSkipped()) return;
    pp::Object& o = pileObject();
    const Landmarks m = landmarks(camera());
    press(visiblePoint(o));
    moveTo(m.middle);
    struct Edge {
        const char* name;
        pp::Vec2 direction;
        bool* flag;
    };
    const Edge edges[] = {{"left", {-1, 0}, &testing_support::play().edge.left},
                          {"right", {1, 0}, &testing_support::play().edge.right},
                          {"top", {0, 1}, &testing_support::play().edge.top},
                          {"bottom", {0, -1}, &testing_support::play().edge.bottom}};
    for (const Edge& edge : edges) {
        SCOPED_TRACE(edge.name);
        moveTo(m.middle, 20.0f);
        ASSERT_FALSE(*edge.flag) << "an edge holds the object in the middle of the table";
        std::optional<pp::Vec2> bump;
        for (int i = 0; i < 150 && !bump; ++i) {
            moveTo(pointer_ + edge.direction * 6.0f, 6.0f);
            if (*edge.flag) bump = pointer_;
        }
        ASSERT_TRUE(bump) << "the object never bumped the edge";
        const pp::Vec3 atBump = o.position();
        moveTo(pointer_ + edge.direction * 90.0f, 15.0f);
        EXPECT_LT(glm::length(o.position() - atBump), 0.35f) << "not held at the edge";
        std::optional<pp::Vec2> follows;
        for (int i = 0; i < 60 && !follows; ++i) {
            moveTo(pointer_ - edge.direction * 3.0f, 3.0f);
            if (!*edge.flag) follows = pointer_;
        }
        ASSERT_TRUE(follows) << "the object never let go of the edge";
        EXPECT_LT(glm::length(*follows - *bump), 20.0f)
            << "it follows again " << glm::length(*follows - *bump) << " px from where it bumped";
        moveTo(m.middle, 20.0f);
        EXPECT_LT(glm::length(screenOf(o) - pointer_), 30.0f) << "back in the middle, it does not follow";
    }
    release();
}

// Out past the window's left side and up, let go there; then, taken again with a press that
// a slow frame reads together with the first moves, it goes anywhere on the table.
TEST_F(CarryWindow, AnObjectDraggedOutLeftCanBeTakenAndMovedAgain) {
    startLevel(360, 640);
    if (IsSkipped()) return;
    pp::Object& o = pileObject();
    const Landmarks m = landmarks(camera());
    press(visiblePoint(o));
    moveTo(pp::Vec2(-50.0f, screenOf(o).y - 160.0f), 12.0f);
    moveTo(pp::Vec2(-50.0f, 630.0f), 12.0f);
    release();
    frames(40, 1.0 / 30);
    const pp::Vec2 at = screenOf(o);
    ASSERT_GT(at.x, 0.0f);
    for (const pp::Vec2 target : {m.nearRight, m.middle}) {
        pointer_ = visiblePoint(o);
        mouse(SDL_MOUSEBUTTONDOWN, pointer_);
        const pp::Vec2 toward = glm::normalize(target - pointer_) * 10.0f;
        for (int i = 0; i < 3; ++i) {
            pointer_ += toward;
            mouse(SDL_MOUSEMOTION, pointer_);
        }
        frames(1);
        ASSERT_TRUE(o.get<pairpile::PileObject>()->held()) << "the object could not be taken again";
        moveTo(target, 10.0f);
        EXPECT_LT(glm::length(screenOf(o) - target), 30.0f) << "it does not follow the pointer";
        frames(5);
        release();
        frames(40, 1.0 / 30);
        EXPECT_LT(glm::length(screenOf(o) - target), 30.0f) << "it did not stay where it was put";
    }
}

} // namespace
