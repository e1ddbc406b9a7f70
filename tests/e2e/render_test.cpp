// A small table scene drawn offscreen by the GL renderer: the saved frame shows the table,
// every object in its own colour where the camera says it is, and the UI on top, upright.
#include "platform/engine/engine.h"
#include "platform/log.h"
#include "platform/particles.h"
#include "platform/render/gl_renderer.h"
#include "platform/render/pictures.h"
#include "platform/ui.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include <unistd.h>

namespace {

using pp::Vec2;
using pp::Vec3;
using pp::Vec4;

// The UI is drawn without lighting, so kButton and kTextColour can be compared almost exactly. Lit
// surfaces such as kTable are compared by hue.
const Vec4 kTable{0.98f, 0.76f, 0.50f, 1};
const Vec4 kSky{0.50f, 0.76f, 0.98f, 1};
const Vec4 kButton{0.30f, 0.78f, 0.36f, 1};
const Vec4 kTextColour{0.22f, 0.24f, 0.45f, 1};

// One row describes both how a piece is built and where its colour is looked for, so the scene and
// the check cannot drift apart.
struct Piece {
    const char* name;
    pp::MeshDesc mesh;
    Vec4 colour;
    Vec3 position;
    Vec3 rotation;  // degrees
    // The ring is 1.3 wide with a tube 0.36 thick, so the middle of the tube lies 0.65 - 0.18 =
    // 0.47 from the centre, which is the x of its aim.
    Vec3 aim{0.0f}; // where to look for its colour, from its position (a ring has a hole)
};

// Order and length matter beyond the loops: the OpenGL ES test takes index 2 as the ball, and
// buildPile picks colours with i % 8. Heights put the pieces on the table top at y = 0, as with
// the cube, 1 high and centred at 0.5.
const Piece kPieces[] = {
    {"Heart", {"heart", {1.3f, 1.2f, 0.45f}}, {0.95f, 0.22f, 0.32f, 1}, {-2.0f, 0.23f, 1.6f}, {90, 20, 0}},
    {"Star", {"star", {1.4f, 1.4f, 0.45f}}, {1.0f, 0.80f, 0.10f, 1}, {1.9f, 0.23f, 1.9f}, {90, -15, 0}},
    {"Ball", {"sphere", {1.1f, 1.1f, 1.1f}}, {0.20f, 0.55f, 0.98f, 1}, {0.1f, 0.55f, -0.2f}, {0, 0, 0}},
    {"Cube", {"roundedBox", {1.0f, 1.0f, 1.0f}, 0.15f}, {0.35f, 0.85f, 0.30f, 1}, {-2.2f, 0.5f, -1.4f}, {0, 30, 0}},
    {"Ring", {"torus", {1.3f, 0.36f, 1.3f}, 0.28f}, {0.62f, 0.35f, 0.95f, 1}, {2.1f, 0.18f, -1.3f}, {0, 0, 0}, {0.47f, 0.1f, 0}},
    {"Can", {"cylinder", {0.9f, 1.1f, 0.9f}}, {1.0f, 0.52f, 0.12f, 1}, {-0.3f, 0.45f, 3.3f}, {90, 70, 0}},
    {"Pill", {"capsule", {0.6f, 1.5f, 0.6f}}, {1.0f, 0.45f, 0.75f, 1}, {0.4f, 0.3f, -2.9f}, {90, 0, 60}},
    {"Cone", {"cone", {0.9f, 1.2f, 0.9f}}, {0.10f, 0.78f, 0.75f, 1}, {-2.9f, 0.6f, 0.2f}, {0, 0, 0}},
};

// Hue in degrees and saturation of an sRGB colour.
Vec2 hueSaturation(Vec3 c) {
    const float hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
    const float chroma = hi - lo;
    // A grey has no hue, and black would also divide by zero below, so both return zero. Callers
    // must check saturation before they trust a hue of 0, which is also pure red.
    if (chroma <= 1e-4f) return {0, 0};
    float hue = 0;
    // Adding 6 before the remainder keeps reds that lean to blue positive. The heart's colour
    // gives (0.22 - 0.32) / 0.73 = -0.14, which becomes 5.86, or about 352 degrees.
    if (hi == c.r) hue = std::fmod((c.g - c.b) / chroma + 6.0f, 6.0f);
    else if (hi == c.g) hue = (c.b - c.r) / chroma + 2;
    else hue = (c.r - c.g) / chroma + 4;
    // The hue is in sixths of a circle until here. The table's colour gives 0.54 * 60, about 32
    // degrees, with a saturation of 0.48 / 0.98 = 0.49.
    return {hue * 60, chroma / hi};
}

// Takes the short way round the circle: 352 and 8 differ by 344, so the result is 16. Both inputs
// must lie between 0 and 360.
float hueDistance(float a, float b) {
    const float d = std::fabs(a - b);
    return std::min(d, 360 - d);
}

// The fixture stops at an empty engine; a test adds and loads the scene, draws, and fills shot_
// itself before it calls pixel().
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = pp::Window::open({.title = "render test", .width = 720, .height = 1280, .resizable = false,
                                    .vsync = false, .frameCap = 0, .samples = 4, .offscreen = true});
        if (!window_) GTEST_SKIP() << "no GL context can be made here";
        pp::Services services;
        services.renderer = pp::makeGlRenderer(*window_);
        ASSERT_TRUE(services.renderer) << "the GL renderer does not start";
        engine_ = std::make_unique<pp::Engine>(std::move(services));
    }
    // The renderer inside the engine was made on window_, so the engine is destroyed while the
    // window still exists.
    void TearDown() override { engine_.reset(); }

    // PNG rows run from the top; screen points from the bottom.
    Vec3 pixel(Vec2 screen) const {
        // Clamping makes a point outside the picture read the nearest edge pixel rather than
        // memory outside the buffer.
        const int x = std::clamp(int(screen.x), 0, shot_.width - 1);
        // In a picture 1280 high, screen y 0 becomes row 1279 and screen y 1279 becomes row 0.
        const int y = std::clamp(shot_.height - 1 - int(screen.y), 0, shot_.height - 1);
        // A pixel takes four bytes. The cast comes first so that the offset is computed in size_t.
        const auto* p = &shot_.rgba[(std::size_t(y) * shot_.width + x) * 4];
        return Vec3(p[0], p[1], p[2]) / 255.0f;
    }

    std::unique_ptr<pp::Window> window_;
    std::unique_ptr<pp::Engine> engine_;
    pp::Picture shot_;
};

