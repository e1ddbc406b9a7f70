// The ranking board in the real menu scene against the real pairpile-server: a player in
// the middle of forty others opens it and sees the top ten, the marker, and the rows around
// their own, highlighted, with the places and flags the server gave.
#include "support/flow_fixture.h"
#include "support/game_server.h"

#include "profile/timestamp.h"
#include "support/game_state.h"
#include "ranking/json_helper.h"
#include "ranking/ui_ranking.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;

struct RankingBoardServer : ::testing::Test {
    void SetUp() override {
        if (const auto why = testing_support::GameServer::missing(); !why.empty()) GTEST_SKIP() << why;
        std::random_device random;
        dir = fs::temp_directory_path() / ("pairpile-board-" + std::to_string(random()));
        fs::create_directories(dir / "packs");
        // A pack up to level 1000: the server takes the levels these profiles claim (level 401).
        std::ofstream(dir / "packs" / "levelPack_981.pak") << "pack";
        server = std::make_unique<testing_support::GameServer>(dir / "packs", dir / "server");
        server->options = {"--country", "DE", "--seed-players", "40"};
        if (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).find("Busy") !=
            std::string::npos)
            server->options.insert(server->options.end(), {"--rate-device", "2"});  // two requests a minute
        ASSERT_TRUE(server->start());
        testing_support::settings().serverRoot = server->root();
        testing_support::settings().geolocation = server->root() + "country";
    }
    void TearDown() override {
        server.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Frames with short real pauses, so the transfers move on; false after ten seconds.
    bool runUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            f.g.frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    std::vector<pp::Object*> content() {
        std::vector<pp::Object*> out;
        for (pp::Object* o : f.object("LeaderBoardContent")->children())
            if (!o->destroyed()) out.push_back(o);
        return out;
    }

    fs::path dir;
    std::unique_ptr<testing_support::GameServer> server;
    testing_support::FlowGame f;
};

TEST_F(RankingBoardServer, TheTopTenTheMarkerAndTheRowsAroundTheOwnPlayer) {
    f.addLevels(2);
    f.profile().setStartingGoodsGiven(true);
    f.profile().setLevel(401);  // no chest due at this level
    f.g.engine->loadSceneNow(pairpile::kMenuScene);
    ASSERT_TRUE(runUntil([&] { return f.player().country().has_value() && f.player().rankingPosition() > 0; }));
    const int position = f.player().rankingPosition();
    ASSERT_GT(position, 13) << "the seeded players should leave this one below the top ten";

    f.click("btnRanking");
    ASSERT_TRUE(f.shown("rankingPanel"));
    ASSERT_TRUE(runUntil([&] { return !f.shown("Loader") && content().size() > 10; }));
    const auto rows = content();
    // Ten, the marker, two above, the player, two below.
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows[10]->name().rfind("Up_pointer", 0), 0u) << "the marker is not in the eleventh slot";
    EXPECT_FLOAT_EQ(rows[10]->get<pp::Widget>()->anchoredPosition.y, -1775.0f);

    std::vector<pp::Object*> items(rows.begin(), rows.end());
    items.erase(items.begin() + 10);
    int own = -1;
    for (int i = 0; i < static_cast<int>(items.size()); ++i)
        if (items[i]->getAllInChildren<pp::Image>()[0]->picture == "UI/white_bg") {
            EXPECT_EQ(own, -1) << "two rows highlighted";
            own = i;
        }
    ASSERT_EQ(own, 12) << "the player's own row is not the one in the middle below the marker";
    const auto texts = items[own]->getAllInChildren<pp::Text>();
    EXPECT_EQ(texts[0]->text, std::to_string(position));
    EXPECT_EQ(texts[3]->text, "401");
    EXPECT_EQ(items[own]->getAllInChildren<pp::Image>()[1]->picture, "flags/de");
    EXPECT_EQ(items[0]->getAllInChildren<pp::Text>()[0]->text, "1");
    EXPECT_EQ(items[11]->getAllInChildren<pp::Text>()[0]->text, std::to_string(position - 1));

    // The local tab: the players of Germany only.
    f.click("btnLocal");
    f.g.frames(1);
    for (pp::Object* row : content()) {
        if (row->name().rfind("Up_pointer", 0) == 0) continue;
        EXPECT_EQ(row->getAllInChildren<pp::Image>()[1]->picture, "flags/de");
    }
    EXPECT_FALSE(content().empty());
}

TEST_F(RankingBoardServer, ABusyServerShowsTheOfflinePanelAndIsLeftAloneForItsRetryAfter) {
    f.addLevels(2);
    f.profile().setStartingGoodsGiven(true);
    f.profile().setLevel(401);
    f.g.engine->loadSceneNow(pairpile::kMenuScene);
    // The menu's two position requests take the minute's two.
    const std::string api = "/handler_api.php/";
    ASSERT_TRUE(runUntil([&] { return f.player().country().has_value() && f.player().rankingPosition() > 0; }));
    ASSERT_TRUE(runUntil([&] { return server->requestsFor(api) == 2; }));
    f.g.frames(5);

    f.click("btnRanking");
    ASSERT_TRUE(runUntil([&] { return server->requestsFor(api) == 3; }));
    ASSERT_TRUE(runUntil([&] { return f.shown("noInternetPanel"); })) << "the loader spins on";
    EXPECT_FALSE(f.shown("Loader"));
    EXPECT_FALSE(f.shown("rankingPanel"));
    f.click("BtnOkNoInternet");

    // Opened again within the wait the server asked for: nothing is sent, and it says so at once.
    f.click("btnRanking");
    ASSERT_TRUE(runUntil([&] { return f.shown("noInternetPanel"); }));
    f.click("BtnOkNoInternet");
    // A new menu of the same run keeps the wait too.
    f.g.engine->loadSceneNow(pairpile::kMenuScene);
    f.g.frames(30);
    EXPECT_EQ(server->requestsFor(api), 3);

    // Once it is over, the board asks again.
    f.g.device->setClockMs(pairpile::nowMs() + 61'000.0);
    f.click("btnRanking");
    EXPECT_TRUE(runUntil([&] { return server->requestsFor(api) == 4; }));
}

// A name stored before the entry cleaned names (C1 controls from an input method, a
// direction override) is cleaned by the server, which answers: the position comes, the board
// loads, and the row shows the cleaned name.
TEST_F(RankingBoardServer, AStoredNameWithControlCharactersStillGetsItsPositionAndBoard) {
    f.addLevels(2);
    f.profile().setStartingGoodsGiven(true);
    f.profile().setLevel(401);
    pairpile::Profile(f.g.engine->prefs()).setName("Ann\u0085\u009a\u202e");
    f.g.engine->loadSceneNow(pairpile::kMenuScene);
    ASSERT_TRUE(runUntil([&] { return f.player().country().has_value() && f.player().rankingPosition() > 0; }))
        << "the server refused the name";
    f.click("btnRanking");
    ASSERT_TRUE(runUntil([&] { return !f.shown("Loader") && content().size() > 10; })) << "the board loads for ever";
    bool found = false;
    for (pp::Object* row : content())
        if (row->get<pp::Image>() && row->get<pp::Image>()->picture == "UI/white_bg")
            found = row->getAllInChildren<pp::Text>()[1]->text == "Ann";
    EXPECT_TRUE(found) << "the own row does not show the cleaned name";
}

} // namespace
