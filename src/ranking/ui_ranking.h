// UIRanking: the main menu's ranking board, with a global and a local tab.
//
// Opening it (btnRanking) shows the board, or the no-internet panel when the network is
// down, clears the note that the position improved and asks the server for fresh lists.
// A loader shows until the profile has a country and both lists are present; then the
// global tab shows. A list request that brings nothing leaves the offline panel instead. The lists are the engine's (rankingLists) and outlive the scene.
//
// Rows sit in LeaderBoardContent (anchored at its top-left) 170 reference pixels apart: the
// top ten numbered 1 to 10, then the marker (Up_pointer) in the eleventh slot, then the
// further rows numbered by their own position. The device's own row is highlighted.
//
// A row made from ItemTemplate holds, over its own and its children's components in order,
// at least two images (the background, then the flag) and four texts (place, name, one left
// alone, level). A third image, when there is one, is the badge behind the place.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/task.h"
#include "platform/math.h"
#include "platform/ui.h"
#include "profile/player.h"
#include "ranking/network.h"
#include "ranking/ranking_records.h"

#include <vector>

namespace pairpile {

class UIRanking : public pp::ComponentOf<UIRanking> {
public:
    struct Widgets {
        pp::Button* btnRanking = nullptr;
        pp::Object* rankingPanel = nullptr;
        pp::Object* noInternetPanel = nullptr;
        pp::Object* rankingNote = nullptr;
        pp::Widget* LeaderBoardContent = nullptr;   // its height follows the rows
        pp::Button* btnGlobal = nullptr;            // tinted on their own image
        pp::Button* btnLocal = nullptr;
        pp::Object* Loader = nullptr;
        pp::Object* ItemTemplate = nullptr;         // a template (Resources), never in the scene
        pp::Object* Up_pointer = nullptr;
    };
    UIRanking(Network& network, Player& player, const Widgets& widgets);

    void start() override;

    void onClickBtnRanking();
    void getGlobalAndLocalPosition();         // starts globalAndLocalPosition
    void getGlobalRanking();
    void getLocalRanking();
    void showGlobalRanking();
    void showLocalRanking();
    void initRankingView(const std::vector<PlayerPosition>& rows);
    void addUpPointerToContent(pp::Vec3 localPosition);
    void addItemToContent(const std::vector<PlayerPosition>& rows, int i, pp::Vec3 localPosition);
    void clearValues();                       // forgets both lists

    // Waits, one second at a time, for a country and both lists, then shows the global tab;
    // when the list request brought none (refused, failed, or held back after a 429) and no
    // earlier lists are kept, it shows the offline panel instead.
    pp::Task globalAndLocalPosition();
    void showOffline();

    static constexpr float kRowStep = 170.0f;
    // The tab shown is the bright one, the other a pale slate: the bright one reads as chosen.
    static inline const pp::Vec4 kShownTab{0.31f, 0.58f, 0.98f, 1.0f};
    static inline const pp::Vec4 kOtherTab{0.70f, 0.74f, 0.84f, 1.0f};
    // The name of a row whose player gave none.
    static constexpr const char* kNoName = "Player";
    static inline const pp::Vec4 kOwnRow{193 / 255.0f, 195 / 255.0f, 6 / 255.0f, 1.0f};
    static inline const pp::Vec4 kOwnRowText{0.17f, 0.19f, 0.10f, 1.0f};

private:
    pp::Ref<pp::Button> btnRanking;
    pp::Ref<pp::Object> rankingPanel;
    pp::Ref<pp::Object> noInternetPanel;
    pp::Ref<pp::Object> rankingNote;
    pp::Ref<pp::Widget> LeaderBoardContent;
    pp::Ref<pp::Button> btnGlobal, btnLocal;
    pp::Ref<pp::Object> Loader;
    pp::Object* ItemTemplate = nullptr;
    pp::Object* Up_pointer = nullptr;
    pp::Ref<Network> network;
    pp::Ref<Player> player;

    void clearContent();
    int waits_ = 0;                           // the newest waiting task's number
    void showTab(pp::Button* shown, pp::Button* other);  // empties the content, tints the tabs
};

} // namespace pairpile
