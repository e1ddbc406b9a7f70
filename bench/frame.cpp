// One frame of physics and every component, headless, for piles of 12 to 224 objects: the
// pile is built on the real game scene and timed over its first five seconds (it falls,
// collides and settles), which is the busiest stretch a level has.
#include "level/catalogue.h"
#include "level/content_loaders.h"
#include "play/selection_menager.h"
#include "platform/engine/engine.h"
#include "platform/log.h"
#include "scenes/scenes.h"

#include <chrono>
#include <cstdio>

namespace {

// Builds level 5 with `pairs` pairs from the catalogue's kinds and returns ms per frame.
double msPerFrame(const pairpile::ObjectCatalogue& catalogue, int pairs, int frames) {
    pp::Services services;
    auto device = std::make_unique<pp::ScriptedDevice>();
    device->seed(7);
    services.device = std::move(device);
    pp::Engine engine(std::move(services));
    pairpile::registerGame(engine);
    const auto& kinds = catalogue.kinds();
    for (int n = 1; n <= pairs; ++n) {
        auto& t = pairpile::buildKindTemplate(engine.resources(), kinds[static_cast<std::size_t>(n - 1) % kinds.size()],
                                              "Levels/5/" + std::to_string(n), std::to_string(n));
        t.add<pairpile::SelectionMenager>();
    }
    engine.prefs().setInt("PlayerName", 5);
    engine.loadSceneNow(pairpile::kGameScene);
    engine.frame(1.0 / 60);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) engine.frame(1.0 / 60);
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / frames;
}

} // namespace

int main() {
    pp::log::init(false);
    const auto catalogue = pairpile::ObjectCatalogue::load(pairpile::assetDir() / "catalogue.json");
    if (catalogue.empty()) {
        std::fprintf(stderr, "frame: the catalogue did not load\n");
        return 1;
    }
    std::printf("%8s  %12s  %16s\n", "objects", "ms / frame", "share of 16.7 ms");
    for (const int objects : {12, 56, 112, 224}) {
        const double ms = msPerFrame(catalogue, objects / 2, 300);
        std::printf("%8d  %12.3f  %15.1f %%\n", objects, ms, 100.0 * ms / 16.667);
        if (objects == 112) std::printf("frame share at 112 objects: %.1f %% of a 16.7 ms frame (target under 10 %%)\n", 100.0 * ms / 16.667);
    }
    return 0;
}
