// End to end through the real game program and the real game server on loopback: level 41
// with no pack cached, the download button pressed through the headless driver, the
// percentage up to 100 %, level 41 played from the cached pack, and a second start of the
// game that plays on from the cache without asking the server for anything.
#include "support/game_server.h"
#include "support/run_driver.h"

#include "profile/keys.h"

#include <gtest/gtest.h>

#include <algorithm>

using nlohmann::json;
using pairpile::Field;
using testing_support::GameServer;
using testing_support::runDriver;

namespace {

std::string key(Field id) { return std::string(pairpile::storedKey(id)); }

using testing_support::shown;
std::string text(const json& dump, const std::string& name) {
    const auto& texts = dump["ui"]["texts"];
    return texts.contains(name) ? texts[name].get<std::string>() : "";
}
using testing_support::pileCount;

} // namespace

TEST(LevelPackDriver, Level41IsDownloadedOncePlayedAndStartedAgainFromTheCache) {
    if (const auto why = GameServer::missing(); !why.empty()) GTEST_SKIP() << why;
    const auto dir = testing_support::freshDataDir("level-pack-driver");
    GameServer server(GameServer::builtPacks(), dir / "server");
    ASSERT_TRUE(server.start()) << "the game server did not start; see " << (dir / "server").string();
    const std::vector<std::string> args = {"--scene", "2", "--seed", "7", "--server", server.root()};
    const auto data = dir / "game";
    std::filesystem::create_directories(data);

    // A dump after every frame of the download, so the frame that shows 100 % is seen.
    constexpr int kDownloadFrames = 300;
    json steps = json::array({{{"frames", 2}}, {{"dump", "waiting"}}, {{"click", "DownloadAssetBtn"}}});
    for (int i = 0; i < kDownloadFrames; ++i) {
        steps.push_back({{"frames", 1}});
        steps.push_back({{"dump", "downloading"}});
    }
    for (int hint = 0; hint < 2; ++hint) {
        steps.push_back({{"click", "BtnLight"}});
        steps.push_back({{"seconds", 3}});
    }
    steps.push_back({{"dump", "played"}});
    const json prefs = {{key(Field::Level), {{"int", 41}}}, {key(Field::Hints), {{"int", 5}}}};
    const auto first = runDriver(data, {{"prefs", prefs}, {"steps", steps}}, args);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(first.dumps.size(), 2u + kDownloadFrames);

    const json& waiting = first.dumps.front();
    EXPECT_TRUE(shown(waiting, "PanelNewLevelPack"));
    EXPECT_TRUE(shown(waiting, "DownloadAssetBtn"));
    EXPECT_EQ(text(waiting, "progressBarText"), "0 %");
    EXPECT_EQ(pileCount(waiting), 0);

    std::vector<std::string> seen;
    int pile = 0;
    for (std::size_t i = 1; i + 1 < first.dumps.size() && pile == 0; ++i) {
        const json& d = first.dumps[i];
        if (shown(d, "PanelNewLevelPack")) seen.push_back(text(d, "progressBarText"));
        EXPECT_FALSE(shown(d, "ErroPanel")) << d["log"].dump();
        pile = pileCount(d);
    }
    ASSERT_GT(pile, 0) << "no pile within " << kDownloadFrames << " frames of the press";
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "100 %");
    EXPECT_EQ(pile % 2, 0);

    // Two hints take two pairs off the pile of the downloaded level.
    const json& played = first.dumps.back();
    EXPECT_FALSE(shown(played, "PanelNewLevelPack"));
    EXPECT_EQ(pileCount(played), pile - 4);
    EXPECT_EQ(played["prefs"][key(Field::Level)]["int"], 41);

    // The game again, on the same data folder: level 41 straight from the cache.
    const auto second = runDriver(data, {{"steps", json::array({{{"frames", 2}}, {{"dump", "again"}}})}}, args);
    ASSERT_EQ(second.status, 0) << second.err;
    ASSERT_EQ(second.dumps.size(), 1u);
    EXPECT_FALSE(shown(second.dumps[0], "PanelNewLevelPack"));
    EXPECT_FALSE(shown(second.dumps[0], "ErroPanel"));
    EXPECT_EQ(pileCount(second.dumps[0]), pile - 4);

    server.stop();
    EXPECT_EQ(server.requestsFor("/Plindo/levelPack_41.pak"), 1) << "the second start asked the server";
    if (!HasFailure()) std::filesystem::remove_all(dir);
}
