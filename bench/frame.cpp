// The logic frame (physics, every component, tasks) of the game scene, headless, as players
// meet it: a pile of 12 to 224 objects over its first five seconds (it falls, collides and
// settles), the settled pile from 15 to 40 s and from 40 to 60 s, the average over the first minute, and level 40
// as the game builds it from its built-in content.
#include "level/catalogue.h"
#include "level/content_loaders.h"
#include "play/pile_object.h"
#include "platform/vibrator.h"
#include "platform/engine/engine.h"
#include "platform/log.h"
#include "scenes/scenes.h"
#include "profile/profile.h"

#include <time.h>  // Required for: clock_gettime() (the thread's own CPU time)

#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

namespace {

constexpr double kFrame = 1.0 / 60;
constexpr double kBudgetMs = 16.667;

// The logic frame runs on one thread: its CPU time is what it costs, whatever else the machine runs.
double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// Milliseconds of each frame for the first `seconds` of the game scene at `level`; `pairs`
// above 0 replaces the level's templates with that many pairs from the catalogue's kinds.
std::vector<double> frameTimes(const pairpile::ObjectCatalogue& catalogue, int level, int pairs, double seconds) {
    pp::Services services;
    services.vibrator = std::make_unique<pp::RecordingVibrator>();
    services.ads = pp::makeTestAds();
    auto device = std::make_unique<pp::ScriptedDevice>();
    device->seed(7);
    services.device = std::move(device);
    pp::Engine engine(std::move(services));
    pairpile::registerGame(engine);
    const auto& kinds = catalogue.kinds();
    for (int n = 1; n <= pairs; ++n) {
        auto& t = pairpile::buildKindTemplate(engine.resources(), kinds[static_cast<std::size_t>(n - 1) % kinds.size()],
                                              "Levels/" + std::to_string(level) + "/" + std::to_string(n), std::to_string(n));
        t.add<pairpile::PileObject>();
    }
    pairpile::Profile(engine.prefs()).setLevel(level);
    engine.loadSceneNow(pairpile::kGameScene);
    engine.frame(kFrame);
    std::vector<double> times;
    const int frames = static_cast<int>(seconds / kFrame);
    times.reserve(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double start = threadMs();
        engine.frame(kFrame);
        times.push_back(threadMs() - start);
    }
    return times;
}

// Mean milliseconds of the frames from `from` to `to` seconds.
double meanMs(const std::vector<double>& times, double from, double to) {
    const auto first = static_cast<std::size_t>(from / kFrame);
    const auto last = std::min(times.size(), static_cast<std::size_t>(to / kFrame));
    if (last <= first) return 0.0;
    return std::accumulate(times.begin() + static_cast<std::ptrdiff_t>(first), times.begin() + static_cast<std::ptrdiff_t>(last), 0.0) /
           static_cast<double>(last - first);
}

double share(double ms) { return 100.0 * ms / kBudgetMs; }

} // namespace

int main() {
    pp::log::init(false);
    const auto catalogue = pairpile::ObjectCatalogue::load(pairpile::assetDir() / "catalogue.json");
    if (catalogue.empty()) {
        std::fprintf(stderr, "frame: the catalogue did not load\n");
        return 1;
    }
    std::printf("CPU ms per logic frame (share of a %.1f ms frame)\n", kBudgetMs);
    std::printf("%10s  %16s  %16s  %16s  %16s\n", "objects", "first 5 s", "settled 15-40 s", "40-60 s", "first 60 s");
    struct Row {
        std::string name;
        double first5, settled, asleep, minute;
    };
    std::vector<Row> rows;
    for (const int objects : {12, 56, 112, 224}) {
        const auto times = frameTimes(catalogue, 5, objects / 2, 60.0);
        rows.push_back({std::to_string(objects), meanMs(times, 0, 5), meanMs(times, 15, 40), meanMs(times, 40, 60), meanMs(times, 0, 60)});
    }
    {
        const auto times = frameTimes(catalogue, 40, 0, 60.0);
        rows.push_back({"level 40", meanMs(times, 0, 5), meanMs(times, 15, 40), meanMs(times, 40, 60), meanMs(times, 0, 60)});
    }
    for (const Row& r : rows)
        std::printf("%10s  %7.3f (%5.1f %%)  %7.3f (%5.1f %%)  %7.3f (%5.1f %%)  %7.3f (%5.1f %%)\n", r.name.c_str(), r.first5,
                    share(r.first5), r.settled, share(r.settled), r.asleep, share(r.asleep), r.minute, share(r.minute));
    const Row& big = rows[3];
    const Row& level40 = rows[4];
    std::printf("frame share of 224 objects over the first 60 s: %.1f %% (target at most 5 %% of a 16.7 ms frame)\n",
                share(big.minute));
    std::printf("frame share of 224 settled objects, 15-40 s: %.2f %% (target under 1 %% of a 16.7 ms frame)\n",
                share(big.settled));
    std::printf("frame share of 224 objects, 40-60 s: %.2f %% (of a 16.7 ms frame, the pile asleep)\n", share(big.asleep));
    std::printf("frame share of level 40 over the first 60 s: %.1f %% (of a 16.7 ms frame; settled %.2f %%)\n",
                share(level40.minute), share(level40.settled));
    return 0;
}
