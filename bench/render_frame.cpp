// Drawing cost of a full table (40 pieces, shadows, particles, UI) offscreen, with and without
// 4x multisampling, in one run: the ratio is what the multisampling costs on this machine.
#include "platform/engine/engine.h"
#include "platform/particles.h"
#include "platform/render/gl_renderer.h"
#include "platform/ui.h"
#include "platform/window/window.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

void buildTable(pp::Scene& sc) {
    auto& cam = sc.create("Main Camera");
    cam.setTag("MainCamera");
    cam.setLocalPosition({0, 12, -7});
    cam.setLocalRotation(pp::eulerDegrees({59.7f, 0, 0}));
    cam.add<pp::Camera>();
    auto& table = sc.create("Table");
    table.setLocalPosition({0, -0.25f, 0.3f});
    table.add<pp::MeshRenderer>(pp::MeshDesc{"roundedBox", {8, 0.5f, 10}, 0.2f}, pp::Vec4(0.98f, 0.76f, 0.5f, 1));
    const char* shapes[] = {"heart", "star", "sphere", "roundedBox", "torus", "cylinder", "capsule", "cone"};
    for (int i = 0; i < 40; ++i) {
        auto& o = sc.create("Piece");
        o.setLocalPosition({float(i % 6) - 2.5f, 0.5f + float(i / 12), float(i / 6) - 3.0f});
        o.setLocalRotation(pp::eulerDegrees({float(i * 37), float(i * 53), 0}));
        o.add<pp::MeshRenderer>(pp::MeshDesc{shapes[i % 8], pp::Vec3(0.9f), 0}, pp::Vec4(0.3f + 0.08f * float(i % 8), 0.5f, 0.9f, 1));
    }
    sc.create("Sparkle").add<pp::ParticleBurst>().count = 30;
    auto& canvas = sc.create("Canvas");
    canvas.add<pp::Canvas>();
    auto& panel = sc.create("Panel", &canvas);
    auto& image = panel.add<pp::Image>();
    image.place({0.5f, 1}, {0, -100}, {660, 130});
    image.cornerRadius = 40;
    image.shadow = true;
    auto& text = sc.create("Text", &panel).add<pp::Text>("Level 7");
    text.stretch();
}

void BM_Frame(benchmark::State& state) {
    auto window = pp::Window::open({.title = "bench", .width = 720, .height = 1280, .resizable = false, .vsync = false,
                                    .frameCap = 0, .samples = int(state.range(0)), .offscreen = true});
    if (!window) {
        state.SkipWithError("no GL context");
        return;
    }
    pp::Services services;
    services.renderer = pp::makeGlRenderer(*window);
    pp::Engine engine(std::move(services));
    engine.addScene(0, buildTable);
    engine.loadSceneNow(0);
    engine.time().setTimeScale(0.0f);  // the same picture every frame: drawing only
    for (auto _ : state) {
        engine.frame(1.0 / 60);
        window->swap();
    }
    // Reading the frame back waits for the GPU, so the last frames are counted in full.
    engine.renderer().screenshot("/tmp/pairpile_bench_frame.png");
    state.SetLabel(state.range(0) ? "4x MSAA" : "no MSAA");
}
BENCHMARK(BM_Frame)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The console table as usual, plus each run's seconds per frame for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                secondsPerFrame[run.run_name.args] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    std::map<std::string, double> secondsPerFrame;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto plain = reporter.secondsPerFrame.find("0");
    const auto msaa = reporter.secondsPerFrame.find("4");
    if (plain == reporter.secondsPerFrame.end() || msaa == reporter.secondsPerFrame.end() || plain->second <= 0.0)
        return 0;
    std::printf("render_frame ratio: %.2f (4x MSAA frame time / no MSAA, %.1f ms / %.1f ms)\n",
                msaa->second / plain->second, msaa->second * 1e3, plain->second * 1e3);
    return 0;
}
