// Drawing level 40 as the game draws it: the game scene with its settled pile, table, doors and
// HUD, offscreen in the game's 720 x 1280 window, frame time with draw calls and triangles.
// Drawn as it was first (4x multisampling, every mesh at full detail, a 2048 shadow map, a
// draw call per object), with each saving alone, and as the game draws now, in one run.
#include "app/session.h"
#include "platform/engine/engine.h"
#include "platform/log.h"
#include "platform/render/gl_renderer.h"
#include "platform/window/window.h"
#include "scenes/scenes.h"
#include "profile/profile.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kLevel = 40;
constexpr int kBlocks = 5;
constexpr int kFrames = 8;  // per block

// Passes frames on to the GL renderer only once the pile has settled.
class SettleFirst final : public pp::Renderer {
public:
    explicit SettleFirst(std::unique_ptr<pp::Renderer> inner) : inner_(std::move(inner)) {}
    void render(pp::Scene& scene) override {
        if (drawing) inner_->render(scene);
    }
    bool screenshot(const std::string& path) override { return inner_->screenshot(path); }
    pp::RenderStats lastFrame() const override { return inner_->lastFrame(); }
    bool drawing = false;

private:
    std::unique_ptr<pp::Renderer> inner_;
};

struct Setup {
    const char* name;
    int samples;
    pp::RenderOptions options;
};

struct Result {
    double ms = 0.0;
    pp::RenderStats stats;
    bool ok = false;
};

Result drawLevel(const Setup& setup, const std::string& screenshot) {
    Result result;
    auto window = pp::Window::open({.title = "bench", .width = 720, .height = 1280, .resizable = false, .vsync = false,
                                    .frameCap = 0, .samples = setup.samples, .offscreen = true});
    if (!window) return result;
    auto gl = pp::makeGlRenderer(*window, setup.options);
    if (!gl) return result;
    auto renderer = std::make_unique<SettleFirst>(std::move(gl));
    SettleFirst& settle = *renderer;
    const auto dir = std::filesystem::temp_directory_path() / "pairpile-bench-render";
    std::filesystem::remove_all(dir);
    {
        pairpile::SessionOptions session;
        session.dataDir = dir;
        auto device = std::make_unique<pp::ScriptedDevice>();
        device->seed(7);
        session.device = std::move(device);
        session.renderer = std::move(renderer);
        auto engine = pairpile::makeGameEngine(std::move(session));
        engine->setScreenSize(window->drawableSize());
        pairpile::Profile(engine->prefs()).setLevel(kLevel);
        engine->loadSceneNow(pairpile::kGameScene);
        for (int i = 0; i < 15 * 60; ++i) engine->frame(1.0 / 60);  // the pile falls and settles
        engine->time().setTimeScale(0.0f);                          // then the same picture every frame
        settle.drawing = true;
        for (int i = 0; i < 3; ++i) engine->frame(1.0 / 60), window->swap();
        // The fastest of a few blocks: other work on the machine only ever slows a block down.
        result.ms = 1e30;
        for (int block = 0; block < kBlocks; ++block) {
            glFinish();
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kFrames; ++i) {
                engine->frame(1.0 / 60);
                window->swap();
            }
            glFinish();  // the last frames are counted in full
            const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
            result.ms = std::min(result.ms, spent.count() / kFrames);
        }
        result.stats = settle.lastFrame();
        result.ok = true;
        if (!screenshot.empty()) settle.screenshot(screenshot);
    }
    std::filesystem::remove_all(dir);
    return result;
}

} // namespace

int main() {
    pp::log::init(false);
    const pp::RenderOptions before{.levelOfDetail = false, .shadowMapSize = 2048, .instancing = false};
    const pp::RenderOptions now{};
    const Setup setups[] = {
        {"as first drawn", 4, before},
        {"  no multisampling", 0, before},
        {"  level of detail", 4, {.levelOfDetail = true, .shadowMapSize = 2048, .instancing = false}},
        {"  shadow map by the window", 4, {.levelOfDetail = false, .shadowMapSize = 0, .instancing = false}},
        {"  instancing", 4, {.levelOfDetail = false, .shadowMapSize = 2048, .instancing = true}},
        {"as the game draws now", -1, now},
    };
    std::printf("level %d, 720 x 1280, offscreen\n", kLevel);
    std::printf("%-30s %12s %12s %12s\n", "", "ms / frame", "draw calls", "triangles");
    std::vector<Result> results;
    // Where scratch files go ($TMPDIR, else /tmp).
    const std::string scratch = std::filesystem::temp_directory_path().string();
    for (const Setup& s : setups) {
        const bool first = &s == &setups[0], last = &s == &setups[std::size(setups) - 1];
        const Result r = drawLevel(s, first ? scratch + "/pairpile_bench_level40_before.png"
                                      : last ? scratch + "/pairpile_bench_level40.png" : "");
        if (!r.ok) {
            std::fprintf(stderr, "render_frame: no GL context for '%s'\n", s.name);
            return 0;
        }
        std::printf("%-30s %12.1f %12d %12lld\n", s.name, r.ms, r.stats.drawCalls, r.stats.triangles);
        results.push_back(r);
    }
    const Result& old = results.front();
    const Result& current = results.back();
    std::printf("render_frame ratio: %.2f (level 40 frame time as drawn now / as first drawn, %.1f ms / %.1f ms; goal at most 0.5)\n",
                current.ms / old.ms, current.ms, old.ms);
    std::printf("render_frame ratio: %.2f (draw calls of a level 40 frame / the goal of 100; %d now, %d as first drawn)\n",
                current.stats.drawCalls / 100.0, current.stats.drawCalls, old.stats.drawCalls);
    return 0;
}
