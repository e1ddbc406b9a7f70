// What the game keeps across scenes for one run, and the addresses the session's settings
// give it. Both are the engine's (pp::Engine::state): a new engine starts from the values
// below, nothing here is persisted.
#pragma once

#include "platform/engine/engine.h"

#include <string>

namespace pairpile {

struct RunState {
    bool gameSceneStarted = false;  // a game scene has started in this run
    bool adInProgress = false;      // an ad was asked for and has not finished (scene switches included)
    bool clickSoundPending = false; // a button click sound is pending
    double rankingRetryAt = 0;      // ms stamp: no ranking request before (429)
};

// Set by the session from its settings (app/session.cpp). An engine made without a session
// (a test's) has no server: its requests fail at once until the test gives one.
struct GameSettings {
    std::string serverRoot;                           // the game server's root, ending in '/'
    std::string geolocation;                          // the country lookup service
    std::string cacheFolder = "/pairpile-cache/";     // under the data folder, slash on both ends
    std::string supportMail = "support@pairpile.invalid";
    std::string adsGameId = "pairpile-desktop-test";  // what the ads network knows this game by
    bool adsTestMode = true;                          // only test ads are asked for
    bool developerPanel = false;                      // the developer panel can be reached

    // The level packs' root on the game server.
    std::string packRoot() const { return serverRoot + "Plindo/"; }
};

inline RunState& runState(const pp::Engine& engine) { return engine.state<RunState>(); }
inline GameSettings& gameSettings(const pp::Engine& engine) { return engine.state<GameSettings>(); }

} // namespace pairpile
