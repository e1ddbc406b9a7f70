// InterstitialAdsScript: initialising the ads service and showing an interstitial.
#include "ads/interstitial_ads_script.h"

#include "platform/engine/engine.h"
#include "profile/run_state.h"

#include <spdlog/spdlog.h>

namespace pairpile {

void InterstitialAdsScript::start() { engine().ads().initialize(gameId, testMode); }

void InterstitialAdsScript::ShowInterstitialAd() {
    pp::AdsService& ads = engine().ads();
    if (ads.isReady(pp::AdsService::kDefaultPlacement)) {
        ads.show(pp::AdsService::kDefaultPlacement);
        runState(engine()).adInProgress = true;
        return;
    }
    // Also ends a stale ad state, so the time scale is no longer held at 0.
    runState(engine()).adInProgress = false;
    spdlog::info("ads: the interstitial ad is not ready; none is shown");
}

} // namespace pairpile