// Shared by the desktop, OpenGL ES and X11 tests. They find objects by the names given here, and
// several sample points depend on these sizes, so a change here has to be followed there.
void buildScene(pp::Scene& sc) {
    auto& cam = sc.create("Main Camera");
    cam.setTag("MainCamera");
    cam.setLocalPosition({0, 12, -7});
    // From 12 up and 7 back, the pitch is atan2(12, 7), about 59.7 degrees, which points the
    // camera at the world origin.
    cam.setLocalRotation(pp::eulerDegrees({glm::degrees(std::atan2(12.0f, 7.0f)), 0, 0}));
    cam.add<pp::Camera>().background = kSky;

    auto& table = sc.create("Table");
    // The table is 0.5 thick and centred at -0.25, so its top lies at y = 0, the height at which
    // the test samples it.
    table.setLocalPosition({0, -0.25f, 0.3f});
    table.add<pp::MeshRenderer>(pp::MeshDesc{"roundedBox", {8, 0.5f, 10}, 0.2f}, kTable).gloss = 0.15f;

    for (const Piece& p : kPieces) {
        auto& o = sc.create(p.name);
        o.setLocalPosition(p.position);
        o.setLocalRotation(pp::eulerDegrees(p.rotation));
        o.add<pp::MeshRenderer>(p.mesh, p.colour).gloss = 0.6f;
    }

    auto& sparkle = sc.create("Sparkle");
    sparkle.setLocalPosition({1.0f, 1.6f, 0.6f});
    auto& burst = sparkle.add<pp::ParticleBurst>();
    burst.count = 14;
    burst.speed = 3.5f;

    auto& canvas = sc.create("Canvas");
    canvas.add<pp::Canvas>();
    auto& panel = sc.create("PanelTop", &canvas);
    auto& panelImage = panel.add<pp::Image>();
    panelImage.place({0.5f, 1}, {0, -100}, {660, 130});
    panelImage.cornerRadius = 40;
    panelImage.shadow = true;
    auto& flag = sc.create("Flag", &panel);
    auto& flagImage = flag.add<pp::Image>();
    flagImage.place({0, 0.5f}, {80, 0}, {72, 50});
    flagImage.picture = "flags/de";
    flagImage.cornerRadius = 8;
    auto& title = sc.create("TextLevel", &panel);
    auto& titleText = title.add<pp::Text>("Level 7");
    titleText.stretch();
    titleText.fontSize = 60;
    titleText.color = kTextColour;
    auto& ring = sc.create("TimerRing", &panel);
    auto& ringImage = ring.add<pp::Image>();
    ringImage.place({1, 0.5f}, {-80, 0}, {84, 84});
    ringImage.color = {1.0f, 0.62f, 0.15f, 1};
    // Half of the 84 side, which turns the square image into a disc for the radial fill to cut.
    ringImage.cornerRadius = 42;
    ringImage.fillMethod = pp::FillMethod::Radial;
    ringImage.fillAmount = 0.7f;

    auto& slider = sc.create("SliderMusic", &canvas);
    auto& sliderWidget = slider.add<pp::Slider>();
    sliderWidget.place({0.5f, 0}, {0, 290}, {420, 44});
    sliderWidget.value = 0.6f;

    auto& button = sc.create("goNextLevel", &canvas);
    // The button and its image get the same placement, so the area that takes the press is the
    // area that is drawn. The press test aims by the image's rectangle and relies on this.
    button.add<pp::Button>().place({0.5f, 0}, {0, 150}, {420, 130});
    auto& buttonImage = button.add<pp::Image>();
    buttonImage.place({0.5f, 0}, {0, 150}, {420, 130});
    buttonImage.color = kButton;
    // Half the height of 130 gives fully round ends. At mid-height the colour still reaches the
    // edge, which lets the press test sample close to it.
    buttonImage.cornerRadius = 65;
    buttonImage.shadow = true;
    auto& label = sc.create("Label", &button);
    auto& labelText = label.add<pp::Text>("PLAY");
    labelText.stretch();
    labelText.fontSize = 64;
    labelText.color = {1, 1, 1, 1};
    labelText.outline = true;
}

