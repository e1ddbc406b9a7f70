// Every text the player sees stays inside its widget, at any window size: a long name in the
// settings button, in the name entry and in the ranking rows, and every other line of the
// menu's and the game's panels, drawn by the GL renderer in a real X11 window under Xvfb.
#include "platform/ui.h"
#include "ranking/json_helper.h"
#include "scenes/scenes.h"
#include "settings/name_content.h"

#include "support/window_test.h"

#include "support/game_state.h"
#include "profile/profile.h"

#include <gtest/gtest.h>

#include <string>

namespace {


const std::string kEllipsis = "\u2026";
// As wide as a name of the 24 characters the server keeps can be.
const std::string kWideName(24, 'W');

struct Size {
    int width, height;
};

class TextFit : public testing_support::WindowTest, public ::testing::WithParamInterface<Size> {
protected:
    void SetUp() override {
        open(GetParam().width, GetParam().height, false);
        if (IsSkipped()) return;
        auto& prefs = engine_->prefs();
        pairpile::Profile(prefs).setStartingGoodsGiven(true);
        pairpile::Profile(prefs).setName(kWideName);
    }
    const pp::Text& text(pp::Object& holder) { return *holder.get<pp::Text>(); }
    // Every drawn line of the scene inside its own rectangle (a pixel of rounding either side).
    void expectEveryTextInside(const std::string& where) {
        int checked = 0;
        for (pp::Object* o : engine_->scene()->objects()) {
            const auto* t = o->get<pp::Text>();
            if (!t || !o->activeInHierarchy() || t->drawnText.empty()) continue;
            const pp::Rect r = t->screenRect();
            if (r.size().x <= 0.0f) continue;
            ++checked;
            EXPECT_GE(t->drawnRect.min.x, r.min.x - 1.5f) << where << ": '" << t->drawnText << "' in " << o->name();
            EXPECT_LE(t->drawnRect.max.x, r.max.x + 1.5f) << where << ": '" << t->drawnText << "' in " << o->name();
        }
        EXPECT_GT(checked, 3) << where;
    }
};

} // namespace

TEST_P(TextFit, ALongNameFitsTheSettingsTheEntryAndTheRankingRows) {
    std::vector<pairpile::PlayerPosition> rows;
    for (int i = 0; i < 6; ++i) {
        pairpile::PlayerPosition row;
        row.playerId = "other-" + std::to_string(i);
        row.name = i % 2 ? kWideName : "Mia";
        row.countryCode = "de";
        row.level = 400 - i;
        row.position = i + 1;
        rows.push_back(row);
    }
    testing_support::rankingLists().playerGlobalPositions = rows;
    testing_support::rankingLists().playerLocalPositions = rows;
    pairpile::Profile(engine_->prefs()).setCountry("Germany");
    engine_->loadSceneNow(pairpile::kMenuScene);
    frames(10);
    expectEveryTextInside("the menu");

    click("BtnSettings");
    frames(2);
    const pp::Text& caption = text(*object("checkName").child("Text"));
    EXPECT_EQ(caption.text, kWideName);
    EXPECT_NE(caption.drawnText.find(kEllipsis), std::string::npos) << "shown: " << caption.drawnText;
    const pp::Rect button = object("checkName").get<pp::Widget>()->screenRect();
    EXPECT_GE(caption.drawnRect.min.x, button.min.x);
    EXPECT_LE(caption.drawnRect.max.x, button.max.x);
    expectEveryTextInside("the settings");

    // The entry holds the stored name to change; its end, where the caret is, stays in view.
    click("checkName");
    input_->queue([](pp::Input& in) { in.typeText("XYZ"); });  // a full name takes no more
    frames(2);
    EXPECT_EQ(engine_->scene()->findObjectOfType<pairpile::NameContent>()->typed(), kWideName);
    const pp::Text& entry = text(object("InputText"));
    EXPECT_EQ(entry.drawnText.rfind(kEllipsis, 0), 0u) << "shown: " << entry.drawnText;
    EXPECT_NE(entry.drawnText.find("W"), std::string::npos);
    expectEveryTextInside("the name entry");
    shoot("text_fit_entry_" + std::to_string(GetParam().width) + ".png");

    object("NameContent").setActive(false);
    click("btnRanking");
    object("noInternetPanel").setActive(false);
    object("rankingPanel").setActive(true);
    frames(6);
    int longRows = 0;
    for (pp::Object* row : object("LeaderBoardContent").children()) {
        // Flags come from pictures larger than they are drawn: mipmapped down, never blown up.
        const auto* flag = row->child("Flag")->get<pp::Image>();
        const auto picture = pp::Pictures::shared().load(flag->picture);
        ASSERT_TRUE(picture) << flag->picture;
        EXPECT_GE(float(picture->width), flag->screenRect().size().x) << flag->picture;
        EXPECT_GE(float(picture->height), flag->screenRect().size().y) << flag->picture;
        const pp::Text& name = text(*row->child("Name"));
        if (name.text != kWideName || name.drawnText.empty()) continue;  // another name, or scrolled out of view
        ++longRows;
        EXPECT_NE(name.drawnText.find(kEllipsis), std::string::npos) << "shown: " << name.drawnText;
    }
    EXPECT_GE(longRows, 1);
    expectEveryTextInside("the ranking board");
    shoot("text_fit_ranking_" + std::to_string(GetParam().width) + ".png");
}

TEST_P(TextFit, TheGameScenesPanelsFit) {
    pairpile::Profile(engine_->prefs()).setLevel(12);
    engine_->loadSceneNow(pairpile::kGameScene);
    frames(20);
    expectEveryTextInside("play");
    for (const char* panel : {"PanelPause", "PanelFail", "PanelFinishLevel"}) {
        object(panel).setActive(true);
        frames(3);
        expectEveryTextInside(panel);
        object(panel).setActive(false);
    }
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, TextFit,
                         ::testing::Values(Size{576, 1024}, Size{360, 640}, Size{1280, 720}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });
