// The ranking board in the real menu scene, fed lists directly: the rows' places, their
// positions and the marker, the own row, the flags, the tabs, the loader that waits for a
// country and both lists, the offline panel, and lists kept from one opening to the next.
#include "support/flow_fixture.h"

#include "support/game_state.h"
#include "ranking/json_helper.h"
#include "ranking/ui_ranking.h"
#include "profile/keys.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using pairpile::Field;
using pairpile::PlayerPosition;

// Builds a list of n rows with predictable values, so a test can work out what row i must show
// from i alone. With the default ownAt of -1 no index matches and every row gets an "opaque-" id,
// which leaves the list without an own row.
std::vector<PlayerPosition> rows(int n, const std::string& ownId = "", int ownAt = -1) {
    std::vector<PlayerPosition> out;
    for (int i = 0; i < n; ++i) {
        PlayerPosition row;
        row.playerId = i == ownAt ? ownId : "opaque-" + std::to_string(i);
        row.name = "P" + std::to_string(i);
        row.level = 100 - i;
        row.countryCode = i % 2 ? "fr" : "qq";  // qq: nobody has drawn that flag
        // Places run 1 to 10 and then jump: row 10 holds 510 and row 14 holds 514. A board that
        // numbered rows by their index instead of reading this field would fail the checks.
        row.position = i < 10 ? i + 1 : 500 + i;
        out.push_back(row);
    }
    return out;
}

// The tests put lists into rankingLists() first, then load the menu, then click btnRanking. The
// member f is built before the constructor body runs, so the body can already use its engine and
// profile.
struct RankingBoard : ::testing::Test {
    RankingBoard() {
        // Nothing listens there: the board's own requests fail and leave the lists alone.
        testing_support::settings().serverRoot = "http://127.0.0.1:9/";
        testing_support::settings().geolocation = "http://127.0.0.1:9/country";
        f.addLevels(2);
        f.profile().setStartingGoodsGiven(true);
        // The loader also waits for a country, so one is stored up front; the test about that wait
        // removes it again before loading the menu.
        pairpile::Profile(f.g.engine->prefs()).setCountry("France");
    }
    ~RankingBoard() override {
    }
    void openMenu() {
        f.g.engine->loadSceneNow(pairpile::kMenuScene);
        f.g.frames(2);
    }
    pairpile::UIRanking& board() { return *f.scene().findObjectOfType<pairpile::UIRanking>(); }
    // The content's children as they stand once destroyed ones are gone.
    std::vector<pp::Object*> content() {
        std::vector<pp::Object*> out;
        for (pp::Object* o : f.object("LeaderBoardContent")->children())
            if (!o->destroyed()) out.push_back(o);
        return out;
    }
    // Rows only: rfind with position 0 matches nothing but a prefix, so the marker, whose name
    // starts with "Up_pointer", is left out.
    std::vector<pp::Object*> items() {
        std::vector<pp::Object*> out;
        for (pp::Object* o : content())
            if (o->name().rfind("ItemTemplate", 0) == 0) out.push_back(o);
        return out;
    }
    // Texts are found by their order within a row: 0 is the place, 1 the name and 3 the level.
    // Images go the same way, 0 for the background and 1 for the flag, so reordering a row's
    // children breaks these tests.
    static std::string place(pp::Object* row) { return row->getAllInChildren<pp::Text>()[0]->text; }
    static float y(pp::Object* o) { return o->get<pp::Widget>()->anchoredPosition.y; }

    testing_support::FlowGame f;
};

