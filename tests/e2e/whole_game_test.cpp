// The whole game, end to end: a fresh profile in a real window (under Xvfb), against the real
// server, played by the bot through levels 1 to 5 with the level chest of level 5 claimed in
// the main menu; then the profile, the level snapshot keys and the server's ranking record
// must all tell the same story as the play.
#include "app/bot.h"
#include "app/session.h"
#include "app/sparse_renderer.h"
#include "platform/http.h"
#include "platform/render/gl_renderer.h"
#include "platform/window/window.h"
#include "profile/player.h"
#include "support/game_state.h"
#include "ranking/ranking_records.h"
#include "scenes/scenes.h"

#include "support/game_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;
using pairpile::Player;

struct Played {
    int level = 0;
    int stars = 0;
};

TEST(WholeGame, ABotPlaysLevelsOneToFiveAndEverythingAgrees) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (ctest runs this under xvfb-run)";
    if (const auto why = testing_support::GameServer::missing(); !why.empty()) GTEST_SKIP() << why;
    std::random_device random;
    const fs::path dir = fs::temp_directory_path() / ("pairpile-whole-" + std::to_string(random()));
    testing_support::GameServer server(testing_support::GameServer::builtPacks(), dir / "server");
    server.options = {"--country", "DE"};
    ASSERT_TRUE(server.start());

    auto window = pp::Window::open({.title = "pairpile", .width = 432, .height = 768, .resizable = false,
                                    .vsync = false, .frameCap = 0, .samples = 0, .offscreen = false});
    ASSERT_TRUE(window);
    pairpile::SessionOptions session;
    session.dataDir = dir / "data";
    std::string error;
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, std::string>>{
             {"server", server.root()}, {"geolocation", server.root() + "country"},
             {"ads_ready_delay", "0.1"}, {"ads_length", "0.5"}})
        ASSERT_TRUE(session.settings.set(key, value, error)) << error;
    session.renderer = std::make_unique<pairpile::SparseRenderer>(pp::makeGlRenderer(*window), 12);
    auto input = std::make_unique<pp::QueuedInput>();
    pp::QueuedInput& queued = *input;
    session.input = std::move(input);
    auto engine = pairpile::makeGameEngine(std::move(session));
    engine->loadSceneNow(pairpile::kMenuScene);
    pairpile::Bot bot(*engine, queued);

    const auto frame = [&] {
        engine->setScreenSize(window->drawableSize());
        bot.step();
        engine->frame(1.0 / 60);
        window->swap();
    };
    // A frame of the player at rest: the bot would press PLAY and leave the menu.
    const auto still = [&] {
        engine->setScreenSize(window->drawableSize());
        engine->frame(1.0 / 60);
        window->swap();
    };
    const auto inMenu = [&] { return engine->scene() && engine->scene()->number() == pairpile::kMenuScene; };
    const auto shown = [&](const char* name) { return engine->scene() && engine->scene()->find(name) != nullptr; };

    std::vector<Played> wins;
    int chestAtLevel = 0;
    int level = Player().Level();
    for (int i = 0; i < 60 * 60 * 10 && Player().Level() < 6; ++i) {
        frame();
        if (inMenu() && shown("RewardLevel") && !chestAtLevel) chestAtLevel = Player().Level();
        if (Player().Level() > level) {
            wins.push_back({level, testing_support::play().stars});
            level = Player().Level();
        }
    }
    ASSERT_EQ(Player().Level(), 6) << "the bot did not clear levels 1 to 5";
    ASSERT_EQ(wins.size(), 5u);
    EXPECT_EQ(chestAtLevel, 5) << "the level chest did not open in the main menu at level 5";
    EXPECT_EQ(Player().LastBonusLevel(), 5) << "the level chest was not claimed";

    // Back to the menu, as a player going home: it hands over the stars and sends the record.
    engine->loadScene(pairpile::kMenuScene);
    const auto settled = [&] { return Player().Position() > 0 && engine->http().running() == 0 && Player().TmpStar() == 0; };
    for (int i = 0; i < 60 * 20 && !settled(); ++i) {
        still();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(settled()) << "the menu never settled its stars and its ranking request";
    for (int i = 0; i < 30; ++i) still();  // the last flights land
    // The country answer is read off the frame after its request ends, so an idle client alone
    // does not mean it has been stored yet; the record sent next must carry it.
    const auto countryStored = [] { return Player().CountryCode().has_value(); };
    for (int i = 0; i < 60 * 20 && !countryStored(); ++i) {
        still();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(countryStored()) << "the country answer was never stored";
    // The menu sends its record as it opens, before the stars of the last level have landed in
    // the balance; the next opening sends them.
    engine->loadScene(pairpile::kMenuScene);
    for (int i = 0; i < 10; ++i) still();
    for (int i = 0; i < 60 * 20 && engine->http().running() > 0; ++i) {
        still();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    engine->prefs().flush();

    // The profile: every star the levels earned, a country, first place of one.
    int earned = 0;
    for (const Played& w : wins) earned += w.stars;
    const Player me;
    EXPECT_EQ(me.Star(), earned);
    EXPECT_GE(me.Coins(), 20);
    EXPECT_EQ(me.CountryCode().value_or(""), "de");
    EXPECT_EQ(me.Position(), 1);

    // No snapshot of a cleared level is left behind: none of their positions or scales (the
    // rotations stay, as the snapshot's clearing leaves them), no saved time or stars.
    for (const auto& entry : engine->prefs().entries())
        for (int l = 1; l <= 5; ++l) {
            const bool ofLevel = entry.key.rfind(std::to_string(l) + "_", 0) == 0;
            const bool pose = entry.key.find("_position") != std::string::npos || entry.key.find("_scale") != std::string::npos;
            EXPECT_FALSE(ofLevel && pose) << "snapshot key left: " << entry.key;
        }
    EXPECT_EQ(me.SavedGameStar(), 0);

    // The server's record, read as another player sees it (no device id of ours is handed out).
    pairpile::PlayerData observer;
    observer.requestName = "getGlobalAndLocalPosition";
    observer.ranking = 1;
    observer.playerId = "observer";
    observer.name = "Observer";
    observer.level = 1;
    observer.countryCode = "de";
    observer.country = "Germany";
    auto http = pp::openCurlHttp();
    const pp::HttpReply reply = http->postForm(server.root() + "handler_api.php/", {{"Player", pairpile::toJsonText(observer)}});
    for (int i = 0; i < 5000 && !reply->done(); ++i) {
        http->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(reply->ok()) << reply->error();
    const auto lists = nlohmann::json::parse(reply->body());
    const nlohmann::json* row = nullptr;
    for (const auto& r : lists.at("Global"))
        if (r.at("playerId") != "observer") row = &r;
    ASSERT_TRUE(row) << reply->body();
    EXPECT_NE(row->at("playerId"), me.PlayerId());
    EXPECT_EQ(row->at("level"), 6);
    EXPECT_EQ(row->at("star"), me.Star());
    EXPECT_EQ(row->at("coins"), me.Coins());
    EXPECT_EQ(row->at("countryCode"), "de");
    EXPECT_EQ(row->at("position"), 1);

    engine.reset();
    server.stop();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

} // namespace
