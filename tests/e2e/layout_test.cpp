// Every screen laid out at every window shape from a small phone to 21:9 and at every level
// number up to four digits: the widgets of a row or a card never cover one another, and
// nothing the player needs leaves the window. Drawn by the GL renderer offscreen.
#include "platform/render.h"
#include "platform/ui.h"
#include "profile/keys.h"
#include "scenes/scenes.h"

#include "support/window_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using pairpile::Id;

struct Size {
    int width, height;
};

const int kLevels[] = {1, 9, 99, 161, 999, 9999};

constexpr float kSlack = 1.0f;  // a pixel of rounding

bool overlap(const pp::Rect& a, const pp::Rect& b) {
    return a.min.x < b.max.x - kSlack && b.min.x < a.max.x - kSlack && a.min.y < b.max.y - kSlack &&
           b.min.y < a.max.y - kSlack;
}

class Layout : public testing_support::WindowTest, public ::testing::WithParamInterface<Size> {
protected:
    void SetUp() override {
        open(GetParam().width, GetParam().height, true);
        if (IsSkipped()) return;
        engine_->prefs().setInt(std::string(pairpile::KeyTable::key(Id::PlayerFirstStart)), 1);
    }
    // With PAIRPILE_LAYOUT_PICTURES set, each screen at the first and the last level number is
    // saved under build/artifacts/ to be looked at.
    void picture(const std::string& what) {
        if (!std::getenv("PAIRPILE_LAYOUT_PICTURES") || (level_ != kLevels[0] && level_ != std::end(kLevels)[-1])) return;
        shoot("layout_" + std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height) + "_" + what + "_" +
                  std::to_string(level_) + ".png",
              2);
    }
    int level_ = 0;
    void startAt(int scene, int level) {
        level_ = level;
        engine_->prefs().setInt(std::string(pairpile::KeyTable::key(Id::PlayerLevel)), level);
        engine_->prefs().setInt(std::string(pairpile::KeyTable::key(Id::PlayerLastBonusLevel)), level);  // no chest
        engine_->loadSceneNow(scene);
        frames(10);
        picture(scene == pairpile::kMenuScene ? "menu" : "play");
    }
    pp::Rect rectOf(const char* name) { return object(name).get<pp::Widget>()->screenRect(); }
    pp::Rect screen() const {
        const pp::Vec2 s = engine_->screenSize();
        return {pp::Vec2(0.0f), s};
    }
    void expectInside(const pp::Rect& r, const std::string& what) {
        const pp::Rect s = screen();
        EXPECT_TRUE(r.min.x >= s.min.x - kSlack && r.min.y >= s.min.y - kSlack && r.max.x <= s.max.x + kSlack &&
                    r.max.y <= s.max.y + kSlack)
            << what << " leaves the window: (" << r.min.x << ", " << r.min.y << ")-(" << r.max.x << ", " << r.max.y
            << ")";
    }
    // The shown ones of `names`: each inside the window, no two overlapping.
    void expectApart(const std::vector<const char*>& names, const std::string& where) {
        std::vector<std::pair<const char*, pp::Rect>> shown;
        for (const char* n : names)
            if (this->shown(n)) shown.emplace_back(n, rectOf(n));
        for (std::size_t i = 0; i < shown.size(); ++i) {
            expectInside(shown[i].second, where + ": " + shown[i].first);
            for (std::size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(overlap(shown[i].second, shown[j].second))
                    << where << ": " << shown[i].first << " covers " << shown[j].first;
        }
    }
    // A panel: every drawn part of it inside the window, its buttons apart from each other.
    void expectPanelFits(const char* panel, const std::string& where) {
        pp::Object& p = object(panel);
        p.setActive(true);
        frames(3);
        picture(panel);
        std::vector<std::pair<std::string, pp::Rect>> buttons;
        std::vector<pp::Object*> stack(p.children().begin(), p.children().end());
        while (!stack.empty()) {
            pp::Object* o = stack.back();
            stack.pop_back();
            if (!o->activeInHierarchy()) continue;
            for (pp::Object* c : o->children()) stack.push_back(c);
            if (const auto* t = o->get<pp::Text>(); t && !t->drawnText.empty()) expectInside(t->drawnRect, where + ": '" + t->drawnText + "'");
            if (o->get<pp::Button>()) buttons.emplace_back(o->name(), o->get<pp::Widget>()->screenRect());
            else if (auto* image = o->get<pp::Image>(); image && image->color.a > 0.0f && o->parent() != &p)
                expectInside(image->screenRect(), where + ": " + o->name());
        }
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            expectInside(buttons[i].second, where + ": " + buttons[i].first);
            for (std::size_t j = i + 1; j < buttons.size(); ++j)
                EXPECT_FALSE(overlap(buttons[i].second, buttons[j].second))
                    << where << ": " << buttons[i].first << " covers " << buttons[j].first;
        }
        p.setActive(false);
        frames(1);
    }
    // Where the table and its rims are drawn: the screen boxes around four slices of it, front
    // to back, which follow its trapezoid on the screen.
    std::vector<pp::Rect> tableOnScreen() {
        const pp::Camera* camera = pp::Camera::main(*engine_->scene());
        std::vector<pp::Rect> slices;
        for (int i = 0; i < 4; ++i) {
            pp::Rect r{pp::Vec2(1e9f), pp::Vec2(-1e9f)};
            for (const float x : {-3.2f, 3.2f})
                for (const float y : {-0.6f, 0.5f})
                    for (const float z : {-5.2f + 2.6f * static_cast<float>(i), -2.6f + 2.6f * static_cast<float>(i)}) {
                        const pp::Vec3 at = camera->worldToScreen(pp::Vec3(x, y, z));
                        r.min = glm::min(r.min, pp::Vec2(at));
                        r.max = glm::max(r.max, pp::Vec2(at));
                    }
            slices.push_back(r);
        }
        return slices;
    }
    // A number drawn whole: shrunk if need be, never cut.
    void expectWhole(const char* text, const std::string& where) {
        const auto* t = object(text).get<pp::Text>();
        EXPECT_EQ(t->drawnText, t->text) << where << ": " << text << " is cut";
    }
    // A text drawn inside its box and clear of another's drawing.
    void expectTextClear(const char* text, const char* other, const std::string& where) {
        const auto* t = object(text).get<pp::Text>();
        const auto* u = object(other).get<pp::Text>();
        EXPECT_FALSE(overlap(t->drawnRect, u->drawnRect)) << where << ": '" << t->drawnText << "' runs into '" << u->drawnText << "'";
        EXPECT_GE(t->drawnRect.min.x, t->screenRect().min.x - 1.5f) << where << ": '" << t->drawnText << "'";
        EXPECT_LE(t->drawnRect.max.x, t->screenRect().max.x + 1.5f) << where << ": '" << t->drawnText << "'";
    }
};

} // namespace

