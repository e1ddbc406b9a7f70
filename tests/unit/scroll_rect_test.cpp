// A scrolling list: dragged and turned by the wheel within its range, gliding after a
// release, and clipping where its rows take presses.
#include "platform/engine/engine.h"
#include "platform/input.h"
#include "platform/ui.h"

#include <gtest/gtest.h>

using namespace pp;

namespace {

// The fixture builds a 720 by 1280 screen with a viewport 400 high around its centre and a content
// 1200 high hanging from the viewport's top edge. Screen y grows upwards.
struct ScrollRectTest : ::testing::Test {
    ScrollRectTest() {
        Services s;
        s.physics = [] { return makeNullWorld(); };
        auto in = std::make_unique<QueuedInput>();
        // The engine takes ownership of the input, so a plain pointer is kept for queueing events.
        // It is valid as long as engine lives.
        input = in.get();
        s.input = std::move(in);
        engine = std::make_unique<Engine>(std::move(s));
        engine->setScreenSize(Vec2(720.0f, 1280.0f));
        // The lambda runs when the scene is loaded and sets scroll through the captured this;
        // until then scroll is null.
        engine->addScene(0, [this](Scene& scene) {
            Object& canvas = scene.create("Canvas");
            canvas.add<Canvas>();
            Object& viewport = scene.create("Viewport", &canvas);
            scroll = &viewport.add<ScrollRect>();
            scroll->place(Vec2(0.5f), Vec2(0.0f), Vec2(400.0f));    // y 440 .. 840 on the screen
            Object& content = scene.create("Content", &viewport);
            auto& rect = content.add<Image>();
            rect.place(Vec2(0.5f, 1.0f), Vec2(0.0f), Vec2(400.0f, 1200.0f));
            rect.pivot = Vec2(0.5f, 1.0f);
            scroll->content = &rect;
            Object& low = scene.create("Low", &content);           // starts 100 below the viewport
            // The content's top is at 840, so the button's centre lies at 840 - 450 = 390, under
            // the viewport's lower edge at 440.
            low.add<Button>().place(Vec2(0.5f, 1.0f), Vec2(0.0f, -450.0f), Vec2(200.0f, 100.0f));
        });
        engine->loadSceneNow(0);
        frames(1);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine->frame(1.0 / 60);
    }
    // Moving and turning are queued together, so the wheel acts at the given place. Negative
    // notches scroll towards the end of the content.
    void wheel(float notches, Vec2 at = Vec2(360.0f, 640.0f)) {
        input->queue([=](Input& in) {
            in.movePointer(at);
            in.turnWheel(notches);
        });
        frames(1);
    }
    QueuedInput* input = nullptr;
    std::unique_ptr<Engine> engine;
    ScrollRect* scroll = nullptr;
};

// The range is 1200 - 400 = 800. One notch is 170, so two give 340, and ten more would give 2040
// but stop at 800.
TEST_F(ScrollRectTest, TheWheelScrollsOnlyOverTheListAndNeverPastItsEnds) {
    EXPECT_FLOAT_EQ(scroll->scrollRange(), 800.0f);
    wheel(-2.0f);
    EXPECT_FLOAT_EQ(scroll->scrolled(), 340.0f);
    wheel(-1.0f, Vec2(360.0f, 100.0f));  // below the list
    EXPECT_FLOAT_EQ(scroll->scrolled(), 340.0f);
    wheel(-10.0f);
    EXPECT_FLOAT_EQ(scroll->scrolled(), 800.0f);
    wheel(10.0f);
    EXPECT_FLOAT_EQ(scroll->scrolled(), 0.0f);
}

TEST_F(ScrollRectTest, ADragMovesTheContentWithTheFingerAndGlidesOnAfterwards) {
    input->queue([](Input& in) { in.pressPointer(Vec2(360.0f, 500.0f)); });
    frames(1);
    for (int i = 1; i <= 5; ++i) {
        input->queue([i](Input& in) { in.movePointer(Vec2(360.0f, 500.0f + 30.0f * float(i))); });
        frames(1);
    }
    // Five steps of 30 move the content by the same 150, since it follows the finger one to one.
    EXPECT_NEAR(scroll->scrolled(), 150.0f, 0.01f);
    input->queue([](Input& in) { in.releasePointer(); });
    frames(30);
    EXPECT_GT(scroll->scrolled(), 200.0f) << "no glide after the release";
    EXPECT_LE(scroll->scrolled(), 800.0f);
}

TEST_F(ScrollRectTest, ARowOutsideTheViewportTakesNoPress) {
    Scene& scene = *engine->scene();
    const Vec2 lowCentre(360.0f, 440.0f - 50.0f);
    EXPECT_EQ(Ui::hitTest(scene, lowCentre), nullptr);
    // The row's centre goes from 390 to 560, between 440 and 840. Before, its own box contained
    // the tested point and only clipping kept it from being hit.
    wheel(-1.0f);  // 170 up: the row now shows inside the viewport
    Widget* hit = Ui::hitTest(scene, lowCentre + Vec2(0.0f, 170.0f));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->object().name(), "Low");
    ASSERT_TRUE(Ui::clipOf(*hit));
    EXPECT_FLOAT_EQ(Ui::clipOf(*hit)->min.y, 440.0f);
}

} // namespace
