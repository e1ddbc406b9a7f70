// The main menu drawn by the GL renderer in an offscreen window: the menu on its own, with a
// chest panel up, with the settings and the name entry, and in a landscape window. Each frame
// is saved under build/artifacts/ and must show the menu's own colours where its widgets are.
#include "platform/engine/engine.h"
#include "platform/render/gl_renderer.h"
#include "platform/render/pictures.h"
#include "platform/ui.h"
#include "platform/window/window.h"
#include "profile/keys.h"
#include "profile/statics.h"
#include "profile/timestamp.h"
#include "profile/web_settings.h"
#include "ranking/json_helper.h"
#include "scenes/scenes.h"

#include "support/screenshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

using pairpile::Id;
using pp::Vec2;
using pp::Vec3;

std::string key(Id id) { return std::string(pairpile::VB::key(id)); }

class MenuScreenshot : public ::testing::Test {
protected:
    void open(int width, int height) {
        window_ = pp::Window::open({.title = "menu", .width = width, .height = height, .resizable = false,
                                    .vsync = false, .frameCap = 0, .samples = 4, .offscreen = true});
        if (!window_) GTEST_SKIP() << "no GL context can be made here";
        pp::Services services;
        services.renderer = pp::makeGlRenderer(*window_);
        ASSERT_TRUE(services.renderer) << "the GL renderer does not start";
        auto input = std::make_unique<pp::QueuedInput>();
        input_ = input.get();
        services.input = std::move(input);
        engine_ = std::make_unique<pp::Engine>(std::move(services));
        engine_->setScreenSize(window_->drawableSize());
        pairpile::resetStatics();
        // Nothing answers here: the ranking requests fail at once and change nothing.
        pairpile::WebSettings::serverRoot = "http://127.0.0.1:9/";
        pairpile::WebSettings::geolocation = "http://127.0.0.1:9/country";
        pairpile::registerGame(*engine_);
    }
    void TearDown() override { engine_.reset(); }

    void profile(int level, int lastBonusLevel, int star, int coins) {
        auto& prefs = engine_->prefs();
        prefs.setInt(key(Id::PlayerLevel), level);
        prefs.setInt(key(Id::PlayerLastBonusLevel), lastBonusLevel);
        prefs.setInt(key(Id::PlayerStar), star);
        prefs.setInt(key(Id::PlayerCoins), coins);
        prefs.setInt(key(Id::PlayerFirstStart), 1);
    }
    void start() { engine_->loadSceneNow(pairpile::kMenuScene); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            engine_->frame(1.0 / 60);
            window_->swap();
        }
    }
    pp::Object& object(const char* name) {
        for (pp::Object* o : engine_->scene()->objects())
            if (o->name() == name) return *o;
        ADD_FAILURE() << "no object " << name;
        return *engine_->scene()->objects().front();
    }
    void click(const char* name) {
        auto* button = object(name).get<pp::Button>();
        ASSERT_TRUE(button) << name;
        button->click();
        frames(2);
    }

    // Saves the frame and checks it is a real picture, not a flat fill.
    void shoot(const std::string& file) {
        const std::string path = testing_support::artifactPath(file);
        ASSERT_TRUE(engine_->renderer().screenshot(path));
        auto shot = pp::Pictures::loadPng(path);
        ASSERT_TRUE(shot);
        shot_ = *shot;
        EXPECT_GT(testing_support::distinctColours(shot_), 200) << file << " is flat or blank";
    }
    Vec3 pixel(Vec2 screen) const { return testing_support::pixelAt(shot_, screen); }
    // The colour drawn in a widget at a fraction of its width, halfway up, against the colour
    // the scene gives it.
    void expectColour(const char* name, Vec3 want, float tolerance = 0.12f, float across = 0.1f) {
        const pp::Widget* w = object(name).get<pp::Widget>();
        ASSERT_TRUE(w) << name;
        const pp::Rect r = w->screenRect();
        const Vec3 got = pixel(Vec2(r.min.x + r.size().x * across, r.center().y));
        EXPECT_LT(glm::length(got - want), tolerance) << name << " shows " << got.r << ", " << got.g << ", " << got.b;
    }
    Vec3 colourOf(const char* name) { return Vec3(object(name).get<pp::Image>()->color); }
    void expectOnScreen(const char* name) { expectOnScreen(object(name), name); }
    void expectOnScreen(const pp::Object& o, const char* name) {
        const pp::Rect r = o.get<pp::Widget>()->screenRect();
        const Vec2 screen = engine_->screenSize();
        EXPECT_TRUE(r.min.x >= 0.0f && r.min.y >= 0.0f && r.max.x <= screen.x && r.max.y <= screen.y) << name;
    }

    std::unique_ptr<pp::Window> window_;
    std::unique_ptr<pp::Engine> engine_;
    pp::QueuedInput* input_ = nullptr;
    pp::Picture shot_;
};

TEST_F(MenuScreenshot, TheMenuAndItsLevelChestInPortrait) {
    open(576, 1024);
    profile(38, 35, 640, 245);
    // A claim two hours ago: both coin buttons count down.
    engine_->prefs().setText(key(Id::LastGotFreeCoin), pairpile::formatTimeStamp(pairpile::nowMs() - 7.2e6));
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
    engine_->prefs().setText(key(Id::PlayerCountry), "Germany");
    using Rows = pairpile::JsonStaticClass<pairpile::PlayerPosition>;
    Rows::playerGlobalPositions = boardRows(engine_->device().deviceId());
    Rows::playerLocalPositions = std::vector<pairpile::PlayerPosition>(Rows::playerGlobalPositions->begin(),
                                                                       Rows::playerGlobalPositions->begin() + 4);
    start();
    frames(5);
    click("btnRanking");
    // Reachability depends on the machine; the board is what is drawn here.
    object("noInternetPanel").setActive(false);
    object("rankingPanel").setActive(true);
    frames(10);
    shoot("ranking_board.png");
    expectOnScreen(*object("rankingPanel").child("Card"), "the board's card");
    expectColour("btnGlobal", Vec3(0.5f), 0.12f, 0.15f);
    expectColour("btnLocal", Vec3(0.0f), 0.12f, 0.15f);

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
    expectColour("btnLocal", Vec3(0.5f), 0.12f, 0.15f);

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
    engine_->prefs().setInt(key(Id::PlayerTmpStar), 30);
    start();
    frames(30);
    ASSERT_TRUE(object("RewardStar").activeInHierarchy());
    expectOnScreen(*object("RewardStar").child("Card"), "the star chest's card");
    shoot("menu_landscape_star_chest.png");
    expectColour("Claim", colourOf("Claim"));

    // The ranking board fits the short screen and still shows whole rows.
    object("RewardStar").setActive(false);
    using Rows = pairpile::JsonStaticClass<pairpile::PlayerPosition>;
    Rows::playerGlobalPositions = boardRows("someone-else");
    Rows::playerLocalPositions = Rows::playerGlobalPositions;
    engine_->prefs().setText(key(Id::PlayerCountry), "Germany");
    click("btnRanking");
    object("noInternetPanel").setActive(false);
    object("rankingPanel").setActive(true);
    frames(10);
    expectOnScreen(*object("rankingPanel").child("Card"), "the board's card");
    EXPECT_GE(object("Viewport").get<pp::Widget>()->screenRect().size().y, 2.0f * 150.0f * object("Viewport").get<pp::Widget>()->scaleFactor());
    shoot("ranking_board_landscape.png");
    Rows::playerGlobalPositions.reset();
    Rows::playerLocalPositions.reset();
}

} // namespace