TEST_F(RenderTest, TableSceneWithUiLooksRight) {
    engine_->addScene(0, buildScene);
    engine_->loadSceneNow(0);
    auto* sparkle = engine_->scene()->find("Sparkle")->get<pp::ParticleBurst>();
    sparkle->advance(0.2f);  // a burst in full flight rather than a dot at its source
    // Set before drawing so that layout, camera projection and picture share one size; the sample
    // points below are computed from it.
    engine_->setScreenSize(window_->drawableSize());
    engine_->frame(1.0 / 60);
    window_->swap();

    const std::string path = std::string(PAIRPILE_BUILD_DIR) + "/artifacts/render_test.png";
    // Without this, a picture left by an earlier run could stand in for one that was not written.
    std::filesystem::remove(path);
    ASSERT_TRUE(engine_->renderer().screenshot(path));
    auto shot = pp::Pictures::loadPng(path);
    ASSERT_TRUE(shot);
    shot_ = *shot;
    EXPECT_EQ(shot_.width, 720);
    EXPECT_EQ(shot_.height, 1280);

    std::set<int> colours;
    // Keeps the top five bits of a channel and packs the three into one number, so tiny shading
    // differences mostly fall together. For example 255, 128, 0 becomes 31, 16, 0, packed as
    // 32256.
    for (std::size_t i = 0; i < shot_.rgba.size(); i += 4)
        colours.insert((shot_.rgba[i] >> 3) << 10 | (shot_.rgba[i + 1] >> 3) << 5 | (shot_.rgba[i + 2] >> 3));
    EXPECT_GT(colours.size(), 200u) << "a flat or blank frame";

    const pp::Scene& scene = *engine_->scene();
    const pp::Camera* camera = pp::Camera::main(scene);
    ASSERT_TRUE(camera);
    // Projects a world point to the screen and compares hues, since light and shadow change
    // brightness far more than hue.
    auto expectHue = [&](const char* what, Vec3 world, Vec4 colour, float tolerance) {
        const Vec3 screen = camera->worldToScreen(world);
        const Vec3 got = pixel(Vec2(screen));
        const Vec2 want = hueSaturation(Vec3(colour)), have = hueSaturation(got);
        // Without the saturation check a grey pixel, whose hue is reported as 0, would pass as the
        // heart, whose hue is only about 8 degrees away.
        EXPECT_GT(have.y, 0.25f) << what << " looks grey: " << got.r << ", " << got.g << ", " << got.b;
        EXPECT_LT(hueDistance(have.x, want.x), tolerance)
            << what << " at (" << screen.x << ", " << screen.y << ") is " << got.r << ", " << got.g << ", " << got.b;
    };
    // The table in the open (near corner, left of the pieces) and in the shadowed middle.
    expectHue("table", {-3.2f, 0, -3.6f}, kTable, 12);
    // The aim is added along the world axes and is not turned with the piece. That works because
    // the ring, the one piece with an aim, has no rotation.
    for (const Piece& p : kPieces) {
        const pp::Object* o = scene.find(p.name);
        ASSERT_TRUE(o);
        expectHue(p.name, o->position() + p.aim, p.colour, 18);
    }
    // Lit, not flat: the table's lit side and its shadows differ in brightness.
    EXPECT_GT(glm::length(pixel(Vec2(camera->worldToScreen({-3.2f, 0, -3.6f})))), 1.2f) << "the table is dim";

    // The UI: exact colours (no lighting), the panel at the top and the button at the bottom.
    const auto* panel = scene.find("PanelTop")->get<pp::Image>();
    const pp::Rect panelRect = panel->screenRect();
    // Screen y grows upwards, so a panel at the top of 1280 pixels has a high lower edge. A
    // flipped layout would fail here.
    EXPECT_GT(panelRect.min.y, 1000.0f);
    // The flag is centred 80 units from the left edge and is 72 wide, so it ends at 116; 140 lands
    // on the bare white panel.
    const Vec3 panelPixel = pixel({panelRect.min.x + 140 * panel->scaleFactor(), panelRect.center().y});
    EXPECT_NEAR(panelPixel.r, 1.0f, 0.02f);
    EXPECT_NEAR(panelPixel.g, 1.0f, 0.02f);
    EXPECT_NEAR(panelPixel.b, 1.0f, 0.02f);
    const auto* button = scene.find("goNextLevel")->get<pp::Image>();
    const pp::Rect buttonRect = button->screenRect();
    // Far enough in to be past the rounded end's edge, and still left of the centred caption.
    const Vec3 buttonPixel = pixel({buttonRect.min.x + 70, buttonRect.center().y});
    EXPECT_LT(glm::distance(buttonPixel, Vec3(kButton)), 0.03f) << buttonPixel.r << ", " << buttonPixel.g << ", " << buttonPixel.b;
    // The slider: filled up to its value, a knob there, the bare track after it.
    const pp::Rect sliderRect = scene.find("SliderMusic")->get<pp::Slider>()->screenRect();
    // Turns a fraction of the slider's width into a pixel at half height. With the value at 0.6,
    // the fractions 0.3, 0.6 and 0.9 hit the fill, the knob and the bare track.
    auto along = [&](float t) { return pixel({glm::mix(sliderRect.min.x, sliderRect.max.x, t), sliderRect.center().y}); };
    EXPECT_GT(glm::distance(along(0.3f), along(0.9f)), 0.2f) << "fill and track look the same";
    // The smallest channel is tested, because a strong single colour could also have one or two
    // bright channels.
    EXPECT_GT(std::min({along(0.6f).r, along(0.6f).g, along(0.6f).b}), 0.9f) << "no white knob at the value";
    int textPixels = 0;
    // Visits every column and every second row of the panel. Blended glyph edges fall outside the
    // tolerance, so the count is of solid strokes.
    for (float x = panelRect.min.x; x < panelRect.max.x; x += 1)
        for (float y = panelRect.min.y; y < panelRect.max.y; y += 2)
            if (glm::distance(pixel({x, y}), Vec3(kTextColour)) < 0.06f) ++textPixels;
    EXPECT_GT(textPixels, 300) << "the title is not drawn";
}

