// The web addresses the app configures at start-up: the game server's root (level packs under
// it are addressed through GameStaticClass::baseUrl) and the country lookup service.
#pragma once

#include <string>

namespace pairpile {

class WebSettings {
public:
    WebSettings() = delete;

    static inline std::string serverRoot = "http://127.0.0.1:8642/";        // ends in '/'
    static inline std::string geolocation = "http://127.0.0.1:8642/country";
};

} // namespace pairpile
