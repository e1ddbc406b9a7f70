// The ads service's settings as the app configures them at start-up: the game identifier the
// ads network knows this game by, and whether only test ads are asked for.
#pragma once

#include <string>

namespace pairpile {

class AdsSettings {
public:
    AdsSettings() = delete;

    static inline std::string gameId = "pairpile-desktop-test";
    static inline bool testMode = true;
};

} // namespace pairpile