TEST_F(RankingBoard, TwentyFiveRowsLeaveTheEleventhSlotToTheMarker) {
    // The own row is recognised by the device id, here given to index 14, which lies below the
    // marker.
    testing_support::rankingLists().playerGlobalPositions = rows(25, f.g.device->deviceId(), 14);
    testing_support::rankingLists().playerLocalPositions = rows(3);
    openMenu();
    f.click("btnRanking");
    f.g.frames(2);
    ASSERT_TRUE(f.shown("rankingPanel"));
    EXPECT_FALSE(f.shown("Loader"));

    const auto list = items();
    ASSERT_EQ(list.size(), 25u);
    for (int i = 0; i < 25; ++i) {
        // Rows are 170 apart. Row 9 sits at -75 - 1530 = -1605, the marker takes the next slot at
        // -1775, and row 10 continues at -1945.
        const float want = i < 10 ? -75.0f - 170.0f * float(i) : -1945.0f - 170.0f * float(i - 10);
        EXPECT_FLOAT_EQ(y(list[i]), want) << "row " << i;
        EXPECT_EQ(place(list[i]), std::to_string(i < 10 ? i + 1 : 500 + i)) << "row " << i;
        EXPECT_FLOAT_EQ(list[i]->get<pp::Widget>()->anchoredPosition.x, 331.5f);
    }
    pp::Object* marker = nullptr;
    for (pp::Object* o : content())
        if (o->name().rfind("Up_pointer", 0) == 0) marker = o;
    ASSERT_TRUE(marker);
    EXPECT_FLOAT_EQ(y(marker), -1775.0f);
    // The last row, 24, is at -1945 - 170 * 14 = -4325; the content reaches 85 further, half a row
    // step.
    EXPECT_FLOAT_EQ(f.object("LeaderBoardContent")->get<pp::Widget>()->sizeDelta.y, 4410.0f);

    // The own row, and only it, on the white picture in the highlight colour.
    for (int i = 0; i < 25; ++i) {
        const pp::Image* background = list[i]->getAllInChildren<pp::Image>()[0];
        // Comparing both sides for every row catches a missing highlight as well as a second one.
        EXPECT_EQ(background->picture == "UI/white_bg", i == 14) << "row " << i;
        if (i == 14) {
            EXPECT_EQ(background->color, pairpile::UIRanking::kOwnRow);
        }
    }
    // Flags by lower-case code, the fallback where there is no picture.
    EXPECT_EQ(list[1]->getAllInChildren<pp::Image>()[1]->picture, "flags/fr");
    EXPECT_EQ(list[0]->getAllInChildren<pp::Image>()[1]->picture, "flags/undifini_flag");
    EXPECT_EQ(list[3]->getAllInChildren<pp::Text>()[1]->text, "P3");
    EXPECT_EQ(list[3]->getAllInChildren<pp::Text>()[3]->text, "97");
}

TEST_F(RankingBoard, APlayerWithoutANameGetsANeutralOne) {
    testing_support::rankingLists().playerGlobalPositions = rows(4);
    // An empty name and one of blanks only must both be replaced; rows 0 and 3 keep their names to
    // show that the others stay untouched.
    for (const auto& [i, name] : {std::pair{1, ""}, std::pair{2, "   "}}) (*testing_support::rankingLists().playerGlobalPositions)[i].name = name;
    // The local list is needed even though only the global tab is read, because the loader stays
    // until both lists are there.
    testing_support::rankingLists().playerLocalPositions = rows(1);
    openMenu();
    f.click("btnRanking");
    f.g.frames(2);
    const auto list = items();
    ASSERT_EQ(list.size(), 4u);
    const auto name = [&](int i) { return list[static_cast<std::size_t>(i)]->getAllInChildren<pp::Text>()[1]->text; };
    EXPECT_EQ(name(0), "P0");
    EXPECT_EQ(name(1), pairpile::UIRanking::kNoName);
    EXPECT_EQ(name(2), pairpile::UIRanking::kNoName);
    EXPECT_EQ(name(3), "P3");
}

