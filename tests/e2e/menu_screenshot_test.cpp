// The main menu drawn by the GL renderer in an offscreen window: the menu on its own, with a
// chest panel up, with the settings and the name entry, and in a landscape window. Each frame
// is saved under build/artifacts/ and must show the menu's own colours where its widgets are.
#include "platform/ui.h"
#include "profile/timestamp.h"
#include "ranking/json_helper.h"
#include "ranking/ui_ranking.h"
#include "scenes/scenes.h"

#include "support/window_test.h"

#include "support/game_state.h"
#include "profile/profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

using pp::Vec2;
using pp::Vec3;


class MenuScreenshot : public testing_support::WindowTest {
protected:
    void profile(int level, int lastBonusLevel, int star, int coins) {
        auto& prefs = engine_->prefs();
        pairpile::Profile(prefs).setLevel(level);
        pairpile::Profile(prefs).setLastChestLevel(lastBonusLevel);
        pairpile::Profile(prefs).setStars(star);
        pairpile::Profile(prefs).setCoins(coins);
        pairpile::Profile(prefs).setStartingGoodsGiven(true);
    }
    void start() { engine_->loadSceneNow(pairpile::kMenuScene); }
};

TEST_F(MenuScreenshot, TheMenuAndItsLevelChestInPortrait) {
    open(576, 1024);
    profile(38, 35, 640, 245);
    // A claim two hours ago: both coin buttons count down.
    pairpile::Profile(engine_->prefs()).setFreeCoinTakenAtMs(pairpile::nowMs() - 7.2e6);
    start();
    frames(60);
    shoot("menu_main.png");
    expectColour("LoadSceneByNum", colourOf("LoadSceneByNum"));
    expectColour("BtnSettings", colourOf("BtnSettings"), 0.12f, 0.2f);
    expectColour("CoinBar", Vec3(1.0f), 0.12f, 0.95f);
    EXPECT_FALSE(object("RewardLevel").activeInHierarchy());

    profile(10, 5, 120, 60);
    start();
    frames(40);
    ASSERT_TRUE(object("RewardLevel").activeInHierarchy());
    shoot("menu_chest.png");
    expectColour("Claim", colourOf("Claim"));
    expectColour("Card", Vec3(1.0f), 0.1f, 0.04f);

    // The claimed coins on their way to the balance, drawn over the menu.
    click("Claim");
    frames(14);
    shoot("menu_claim.png");
    int gold = 0;
    for (int y = 0; y < shot_.height; ++y)
        for (int x = 0; x < shot_.width; ++x) {
            const Vec3 c = pixel(Vec2(float(x), float(y)));
            gold += c.r > 0.9f && c.g > 0.7f && c.g < 0.9f && c.b < 0.35f;
        }
    EXPECT_GT(gold, 2000) << "no coins in flight";
}

TEST_F(MenuScreenshot, SettingsAndNameEntryInPortrait) {
    open(576, 1024);
    profile(4, 0, 300, 80);
    start();
    frames(10);
    click("BtnSettings");
    click("VibrateEnable");  // vibration off: its switch reads OFF
    frames(10);
    shoot("menu_settings.png");
    expectColour("VolumeUp", colourOf("VolumeUp"), 0.12f, 0.15f);
    expectColour("VibrateTurnOff", colourOf("VibrateTurnOff"), 0.12f, 0.15f);

    click("checkName");
    ASSERT_TRUE(object("NameContent").activeInHierarchy());
    input_->queue([](pp::Input& in) { in.typeText("Ann"); });
    frames(20);
    shoot("menu_name.png");
    expectColour("Confirm", colourOf("Confirm"));

    object("NameContent").setActive(false);
    object("TmpScript").setActive(true);
    frames(4);
    shoot("menu_developer.png");
    expectColour("addLevel", colourOf("addLevel"));
}

// A board of 25 rows: the top ten, the marker, then the rows around the device's own player,
// some with countries nobody has a flag for, one with a name too long for its row.
std::vector<pairpile::PlayerPosition> boardRows(const std::string& ownId) {
    const char* names[] = {"Mia", "Noah", "Olivia Bennett-Castellanos", "Liam", "Emma", "Lucas", "Ava", "Mateo",
                           "Sofia", "Leo", "Yuki", "Amara", "Finn", "Zara", "Ivan", "Ana", "Omar", "Lea",
                           "Ben", "Chloe", "Raj", "Elif", "Nils", "Ines", "Tom"};
    const char* codes[] = {"de", "fr", "us", "jp", "br", "it", "xx", "es", "gb", "ca", "jp", "ng", "ie", "", "ru",
                           "pt", "eg", "fr", "de", "be", "in", "tr", "se", "es", "nl"};
    std::vector<pairpile::PlayerPosition> rows;
    for (int i = 0; i < 25; ++i) {
        pairpile::PlayerPosition row;
        row.playerId = i == 22 ? ownId : "other-" + std::to_string(i);
        row.name = names[i];
        row.countryCode = codes[i];
        row.level = 480 - i * (i < 10 ? 30 : 7);
        row.position = i < 10 ? i + 1 : 1200 + i;
        rows.push_back(row);
    }
    return rows;
}

