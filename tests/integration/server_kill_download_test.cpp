// The game server killed in the middle of a level-pack download: the game shows the error
// panel, keeps nothing of the half pack, and once the server is back on the same port, try
// again downloads the pack and its level is played.
#include "support/game_server.h"
#include "support/live_driver.h"
#include "support/run_driver.h"
#include "support/slow_link.h"

#include "profile/keys.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <thread>

using nlohmann::json;
using pairpile::Field;
using testing_support::GameServer;
using Clock = std::chrono::steady_clock;

namespace {

namespace fs = std::filesystem;

std::string key(Field id) { return std::string(pairpile::storedKey(id)); }

using testing_support::shown;
using testing_support::pileCount;

} // namespace

TEST(ServerKilledDuringDownload, ErrorPanelThenTryAgainOnTheRestartedServerPlaysThePack) {
    if (const auto why = GameServer::missing(); !why.empty()) GTEST_SKIP() << why;
    const auto dir = testing_support::freshDataDir("server-kill-download");
    GameServer server(GameServer::builtPacks(), dir / "server");
    ASSERT_TRUE(server.start()) << "the game server did not start; see " << (dir / "server").string();
    const long packBytes = static_cast<long>(fs::file_size(GameServer::builtPacks() / "levelPack_41.pak"));
    // About four seconds for the whole pack: time enough to kill the server half way.
    testing_support::SlowLink link(server.port(), packBytes / 4);
    ASSERT_GT(link.port(), 0);

    const auto data = dir / "game";
    fs::create_directories(data);
    const json steps = json::array({
        {{"frames", 2}},
        {{"click", "DownloadAssetBtn"}},
        {{"wait", {{"seconds", 20}, {"until_shown", "ErroPanel"}}}},
        {{"dump", "error"}},
        {{"wait", {{"seconds", 1.5}}}},  // the server comes back meanwhile
        {{"click", "TryAgainBtn"}},
        {{"wait", {{"seconds", 3}}}},
        {{"dump", "downloaded"}},
        {{"click", "BtnLight"}},
        {{"seconds", 3}},
        {{"dump", "played"}},
    });
    const json prefs = {{key(Field::Level), {{"int", 41}}}, {key(Field::Hints), {{"int", 5}}}};
    std::ofstream(data / "script.json") << json{{"prefs", prefs}, {"steps", steps}}.dump();
    testing_support::LiveDriver game(data, data / "script.json", {"--scene", "2", "--seed", "7", "--server", link.root()});
    ASSERT_TRUE(game.started());

    // Killed once a quarter of the pack has reached the game, well before the end.
    const auto give = Clock::now() + std::chrono::seconds(10);
    while (link.delivered() < packBytes / 4 && Clock::now() < give) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(link.delivered(), packBytes / 4) << "the download never started";
    server.kill();
    ASSERT_LT(link.delivered(), packBytes) << "the pack was through before the server died";

    const auto errorLine = game.nextLine(Clock::now() + std::chrono::seconds(25));
    ASSERT_TRUE(errorLine) << "the game wrote nothing after the server died";
    const json error = json::parse(*errorLine);
    EXPECT_TRUE(shown(error, "ErroPanel")) << error["log"].dump();
    EXPECT_TRUE(shown(error, "TryAgainBtn"));
    EXPECT_EQ(pileCount(error), 0);
    EXPECT_FALSE(fs::exists(data / "pairpile-cache" / "levelPack_41")) << "half a pack was kept as if cached";

    ASSERT_TRUE(server.start()) << "the server did not come back on port " << server.port();
    link.setRate(packBytes * 4);

    const auto downloadedLine = game.nextLine(Clock::now() + std::chrono::seconds(15));
    ASSERT_TRUE(downloadedLine);
    const json downloaded = json::parse(*downloadedLine);
    EXPECT_FALSE(shown(downloaded, "ErroPanel")) << downloaded["log"].dump();
    EXPECT_FALSE(shown(downloaded, "PanelNewLevelPack"));
    const int pile = pileCount(downloaded);
    EXPECT_GT(pile, 0);

    const auto playedLine = game.nextLine(Clock::now() + std::chrono::seconds(15));
    ASSERT_TRUE(playedLine);
    const json played = json::parse(*playedLine);
    EXPECT_EQ(pileCount(played), pile - 2) << "the hint took no pair off the downloaded pile";
    EXPECT_EQ(game.wait(), 0);
    if (!HasFailure()) fs::remove_all(dir);
}