TEST_F(RankingBoard, TenRowsHaveNoMarkerAndTheTabsSwapTheirTints) {
    testing_support::rankingLists().playerGlobalPositions = rows(10);
    openMenu();
    f.click("btnRanking");
    f.g.frames(2);
    // The local list never came: the loader waits.
    EXPECT_TRUE(f.shown("Loader"));
    EXPECT_TRUE(items().empty());

    testing_support::rankingLists().playerLocalPositions = rows(2);
    // The result is not checked here: if the rows never come, the size check below fails.
    f.runUntil([&] { return !items().empty(); }, 1.5);
    EXPECT_EQ(items().size(), 10u);
    EXPECT_EQ(content().size(), 10u) << "a marker with ten rows";
    EXPECT_EQ(f.object("btnGlobal")->get<pp::Image>()->color, pairpile::UIRanking::kShownTab);
    EXPECT_EQ(f.object("btnLocal")->get<pp::Image>()->color, pairpile::UIRanking::kOtherTab);

    // The tab shown is the one that stands out: more colourful and darker than the other.
    const auto chroma = [](pp::Vec4 c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); };
    // Rec. 709 luminance weights, which add up to 1, so white gives 1 and black 0.
    const auto light = [](pp::Vec4 c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; };
    EXPECT_GT(chroma(pairpile::UIRanking::kShownTab), chroma(pairpile::UIRanking::kOtherTab) + 0.3f);
    EXPECT_LT(light(pairpile::UIRanking::kShownTab), light(pairpile::UIRanking::kOtherTab));

    f.click("btnLocal");
    f.g.frames(1);
    EXPECT_EQ(items().size(), 2u);
    EXPECT_EQ(f.object("btnLocal")->get<pp::Image>()->color, pairpile::UIRanking::kShownTab);
    EXPECT_EQ(f.object("btnGlobal")->get<pp::Image>()->color, pairpile::UIRanking::kOtherTab);

    // Switching to a tab whose list is gone empties the content, and it stays empty.
    testing_support::rankingLists().playerLocalPositions.reset();
    // The local tab is already the one shown, so a click on the current tab has to rebuild the
    // content too.
    f.click("btnLocal");
    f.g.frames(3);
    EXPECT_TRUE(content().empty());
}

TEST_F(RankingBoard, TheLoaderWaitsForACountry) {
    f.g.engine->prefs().remove(std::string(pairpile::storedKey(Field::Country)));
    testing_support::rankingLists().playerGlobalPositions = rows(4);
    testing_support::rankingLists().playerLocalPositions = rows(4);
    openMenu();
    f.click("btnRanking");
    // Both lists are present, so the missing country alone must hold the loader through all 70
    // frames.
    f.g.frames(70, 0.02);
    EXPECT_TRUE(f.shown("Loader"));
    EXPECT_TRUE(items().empty());

    // Written to the same prefs while the board is open: it has to notice the country without
    // being opened again.
    pairpile::Profile(f.g.engine->prefs()).setCountry("France");
    EXPECT_TRUE(f.runUntil([&] { return items().size() == 4u; }, 1.5));
    EXPECT_FALSE(f.shown("Loader"));
}

TEST_F(RankingBoard, OpeningClearsTheNoteAndShowsTheOfflinePanelWithoutANetwork) {
    pairpile::Profile(f.g.engine->prefs()).setPositionChanged(true);
    f.profile().setLevel(3);
    f.g.device->setReachable(false);
    openMenu();
    ASSERT_TRUE(f.shown("RankingNote"));
    f.click("btnRanking");
    EXPECT_FALSE(f.shown("RankingNote"));
    // The flag is stored as text, so it is cleared by writing "no", not by removing the key.
    EXPECT_EQ(f.g.engine->prefs().getText(std::string(pairpile::storedKey(Field::PositionChanged))), "no");
    EXPECT_TRUE(f.shown("noInternetPanel"));
    EXPECT_FALSE(f.shown("rankingPanel"));
    f.click("BtnOkNoInternet");
    EXPECT_FALSE(f.shown("noInternetPanel"));
}

TEST_F(RankingBoard, ListsOutliveTheBoardUntilItsCloseControlForgetsThem) {
    // Twelve rows bring the marker as well, but items() skips it, so the count stays 12.
    testing_support::rankingLists().playerGlobalPositions = rows(12);
    testing_support::rankingLists().playerLocalPositions = rows(1);
    openMenu();
    f.click("btnRanking");
    f.g.frames(2);
    ASSERT_EQ(items().size(), 12u);

    // Opened again in another menu: the kept lists show at once.
    openMenu();
    // The new scene has a new board, so rows after a single frame can only come from the lists
    // held outside it.
    f.click("btnRanking");
    f.g.frames(1);
    EXPECT_EQ(items().size(), 12u);
    EXPECT_FALSE(f.shown("Loader"));

    f.click("BtnCloseRanking");
    EXPECT_FALSE(f.shown("rankingPanel"));
    EXPECT_FALSE(testing_support::rankingLists().playerGlobalPositions);
    EXPECT_FALSE(testing_support::rankingLists().playerLocalPositions);
}

} // namespace
