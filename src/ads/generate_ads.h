// GenerateAds: the interstitial triggers of the game scene. Transitions and the countdown
// fire a trigger by its code; each trigger decides from the level whether to ask for an ad.
//
// Until the ads land the trigger methods ask for nothing; the codes fired in this scene are
// kept in order so the level flow can be checked.
#pragma once

#include "platform/engine/component.h"

#include <vector>

namespace pairpile {

// Trigger codes.
enum class Ads : int {
    failGame = 0,
    resetGameAfterFail = 1,
    goFromGameToMainMenu = 2,
    resumeGameAfterPause = 3,
    goNextLevel = 4,
    adsOnTimeGame = 5,
};

class GenerateAds : public pp::ComponentOf<GenerateAds> {
public:
    // Runs the trigger of that code; any other code does nothing.
    void generateAdsByAction(int action) {
        fired_.push_back(action);
        switch (static_cast<Ads>(action)) {
        case Ads::failGame: failGame(); break;
        case Ads::resetGameAfterFail: resetGameAfterFail(); break;
        case Ads::goFromGameToMainMenu: goFromGameToMainMenu(); break;
        case Ads::resumeGameAfterPause: resumeGameAfterPause(); break;
        case Ads::goNextLevel: goNextLevel(); break;
        case Ads::adsOnTimeGame: adsOnTimeGame(); break;
        }
    }
    void generateAdsByAction(Ads action) { generateAdsByAction(static_cast<int>(action)); }

    void failGame() {}
    void resetGameAfterFail() {}
    void goFromGameToMainMenu() {}
    void resumeGameAfterPause() {}
    void goNextLevel() {}
    void adsOnTimeGame() {}

    // The trigger codes fired in this scene, oldest first.
    const std::vector<int>& fired() const { return fired_; }

private:
    std::vector<int> fired_;
};

} // namespace pairpile