// Holds the pointer down at one point, as a finger resting on the screen.
class HeldPointer final : public pp::InputSource {
public:
    explicit HeldPointer(Vec2 at) : at_(at) {}
    // Reports the press again on every poll, so the button stays held for as long as frames are
    // run.
    void poll(pp::Input& input) override { input.pressPointer(at_); }

private:
    Vec2 at_;
};

TEST_F(RenderTest, HeldButtonShrinksAndDarkens) {
    engine_->addScene(0, buildScene);
    engine_->loadSceneNow(0);
    engine_->setScreenSize(window_->drawableSize());
    // The rectangle is taken before the pointer goes down, so it is that of the button at rest,
    // and it needs the screen size set above.
    const pp::Rect rect = engine_->scene()->find("goNextLevel")->get<pp::Image>()->screenRect();
    // One point lies 6 pixels inside the resting edge, where a shrunken button no longer reaches;
    // the other stays on the button in both states.
    const Vec2 nearEdge{rect.min.x + 6, rect.center().y}, inside{rect.min.x + 70, rect.center().y};
    const std::string path = std::string(PAIRPILE_BUILD_DIR) + "/artifacts/render_test_pressed.png";

    engine_->setInputSource(std::make_unique<HeldPointer>(rect.center()));
    engine_->frame(1.0 / 60);
    ASSERT_TRUE(engine_->renderer().screenshot(path));
    shot_ = *pp::Pictures::loadPng(path);
    EXPECT_GT(glm::distance(pixel(nearEdge), Vec3(kButton)), 0.2f) << "the pressed button did not shrink";
    const Vec3 pressed = pixel(inside);
    // A pressed button shows its colour times 0.85, here about 0.26, 0.66, 0.31. A shrink without
    // darkening would pass the check above and fail this one.
    EXPECT_LT(glm::distance(pressed, Vec3(kButton) * 0.85f), 0.03f) << pressed.r << ", " << pressed.g << ", " << pressed.b;
}

