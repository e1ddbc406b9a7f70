// DeveloperPanel: the developer panel, a set of buttons that change the profile directly for
// testing. Nothing checks bounds: levels, coins and stars may go below zero. Each frame it
// writes the Level and the ranking Position into its texts, when they are set.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"

namespace pp {
class Text;
}

namespace pairpile {

class Network;
class Player;

class DeveloperPanel : public pp::ComponentOf<DeveloperPanel> {
public:
    // Editor fields.
    pp::Ref<pp::Text> textLevel;        // optional
    pp::Ref<pp::Text> textPosition;     // optional
    pp::Ref<pp::Object> rankingNote;    // the main menu's ranking note

    void start() override;
    void update() override;

    void addLevel();
    void removeLevel();
    void addCoin();
    void removeCoin();
    void addStar();                     // 50 pending stars, shown flying at the next menu
    void removeStar();
    void getFreeCoin();                 // as if a free-coin claim had just been made
    void onClickRanking();              // hides the ranking note, stores "No"
    void removeValues();                // deletes every stored value
    void removedSavedLevels();          // deletes the current level's saved poses
    void showSavedLevels();             // the same, logging both keys of each pair

private:
    void deleteSavedPoses(bool logScales);

    pp::Ref<Player> player;
    pp::Ref<Network> network;
};

} // namespace pairpile
