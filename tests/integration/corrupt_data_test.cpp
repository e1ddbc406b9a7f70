// The game started on a data folder whose preferences file and download cache hold garbage:
// it says what it found and where it went, one line each, starts with a fresh profile in the
// main menu, plays level 1, and downloads the pack it needs again from the real server.
#include "support/game_server.h"
#include "support/run_driver.h"

#include "profile/keys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

using nlohmann::json;
using pairpile::Field;
using testing_support::GameServer;

namespace {

namespace fs = std::filesystem;

std::string key(Field id) { return std::string(pairpile::storedKey(id)); }

using testing_support::shown;
using testing_support::pileCount;
// The log lines of every dump so far that hold all of `parts`.
int linesWith(const std::vector<json>& dumps, std::initializer_list<std::string> parts) {
    int count = 0;
    for (const auto& d : dumps)
        for (const auto& line : d["log"]) {
            const std::string text = line;
            bool all = true;
            for (const auto& p : parts) all = all && text.find(p) != std::string::npos;
            count += all;
        }
    return count;
}

std::string garbage(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>(random());
    return bytes;
}

} // namespace

TEST(CorruptDataAtStart, GarbagePrefsAndCacheAreSetAsideAndTheGameStartsClean) {
    if (const auto why = GameServer::missing(); !why.empty()) GTEST_SKIP() << why;
    const auto dir = testing_support::freshDataDir("corrupt-data");
    GameServer server(GameServer::builtPacks(), dir / "server");
    ASSERT_TRUE(server.start()) << "the game server did not start; see " << (dir / "server").string();

    const auto data = dir / "game";
    const auto cache = data / "pairpile-cache";
    fs::create_directories(cache);
    // A preferences file that starts like a database and then is noise.
    std::ofstream(data / "prefs.db", std::ios::binary) << std::string("SQLite format 3\0", 16) << garbage(40000, 1);
    // The pack of level 41 cut off half way, as a full disk or a bad copy leaves it.
    const auto pack = GameServer::builtPacks() / "levelPack_41.pak";
    std::string whole;
    {
        std::ifstream in(pack, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    fs::create_directories(cache / "levelPack_41" / "v1");
    std::ofstream(cache / "levelPack_41" / "v1" / "__data", std::ios::binary) << whole.substr(0, whole.size() / 2);
    // Noise where a pack should be, a stray file where a pack's folder should be, a file where
    // a version folder should be, and staging left half written.
    fs::create_directories(cache / "levelPack_81" / "v1");
    std::ofstream(cache / "levelPack_81" / "v1" / "__data", std::ios::binary) << garbage(5000, 2);
    std::ofstream(cache / "levelPack_61") << "not a folder";
    fs::create_directories(cache / "levelPack_101");
    std::ofstream(cache / "levelPack_101" / "v1") << "not a folder";
    fs::create_directories(cache / ".incoming-levelPack_121-v1" / "v1");
    std::ofstream(cache / ".incoming-levelPack_121-v1" / "v1" / "download.tmp") << whole.substr(0, 1000);

    const json steps = json::array({
        {{"frames", 3}},
        {{"dump", "menu"}},
        {{"click", "LoadSceneByNum"}},
        {{"frames", 3}},
        {{"dump", "level 1"}},
        {{"bot", {{"seconds", 60}}}},
        {{"dump", "played"}},
        {{"set", {{key(Field::Level), {{"int", 41}}}}}},
        {{"scene", 2}},
        {{"frames", 3}},
        {{"dump", "pack level"}},
        {{"click", "DownloadAssetBtn"}},
        {{"wait", {{"seconds", 3}}}},
        {{"dump", "downloaded"}},
    });
    const auto run = testing_support::runDriver(data, {{"steps", steps}}, {"--seed", "4", "--server", server.root()});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.dumps.size(), 5u) << run.err;
    const json& menu = run.dumps[0];
    const json& level1 = run.dumps[1];
    const json& played = run.dumps[2];
    const json& packLevel = run.dumps[3];
    const json& downloaded = run.dumps[4];

    // The preferences file: one line naming it and where it went; the game runs on a new one.
    EXPECT_EQ(linesWith(run.dumps, {"prefs.db is damaged", "moved it to"}), 1) << menu["log"].dump();
    EXPECT_TRUE(fs::exists(data / "prefs.db.broken-1"));
    EXPECT_EQ(menu["scene"], 0);
    EXPECT_TRUE(shown(menu, "LoadSceneByNum"));
    EXPECT_EQ(menu["prefs"][key(Field::Level)]["int"], 1);
    EXPECT_FALSE(menu["prefs"].contains(key(Field::Stars))) << "a fresh profile has no stars";

    // Level 1 is built and played through.
    EXPECT_EQ(level1["scene"], 2);
    EXPECT_GT(pileCount(level1), 0);
    EXPECT_GE(played["prefs"][key(Field::Level)]["int"].get<int>(), 2) << "the bot did not clear level 1";

    // The cache: each piece of garbage named once, with what became of it.
    EXPECT_EQ(linesWith(run.dumps, {"levelPack_41", "not a readable pack", "removed"}), 1) << packLevel["log"].dump();
    EXPECT_EQ(linesWith(run.dumps, {"levelPack_81", "not a readable pack", "removed"}), 1);
    EXPECT_EQ(linesWith(run.dumps, {"levelPack_61 is not a folder; removed"}), 1);
    EXPECT_EQ(linesWith(run.dumps, {"levelPack_101 holds no archive; removed"}), 1);
    for (const char* gone : {"levelPack_61", "levelPack_81", "levelPack_101", ".incoming-levelPack_121-v1"})
        EXPECT_FALSE(fs::exists(cache / gone)) << gone;

    // The broken cached pack went with the sweep at the start: its level offers the download.
    EXPECT_FALSE(shown(packLevel, "ErroPanel")) << packLevel["log"].dump();
    EXPECT_TRUE(shown(packLevel, "DownloadAssetBtn")) << packLevel["log"].dump();
    EXPECT_FALSE(shown(downloaded, "ErroPanel")) << downloaded["log"].dump();
    EXPECT_GT(pileCount(downloaded), 0);
    EXPECT_TRUE(fs::exists(cache / "levelPack_41" / "v1" / "__data"));
    EXPECT_EQ(fs::file_size(cache / "levelPack_41" / "v1" / "__data"), whole.size());
    server.stop();
    EXPECT_EQ(server.requestsFor("/Plindo/levelPack_41.pak"), 1);
    if (!HasFailure()) fs::remove_all(dir);
}

TEST(CorruptDataAtStart, AFileWhereTheCacheFolderBelongsIsMovedAsideAndPacksDownload) {
    if (const auto why = GameServer::missing(); !why.empty()) GTEST_SKIP() << why;
    const auto dir = testing_support::freshDataDir("corrupt-cache-root");
    GameServer server(GameServer::builtPacks(), dir / "server");
    ASSERT_TRUE(server.start()) << "the game server did not start; see " << (dir / "server").string();
    const auto data = dir / "game";
    fs::create_directories(data);
    std::ofstream(data / "pairpile-cache") << "a file, not the cache folder";

    const json steps = json::array({
        {{"frames", 2}},
        {{"click", "DownloadAssetBtn"}},
        {{"wait", {{"seconds", 3}}}},
        {{"dump", "downloaded"}},
    });
    const json prefs = {{key(Field::Level), {{"int", 41}}}};
    const auto run = testing_support::runDriver(data, {{"prefs", prefs}, {"steps", steps}},
                                                {"--scene", "2", "--seed", "4", "--server", server.root()});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.dumps.size(), 1u);
    const json& d = run.dumps[0];
    EXPECT_EQ(linesWith(run.dumps, {"pairpile-cache is not a folder; moved it to", "pairpile-cache.broken-1"}), 1)
        << d["log"].dump();
    EXPECT_FALSE(shown(d, "ErroPanel")) << d["log"].dump();
    EXPECT_GT(pileCount(d), 0);
    EXPECT_TRUE(fs::is_regular_file(data / "pairpile-cache.broken-1"));
    EXPECT_TRUE(fs::exists(data / "pairpile-cache" / "levelPack_41" / "v1" / "__data"));
    if (!HasFailure()) fs::remove_all(dir);
}
