// NewPacks: the new-pack panel's eight objects, turning, and its OK button.
//
// It lives on the panel and starts when the panel is first shown (after a win has advanced
// `Level` and `LastNewsPack`). The reached pack is the one revealed by winning level
// v = newPacksLevel[LastNewsPack - 1]: built-in content "New_Packs/" + v + "/1..8" when there
// is some, else the templates "np_" + Level + "_1..8.tpl" of the current level's cached pack.
// Slot i - 1 (the i-th child of the panel's first child) gets object i; a missing object
// leaves its slot empty. The cached pack is read off the frame; its slots fill in the first
// frame after. The objects step by 30 degrees about the vertical twice a second of game time,
// from -10 degrees half a second after the fill, until the scene unloads.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/task.h"

namespace pp {
class Button;
}

namespace pairpile {

class ChestCheck;
class Game;
class LoadLevelAssetByUrl;
class Player;

class NewPacks : public pp::ComponentOf<NewPacks> {
public:
    pp::Ref<pp::Button> Ok;             // editor field
    pp::Ref<pp::Object> PanelNewPack;   // found by tag, while shown

    void start() override;

    bool checkNewPack();                // the reached pack is built in
    void initNewPacks();                // fills the slots from built-in content
    void initNewPackFromAsset();        // fills them from the cached pack, read off the frame
    pp::Task fillFromAsset();
    pp::Task rotate();
    void onClickOkBtn();                // on to the next level, or to the menu for a star chest

private:
    int revealLevel();                  // v, or 0 when LastNewsPack names no pack
    pp::Object* slot(int index);        // 0..7, or none
    void place(const pp::Object& tmpl, int index);

    pp::Ref<Player> player;
    pp::Ref<LoadLevelAssetByUrl> loadLevelAssetByUrl;
    pp::Ref<Game> scriptGame;
    pp::Ref<ChestCheck> chestCheck;
};

} // namespace pairpile
