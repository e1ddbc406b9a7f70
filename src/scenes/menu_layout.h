// The main menu's widgets, laid out under its canvas: the coin balance, the star-chest counter
// and the settings button at the top; the title and the level-chest progress; the level path
// with the player's marker; the play button; the free-coin and ranking buttons at the bottom;
// the settings, name entry, ranking board, developer and chest panels on top. The menu scene wires these to
// its components. Portrait and landscape screens get their own placement of the big pieces.
#pragma once

#include "platform/engine/object.h"

namespace pp {
class Button;
class Image;
class Scene;
class Slider;
class Text;
class Widget;
} // namespace pp

namespace pairpile {

struct MainMenu {
    pp::Object* canvas = nullptr;

    // Top bar.
    pp::Text* TextCoins = nullptr;
    pp::Image* coinIcon = nullptr;
    pp::Text* TextStarChest = nullptr;
    pp::Slider* SliderStar = nullptr;
    pp::Image* starIcon = nullptr;
    pp::Button* BtnSettings = nullptr;
    pp::Button* BtnDeveloper = nullptr;

    // Level chest progress and the level path.
    pp::Text* TextLevelChest = nullptr;
    pp::Slider* SliderLevel = nullptr;
    pp::Image* LevelProgress = nullptr;
    pp::Image* marker = nullptr;
    pp::Text* TextLevel = nullptr;
    pp::Button* play = nullptr;

    // Bottom row.
    pp::Button* FreeCoin = nullptr;
    pp::Button* RewardCoin = nullptr;
    pp::Object* NoteFreeCoin = nullptr;
    pp::Button* btnRanking = nullptr;        // opens the ranking board
    pp::Object* RankingNote = nullptr;

    // Settings and the name entry.
    pp::Object* PanelSettings = nullptr;
    pp::Button* VolumeUp = nullptr;
    pp::Button* VolumeMute = nullptr;
    pp::Button* VibrateEnable = nullptr;
    pp::Button* VibrateTurnOff = nullptr;
    pp::Button* Message = nullptr;
    pp::Button* checkName = nullptr;
    pp::Text* nameCaption = nullptr;
    pp::Button* closeSettings = nullptr;
    pp::Object* NameContent = nullptr;
    pp::Text* InputText = nullptr;
    pp::Object* Placeholder = nullptr;
    pp::Button* Confirm = nullptr;
    pp::Button* closeName = nullptr;

    // The chests.
    struct Chest {
        pp::Object* panel = nullptr;
        pp::Button* Claim = nullptr;
        pp::Text* boosterText = nullptr;     // TextLight or TextStopTime
        pp::Text* TextCoin = nullptr;
        pp::Image* coinIcon = nullptr;       // where the claimed coins take off
    };
    Chest RewardLevel;
    Chest RewardStar;

    // The ranking board, and the panel shown instead without a network.
    pp::Object* rankingPanel = nullptr;
    pp::Widget* LeaderBoardContent = nullptr;
    pp::Button* btnGlobal = nullptr;
    pp::Button* btnLocal = nullptr;
    pp::Object* Loader = nullptr;
    pp::Button* closeRanking = nullptr;
    pp::Object* noInternetPanel = nullptr;
    pp::Button* closeNoInternet = nullptr;
    pp::Button* okNoInternet = nullptr;

    // The developer panel: one button per operation, named after it.
    pp::Object* developerPanel = nullptr;
    pp::Text* textLevel = nullptr;
    pp::Text* textPosition = nullptr;
    pp::Button* closeDeveloper = nullptr;
    pp::Object* ConfirmDeleteAll = nullptr;  // DELETE ALL asks first
    pp::Button* confirmDeleteAll = nullptr;
    pp::Button* cancelDeleteAll = nullptr;
};

MainMenu buildMainMenu(pp::Scene& scene);

// The developer panel's operations in the order of their buttons, each named after its
// operation, with the caption it shows.
struct DeveloperOperation {
    const char* name;
    const char* caption;
};
inline constexpr DeveloperOperation kDeveloperOperations[] = {
    {"addLevel", "LEVEL +1"},          {"removeLevel", "LEVEL -1"},
    {"addCoin", "COIN +1"},            {"removeCoin", "COIN -1"},
    {"addStar", "STARS +50"},          {"removeStar", "STARS -50"},
    {"getFreeCoin", "CLAIMED NOW"},    {"onClickRanking", "NOTE OFF"},
    {"removedSavedLevels", "CLEAR SAVED"}, {"showSavedLevels", "LOG SAVED"},
    {"removeValues", "DELETE ALL"},
};

// The ranking board's row ("Ranking/ItemTemplate") and the marker below the top ten
// ("Ranking/Up_pointer"), made on first use.
pp::Object* rankingRowTemplate(pp::Scene& scene);
pp::Object* rankingMarkerTemplate(pp::Scene& scene);

// The flying coin and star of the menu, UI pictures that fly in canvas space
// ("Menu/flyCoin", "Menu/flyStar"), made on first use.
pp::Object* menuFlyerTemplate(pp::Scene& scene, bool star);

} // namespace pairpile
