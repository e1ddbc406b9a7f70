// The helpers of StaticClass and the reset of the shared statics.
#include "profile/statics.h"

#include "platform/engine/engine.h"
#include "profile/web_settings.h"

#include <chrono>
#include <cstdint>
#include <ratio>

namespace pairpile {

namespace {

// The starting values, copied from the fields before main() runs: the header stays the one
// place where they are written down.
struct Initial {
    // These initialisers read the live fields at the moment an Initial is built. A field added to
    // the header needs a member here and an assignment in resetStatics(), or it keeps its last
    // value across a reset.
    int tmpStar = GameStaticClass::tmpStar;
    float objectX = GameStaticClass::objectX;
    float objectZ = GameStaticClass::objectZ;
    float mouseX = GameStaticClass::mouseX;
    float mouseZ = GameStaticClass::mouseZ;
    bool touchLeft = GameStaticClass::touchLeft;
    bool touchRight = GameStaticClass::touchRight;
    bool touchTop = GameStaticClass::touchTop;
    bool touchBottom = GameStaticClass::touchBottom;
    bool clickedLightBtn = GameStaticClass::clickedLightBtn;
    float magnetDistance = GameStaticClass::magnetDistance;
    bool initLevelIsFinish = GameStaticClass::initLevelIsFinish;
    // Each member repeats the type of its field, because initialising with "=" converts silently:
    // 0.085f copied into an int would become 0.
    float LevelProgressStart = GameStaticClass::LevelProgressStart;
    float LevelProgressEnd = GameStaticClass::LevelProgressEnd;
    bool firstClickToObject = GameStaticClass::firstClickToObject;
    bool adsIsStart = GameStaticClass::adsIsStart;
    int countShowedAdsOnTimeGame = GameStaticClass::countShowedAdsOnTimeGame;
    int bonuseStopTime = GameStaticClass::bonuseStopTime;
    bool memoryIsCleared = GameStaticClass::memoryIsCleared;

    bool playSoundOnClickBtn = StaticClass::playSoundOnClickBtn;
    double timePauseFreeCoin = StaticClass::timePauseFreeCoin;
    double timePauseFreeTime = StaticClass::timePauseFreeTime;
    double timeRewardAdsPack = StaticClass::timeRewardAdsPack;
    int starCountForEffect = StaticClass::starCountForEffect;
    bool fistStartGame = StaticClass::fistStartGame;
    double rankingRetryAt = StaticClass::rankingRetryAt;
};

// Has to stay at namespace scope. Built lazily on the first reset instead, it would capture values
// the run had already changed.
const Initial kInitial{};

} // namespace

// Counts 100 ns ticks since the epoch, then splits them into milliseconds and a remainder: 12,345
// ticks give 1 + 0.2345 = 1.2345 ms. Division and remainder both truncate toward zero, so the two
// parts share a sign and the sum also holds before 1970: -12,345 ticks give -1.2345.
double StaticClass::convertTimeToMs(pp::Clock::time_point time) {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    constexpr std::int64_t kTicksPerMs = 10'000;
    // floor rather than duration_cast, which would round earlier times toward zero: 150 ns before
    // the epoch is -1.5 ticks and must become -2, not -1.
    const std::int64_t ticks = std::chrono::floor<Ticks>(time.time_since_epoch()).count();
    // Whole milliseconds and the fraction apart: a present-day tick count is past a double's exact range.
    return static_cast<double>(ticks / kTicksPerMs) + static_cast<double>(ticks % kTicksPerMs) / kTicksPerMs;
}

// The target is found by dropping the remainder and adding 1000. For 999 that is 999 - 999 + 1000,
// giving "999/1000" and "999"; 1001 gives "1001/2000" and "1"; 0 takes the other branch and gives
// "0/1000" and "0".
StarTexts StaticClass::formatStarText(int star) {
    const int remainder = star % 1000;
    // Wide, so the next thousand of a count near the int limit does not overflow.
    const long long next = remainder != 0 ? static_cast<long long>(star) - remainder + 1000 : 1000;
    // The texts are matched to StarTexts by position, counter first. Both are strings, so swapping
    // them would still compile.
    return {std::to_string(star) + "/" + std::to_string(next), std::to_string(remainder)};
}

// The probe is consulted only when the device reports no network, so true does not prove that the
// game's server answered. serverRoot must end in a slash, since "health" is appended directly.
bool StaticClass::checkConnectInternet() {
    pp::Engine& engine = pp::Engine::current();
    // A local setup on loopback has no other network up, yet its server answers.
    return engine.device().networkReachable() || engine.serverProbe().reachable(WebSettings::serverRoot + "health");
}

void resetStatics() {
    GameStaticClass::tmpStar = kInitial.tmpStar;
    GameStaticClass::objectX = kInitial.objectX;
    GameStaticClass::objectZ = kInitial.objectZ;
    GameStaticClass::mouseX = kInitial.mouseX;
    GameStaticClass::mouseZ = kInitial.mouseZ;
    GameStaticClass::touchLeft = kInitial.touchLeft;
    GameStaticClass::touchRight = kInitial.touchRight;
    GameStaticClass::touchTop = kInitial.touchTop;
    GameStaticClass::touchBottom = kInitial.touchBottom;
    GameStaticClass::clickedLightBtn = kInitial.clickedLightBtn;
    // The door slots have no member in kInitial and are emptied directly, so no object from an
    // earlier level stays referenced here.
    GameStaticClass::objectInLeftDoor = nullptr;
    GameStaticClass::objectInRightDoor = nullptr;
    GameStaticClass::magnetDistance = kInitial.magnetDistance;
    GameStaticClass::initLevelIsFinish = kInitial.initLevelIsFinish;
    GameStaticClass::LevelProgressStart = kInitial.LevelProgressStart;
    GameStaticClass::LevelProgressEnd = kInitial.LevelProgressEnd;
    GameStaticClass::firstClickToObject = kInitial.firstClickToObject;
    GameStaticClass::adsIsStart = kInitial.adsIsStart;
    GameStaticClass::countShowedAdsOnTimeGame = kInitial.countShowedAdsOnTimeGame;
    GameStaticClass::bonuseStopTime = kInitial.bonuseStopTime;
    GameStaticClass::memoryIsCleared = kInitial.memoryIsCleared;

    StaticClass::playSoundOnClickBtn = kInitial.playSoundOnClickBtn;
    // The gift periods are variables too, so a test that shortens one gets the normal wait back
    // here.
    StaticClass::timePauseFreeCoin = kInitial.timePauseFreeCoin;
    StaticClass::timePauseFreeTime = kInitial.timePauseFreeTime;
    StaticClass::timeRewardAdsPack = kInitial.timeRewardAdsPack;
    StaticClass::starCountForEffect = kInitial.starCountForEffect;
    StaticClass::fistStartGame = kInitial.fistStartGame;
    // Back at 0, which lies before any present-day stamp, so a ranking wait still running is
    // dropped.
    StaticClass::rankingRetryAt = kInitial.rankingRetryAt;
}

} // namespace pairpile
