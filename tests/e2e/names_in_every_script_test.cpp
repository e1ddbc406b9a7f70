// Players' names come in every script: each character is drawn by the first font of the chain
// that has it (Debian's CJK fallback after DejaVu), right-to-left runs are shaped right to left,
// and on the ranking board a CJK name shows its own glyphs, not the boxes of a missing glyph.
#include "platform/render/text_raster.h"
#include "platform/ui.h"
#include "ranking/json_helper.h"
#include "scenes/scenes.h"

#include "support/window_test.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>
#include "support/game_state.h"
#include "profile/profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kDroid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint8_t> alpha;
    bool operator==(const Pixels&) const = default;
};

Pixels pixelsOf(SDL_Surface* s) {
    Pixels p;
    if (!s) return p;
    p.width = s->w;
    p.height = s->h;
    SDL_LockSurface(s);
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) p.alpha.push_back(static_cast<const std::uint8_t*>(s->pixels)[y * s->pitch + x * 4 + 3]);
    SDL_UnlockSurface(s);
    SDL_FreeSurface(s);
    return p;
}

Pixels drawn(pp::TextRaster& raster, const std::string& text) {
    return pixelsOf(raster.render(text, 32, false, 0, pp::TextAlign::Left));
}

class NamesInEveryScript : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* f : {kDejaVu, kDroid})
            if (!std::filesystem::exists(f)) GTEST_SKIP() << f << " is not installed";
    }
};

} // namespace

TEST_F(NamesInEveryScript, EachCharacterComesFromTheFirstFontThatHasIt) {
    pp::TextRaster chain({{kDejaVu, kDroid}, {kDejaVu, kDroid}});
    pp::TextRaster dejaVuAlone({{kDejaVu}, {kDejaVu}});
    pp::TextRaster droidAlone({{kDroid}, {kDroid}});
    // Alone, DejaVu draws both CJK characters as the same box: swapping them changes nothing.
    EXPECT_EQ(drawn(dejaVuAlone, "日本"), drawn(dejaVuAlone, "本日"));
    // Through the chain they are real glyphs, the fallback's own, and in their order.
    const Pixels japan = drawn(chain, "日本");
    EXPECT_EQ(japan, drawn(droidAlone, "日本"));
    EXPECT_NE(japan, drawn(chain, "本日"));
    // The game's own texts are drawn by DejaVu as before, and a mixed name holds both.
    EXPECT_EQ(drawn(chain, "LEVEL 12"), drawn(dejaVuAlone, "LEVEL 12"));
    const Pixels mixed = drawn(chain, "Mia 日本");
    EXPECT_GT(mixed.width, drawn(chain, "Mia ").width + japan.width * 9 / 10);
}

TEST_F(NamesInEveryScript, RightToLeftRunsAreShapedRightToLeft) {
    pp::TextRaster chain({{kDejaVu, kDroid}, {kDejaVu, kDroid}});
    TTF_Font* font = TTF_OpenFont(kDejaVu, 32);
    ASSERT_NE(font, nullptr);
    TTF_SetFontHinting(font, TTF_HINTING_LIGHT);  // as the game draws
    if (TTF_SetFontDirection(font, TTF_DIRECTION_RTL) != 0) {
        TTF_CloseFont(font);
        GTEST_SKIP() << "SDL_ttf was built without HarfBuzz: no right-to-left shaping here";
    }
    const std::string hebrew = "\u05e9\u05dc\u05d5\u05dd";  // shalom
    const Pixels rightToLeft = pixelsOf(SDL_ConvertSurfaceFormat(
        TTF_RenderUTF8_Blended(font, hebrew.c_str(), SDL_Color{255, 255, 255, 255}), SDL_PIXELFORMAT_RGBA32, 0));
    TTF_SetFontDirection(font, TTF_DIRECTION_LTR);
    const Pixels leftToRight = pixelsOf(SDL_ConvertSurfaceFormat(
        TTF_RenderUTF8_Blended(font, hebrew.c_str(), SDL_Color{255, 255, 255, 255}), SDL_PIXELFORMAT_RGBA32, 0));
    TTF_CloseFont(font);
    ASSERT_NE(rightToLeft, leftToRight);
    EXPECT_EQ(drawn(chain, hebrew), rightToLeft);
}

namespace {
class NamesOnTheBoard : public testing_support::WindowTest {};
} // namespace

TEST_F(NamesOnTheBoard, ACjkNameShowsItsOwnGlyphs) {
    if (!std::filesystem::exists(kDroid)) GTEST_SKIP() << kDroid << " is not installed";
    open(576, 1024);
    if (IsSkipped()) return;
    // The name's pixels on the board, drawn with `name` in the first row.
    const auto nameOnBoard = [&](const std::string& name) {
        pairpile::PlayerPosition row;
        row.playerId = "other";
        row.name = name;
        row.countryCode = "jp";
        row.level = 400;
        row.position = 1;
        testing_support::rankingLists().playerGlobalPositions = std::vector{row};
        testing_support::rankingLists().playerLocalPositions = std::vector{row};
        pairpile::Profile(engine_->prefs()).setStartingGoodsGiven(true);
        pairpile::Profile(engine_->prefs()).setCountry("Japan");
        engine_->loadSceneNow(pairpile::kMenuScene);
        frames(4);
        click("btnRanking");
        object("noInternetPanel").setActive(false);
        object("rankingPanel").setActive(true);
        frames(6);
        pp::Object* first = object("LeaderBoardContent").children().at(0);
        const pp::Rect r = first->child("Name")->get<pp::Text>()->drawnRect;
        shoot("names_" + std::to_string(name.size()) + ".png", 50);
        std::vector<pp::Vec3> colours;
        for (float y = r.min.y; y < r.max.y; y += 1.0f)
            for (float x = r.min.x; x < r.max.x; x += 1.0f) colours.push_back(pixel({x + 0.5f, y + 0.5f}));
        return colours;
    };
    const auto japan = nameOnBoard("日本");
    ASSERT_FALSE(japan.empty());
    // Boxes would be the same pixels whichever way round the two characters are.
    EXPECT_NE(japan, nameOnBoard("本日"));
}