TEST_P(Layout, ThePlayScreenAndItsPanelsAtEveryLevelNumber) {
    for (const int level : kLevels) {
        const std::string where = "level " + std::to_string(level);
        startAt(pairpile::kGameScene, level);
        expectApart({"StarBar", "LevelBadge", "TimePanel", "BtnPause"}, where + ", top bar");
        expectApart({"BtnLight", "BtnStopTime", "LeftLevelBtn", "RightLevelBtn", "UnlockNote"}, where + ", bottom bar");
        expectTextClear("TextLevel", "LevelCaption", where);
        expectWhole("TextLevel", where);
        // The whole table in the window, none of the HUD over it, and big: two thirds of the
        // window's width or height.
        pp::Rect table{pp::Vec2(1e9f), pp::Vec2(-1e9f)};
        for (const pp::Rect& slice : tableOnScreen()) {
            expectInside(slice, where + ": the table");
            for (const char* piece : {"StarBar", "LevelBadge", "TimePanel", "BtnPause", "BtnLight", "BtnStopTime",
                                      "LeftLevelBtn", "RightLevelBtn", "UnlockNote"})
                if (shown(piece)) EXPECT_FALSE(overlap(slice, rectOf(piece))) << where << ": " << piece << " covers the table";
            table.min = glm::min(table.min, slice.min);
            table.max = glm::max(table.max, slice.max);
        }
        const pp::Vec2 window = screen().size();
        EXPECT_TRUE(table.size().x > window.x * 2.0f / 3.0f || table.size().y > window.y * 2.0f / 3.0f)
            << where << ": the table is drawn small, " << table.size().x << " x " << table.size().y;
        for (const char* panel : {"PanelPause", "PanelFail", "PanelFinishLevel", "PanelNewPack", "PanelNewLevelPack",
                                  "ErroPanel", "AlertPanel", "EndOfLevelsPanel"})
            expectPanelFits(panel, where + ", " + panel);
    }
}

TEST_P(Layout, TheMenuAndItsPanelsAtEveryLevelNumber) {
    for (const int level : kLevels) {
        const std::string where = "level " + std::to_string(level);
        startAt(pairpile::kMenuScene, level);
        expectApart({"CoinBar", "StarBar", "BtnSettings", "Title", "LevelChest", "Marker", "LoadSceneByNum",
                     "FreeCoin", "RewardCoin", "btnRanking"},
                    where + ", menu");
        // The road between the chest card and PLAY, the bars and the title clear of each other.
        expectApart({"CoinBar", "StarBar", "BtnSettings", "Title", "LevelChest", "LevelPath", "LoadSceneByNum", "BottomBar"},
                    where + ", menu");
        for (const char* number : {"TextLevel", "TextLevelChest", "TextCoins", "TextStarChest"}) expectWhole(number, where);
        for (const char* panel : {"PanelSettings", "NameContent", "rankingPanel", "noInternetPanel", "RewardLevel",
                                  "RewardStar"})
            expectPanelFits(panel, where + ", " + panel);
    }
}

INSTANTIATE_TEST_SUITE_P(WindowShapes, Layout,
                         ::testing::Values(Size{320, 480}, Size{360, 640}, Size{412, 915}, Size{576, 1024},
                                           Size{1280, 720}, Size{915, 412}, Size{2520, 1080}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });
