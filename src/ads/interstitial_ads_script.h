// InterstitialAdsScript: the thin layer over the ads service for full-screen interstitials. It
// initialises the service when the game scene starts and shows an interstitial on the default
// placement when one is ready. The end of the ad is heard by RewardedAdsScript, which ends the
// ad state of the game for every ad.
#pragma once

#include "platform/engine/component.h"

#include <string>

namespace pairpile {

class InterstitialAdsScript : public pp::ComponentOf<InterstitialAdsScript> {
public:
    // Editor fields: the game's identifier with the ads network (a setting) and test ads only.
    std::string gameId;
    bool testMode = true;

    void start() override;

    // Shows an interstitial if one is ready and raises adsIsStart; otherwise clears it.
    void ShowInterstitialAd();
};

} // namespace pairpile
