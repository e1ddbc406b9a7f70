// LoadLevelAssetByUrl: the levels beyond the built-in ones, from level packs of 20 levels
// downloaded from the game's server and kept in the download cache.
//
// Level L is in pack p, the first level of its block of 20 (21 to 40 in pack 21). Pack p is
// fetched from the settings' pack root + "levelPack_" + p + ".pak" into the cache root (the
// data folder + the cache folder setting) + "levelPack_" + p + "/" + version + "/__data".
// A pack counts as cached when its folder exists; the cache makes that folder appear only
// with a checked archive in it.
//
// Flow: a level whose pack is cached is built as soon as the pack is read, which runs off the
// frame (its check inflates the whole pack); game time stands still meanwhile, and frames keep
// coming. Otherwise the download panel
// (`LoadNewLevels`) waits for `DownloadAssetBtn`. The download shows its percentage from 0 on
// every attempt; a pack the server does not have (404) is the end of the content for now
// and shows `EndOfLevelsPanel`, which only leads back to the menu; any other failure shows
// `ErroPanel`, whose `TryAgainBtn` repeats the whole decision
// and whose `InformSupportBtn` opens the support mail. A cached archive that fails its check
// is removed when opened, so trying again downloads it afresh instead of failing for good.
// A level in progress (a snapshot) is resumed from it once its pack is read, not laid out
// afresh; a pack that cannot be read shows `ErroPanel` there too, never an empty pile (a win).
//
// Pile: the archive's templates L + "_" + n + ".tpl" (n = 1, 2, ... until one is missing), both
// objects of every pair on the pile grid in random order, named n and n + " (Clone)".
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/signal.h"
#include "platform/engine/object.h"
#include "platform/engine/task.h"

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pp {
class Button;
class DownloadCache;
class Slider;
class Text;
} // namespace pp

namespace pairpile {

// The download percentage of a fraction 0..1: 100 × it to the nearest whole number, halves to
// the even neighbour, then " %" ("12 %" for 0.125, "38 %" for 0.375).
std::string percentText(double fraction);

// The download cache's root: the data folder + the cache folder setting (GameSettings), ending
// in "/".
std::string packCacheRoot(const std::filesystem::path& dataDir, std::string cacheFolder);

class SupportMail;
class Player;
class SaveCurrentLevel;
struct PackLevelRead;

class LoadLevelAssetByUrl : public pp::ComponentOf<LoadLevelAssetByUrl> {
public:
    // The download, error and alert panels, the progress bar (0 to 1) and its percentage
    // text, and the three buttons.
    struct Widgets {
        pp::Object* LoadNewLevels = nullptr;
        pp::Object* ErroPanel = nullptr;
        pp::Object* AlertPanel = nullptr;
        pp::Object* EndOfLevelsPanel = nullptr;  // the server has no pack for this level yet
        pp::Slider* slider = nullptr;
        pp::Text* progressBarText = nullptr;
        pp::Button* DownloadAssetBtn = nullptr;
        pp::Button* TryAgainBtn = nullptr;
        pp::Button* InformSupportBtn = nullptr;
        pp::Text* ErrorNote = nullptr;           // the error panel's text: why it is up
    };
    LoadLevelAssetByUrl(Player& player, SupportMail& supportMail, SaveCurrentLevel& saveCurrentLevel,
                        const Widgets& widgets);
    LoadLevelAssetByUrl(const LoadLevelAssetByUrl& other);   // what it was made with; the rest starts fresh
    ~LoadLevelAssetByUrl() override;

    int versionAsset = 1;        // the pack version asked of the cache

    float progress = 0.0f;       // the running attempt's progress, 0 to 1

    void start() override;       // wires the buttons

    std::string getNameOfLevelPack();              // the pack of the current Level, "41"
    std::string getCachePath();                    // the cache root, ending in "/"
    bool assetIsExists();                          // the current pack's folder is in the cache
    std::optional<std::string> getArchivePath();   // its data file, if it has one
    void enableLoadNewLevelsPanel();               // shows the download panel
    void showErrorPanel();                         // the cached pack cannot be read (logged)
    // The error panel with its text: a pack that cannot be had or read, or one over the bounds.
    static constexpr const char* kDownloadNote = "The new levels could not be\nloaded. Check your connection\nand try again.";
    static constexpr const char* kRefusedNote = "These levels are more than\nthis game can play. Try\nagain later.";
    void showError(const char* note);
    void loadAssetFromServer();                    // the cached pack, else a download
    void loadFromServer();                         // a download, cached or not
    pp::Task LoadFromCacheOrDownload();
    // Reads the cached pack (off the frame), then builds a fresh pile from it, or resumes the
    // snapshot of the current Level.
    void loadAssetFromFile();
    pp::Task buildFromCachedPack();
    void objectArrays(const PackLevelRead& read);  // fills the table from the pack read
    void initLevelObjects();                       // lays out a fresh pile from the table, starts saving

    void onClickDownloadAsset();
    void onClickTryAgain();
    void onClickInformSupport();
    void activateAlertPanel();

    bool downloading() const { return downloading_; }   // a download task is running
    bool reading() const { return reading_; }           // the cached pack is being read
    const std::map<int, pp::Object*>& levelObjects() const { return levelObjectsArray; }

    // A fresh pile from the pack is laid out and ready to play.
    pp::Signal<> pileBuilt;

private:
    pp::Ref<pp::Object> LoadNewLevels;
    pp::Ref<pp::Object> ErroPanel;
    pp::Ref<pp::Object> AlertPanel;
    pp::Ref<pp::Object> EndOfLevelsPanel;
    pp::Ref<pp::Slider> slider;
    pp::Ref<pp::Text> progressBarText;
    pp::Ref<pp::Button> DownloadAssetBtn;
    pp::Ref<pp::Button> TryAgainBtn;
    pp::Ref<pp::Button> InformSupportBtn;
    pp::Ref<pp::Text> ErrorNote;

    int pack();
    pp::DownloadCache& downloadCache();
    void showProgress(double shown, double bar);

    pp::Ref<Player> player;
    pp::Ref<SupportMail> common;
    pp::Ref<SaveCurrentLevel> saveCurrentLevel;
    std::unique_ptr<pp::DownloadCache> cache_;
    std::map<int, pp::Object*> levelObjectsArray;  // templates live for the run
    bool downloading_ = false;
    bool reading_ = false;
};

} // namespace pairpile
