// Process-wide state shared by the components: tunables, the level-time and pack tables, the
// flags of the game scene, the time periods of the timed gifts and a few small helpers.
//
// The fields are set to the values below once, before first use, and keep their values across
// scene changes for the whole run; nothing here is persisted. Per-level resets are done by the
// components that own them (the game scene's start, the level timer). The three text settings
// are configuration: the app overwrites the defaults below at start-up.
#pragma once

#include "platform/device.h"
#include "platform/engine/ref.h"

#include <array>
#include <string>

namespace pp {
class Object;
}

namespace pairpile {

namespace detail {

// Entry L - 1 is the duration in seconds of level L: 60, then 30 up to level 6, then a minute
// more per level from 420 at level 7 up to 1200 at level 20, and 1200 after that.
constexpr std::array<int, 112> makeLevelTimes() {
    std::array<int, 112> times{};
    for (int level = 1; level <= 112; ++level) {
        int seconds = 1200;
        if (level == 1) seconds = 60;
        else if (level <= 6) seconds = 30;
        else if (level <= 20) seconds = 420 + 60 * (level - 7);
        times[level - 1] = seconds;
    }
    return times;
}

// Entry p is the level after which object pack p + 1 is revealed. The first three were placed
// by hand; from there on one pack every 20 levels.
constexpr std::array<int, 1114> makeNewPacksLevel() {
    std::array<int, 1114> levels{};
    levels[0] = 2;
    levels[1] = 12;
    levels[2] = 32;
    for (int p = 3; p < 1114; ++p) levels[p] = 20 * p - 18;
    return levels;
}

} // namespace detail

// Tunables, tables and flags of the game scene. Fields only; read and written directly.
class GameStaticClass {
public:
    GameStaticClass() = delete;

    static inline int tmpStar = 0;                   // stars earned so far in this level

    // Edge contact record: where a border stopped the dragged object, and which borders it touches.
    static inline float objectX = 0.0f;
    static inline float objectZ = 0.0f;
    static inline float mouseX = 0.0f;
    static inline float mouseZ = 0.0f;
    static inline bool touchLeft = false;
    static inline bool touchRight = false;
    static inline bool touchTop = false;
    static inline bool touchBottom = false;

    static inline bool clickedLightBtn = false;      // a hint is flying a pair into the doors

    // The door slots; a destroyed object reads as none.
    static inline pp::Ref<pp::Object> objectInLeftDoor;
    static inline pp::Ref<pp::Object> objectInRightDoor;

    static inline float magnetDistance = 1.7f;       // a released object this near is drawn in

    static constexpr std::array<int, 1114> newPacksLevel = detail::makeNewPacksLevel();
    static constexpr std::array<int, 112> levelTimes = detail::makeLevelTimes();

    // Settings: the level-pack root on the game's web server (ending in "Plindo/"), the
    // download cache's folder relative to the app's data folder (leading and trailing slash),
    // and the support address.
    static inline std::string baseUrl = "http://127.0.0.1:8642/Plindo/";
    static inline std::string baseUrlAndroid = "/pairpile-cache/";
    static inline bool initLevelIsFinish = false;    // this level's pile is in place
    static inline std::string supportMail = "support@pairpile.invalid";

    // The main menu's level progress bar runs between these two fill values.
    static inline float LevelProgressStart = 0.085f;
    static inline float LevelProgressEnd = 0.914f;

    static inline bool firstClickToObject = false;   // a pile object was pressed in this scene
    static inline bool adsIsStart = false;           // an ad was asked for and has not finished
    static inline int countShowedAdsOnTimeGame = 0;  // timed interstitials tried in this scene
    static inline int bonuseStopTime = 20;           // seconds a continue gives back
    static inline bool memoryIsCleared = false;      // this level's snapshot is gone; save no more
};

// The two texts of the star-chest counter: "stars/next thousand", and the stars past the
// last thousand (the slider's value).
struct StarTexts {
    std::string counter;
    std::string remainder;
};

// Time periods of the timed gifts, menu flags and small helpers.
class StaticClass {
public:
    StaticClass() = delete;

    static inline bool playSoundOnClickBtn = false;  // a button click sound is pending
    static inline double timePauseFreeCoin = 2.16e7; // ms between two free-coin claims (6 h)
    static inline double timePauseFreeTime = 60000;  // ms of rest of the free time extension
    static inline double timeRewardAdsPack = 30000;  // ms until the video pack refills
    static inline int starCountForEffect = 10;       // stars that fly when many come at once
    static inline bool fistStartGame = true;         // no game scene has started in this run
    static inline double rankingRetryAt = 0;         // ms stamp: no ranking request before (429)

    // Milliseconds since 1970-01-01 00:00:00 UTC, fraction included, at 100 ns resolution
    // (earlier times round down to the 100 ns before them).
    static double convertTimeToMs(pp::Clock::time_point time);

    // For 1250: "1250/2000" and "250"; for a whole thousand such as 2000: "2000/1000" and "0".
    static StarTexts formatStarText(int star);

    // Whether a network other than loopback is up, or else the game's server answers (a local
    // setup on loopback). Never waits: the server's answer is a probe's, at most seconds old.
    static bool checkConnectInternet();
};

// Puts every field above back to the value it had when the program started, except the
// tables and the three text settings. For tests and the driver, which run many levels in one
// process; the game itself never calls it.
void resetStatics();

} // namespace pairpile