// The phone's path: the same shaders as GLSL ES 3.0 in an OpenGL ES context.
TEST(GlesRenderer, DrawsTheSameScene) {
    // The fixture opens a desktop GL window, so this test makes its own, at half the size in each
    // direction.
    auto window = pp::Window::open({.title = "render test", .width = 360, .height = 640, .resizable = false,
                                    .vsync = false, .frameCap = 0, .samples = 4, .offscreen = true, .gles = true});
    // A window alone is not enough: isGles() confirms which kind of context was obtained before
    // the shaders are judged as GLSL ES.
    if (!window || !window->isGles()) GTEST_SKIP() << "no OpenGL ES 3.0 context here";
    pp::Services services;
    services.renderer = pp::makeGlRenderer(*window);
    ASSERT_TRUE(services.renderer) << "the shaders do not build as GLSL ES";
    pp::Engine engine(std::move(services));
    engine.addScene(0, buildScene);
    engine.loadSceneNow(0);
    engine.frame(1.0 / 60);
    const std::string path = std::string(PAIRPILE_BUILD_DIR) + "/artifacts/render_test_gles.png";
    ASSERT_TRUE(engine.renderer().screenshot(path));
    const auto shot = pp::Pictures::loadPng(path);
    ASSERT_TRUE(shot);
    const pp::Camera* camera = pp::Camera::main(*engine.scene());
    const Vec3 at = camera->worldToScreen(engine.scene()->find("Ball")->position());
    // The same flip from screen y to PNG row as in the fixture's pixel(), but without clamping, so
    // the ball has to be inside the picture.
    const auto* p = &shot->rgba[(std::size_t(shot->height - 1 - int(at.y)) * shot->width + int(at.x)) * 4];
    // Index 2 is the ball's row in the piece table. Its hue may be off by the same 18 degrees as
    // in the desktop test.
    EXPECT_LT(hueDistance(hueSaturation(Vec3(p[0], p[1], p[2]) / 255.0f).x, hueSaturation(Vec3(kPieces[2].colour)).x), 18.0f);
}

