// Work the game does beside its frames, as the main thread meets it: a level start from a
// cached pack at the inflated-size cap (16 MiB, every byte hashed by the manifest check), and
// the parse of a ranking-list answer at its cap (64 KiB). For each: how long the work takes on
// its own, and the longest frame of the game while it runs (wall clock), measured in one run.
// Before the work moved off the frame, that frame held the whole work.
#include "level/catalogue.h"
#include "level/content_loaders.h"
#include "level/load_level_asset_by_url.h"
#include "level/pack_templates.h"
#include "platform/archive.h"
#include "platform/engine/engine.h"
#include "platform/log.h"
#include "ranking/json_helper.h"
#include "scenes/scenes.h"
#include "profile/profile.h"

#include <unistd.h>  // Required for: getpid()

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kFrame = 1.0 / 60;
constexpr int kLevel = 41;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Pack 41 with `pairs` templates of level 41 and filler entries of random bytes (they do not
// deflate) up to just under the inflated-size cap.
std::string writeCapPack(const fs::path& file, const pairpile::ObjectCatalogue& catalogue, int pairs) {
    std::vector<pp::ArchiveEntry> entries;
    std::size_t total = 0;
    const auto& kinds = catalogue.kinds();
    for (int n = 1; n <= pairs; ++n) {
        pairpile::TemplateSpec tpl;
        tpl.name = std::to_string(kLevel) + "_" + std::to_string(n);
        tpl.kind = kinds[static_cast<std::size_t>(n - 1) % kinds.size()].id;
        entries.push_back({tpl.name + std::string(pairpile::kTemplateExtension), pairpile::writeTemplate(tpl)});
        total += entries.back().data.size();
    }
    std::mt19937_64 random(7);
    const std::size_t cap = pp::ArchiveLimits{}.maxTotalBytes - (256u << 10);  // room for the manifest
    for (int i = 0; total < cap; ++i) {
        std::string filler(std::min<std::size_t>(1u << 20, cap - total), '\0');
        for (char& c : filler) c = static_cast<char>(random());
        total += filler.size();
        entries.push_back({"filler_" + std::to_string(i) + ".bin", std::move(filler)});
    }
    fs::create_directories(file.parent_path());
    return pp::writeArchive(file, entries);
}

struct Run {
    double workMs = 0;       // the work alone, on this thread
    double startMs = 0;      // the scene's first frame, which starts the read
    double longestMs = 0;    // the longest frame while the work ran beside the frames
    double applyMs = 0;      // the frame that builds the level from what was read
    int frames = 0;
};

Run packRead(const fs::path& data, const fs::path& pack) {
    Run run;
    const auto start = Clock::now();
    const auto read = pairpile::readPackLevel(pack, kLevel);
    run.workMs = ms(Clock::now() - start);
    if (!read.checked) std::fprintf(stderr, "off_frame: the pack did not pass its check\n");

    pp::Services services;
    auto device = std::make_unique<pp::ScriptedDevice>();
    device->seed(7);
    services.device = std::move(device);
    services.dataDir = data;
    pp::Engine engine(std::move(services));
    pairpile::registerGame(engine);
    pairpile::Profile(engine.prefs()).setLevel(kLevel);
    auto frame = [&] {
        const auto at = Clock::now();
        engine.frame(kFrame);
        return ms(Clock::now() - at);
    };
    engine.loadSceneNow(pairpile::kGameScene);
    run.startMs = frame();
    const auto* loader = engine.scene()->findObjectOfType<pairpile::LoadLevelAssetByUrl>();
    while (loader && loader->reading()) {
        const double took = frame();
        if (loader->reading()) {
            run.longestMs = std::max(run.longestMs, took);
            ++run.frames;
        } else {
            run.applyMs = took;
        }
    }
    return run;
}

Run listParse() {
    std::string rows;
    for (int i = 1; rows.size() < (60u << 10); ++i)
        rows += std::string(i > 1 ? "," : "") + R"({"playerId":"p)" + std::to_string(i) +
                R"(","name":"N","level":3,"star":3,"coins":9,"country":"Germany","countryCode":"de","position":)" +
                std::to_string(i) + "}";
    const std::string answer = R"({"Global":[)" + rows + R"(],"Local":[]})";
    Run run;
    constexpr int kRounds = 50;
    const auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) pairpile::JsonHelper::readLists<pairpile::PlayerPosition>(answer);
    run.workMs = ms(Clock::now() - start) / kRounds;
    return run;
}

} // namespace

int main() {
    pp::log::init(false);
    const auto catalogue = pairpile::ObjectCatalogue::load(pairpile::assetDir() / "catalogue.json");
    if (catalogue.empty()) {
        std::fprintf(stderr, "off_frame: the catalogue did not load\n");
        return 1;
    }
    const fs::path data = fs::temp_directory_path() / ("pairpile-bench-off-frame-" + std::to_string(::getpid()));
    fs::remove_all(data);
    const fs::path pack = data / "pairpile-cache" / "levelPack_41" / "v1" / "__data";
    if (const auto why = writeCapPack(pack, catalogue, 20); !why.empty()) {
        std::fprintf(stderr, "off_frame: %s\n", why.c_str());
        return 1;
    }
    const Run read = packRead(data, pack);
    fs::remove_all(data);
    const Run list = listParse();

    std::printf("level start from a cached pack of 16 MiB inflated: the read %.1f ms; the first frame %.2f ms; "
                "longest of the %d frames while it ran %.3f ms; the frame that builds the level %.2f ms\n",
                read.workMs, read.startMs, read.frames, read.longestMs, read.applyMs);
    std::printf("ranking list answer of 64 KiB: the parse %.2f ms, off the frame\n", list.workMs);
    std::printf("off_frame ratio: %.4f (longest frame while a pack at the cap is read / the read, which one frame "
                "held whole before)\n",
                read.longestMs / read.workMs);
    return 0;
}
