// GenerateAds: the trigger rules of the interstitials.
#include "ads/generate_ads.h"

#include "ads/interstitial_ads_script.h"
#include "flow/level_events.h"
#include "platform/engine/scene.h"
#include "profile/player.h"
#include "play/play_state.h"

#include <spdlog/spdlog.h>

namespace pairpile {

namespace {
// Turns the scene's level events into requests for interstitials. The component subscribes in
// awake, maps each event to a trigger code and runs that trigger's rule, which reads the player's
// level at that moment and asks for an ad when it fits. The timed rule also keeps a count in the
// scene's play state.
bool even(int level) { return level % 2 == 0; }
} // namespace

namespace {
Ads triggerOf(LevelEvent event) {
    switch (event) {
    case LevelEvent::Lost: return Ads::failGame;
    case LevelEvent::NextLevel: return Ads::goNextLevel;
    case LevelEvent::RestartAfterLoss: return Ads::resetGameAfterFail;
    case LevelEvent::ResumeAfterPause: return Ads::resumeGameAfterPause;
    case LevelEvent::LeftForMenu: return Ads::goFromGameToMainMenu;
    case LevelEvent::TimedBreak: return Ads::adsOnTimeGame;
    }
    return Ads::failGame;
}
} // namespace

// In awake: a level event of the scene's first frame may come before this component's start.
GenerateAds::GenerateAds(Player& player, InterstitialAdsScript& interstitialAds)
    : interstitialAds(&interstitialAds), player(&player) {}

void GenerateAds::awake() {
    heard_ = levelEvents(scene()).happened.subscribe([this](LevelEvent e) { generateAdsByAction(triggerOf(e)); });
}

void GenerateAds::generateAdsByAction(int action) {
    // Recorded before the rule runs, so triggers that show nothing and unknown codes are listed
    // too.
    fired_.push_back(action);
    switch (action) {
    case static_cast<int>(Ads::failGame): failGame(); break;
    case static_cast<int>(Ads::resetGameAfterFail): resetGameAfterFail(); break;
    case static_cast<int>(Ads::goFromGameToMainMenu): goFromGameToMainMenu(); break;
    case static_cast<int>(Ads::resumeGameAfterPause): resumeGameAfterPause(); break;
    case static_cast<int>(Ads::goNextLevel): goNextLevel(); break;
    case static_cast<int>(Ads::adsOnTimeGame): adsOnTimeGame(); break;
    default: spdlog::info("ads: no ad belongs to trigger {}; nothing is shown", action); break;
    }
}

// Without a player the level is 0, which meets no rule, as the lowest bound is 2.
int GenerateAds::level() { return player ? player->level() : 0; }

void GenerateAds::ask() {
    if (interstitialAds) interstitialAds->ShowInterstitialAd();
    else spdlog::error("game scene: no InterstitialAdsScript; the interstitial is not shown");
}

void GenerateAds::failGame() {
    const int l = level();
    if (l >= 31 && even(l)) ask();
}

void GenerateAds::resetGameAfterFail() {
    const int l = level();
    if (l >= 3 && !even(l)) ask();
}

void GenerateAds::goFromGameToMainMenu() {
    const int l = level();
    if (l >= 26 && even(l)) ask();
}

void GenerateAds::resumeGameAfterPause() {
    const int l = level();
    // Gives levels 2, 4, 6 and then every level from 8; 7 gets none.
    if ((l >= 2 && even(l)) || l >= 8) ask();
}

void GenerateAds::goNextLevel() {
    const int l = level();
    if ((l >= 15 && !even(l)) || l >= 25) ask();
}

void GenerateAds::adsOnTimeGame() {
    const int l = level();
    int& count = playState(scene()).timedAdsShown;
    int band = 0;
    // The count is tested before it is raised, so 0 and 1 pass and make two ads. All bands share
    // it: with 2 counted, level 11 allows one more.
    if (l >= 4 && l <= 10 && count <= 1) band = 1;
    else if (l >= 11 && l <= 18 && count <= 2) band = 2;
    else if (l >= 19 && count <= 3) band = 3;
    if (band == 0) return;
    // Raised before asking, so a request that finds no ad ready still uses up a turn.
    ++count;
    ask();
    spdlog::info("{} adsOnTimeGame {}", l, band);
}

} // namespace pairpile