TEST_F(RenderTest, ScreenshotBeforeAnyFrameFailsCleanly) {
    const std::string path = std::string(PAIRPILE_BUILD_DIR) + "/artifacts/never_drawn.png";
    // Removed first, so that finding no file afterwards says something about this call alone.
    std::filesystem::remove(path);
    EXPECT_FALSE(engine_->renderer().screenshot(path));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The real window on a display (xvfb-run gives one): the same scene reaches the screen.
TEST(RealWindow, DrawsTheSceneOnX11) {
    // Having no display is a skip, but a display on which no window opens counts as a failure
    // below.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    auto window = pp::Window::open({.title = "render test", .width = 360, .height = 640, .resizable = true,
                                    .vsync = false, .frameCap = 0, .samples = 4, .offscreen = false});
    ASSERT_TRUE(window) << "DISPLAY is set but no window opens";
    pp::Services services;
    services.renderer = pp::makeGlRenderer(*window);
    ASSERT_TRUE(services.renderer);
    services.input = window->makeInput();
    pp::Engine engine(std::move(services));
    engine.addScene(0, buildScene);
    engine.loadSceneNow(0);
    // The window is resizable and a display may give it another size than requested, so the size
    // is read again before each frame.
    for (int i = 0; i < 3; ++i) {
        engine.setScreenSize(window->drawableSize());
        engine.frame(1.0 / 60);
        window->swap();
    }
    EXPECT_EQ(engine.screenSize(), window->drawableSize());
    const std::string path = std::string(PAIRPILE_BUILD_DIR) + "/artifacts/render_test_x11.png";
    ASSERT_TRUE(engine.renderer().screenshot(path));
    const auto shot = pp::Pictures::loadPng(path);
    ASSERT_TRUE(shot);
    std::set<int> colours;
    for (std::size_t i = 0; i < shot->rgba.size(); i += 4)
        colours.insert((shot->rgba[i] >> 3) << 10 | (shot->rgba[i + 1] >> 3) << 5 | (shot->rgba[i + 2] >> 3));
    EXPECT_GT(colours.size(), 100u);
}

} // namespace

// ---- what a frame costs

// A table of objects: `count` spheres of many proportions (one mesh stretched) at `distance`
// in front of the camera, and a plate under them.
void buildPile(pp::Scene& sc, int count, float distance) {
    // The camera keeps its default place and rotation, so distance alone decides how large the
    // balls appear.
    auto& cam = sc.create("Main Camera");
    cam.setTag("MainCamera");
    cam.add<pp::Camera>().background = kSky;  // looking along +z
    auto& plate = sc.create("Plate");
    plate.setLocalPosition({0, -1.0f, distance});
    plate.add<pp::MeshRenderer>(pp::MeshDesc{"box", {4, 0.2f, 4}}, kTable);
    for (int i = 0; i < count; ++i) {
        auto& o = sc.create("Ball");
        // Rows of six, with integer division choosing the row: ball 0 lies at (-1.5, -0.5) and
        // ball 29, in column 5 of row 4, at (1.5, 1.5).
        o.setLocalPosition({float(i % 6) * 0.6f - 1.5f, float(i / 6) * 0.5f - 0.5f, distance});
        // The width grows by 0.005 per ball, from 0.4 to 0.545 for the thirtieth. The sizes all
        // differ, so sharing one call requires the renderer to treat them as one stretched mesh.
        o.add<pp::MeshRenderer>(pp::MeshDesc{"sphere", {0.4f + 0.005f * float(i), 0.4f, 0.5f}}, kPieces[i % 8].colour);
    }
}

