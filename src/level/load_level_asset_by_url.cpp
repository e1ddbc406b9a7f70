// LoadLevelAssetByUrl: the download task and its panels, the cached pack's templates and the
// fresh pile laid out from them.
#include "level/load_level_asset_by_url.h"

#include "content/packs.h"
#include "level/support_mail.h"
#include "level/level_build.h"
#include "level/pack_templates.h"
#include "level/save_current_level.h"
#include "play/pile_object.h"
#include "platform/download_cache.h"
#include "platform/engine/engine.h"
#include "platform/engine/off_frame.h"
#include "platform/ui.h"
#include "profile/player.h"
#include "play/play_state.h"
#include "profile/run_state.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>

namespace pairpile {

namespace fs = std::filesystem;

namespace {

void show(const pp::Ref<pp::Object>& o, bool shown) {
    if (o) o->setActive(shown);
}

} // namespace

std::string percentText(double fraction) {
    // nearbyint rounds in the default mode, to nearest with halves to even.
    const double whole = std::nearbyint(100.0 * fraction);
    return std::to_string(static_cast<long long>(whole)) + " %";
}

LoadLevelAssetByUrl::LoadLevelAssetByUrl(Player& player, SupportMail& supportMail, SaveCurrentLevel& saveCurrentLevel,
                                         const Widgets& w)
    : LoadNewLevels(w.LoadNewLevels), ErroPanel(w.ErroPanel), AlertPanel(w.AlertPanel),
      EndOfLevelsPanel(w.EndOfLevelsPanel), slider(w.slider), progressBarText(w.progressBarText),
      DownloadAssetBtn(w.DownloadAssetBtn), TryAgainBtn(w.TryAgainBtn), InformSupportBtn(w.InformSupportBtn),
      ErrorNote(w.ErrorNote), player(&player), common(&supportMail), saveCurrentLevel(&saveCurrentLevel) {}
LoadLevelAssetByUrl::LoadLevelAssetByUrl(const LoadLevelAssetByUrl& other)
    : ComponentOf(other), versionAsset(other.versionAsset), LoadNewLevels(other.LoadNewLevels),
      ErroPanel(other.ErroPanel), AlertPanel(other.AlertPanel), EndOfLevelsPanel(other.EndOfLevelsPanel),
      slider(other.slider), progressBarText(other.progressBarText), DownloadAssetBtn(other.DownloadAssetBtn),
      TryAgainBtn(other.TryAgainBtn), InformSupportBtn(other.InformSupportBtn), ErrorNote(other.ErrorNote),
      player(other.player), common(other.common), saveCurrentLevel(other.saveCurrentLevel) {}
LoadLevelAssetByUrl::~LoadLevelAssetByUrl() = default;

void LoadLevelAssetByUrl::start() {
    if (DownloadAssetBtn) DownloadAssetBtn->addListener([this] { onClickDownloadAsset(); });
    if (TryAgainBtn) TryAgainBtn->addListener([this] { onClickTryAgain(); });
    if (InformSupportBtn) InformSupportBtn->addListener([this] { onClickInformSupport(); });
}

// ---- the pack and the cache

int LoadLevelAssetByUrl::pack() {
    const int level = player ? player->level() : 1;
    if (level < 1) return 1;
    return level % 20 != 0 ? level + 1 - level % 20 : level - 19;
}

std::string LoadLevelAssetByUrl::getNameOfLevelPack() { return std::to_string(pack()); }

std::string packCacheRoot(const fs::path& dataDir, std::string relative) {
    // The setting carries a leading slash; joined as it stands it would replace the data folder.
    relative.erase(0, relative.find_first_not_of('/'));
    const fs::path root = relative.empty() ? dataDir : dataDir / relative;
    std::string text = root.string();
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

std::string LoadLevelAssetByUrl::getCachePath() { return packCacheRoot(engine().dataDir(), gameSettings(engine()).cacheFolder); }

bool LoadLevelAssetByUrl::assetIsExists() {
    std::error_code error;
    return fs::is_directory(getCachePath() + packFolderName(pack()), error);
}

std::optional<std::string> LoadLevelAssetByUrl::getArchivePath() {
    const fs::path folder = getCachePath() + packFolderName(pack());
    static const std::regex dataFile(R"(__data(\w*))");
    std::error_code error;
    if (fs::is_directory(folder, error)) {
        for (fs::directory_iterator version(folder, error), end; !error && version != end; version.increment(error)) {
            if (!version->is_directory(error)) continue;
            std::error_code inner;
            for (fs::directory_iterator file(version->path(), inner); !inner && file != end; file.increment(inner)) {
                const std::string path = file->path().string();
                if (file->is_regular_file(inner) && std::regex_search(path, dataFile)) return path;
            }
        }
    }
    spdlog::warn("level pack {}: no cached archive in {}", pack(), folder.string());
    return std::nullopt;
}

pp::DownloadCache& LoadLevelAssetByUrl::downloadCache() {
    // The program's own cache, opened at its start; a scene made without one opens its own.
    if (pp::DownloadCache* shared = engine().downloadCache(); shared && shared->root() == getCachePath()) return *shared;
    if (!cache_) cache_ = pp::openDownloadCache(getCachePath(), std::string(kPackFolderPrefix), engine().http());
    return *cache_;
}

// ---- panels and buttons

void LoadLevelAssetByUrl::enableLoadNewLevelsPanel() {
    showProgress(0.0, 0.0);
    show(LoadNewLevels, true);
}

void LoadLevelAssetByUrl::activateAlertPanel() { show(AlertPanel, true); }

void LoadLevelAssetByUrl::onClickDownloadAsset() { loadAssetFromServer(); }

void LoadLevelAssetByUrl::onClickTryAgain() {
    show(ErroPanel, false);
    loadAssetFromServer();
}

void LoadLevelAssetByUrl::onClickInformSupport() {
    if (!common || !player) return;
    common->sendMail("Error on load level asset", "Error \n Level: " + std::to_string(player->level()));
}

void LoadLevelAssetByUrl::loadAssetFromServer() {
    // A second task for the same pack would lay out a second pile when both end; and the pack
    // lands on disk a moment before its download is done, which must not build it twice either.
    if (downloading_ || reading_) {
        // Asked again every frame while a panel waits: worth a line only when debugging.
        spdlog::debug("level pack {}: already {}; this request waits for it", pack(),
                      downloading_ ? "downloading" : "reading");
        return;
    }
    if (assetIsExists()) loadAssetFromFile();
    else loadFromServer();
}

void LoadLevelAssetByUrl::loadFromServer() {
    if (downloading_) return;
    startTask(LoadFromCacheOrDownload(), "LoadFromCacheOrDownload");
}

void LoadLevelAssetByUrl::showProgress(double shown, double bar) {
    if (progressBarText) progressBarText->text = percentText(shown);
    if (slider) slider->value = static_cast<float>(bar);
}

pp::Task LoadLevelAssetByUrl::LoadFromCacheOrDownload() {
    downloading_ = true;
    // Also when a broken cached copy sent us here: the player sees the bar of the new download.
    show(LoadNewLevels, true);
    pp::DownloadCache& cache = downloadCache();
    while (!cache.ready()) co_await pp::nextFrame();

    const int p = pack();
    auto download = cache.fetch(p, versionAsset, packUrl(gameSettings(engine()).packRoot(), p));
    // Every attempt counts from 0: the bar and the percentage say how far this one got.
    progress = 0.0f;
    const double s = progress;
    while (!download->done()) {
        progress = static_cast<float>(s + download->progress());
        showProgress(s + download->progress(), download->progress());
        co_await pp::nextFrame();
    }
    if (download->progress() == 1.0) showProgress(1.0, 1.0);
    co_await pp::whenDone(download);
    downloading_ = false;

    if (!download->error().empty()) {
        if (download->status() == 404) {
            // Not a fault to try again: the player has reached the last pack there is.
            spdlog::info("level pack {}: the server has none yet ({}); no more levels for now", p, download->error());
            show(LoadNewLevels, false);
            show(EndOfLevelsPanel, true);
            co_return;
        }
        spdlog::error("level pack {}: the download failed: {}", p, download->error());
        showError(kDownloadNote);
        co_return;
    }
    spdlog::info("level pack {}: downloaded into the cache", p);
    if (auto archive = download->takeArchive()) archive->close();
    loadAssetFromFile();
}

// ---- building from the cached pack

void LoadLevelAssetByUrl::showErrorPanel() {
    spdlog::error("level pack {}: the cached archive cannot be read", pack());
    showError(kDownloadNote);
}

void LoadLevelAssetByUrl::showError(const char* note) {
    if (ErrorNote) ErrorNote->text = note;
    show(ErroPanel, true);
}

void LoadLevelAssetByUrl::loadAssetFromFile() {
    if (!assetIsExists()) {
        showError(kDownloadNote);
        return;
    }
    if (reading_) return;  // one read builds one pile
    startTask(buildFromCachedPack(), "buildFromCachedPack");
}

pp::Task LoadLevelAssetByUrl::buildFromCachedPack() {
    reading_ = true;
    struct ClearOnExit {
        bool& flag;
        ~ClearOnExit() { flag = false; }
    } clear{reading_};
    const int p = pack();
    const int level = player ? player->level() : 1;
    const auto file = downloadCache().archivePath(p);
    if (!file) {
        showErrorPanel();
        co_return;
    }
    // The countdown of a level in progress already runs; the read must not cost it time.
    auto& time = engine().time();
    const float scale = time.timeScale();
    time.setTimeScale(0.0f);
    auto reading = pp::offFrame([file = *file, level] { return readPackLevel(file, level); });
    const PackLevelRead read = co_await reading;
    if (!read.checked || !read.overBounds.empty()) {
        time.setTimeScale(scale);
        // Removed, so that trying again downloads it afresh (and a level too big for the game
        // is never built from the cache at the next start).
        downloadCache().discard(p, *file);
        if (!read.overBounds.empty()) {
            spdlog::error("level pack {}: level {} refused, over the game's bounds: {}", p, level, read.overBounds);
            showError(kRefusedNote);
        } else {
            showErrorPanel();
        }
        co_return;
    }
    levelObjectsArray.clear();
    objectArrays(read);
    // A level in progress, also one whose pack had to be fetched (again), goes on where it was,
    // with the time and stars it had.
    if (saveCurrentLevel && saveCurrentLevel->checkSavedLevelToHas()) {
        show(LoadNewLevels, false);
        saveCurrentLevel->restoreFromArchive(levelObjectsArray);
        time.setTimeScale(1.0f);
        co_return;
    }
    initLevelObjects();
    show(LoadNewLevels, false);
    playState(scene()).pileReady = true;
    time.setTimeScale(1.0f);
    pileBuilt.emit();
}

void LoadLevelAssetByUrl::objectArrays(const PackLevelRead& read) {
    auto& resources = engine().resources();
    int i = 0;
    for (const auto& [entry, tpl] : read.templates) {
        ++i;
        bool created = false;
        pp::Object* made = pilePackTemplate(resources, tpl, entry, packCatalogue(), created);
        if (!made) break;
        if (created) made->add<PileObject>();
        made->setName(std::to_string(i));
        made->setTag("object");
        levelObjectsArray[i] = made;
    }
}

void LoadLevelAssetByUrl::initLevelObjects() {
    // The table holds pairs 1..n in order, so its n-th template is pair n.
    std::vector<pp::Object*> table;
    for (const auto& [pair, tmpl] : levelObjectsArray) table.push_back(tmpl);
    const int level = player ? player->level() : 0;
    for (const Placement& p : buildLevel(level, static_cast<int>(table.size()), drawsFrom(engine().device()))) {
        pp::Object* tmpl = table[static_cast<std::size_t>(p.templateNumber - 1)];
        pp::Object& made = scene().instantiate(*tmpl, p.position, tmpl->localRotation());
        made.setName(p.name);
        setPairKind(made, p.pair, p.twin);
    }
    if (saveCurrentLevel) saveCurrentLevel->startSaveGame();
}

} // namespace pairpile
