// One snapshot save of a 224-object pile (nine floats each, into the preferences store and
// its frame flush to SQLite), headless, and its share of a 16.7 ms frame.
#include "level/catalogue.h"
#include "level/content_loaders.h"
#include "level/save_current_level.h"
#include "play/selection_menager.h"
#include "platform/engine/engine.h"
#include "platform/log.h"
#include "scenes/scenes.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

int main() {
    pp::log::init(false);
    const auto catalogue = pairpile::ObjectCatalogue::load(pairpile::assetDir() / "catalogue.json");
    if (catalogue.empty()) return 1;
    const auto dir = std::filesystem::temp_directory_path() / "pairpile-bench-snapshot";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    pp::Services services;
    services.prefs = pp::openSqlitePrefs(dir / "prefs.db");
    pp::Engine engine(std::move(services));
    pairpile::registerGame(engine);
    constexpr int kPairs = 112;
    for (int n = 1; n <= kPairs; ++n) {
        auto& t = pairpile::buildKindTemplate(engine.resources(), catalogue.kinds()[static_cast<std::size_t>(n - 1) % catalogue.size()],
                                              "Levels/5/" + std::to_string(n), std::to_string(n));
        t.add<pairpile::SelectionMenager>();
    }
    engine.prefs().setInt("PlayerName", 5);
    engine.loadSceneNow(pairpile::kGameScene);
    for (int i = 0; i < 60; ++i) engine.frame(1.0 / 60);
    auto* snapshot = engine.scene()->findObjectOfType<pairpile::SaveCurrentLevel>();
    constexpr int kRounds = 200;
    double saveMs = 0.0, flushMs = 0.0;
    for (int i = 0; i < kRounds; ++i) {
        for (auto* o : engine.scene()->findAllWithTag("object")) o->setPosition(o->position() + pp::Vec3(0.0f, 0.0f, 1e-4f));
        const auto a = std::chrono::steady_clock::now();
        snapshot->saveResource();
        const auto b = std::chrono::steady_clock::now();
        engine.prefs().flush();
        const auto c = std::chrono::steady_clock::now();
        saveMs += std::chrono::duration<double, std::milli>(b - a).count();
        flushMs += std::chrono::duration<double, std::milli>(c - b).count();
    }
    saveMs /= kRounds;
    flushMs /= kRounds;
    std::printf("%d objects: save %.3f ms + flush %.3f ms = %.3f ms\n", 2 * kPairs, saveMs, flushMs, saveMs + flushMs);
    std::printf("snapshot share of a 16.7 ms frame: %.1f %% (once a second)\n", 100.0 * (saveMs + flushMs) / 16.667);
    std::filesystem::remove_all(dir);
    return 0;
}
