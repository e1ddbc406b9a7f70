// The level-pack cache is opened, and swept, when the game starts: what a killed game or a
// damaged disk left never makes a level count as cached when it is not.
#include "app/session.h"
#include "level/load_level_asset_by_url.h"
#include "profile/run_state.h"
#include "platform/archive.h"
#include "platform/engine/engine.h"
#include "support/no_player_server.h"
#include "support/run_driver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;

// Three damaged pack folders and one good one are laid out by hand, then makeGameEngine builds the
// engine and the disk is looked at straight after. The test runs no frame and loads no scene, so
// the folders have to go while the engine is being made.
TEST(CacheAtStart, ADataFileThatIsAFolderOrAFifoAndAnEmptyPackFolderAreGoneBeforeAnyLevel) {
    const auto dir = testing_support::freshDataDir("cache-at-start");
    const std::string root = pairpile::packCacheRoot(dir, pairpile::GameSettings{}.cacheFolder);
    fs::create_directories(root + "levelPack_21/v1/__data");
    fs::create_directories(root + "levelPack_41/v1");
    // Opening a FIFO for reading normally blocks until a writer turns up, so a sweep that opened
    // this before looking at its type would hang instead of failing.
    ASSERT_EQ(::mkfifo((root + "levelPack_41/v1/__data").c_str(), 0644), 0);
    fs::create_directories(root + "levelPack_61");
    fs::create_directories(root + "levelPack_81/v1");
    ASSERT_EQ(pp::writeArchive(root + "levelPack_81/v1/__data", {{"81_1.tpl", "{}"}}), "");

    pairpile::SessionOptions options;
    std::string error;
    options.settings.set("server", testing_support::kNowhere, error);
    options.settings.set("geolocation", std::string(testing_support::kNowhere) + "country", error);
    options.dataDir = dir;
    options.device = std::make_unique<pp::ScriptedDevice>();
    auto engine = pairpile::makeGameEngine(std::move(options));

    EXPECT_FALSE(fs::exists(root + "levelPack_21")) << "a data file that is a folder";
    EXPECT_FALSE(fs::exists(root + "levelPack_41")) << "a data file that is a FIFO";
    EXPECT_FALSE(fs::exists(root + "levelPack_61")) << "a pack folder without an archive";
    // The counterpart of the three checks above, which a sweep that emptied the whole cache would
    // also pass.
    EXPECT_TRUE(fs::is_regular_file(root + "levelPack_81/v1/__data")) << "a readable pack was swept";
    ASSERT_NE(engine->downloadCache(), nullptr);
    EXPECT_TRUE(engine->downloadCache()->hasPack(81));
    // The engine works on this folder, so it is destroyed before the folder is deleted.
    engine.reset();
    fs::remove_all(dir);
}