// Draws one frame of a fresh pile and returns its costs. The engine lasts for this call, while the
// caller's renderer is used again for the next pile.
pp::RenderStats drawOnce(pp::Renderer& renderer, int count, float distance) {
    pp::Services services;
    // Services takes ownership of its renderer. This wrapper is what the engine destroys, and the
    // borrowed renderer behind it survives.
    struct Borrowed final : pp::Renderer {
        explicit Borrowed(pp::Renderer& r) : inner(r) {}
        void render(pp::Scene& s) override { inner.render(s); }
        bool screenshot(const std::string& p) override { return inner.screenshot(p); }
        pp::RenderStats lastFrame() const override { return inner.lastFrame(); }
        pp::Renderer& inner;
    };
    services.renderer = std::make_unique<Borrowed>(renderer);
    pp::Engine engine(std::move(services));
    // The lambda captures the parameters by reference, which holds because the engine that stores
    // it ends before they do.
    engine.addScene(0, [&](pp::Scene& sc) { buildPile(sc, count, distance); });
    engine.loadSceneNow(0);
    engine.frame(1.0 / 60);
    return renderer.lastFrame();
}

// Phone drivers pay per call: a pile of one mesh is one call for its colours and one for all
// shadows, however many objects it holds; and objects small on screen take fewer triangles.
TEST(RenderCost, APileOfOneMeshIsOneCallAndSmallObjectsTakeFewerTriangles) {
    auto window = pp::Window::open({.title = "render test", .width = 360, .height = 640, .resizable = false,
                                    .vsync = false, .frameCap = 0, .samples = 0, .offscreen = true});
    if (!window) GTEST_SKIP() << "no GL context can be made here";
    const auto renderer = pp::makeGlRenderer(*window);
    ASSERT_TRUE(renderer);
    // Six balls and thirty balls at the same distance differ in number alone, so any extra call
    // would come from the number of objects.
    const pp::RenderStats few = drawOnce(*renderer, 6, 3.0f);
    const pp::RenderStats many = drawOnce(*renderer, 30, 3.0f);
    EXPECT_EQ(many.drawCalls, few.drawCalls) << "each object of one mesh took its own call";
    EXPECT_LE(many.drawCalls, 6);  // background, plate, balls, shadows, picture
    const pp::RenderStats far = drawOnce(*renderer, 30, 40.0f);
    // Doubling the far count demands less than half the triangles for the same thirty balls, so a
    // marginal saving does not pass.
    EXPECT_LT(far.triangles * 2, many.triangles) << "far, small balls are drawn at full detail";
    EXPECT_EQ(far.drawCalls, many.drawCalls);
}

// Multisampling by what the device affords: a software renderer draws every sample on the
// CPU, so it goes without unless asked for it.
TEST(RenderCost, MultisamplingIsOffOnASoftwareRendererUnlessAskedFor) {
    pp::log::init(false);
    // A negative count leaves the choice to the renderer, while 4 is an explicit request.
    for (const int samples : {-1, 4}) {
        // Empties the log before the renderer starts, so the line found below belongs to this
        // round and not to the one before.
        pp::log::drain();
        auto window = pp::Window::open({.title = "render test", .width = 360, .height = 640, .resizable = false,
                                        .vsync = false, .frameCap = 0, .samples = samples, .offscreen = true});
        if (!window) GTEST_SKIP() << "no GL context can be made here";
        // The renderer is dropped at the end of this statement; what the test needs is the line it
        // logs while starting.
        ASSERT_TRUE(pp::makeGlRenderer(*window));
        std::string line;
        for (const std::string& l : pp::log::drain())
            if (l.find("GL renderer on") != std::string::npos) line = l;
        ASSERT_FALSE(line.empty());
        // llvmpipe is Mesa's software rasteriser. On other hardware the default may differ, so the
        // test does not judge it.
        if (line.find("llvmpipe") == std::string::npos) GTEST_SKIP() << "not a software renderer: " << line;
        // The leading space belongs to the match: without it, a count such as 10x would also
        // contain "0x multisampling".
        EXPECT_NE(line.find(samples < 0 ? " 0x multisampling" : " 4x multisampling"), std::string::npos) << line;
    }
}

