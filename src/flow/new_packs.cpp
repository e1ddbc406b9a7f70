// NewPacks: filling the new-pack panel's slots and turning what is in them.
#include "flow/new_packs.h"

#include "flow/chest_check.h"
#include "flow/game.h"
#include "level/load_level_asset_by_url.h"
#include "level/pack_templates.h"
#include "platform/engine/engine.h"
#include "platform/engine/off_frame.h"
#include "platform/ui.h"
#include "profile/player.h"
#include "profile/scene_numbers.h"
#include "profile/tunables.h"

#include <spdlog/spdlog.h>

#include <filesystem>

namespace pairpile {

namespace {
// Sets the highest object number asked of the built-in content, the count passed to the pack
// reader and the holders the turning visits.
constexpr int kSlots = 8;
} // namespace

void NewPacks::start() {
    if (Ok) Ok->addListener([this] { onClickOkBtn(); });
    PanelNewPack = scene().findWithTag("PanelNewPack");
    player = scene().findObjectOfType<Player>();
    loadLevelAssetByUrl = scene().findObjectOfType<LoadLevelAssetByUrl>();
    scriptGame = scene().findObjectOfType<Game>();
    chestCheck = scene().findObjectOfType<ChestCheck>();
    // Built-in content is preferred. A pack number that names no pack also makes this test false,
    // so the panel then turns to the cached pack.
    if (checkNewPack()) initNewPacks();
    else initNewPackFromAsset();
}

// The pack count starts at 1 and the table index at 0: a count of 1 reads packs[0]. Without a
// player the count is 0, which gives 0 here.
int NewPacks::revealLevel() {
    const auto& packs = tune::kNewPackLevels;
    const int reached = player ? player->packsRevealed() : 0;
    if (reached < 1 || reached > static_cast<int>(packs.size())) {
        spdlog::warn("new pack: LastNewsPack {} names no pack", reached);
        return 0;
    }
    return packs[static_cast<std::size_t>(reached - 1)];
}

bool NewPacks::checkNewPack() {
    const int v = revealLevel();
    // Object 1 alone stands for the whole pack; later objects may be absent and just leave their
    // slots empty.
    return v > 0 && engine().resources().exists("New_Packs/" + std::to_string(v) + "/1");
}

pp::Object* NewPacks::slot(int index) {
    // The slots sit one level down, under the first child, so a panel with no children must be
    // caught before front() is called.
    if (!PanelNewPack || PanelNewPack->children().empty()) return nullptr;
    const auto& slots = PanelNewPack->children().front()->children();
    return index < static_cast<int>(slots.size()) ? slots[static_cast<std::size_t>(index)] : nullptr;
}

void NewPacks::place(const pp::Object& tmpl, int index) {
    pp::Object* holder = slot(index);
    if (!holder) return;
    pp::Object& made = scene().instantiate(tmpl, holder);
    made.setLocalPosition(pp::Vec3(0.0f, 0.0f, -50.0f));
    // Multiplies the scale the template came with instead of replacing it: 0.5 becomes 40.
    made.setLocalScale(made.localScale() * 80.0f);
}

void NewPacks::initNewPacks() {
    const std::string folder = "New_Packs/" + std::to_string(revealLevel()) + "/";
    // Paths count from 1 and slots from 0, so object 3 goes to slot 2.
    for (int i = 1; i <= kSlots; ++i)
        if (pp::Object* tmpl = engine().resources().load(folder + std::to_string(i))) place(*tmpl, i - 1);
    startTask(rotate(), "rotate");
}

void NewPacks::initNewPackFromAsset() { startTask(fillFromAsset(), "fillFromAsset"); }

pp::Task NewPacks::fillFromAsset() {
    const auto path = loadLevelAssetByUrl ? loadLevelAssetByUrl->getArchivePath() : std::nullopt;
    if (!path || !player) {
        spdlog::error("new pack panel: no cached level pack to take its models from");
        co_return;
    }
    // The job gets its own copies of the path and the level, so it needs neither this component
    // nor the player while it runs.
    auto reading = pp::offFrame([file = std::filesystem::path(*path), level = player->level()] {
        return readPackModels(file, level, kSlots);
    });
    const auto models = co_await reading;
    if (!models) {
        spdlog::error("new pack panel: the models cannot be read from {}", *path);
        co_return;
    }
    for (const PackModel& m : *models) {
        // A model to look at, not a pile object: no body falls out of the panel.
        if (pp::Object* model = modelPackTemplate(engine().resources(), m.tpl, m.entry, packCatalogue()))
            place(*model, m.slot);
    }
    // Reached only after a successful read; the early exits above start no turning.
    startTask(rotate(), "rotate");
}

pp::Task NewPacks::rotate() {
    float r = -10.0f;
    co_await pp::seconds(0.5);
    while (true) {
        for (int i = 0; i < kSlots; ++i) {
            pp::Object* holder = slot(i);
            if (!holder || holder->children().empty()) continue;
            // Sets the angle outright instead of adding to it, so all objects face the same way.
            holder->children().front()->setLocalRotation(pp::eulerDegrees(pp::Vec3(0.0f, r, 0.0f)));
        }
        r += 30.0f;
        co_await pp::seconds(0.5);
    }
}

void NewPacks::onClickOkBtn() {
    // Asked once, and the one answer decides both the reset and the scene, so the two cannot
    // disagree.
    const bool chestDue = chestCheck && chestCheck->starChestDue();
    // The stars just moved into the stars leave the pending ones in the same step, as going on from the
    // finish panel does: a game closed before the next level starts must not count them again.
    if (!chestDue && scriptGame) scriptGame->resetValues();
    engine().loadScene(chestDue ? kMenuScene : kGameScene);
}

} // namespace pairpile
