// Engine set-up shared by the window, the headless driver and the demo.
#include "app/session.h"
#include "content/packs.h"
#include "flow/level_times.h"

#include "level/load_level_asset_by_url.h"
#include "platform/download_cache.h"
#include "platform/http.h"
#ifdef __EMSCRIPTEN__
#include "platform/web/browser.h"
#endif

#include "profile/profile_ranges.h"
#include "profile/run_state.h"
#include "profile/timestamp.h"
#include "profile/tunables.h"
#include "scenes/scenes.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace pairpile {

// Builds a ready engine for one data folder and guards that folder against a second game.
// makeGameEngine opens the stores, takes over the devices the caller supplied and fills in others,
// then applies the settings, registers the game, repairs the stored profile and opens the pack
// cache. That order matters, because the later steps read the settings and stores put in place by
// the earlier ones. A caller should hold the lock from claimDataFolder before it builds an engine
// on the folder.
std::string deviceIdFor(const std::filesystem::path& dataDir) {
    return pp::makeSystemDevice((dataDir / "device-id").string())->deviceId();
}

// Null is the sign to stop, and the reason has been logged by then. The caller keeps the lock for
// as long as it uses the folder.
std::unique_ptr<pp::FolderLock> claimDataFolder(const std::filesystem::path& dataDir) {
    auto lock = pp::FolderLock::take(dataDir);
    if (!lock) spdlog::error("{}", alreadyRunningText(dataDir));
    return lock;
}

std::string alreadyRunningText(const std::filesystem::path& dataDir) {
    return "pairpile is already running with the data folder " + dataDir.string() +
           ". Close it first, or start this one with another --data-dir.";
}

namespace {
void applySettings(const Settings& settings, GameSettings& game) {
    std::string server = settings.get("server");
    // The root ends in a slash so that paths can be appended to it. An empty setting stays empty
    // rather than becoming "/".
    if (!server.empty() && server.back() != '/') server += '/';
    game.serverRoot = server;
    game.geolocation = countryLookupAddress(settings);
    game.cacheFolder = settings.get("cache_folder");
    game.supportMail = settings.get("support_mail");
    game.adsGameId = settings.get("ads_game_id");
    game.adsTestMode = settings.flag("ads_test_mode");
    game.developerPanel = settings.flag("developer_panel");
}

// The desktop's ads are test ads; how they load, run and end is set in the settings.
pp::TestAdsOptions testAdsOptions(const Settings& settings) {
    pp::TestAdsOptions ads;
    // The structure's own value is the fallback, so a setting that is not a number leaves that
    // default in place.
    ads.readyDelay = settings.number("ads_ready_delay", ads.readyDelay);
    ads.length = settings.number("ads_length", ads.length);
    const std::string result = settings.get("ads_result");
    // An unknown word is logged and leaves the default result, so a typing error does not stop the
    // game from starting.
    if (auto parsed = pp::parseAdResult(result)) ads.result = *parsed;
    else spdlog::error("setting ads_result: '{}' is not finished, skipped or failed; test ads finish", result);
    return ads;
}
} // namespace

std::unique_ptr<pp::Engine> makeGameEngine(SessionOptions options) {
    std::error_code ec;
    std::filesystem::create_directories(options.dataDir, ec);
    // Not fatal: the stores are still opened, and a store that cannot save is reported to the
    // player at the end.
    if (ec) spdlog::error("cannot make the data folder {}: {}", options.dataDir.string(), ec.message());
    pp::Services services;
#ifdef __EMSCRIPTEN__
    services.prefs = pp::browser::openPrefs(options.dataDir);
#else
    services.prefs = pp::openSqlitePrefs(options.dataDir / "prefs.db");
#endif
    // A supplied device replaces the machine's, and the id file is then not opened here. The path
    // is the one deviceIdFor uses, so both give the same id.
    services.device = options.device ? std::move(options.device)
                                     : pp::makeSystemDevice((options.dataDir / "device-id").string());
    services.renderer = std::move(options.renderer);
    services.audio = std::move(options.audio);
    services.input = std::move(options.input);
#ifdef __EMSCRIPTEN__
    services.vibrator = pp::makeBrowserVibrator();
#else
    services.vibrator = pp::makeRumbleVibrator();
#endif
    services.ads = pp::makeTestAds(testAdsOptions(options.settings));
    pp::HttpOptions http;
    http.caFile = options.settings.get("ca_file");
#ifdef __EMSCRIPTEN__
    services.http = pp::openFetchHttp(http);
#else
    services.http = pp::openCurlHttp(http);
#endif
    services.dataDir = options.dataDir;
    // Runs the work before the call returns, so its result cannot arrive a varying number of
    // frames later. Otherwise the engine keeps its default.
    if (options.offFrameInline) services.offFrame = [](std::function<void()> work) { work(); };
    // The services are moved away here; from now on stores and devices are reached through the
    // engine.
    auto engine = std::make_unique<pp::Engine>(std::move(services));
    // Has to come before the pack cache is opened, which reads the cache folder from these game
    // settings.
    applySettings(options.settings, gameSettings(*engine));
    registerGame(*engine);
    {
        // Size + 1 lies past the table, so this asks for the time of a level the table does not
        // list; the loop then adds the listed ones. If the table held 60 and 90 and this gave 75,
        // the longest would be 90.
        int longestLevel = LevelTimes::durationOf(static_cast<int>(tune::kLevelTimes.size()) + 1);
        for (const int seconds : tune::kLevelTimes) longestLevel = std::max(longestLevel, seconds);
        // Done before the caller loads a scene, so play starts from values already in range. The
        // time comes from the engine's device, so a supplied clock is respected.
        bringProfileIntoRange(engine->prefs(), stampOf(engine->device().now()), longestLevel);
    }
    // Opening sweeps what a killed game or a damaged disk left (a data file that is a folder or
    // a FIFO, a pack folder without an archive), before any level asks whether a pack is cached.
    engine->setDownloadCache(pp::openDownloadCache(packCacheRoot(engine->dataDir(), gameSettings(*engine).cacheFolder),
                                                     std::string(kPackFolderPrefix), engine->http()));
    // The game still starts when its progress cannot be stored; the player is told instead.
    if (!engine->prefs().unsavedReason().empty())
        engine->showNotice("Progress cannot be saved on this computer right now: this game is not kept.");
    return engine;
}

} // namespace pairpile