TEST_F(MenuScreenshot, TheRankingBoardScrollsAndClipsItsRows) {
    open(576, 1024);
    profile(38, 35, 600, 120);
    pairpile::Profile(engine_->prefs()).setCountry("Germany");
    testing_support::rankingLists().playerGlobalPositions = boardRows(engine_->device().deviceId());
    testing_support::rankingLists().playerLocalPositions = std::vector<pairpile::PlayerPosition>(testing_support::rankingLists().playerGlobalPositions->begin(),
                                                                       testing_support::rankingLists().playerGlobalPositions->begin() + 4);
    start();
    frames(5);
    click("btnRanking");
    // Reachability depends on the machine; the board is what is drawn here.
    object("noInternetPanel").setActive(false);
    object("rankingPanel").setActive(true);
    frames(10);
    shoot("ranking_board.png");
    expectOnScreen(*object("rankingPanel").child("Card"), "the board's card");
    expectColour("btnGlobal", Vec3(pairpile::UIRanking::kShownTab), 0.12f, 0.15f);
    expectColour("btnLocal", Vec3(pairpile::UIRanking::kOtherTab), 0.12f, 0.15f);

    // Nothing of a row is drawn below the list's bottom edge.
    const pp::Rect list = object("Viewport").get<pp::Widget>()->screenRect();
    const Vec3 below = pixel(Vec2(list.center().x, list.min.y - 6.0f));
    EXPECT_GT(glm::min(below.r, glm::min(below.g, below.b)), 0.9f) << "a row leaks below the list";

    // Dragged up to the end: the device's own row comes into view, in its own colour.
    auto* scroll = object("Viewport").get<pp::ScrollRect>();
    const Vec2 from(list.center().x, list.min.y + 40.0f);
    input_->queue([from](pp::Input& in) { in.pressPointer(from); });
    frames(1);
    for (int i = 1; i <= 20; ++i) {
        input_->queue([from, i](pp::Input& in) { in.movePointer(from + Vec2(0.0f, 300.0f * float(i))); });
        frames(1);
    }
    input_->queue([](pp::Input& in) { in.releasePointer(); });
    frames(30);
    EXPECT_NEAR(scroll->scrolled(), scroll->scrollRange(), 0.5f);
    shoot("ranking_board_end.png");
    const pp::Object* own = nullptr;
    for (const pp::Object* row : object("LeaderBoardContent").children())
        if (row->get<pp::Image>()->picture == "UI/white_bg") own = row;
    ASSERT_TRUE(own);
    const pp::Rect r = own->get<pp::Widget>()->screenRect();
    ASSERT_TRUE(list.contains(r.center())) << "the own row is not in view";
    const Vec3 got = pixel(Vec2(r.min.x + 0.75f * r.size().x, r.center().y));
    EXPECT_LT(glm::length(got - Vec3(193, 195, 6) / 255.0f), 0.12f);

    // The local tab: four rows, no marker, at the top again.
    click("btnLocal");
    frames(4);
    EXPECT_EQ(scroll->scrolled(), 0.0f);
    shoot("ranking_board_local.png");
    expectColour("btnLocal", Vec3(pairpile::UIRanking::kShownTab), 0.12f, 0.15f);

    // Offline, the board gives way to its own panel.
    click("BtnCloseRanking");
    object("noInternetPanel").setActive(true);
    frames(4);
    shoot("ranking_offline.png");
    expectColour("BtnOkNoInternet", colourOf("BtnOkNoInternet"));
}

TEST_F(MenuScreenshot, TheMenuInALandscapeWindow) {
    open(1280, 720);
    profile(61, 60, 20, 1200);
    start();
    frames(30);
    for (const char* name : {"CoinBar", "StarBar", "BtnSettings", "Title", "LevelChest", "LevelPath", "LoadSceneByNum",
                             "BottomBar"})
        expectOnScreen(name);
    shoot("menu_landscape.png");
    expectColour("LoadSceneByNum", colourOf("LoadSceneByNum"));

    // The star chest over the landscape menu: the card fits the screen.
    profile(62, 60, 990, 1200);
    pairpile::Profile(engine_->prefs()).setPendingStars(30);
    start();
    frames(30);
    ASSERT_TRUE(object("RewardStar").activeInHierarchy());
    expectOnScreen(*object("RewardStar").child("Card"), "the star chest's card");
    shoot("menu_landscape_star_chest.png");
    expectColour("Claim", colourOf("Claim"));

    // The ranking board fits the short screen and still shows whole rows.
    object("RewardStar").setActive(false);
    testing_support::rankingLists().playerGlobalPositions = boardRows("someone-else");
    testing_support::rankingLists().playerLocalPositions = testing_support::rankingLists().playerGlobalPositions;
    pairpile::Profile(engine_->prefs()).setCountry("Germany");
    click("btnRanking");
    object("noInternetPanel").setActive(false);
    object("rankingPanel").setActive(true);
    frames(10);
    expectOnScreen(*object("rankingPanel").child("Card"), "the board's card");
    EXPECT_GE(object("Viewport").get<pp::Widget>()->screenRect().size().y, 2.0f * 150.0f * object("Viewport").get<pp::Widget>()->scaleFactor());
    shoot("ranking_board_landscape.png");
    testing_support::rankingLists().playerGlobalPositions.reset();
    testing_support::rankingLists().playerLocalPositions.reset();
}

} // namespace
