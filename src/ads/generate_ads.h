// GenerateAds: the interstitial triggers of the game scene. It hears the scene's LevelEvents
// (flow/level_events.h: the transitions and the countdown), each a trigger code; each trigger
// decides from the current Level (and the timed one from the count of timed ads asked for in
// this scene) whether to ask for an interstitial.
//
// Trigger rules, L the Level when the trigger fires:
//   failGame              L >= 31 and even
//   resetGameAfterFail    L >= 3 and odd
//   goFromGameToMainMenu  L >= 26 and even
//   resumeGameAfterPause  L >= 2 and even, or L >= 8
//   goNextLevel           L >= 15 and odd, or L >= 25
//   adsOnTimeGame         at most 2 per scene on levels 4-10, 3 on 11-18, 4 from 19; none on 1-3
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/signal.h"

#include <vector>

namespace pairpile {

class InterstitialAdsScript;
class Player;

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
    GenerateAds(Player& player, InterstitialAdsScript& interstitialAds);

    void awake() override;

    // Runs the trigger of that code; any other code only logs "Default case".
    void generateAdsByAction(int action);
    void generateAdsByAction(Ads action) { generateAdsByAction(static_cast<int>(action)); }

    void failGame();
    void resetGameAfterFail();
    void goFromGameToMainMenu();
    void resumeGameAfterPause();
    void goNextLevel();
    void adsOnTimeGame();

    // The trigger codes fired in this scene, oldest first (for tests).
    const std::vector<int>& fired() const { return fired_; }

private:
    int level();
    void ask();

    pp::Ref<InterstitialAdsScript> interstitialAds;
    pp::Ref<Player> player;
    std::vector<int> fired_;
    pp::Subscription heard_;
};

} // namespace pairpile