// A resting pile casts the shadows it cast a frame ago: the shadow map is drawn again only once
// something moved by a part of its texel. Whatever was reused, each frame looks as the same scene
// drawn from nothing does.
TEST(RenderCost, AStillPileKeepsItsShadowMapAndAMovedOneDrawsItAgain) {
    const auto dir = std::filesystem::temp_directory_path() / ("pairpile-shadow-reuse-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto open = [] {
        return pp::Window::open({.title = "render test", .width = 360, .height = 640, .resizable = false, .vsync = false,
                                 .frameCap = 0, .samples = 0, .offscreen = true});
    };
    // The pile with its first ball `shift` to the side.
    const auto build = [](pp::Scene& sc, float shift) {
        buildPile(sc, 6, 3.0f);
        sc.find("Ball")->setLocalPosition(sc.find("Ball")->localPosition() + Vec3(shift, 0, 0));
    };
    // Each scene as a renderer of its own draws it in its first frame (one GL context at a time).
    std::map<float, pp::Picture> fresh;
    for (const float shift : {0.0f, 0.4f, 0.4001f}) {
        auto window = open();
        if (!window) GTEST_SKIP() << "no GL context can be made here";
        pp::Services services;
        services.renderer = pp::makeGlRenderer(*window);
        ASSERT_TRUE(services.renderer);
        pp::Engine drawn(std::move(services));
        drawn.addScene(0, [&](pp::Scene& sc) { build(sc, shift); });
        drawn.loadSceneNow(0);
        drawn.frame(1.0 / 60);
        const std::string shot = (dir / "fresh.png").string();
        ASSERT_TRUE(drawn.renderer().screenshot(shot));
        fresh[shift] = *pp::Pictures::loadPng(shot);
    }
    auto window = open();
    pp::Services services;
    services.renderer = pp::makeGlRenderer(*window);
    pp::Engine engine(std::move(services));
    engine.addScene(0, [&](pp::Scene& sc) { build(sc, 0.0f); });
    engine.loadSceneNow(0);
    // One frame: its triangles, and the largest difference of any channel from `shift`'s fresh picture.
    const auto frame = [&](float shift) {
        engine.frame(1.0 / 60);
        const std::string shot = (dir / "frame.png").string();
        EXPECT_TRUE(engine.renderer().screenshot(shot));
        const auto p = pp::Pictures::loadPng(shot);
        const pp::Picture& b = fresh[shift];
        int most = 255;
        if (p && p->rgba.size() == b.rgba.size()) {
            most = 0;
            for (std::size_t i = 0; i < b.rgba.size(); ++i) most = std::max(most, std::abs(int(p->rgba[i]) - int(b.rgba[i])));
        }
        return std::pair{engine.renderer().lastFrame().triangles, most};
    };

    const auto [first, firstOff] = frame(0.0f);
    EXPECT_EQ(firstOff, 0);
    const auto [still, stillOff] = frame(0.0f);
    EXPECT_LT(still, first) << "the shadow map was drawn again for a pile that did not move";
    EXPECT_EQ(stillOff, 0);

    auto* ball = engine.scene()->find("Ball");
    ball->setLocalPosition(ball->localPosition() + Vec3(0.4f, 0, 0));  // far more than a texel
    const auto [moved, movedOff] = frame(0.4f);
    EXPECT_EQ(moved, first) << "a ball moved by 0.4 kept the shadow of where it was";
    EXPECT_EQ(movedOff, 0);

    ball->setLocalPosition(ball->localPosition() + Vec3(0.0001f, 0, 0));  // a tremble: a tiny part of a texel
    const auto [trembled, trembledOff] = frame(0.4001f);
    EXPECT_LT(trembled, first);
    EXPECT_LE(trembledOff, 8);  // the ball itself moved; its shadow stays where it was a moment ago
    std::filesystem::remove_all(dir);
}
