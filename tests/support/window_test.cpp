// The window tests' fixture.
#include "support/window_test.h"

#include "platform/vibrator.h"
#include "platform/device.h"
#include "platform/http.h"
#include "platform/render/gl_renderer.h"
#include "platform/ui.h"
#include "support/game_state.h"
#include "scenes/scenes.h"
#include "support/screenshot.h"

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>

namespace testing_support {

namespace {

// Nothing answers: every request fails as "server down" at the next poll, so in the same frame
// on every run (a refused connection through curl lands whenever the kernel reports it).
class OfflineHttp final : public pp::Http {
public:
    pp::HttpReply get(const std::string& url) override { return keep("GET", url); }
    pp::HttpReply postForm(const std::string& url, const std::vector<pp::HttpField>&) override {
        return keep("POST", url);
    }
    // The list is moved out first, so a request made while these fail joins a new list and waits
    // for the next poll.
    void poll() override {
        auto pending = std::move(pending_);
        pending_.clear();
        for (auto& reply : pending) reply->fail("server down");
    }
    std::size_t running() const override { return pending_.size(); }

private:
    // The caller and pending_ share one request, so the failure set in poll() is what the caller
    // sees.
    pp::HttpReply keep(const char* method, const std::string& url) {
        auto reply = std::make_shared<pp::HttpRequest>(method, url);
        pending_.push_back(reply);
        return reply;
    }
    std::vector<pp::HttpReply> pending_;
};

} // namespace

// A skip or a failed assertion returns from open() alone and leaves engine_ null, so a test body
// that calls it must check before going on.
void WindowTest::open(int width, int height, bool offscreen, bool windowInput) {
    if (!offscreen && !std::getenv("DISPLAY")) GTEST_SKIP() << "no display (ctest runs this under xvfb-run)";
    window_ = pp::Window::open({.title = "pairpile", .width = width, .height = height, .resizable = false,
                                .vsync = false, .frameCap = 0, .samples = 4, .offscreen = offscreen});
    if (!window_) GTEST_SKIP() << "no GL context can be made here";
    pp::Services services;
    services.vibrator = std::make_unique<pp::RecordingVibrator>();
    services.ads = pp::makeTestAds();
    services.renderer = pp::makeGlRenderer(*window_);
    ASSERT_TRUE(services.renderer) << "the GL renderer does not start";
    if (windowInput) {
        services.input = window_->makeInput();
    } else {
        auto input = std::make_unique<pp::QueuedInput>();
        // The plain pointer is taken before ownership moves to the services; it is good only as
        // long as the engine keeps that input.
        input_ = input.get();
        services.input = std::move(input);
    }
    // Both replacements must be in place before the services move into the engine. Work handed to
    // offFrame then finishes inside the call that hands it over, with no thread timing involved.
    if (repeatable_) {
        services.offFrame = [](std::function<void()> work) { work(); };
        services.http = std::make_unique<OfflineHttp>();
    }
    engine_ = std::make_unique<pp::Engine>(std::move(services));
    if (repeatable_) {
        engine_->device().seed(1);
        // Only a ScriptedDevice has a clock to set; any other device keeps its own.
        if (auto* device = dynamic_cast<pp::ScriptedDevice*>(&engine_->device()))
            device->setClockMs(1798804800000.0);  // 2027-01-01 12:00 UTC
    }
    engine_->setScreenSize(window_->drawableSize());
    // Nothing answers here: the menu's ranking requests fail at once and change nothing.
    testing_support::settings().serverRoot = "http://127.0.0.1:9/";
    testing_support::settings().geolocation = "http://127.0.0.1:9/country";
    // Comes after the addresses, so that nothing the registration starts can see other ones.
    pairpile::registerGame(*engine_);
}

void WindowTest::TearDown() {
    // The renderer was made from window_, so the engine goes while the window still exists. input_
    // must not be used after this.
    engine_.reset();
}

// Game time moves by dt, not by the wall clock: frames(60) plays one second by default, however
// long the drawing takes. The size is read again before each frame, so the engine follows the
// window.
void WindowTest::frames(int n, double dt) {
    for (int i = 0; i < n; ++i) {
        engine_->setScreenSize(window_->drawableSize());
        engine_->frame(dt);
        window_->swap();
    }
}

pp::Object& WindowTest::object(const char* name) {
    for (pp::Object* o : engine_->scene()->objects())
        if (o->name() == name) return *o;
    // This failure does not stop the test, and the first object is returned only so that the
    // reference is valid. The scene must therefore hold at least one object. Where names repeat,
    // the first match wins.
    ADD_FAILURE() << "no object " << name;
    return *engine_->scene()->objects().front();
}

// A missing object counts as not shown, without a failure, unlike object(). An active object under
// an inactive parent is not shown either.
bool WindowTest::shown(const char* name) {
    for (pp::Object* o : engine_->scene()->objects())
        if (o->name() == name) return o->activeInHierarchy();
    return false;
}

// Calls the button directly and sends no mouse event, so it does not test whether the pointer
// could reach it; mouse() is for that.
void WindowTest::click(const char* name) {
    auto* button = object(name).get<pp::Button>();
    ASSERT_TRUE(button) << name;
    button->click();
    frames(2);
}

void pushMouse(unsigned type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    // Motion and button events keep their coordinates in different members of the SDL_Event union,
    // so the type decides which one is filled.
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
    }
    // SDL_PushEvent returns 1 only when the event was queued; 0 means a filter dropped it.
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void WindowTest::mouse(unsigned type, pp::Vec2 at) {
    // Turns the y axis over: in a window 600 pixels high, a point at y 100 from the bottom is sent
    // as 500 from the top.
    pushMouse(type, static_cast<int>(std::lround(at.x)), static_cast<int>(std::lround(window_->drawableSize().y - at.y)));
}

void WindowTest::shoot(const std::string& file, int minColours) {
    // artifactPath() removes an older file of this name, so the picture loaded below cannot be
    // left from an earlier run.
    const std::string path = artifactPath(file);
    ASSERT_TRUE(engine_->renderer().screenshot(path));
    auto shot = pp::Pictures::loadPng(path);
    ASSERT_TRUE(shot);
    shot_ = *shot;
    EXPECT_GT(distinctColours(shot_), minColours) << file << " is flat or blank";
}

pp::Vec3 WindowTest::pixel(pp::Vec2 screen) const { return pixelAt(shot_, screen); }

// Reads the last shoot() picture but the widget's present place, so take the shot after the
// widget's last move. A widget from x 100 to 300 with across 0.1 is sampled at x 120. The
// tolerance is a distance over all three channels: 0.1 off in each makes about 0.17, which fails
// at the default 0.12.
void WindowTest::expectColour(const char* name, pp::Vec3 want, float tolerance, float across) {
    const pp::Widget* w = object(name).get<pp::Widget>();
    ASSERT_TRUE(w) << name;
    const pp::Rect r = w->screenRect();
    const pp::Vec3 got = pixel(pp::Vec2(r.min.x + r.size().x * across, r.center().y));
    EXPECT_LT(glm::length(got - want), tolerance) << name << " shows " << got.r << ", " << got.g << ", " << got.b;
}

pp::Vec3 WindowTest::colourOf(const char* name) { return pp::Vec3(object(name).get<pp::Image>()->color); }

void WindowTest::expectOnScreen(const char* name) { expectOnScreen(object(name), name); }

void WindowTest::expectOnScreen(const pp::Object& o, const char* name) {
    const pp::Rect r = o.get<pp::Widget>()->screenRect();
    const pp::Vec2 screen = engine_->screenSize();
    // Touching the screen's edge still passes. Only the rectangle is checked, not whether the
    // widget is active.
    EXPECT_TRUE(r.min.x >= 0.0f && r.min.y >= 0.0f && r.max.x <= screen.x && r.max.y <= screen.y) << name;
}

} // namespace testing_support
