// The ranking board: opening, waiting for the lists, the tabs and the rows.
#include "ranking/ui_ranking.h"

#include "platform/engine/engine.h"
#include "platform/engine/scene.h"
#include "platform/render/pictures.h"
#include "profile/profile.h"
#include "ranking/json_helper.h"
#include "ranking/network.h"

#include <spdlog/spdlog.h>

#include <string>

namespace pairpile {

namespace {


// Badges of the first three places; the rest keep the template's.
const pp::Vec4 kMedals[] = {{1.0f, 0.78f, 0.16f, 1.0f}, {0.72f, 0.76f, 0.84f, 1.0f}, {0.86f, 0.55f, 0.32f, 1.0f}};

} // namespace

UIRanking::UIRanking(Network& network, Player& player, const Widgets& w)
    : btnRanking(w.btnRanking), rankingPanel(w.rankingPanel), noInternetPanel(w.noInternetPanel),
      rankingNote(w.rankingNote), LeaderBoardContent(w.LeaderBoardContent), btnGlobal(w.btnGlobal),
      btnLocal(w.btnLocal), Loader(w.Loader), ItemTemplate(w.ItemTemplate), Up_pointer(w.Up_pointer),
      network(&network), player(&player) {}

// The listener captures this component, and the click is what sets the whole board going: panel,
// request and wait.
void UIRanking::start() {
    if (btnRanking) btnRanking->addListener([this] { onClickBtnRanking(); });
}

// The note and its stored flag are cleared whether or not the server is reachable. The request is
// sent before the wait starts, because the wait reads listsFailed(), which speaks of the latest
// request; in the other order it could act on the failure of an earlier opening.
void UIRanking::onClickBtnRanking() {
    if (serverReachable(engine())) {
        if (rankingPanel) rankingPanel->setActive(true);
    } else if (noInternetPanel) {
        noInternetPanel->setActive(true);
    }
    Profile{}.setPositionChanged(false);
    if (rankingNote && rankingNote->activeSelf()) rankingNote->setActive(false);
    if (network) network->getGlobalAndLocalPosition();
    getGlobalAndLocalPosition();
}

void UIRanking::getGlobalAndLocalPosition() { startTask(globalAndLocalPosition(), "globalAndLocalPosition"); }

pp::Task UIRanking::globalAndLocalPosition() {
    // A later opening's wait takes over, so openings while offline do not pile up waits.
    const int wait = ++waits_;
    clearContent();
    if (Loader && !Loader->activeSelf()) Loader->setActive(true);
    while (wait == waits_) {
        const bool country = player && player->country().has_value();
        // Both lists must be present, although the global tab alone is shown first. Lists kept
        // from an earlier opening or an earlier menu satisfy this at once, without waiting for the
        // new answer.
        const bool lists = rankingLists(engine()).playerGlobalPositions && rankingLists(engine()).playerLocalPositions;
        if (country && lists) {
            getGlobalRanking();
            co_return;
        }
        // No lists are coming (the server refused or is out of reach): say so, not spin.
        if (!lists && network && network->listsFailed()) {
            showOffline();
            co_return;
        }
        co_await pp::seconds(1.0);
    }
}

// Ends the wait visibly: the loader and the board are hidden together, so the offline panel does
// not share the screen with an empty board.
void UIRanking::showOffline() {
    if (Loader) Loader->setActive(false);
    if (rankingPanel) rankingPanel->setActive(false);
    if (noInternetPanel) noInternetPanel->setActive(true);
}

// showTab must come first, because it empties the content; called after the rows were made, it
// would remove them again. getLocalRanking keeps the same order.
void UIRanking::getGlobalRanking() {
    showTab(btnGlobal.get(), btnLocal.get());
    showGlobalRanking();
}

void UIRanking::getLocalRanking() {
    showTab(btnLocal.get(), btnGlobal.get());
    showLocalRanking();
}

// Tints the image on each button's own object. A missing button or one without an image is
// skipped, and the content is emptied in either case.
void UIRanking::showTab(pp::Button* shown, pp::Button* other) {
    clearContent();
    if (auto* image = shown ? shown->object().get<pp::Image>() : nullptr) image->color = kShownTab;
    if (auto* image = other ? other->object().get<pp::Image>() : nullptr) image->color = kOtherTab;
}

// An absent list adds no rows, so the tab stays as showTab left it, empty.
void UIRanking::showGlobalRanking() {
    if (rankingLists(engine()).playerGlobalPositions) initRankingView(*rankingLists(engine()).playerGlobalPositions);
}

void UIRanking::showLocalRanking() {
    if (rankingLists(engine()).playerLocalPositions) initRankingView(*rankingLists(engine()).playerLocalPositions);
}

// Adds rows to whatever the content already holds; clearing is left to showTab. Calling it twice
// without a clear would lay a second set of rows over the first.
void UIRanking::initRankingView(const std::vector<PlayerPosition>& rows) {
    const int n = static_cast<int>(rows.size());
    for (int i = 0; i < n; ++i) {
        // The two products add up to one kRowStep of 170 per row, below a first offset of 75: row
        // 0 lies at y = -75 and row 3 at -585. A change of kRowStep needs the same change here.
        const pp::Vec3 p(331.5f, static_cast<float>(i) * -150.0f + static_cast<float>(i) * -20.0f - 75.0f, 0.0f);
        // Reached only with more than ten rows. The marker takes slot 10 at y = -1775, and
        // addItemToContent moves row 10 and those after it one slot down to make room.
        if (i == 10) addUpPointerToContent(p);
        addItemToContent(rows, i, p);
        if (Loader) Loader->setActive(false);
    }
    // The extra 160 makes room for the slot the marker takes. With 12 rows the height is 2200, and
    // the last row lies at y = -2115.
    if (LeaderBoardContent) LeaderBoardContent->sizeDelta.y = static_cast<float>(n) * kRowStep + 160.0f;
}

void UIRanking::addUpPointerToContent(pp::Vec3 localPosition) {
    if (!Up_pointer || !LeaderBoardContent) return;
    pp::Object& marker = scene().instantiate(*Up_pointer, &LeaderBoardContent->object());
    marker.setLocalPosition(localPosition);
    if (auto* widget = marker.get<pp::Widget>()) widget->anchoredPosition = pp::Vec2(localPosition);
}

void UIRanking::addItemToContent(const std::vector<PlayerPosition>& rows, int i, pp::Vec3 localPosition) {
    if (!ItemTemplate || !LeaderBoardContent) return;
    // at() throws on an index outside the list, so i must be a valid row number.
    const PlayerPosition& row = rows.at(static_cast<std::size_t>(i));
    pp::Object& item = scene().instantiate(*ItemTemplate, &LeaderBoardContent->object());
    // From the eleventh row on, the marker's slot is skipped: row 10 comes in with y = -1775 and
    // is placed at -1945.
    const pp::Vec3 at = i < 10 ? localPosition : localPosition - pp::Vec3(0.0f, kRowStep, 0.0f);
    item.setLocalPosition(at);
    if (auto* widget = item.get<pp::Widget>()) widget->anchoredPosition = pp::Vec2(at);

    const auto images = item.getAllInChildren<pp::Image>();
    const auto texts = item.getAllInChildren<pp::Text>();
    // The parts are found by their order, so the template's hierarchy matters as much as its
    // contents. With too few parts the new item stays in its slot with the template's own texts.
    if (images.size() < 2 || texts.size() < 4) {
        spdlog::error("UIRanking: the row template needs two images and four texts");
        return;
    }
    const std::string flag = "flags/" + row.countryCode;
    images[1]->picture = pp::Pictures::shared().exists(flag) ? flag : "flags/undifini_flag";
    // The top ten are numbered by their place in the list. Later rows need not follow on from
    // them, so they show the position the server gave.
    texts[0]->text = std::to_string(i < 10 ? i + 1 : row.position);
    // A player without a name gets a neutral one, not an empty row.
    const bool named = row.name.find_first_not_of(" \t") != std::string::npos;
    texts[1]->text = named ? row.name : kNoName;
    texts[3]->text = std::to_string(row.level);
    // The bound of 3 matches the entries of kMedals; a larger one would read past the array.
    if (images.size() > 2 && i < 3) images[2]->color = kMedals[i];
    // The own row is known by the device's identifier, not by the name, which two players may
    // share.
    if (player && row.playerId == player->deviceId()) {
        images[0]->picture = "UI/white_bg";
        images[0]->color = kOwnRow;
        // Dark writing reads on the highlight, where the row's coloured captions would not.
        for (pp::Text* t : texts) t->color = kOwnRowText;
    }
}

// The lists belong to the engine, so this empties them for later menus too; the next opening then
// waits until an answer brings both again.
void UIRanking::clearValues() {
    rankingLists(engine()).playerGlobalPositions.reset();
    rankingLists(engine()).playerLocalPositions.reset();
}

// Removes the rows and the marker alike, as both are children of the content. The content's height
// stays as it was until initRankingView sets it anew.
void UIRanking::clearContent() {
    if (!LeaderBoardContent) return;
    for (pp::Object* child : LeaderBoardContent->object().children()) scene().destroy(*child);
}

} // namespace pairpile
