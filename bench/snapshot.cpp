// The level snapshot of a 224-object pile (nine floats each) saved into the preferences store
// and flushed to SQLite, headless: with the pile still, with a tenth of it moved, with all of
// it moved, and, for reference in the same run, all moved with a transaction per write
// instead of one flush per frame.
#include "level/catalogue.h"
#include "level/content_loaders.h"
#include "level/save_current_level.h"
#include "play/pile_object.h"
#include "platform/vibrator.h"
#include "platform/engine/engine.h"
#include "platform/log.h"
#include "scenes/scenes.h"
#include "profile/profile.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace {

// The game's store, flushed after every write while `eachWrite` is set.
class FlushingPrefs final : public pp::Prefs {
public:
    explicit FlushingPrefs(std::unique_ptr<pp::Prefs> inner) : inner_(std::move(inner)) {}
    bool eachWrite = false;

    const pp::PrefValue* value(std::string_view key) const override { return inner_->value(key); }
    void put(std::string_view key, pp::PrefValue value) override { inner_->put(key, std::move(value)), written(); }
    void remove(std::string_view key) override { inner_->remove(key), written(); }
    void removeAll() override { inner_->removeAll(), written(); }
    std::vector<pp::PrefEntry> entries() const override { return inner_->entries(); }
    void flush() override { inner_->flush(); }
    void flushSoon() override { inner_->flushSoon(); }

private:
    void written() {
        if (eachWrite) inner_->flush();
    }
    std::unique_ptr<pp::Prefs> inner_;
};

// On the frame: the walk and the hand-over to the store's writer. The write itself, on the
// writer's thread, is shown beside.
struct Cost {
    double saveMs = 0.0, flushMs = 0.0, writeMs = 0.0;
    double total() const { return saveMs + flushMs; }
};

} // namespace

int main() {
    pp::log::init(false);
    const auto catalogue = pairpile::ObjectCatalogue::load(pairpile::assetDir() / "catalogue.json");
    if (catalogue.empty()) return 1;
    const auto dir = std::filesystem::temp_directory_path() / "pairpile-bench-snapshot";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    Cost still, tenth, all, perWrite;
    constexpr int kPairs = 112;
    {
        pp::Services services;
        services.vibrator = std::make_unique<pp::RecordingVibrator>();
        services.ads = pp::makeTestAds();
        auto store = std::make_unique<FlushingPrefs>(pp::openSqlitePrefs(dir / "prefs.db"));
        FlushingPrefs& prefs = *store;
        services.prefs = std::move(store);
        pp::Engine engine(std::move(services));
        pairpile::registerGame(engine);
        for (int n = 1; n <= kPairs; ++n) {
            auto& t = pairpile::buildKindTemplate(engine.resources(), catalogue.kinds()[static_cast<std::size_t>(n - 1) % catalogue.size()],
                                                  "Levels/5/" + std::to_string(n), std::to_string(n));
            t.add<pairpile::PileObject>();
        }
        pairpile::Profile(engine.prefs()).setLevel(5);
        engine.loadSceneNow(pairpile::kGameScene);
        for (int i = 0; i < 60; ++i) engine.frame(1.0 / 60);
        auto* snapshot = engine.scene()->findObjectOfType<pairpile::SaveCurrentLevel>();
        const auto pile = engine.scene()->findAllWithTag("object");
        snapshot->saveResource();
        prefs.flush();

        // Mean cost of a save and its flush, each round moving one object in `every` first.
        const auto measure = [&](int every, int rounds) {
            Cost cost;
            for (int i = 0; i < rounds; ++i) {
                if (every > 0)
                    for (std::size_t n = static_cast<std::size_t>(i % every); n < pile.size(); n += static_cast<std::size_t>(every))
                    {  // a moving object changes its whole position and its turn
                        pile[n]->setPosition(pile[n]->position() + pp::Vec3(1e-4f));
                        pile[n]->setRotation(pile[n]->rotation() * pp::eulerDegrees(pp::Vec3(0.05f, 0.05f, 0.05f)));
                    }
                const auto a = std::chrono::steady_clock::now();
                snapshot->saveResource();
                const auto b = std::chrono::steady_clock::now();
                prefs.flushSoon();  // as the frame does
                const auto c = std::chrono::steady_clock::now();
                prefs.flush();  // the snapshot comes once a second: the writer is done by the next
                const auto d = std::chrono::steady_clock::now();
                cost.saveMs += std::chrono::duration<double, std::milli>(b - a).count();
                cost.flushMs += std::chrono::duration<double, std::milli>(c - b).count();
                cost.writeMs += std::chrono::duration<double, std::milli>(d - b).count();
            }
            cost.saveMs /= rounds;
            cost.flushMs /= rounds;
            cost.writeMs /= rounds;
            return cost;
        };
        still = measure(0, 200);
        tenth = measure(10, 200);
        all = measure(1, 200);
        prefs.eachWrite = true;
        perWrite = measure(1, 3);
        prefs.eachWrite = false;
    }
    std::filesystem::remove_all(dir);

    std::printf("%d objects, save + flush of one snapshot\n", 2 * kPairs);
    const struct {
        const char* what;
        const Cost& cost;
    } rows[] = {{"still", still}, {"a tenth moved", tenth}, {"all moved", all}, {"all moved, a transaction per write", perWrite}};
    for (const auto& r : rows)
        std::printf("  %-36s save %7.3f ms + flush %8.3f ms = %8.3f ms on the frame (the write itself %.3f ms)\n", r.what,
                    r.cost.saveMs, r.cost.flushMs, r.cost.total(), r.cost.writeMs);
    std::printf("snapshot share, a tenth moved: %.2f %% of a 16.7 ms frame (%.3f ms; goal at most 0.2 ms)\n",
                100.0 * tenth.total() / 16.667, tenth.total());
    std::printf("snapshot share, all moved: %.2f %% of a 16.7 ms frame (%.3f ms; goal at most 1 ms)\n", 100.0 * all.total() / 16.667,
                all.total());
    if (all.saveMs + all.writeMs > 0.0)
        std::printf("snapshot ratio: %.0f\u00d7 (a transaction per write / one flush per frame, all moved, both written through)\n",
                    perWrite.total() / (all.saveMs + all.writeMs));
    return 0;
}
