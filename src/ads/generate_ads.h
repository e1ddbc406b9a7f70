// GenerateAds: when interstitial ads are asked for.
#pragma once

#include "platform/engine/component.h"

namespace pairpile {

class GenerateAds : public pp::ComponentOf<GenerateAds> {};

} // namespace pairpile
