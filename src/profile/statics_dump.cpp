// Lists the shared statics by name for the driver's dump.
#include "profile/statics_dump.h"

#include "platform/engine/object.h"
#include "profile/statics.h"

#include <charconv>

namespace pairpile {

namespace {

// The double that prints like the float does, so a dump shows the value as it was written.
double shortest(float value) {
    // The shortest text of a float fits well within 32 characters, even with sign and exponent, so
    // the error code is not checked. to_chars writes no terminating zero; written.ptr marks the
    // end.
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double wide = value;
    // Reading the text as a double gives the double nearest to the short decimal: 0.085f is
    // written as "0.085" and read back as 0.085, while plain widening would carry the float's
    // rounding error into the dump.
    std::from_chars(buffer, written.ptr, wide);
    return wide;
}

// get() gives null for an empty slot as well as for a destroyed object, and the nullptr returned
// then becomes JSON null.
nlohmann::json nameOf(const pp::Ref<pp::Object>& slot) {
    if (const pp::Object* object = slot.get()) return object->name();
    return nullptr;
}

} // namespace

nlohmann::json dumpStatics() {
    using G = GameStaticClass;
    using S = StaticClass;
    // A list of pairs that each begin with a string becomes a JSON object. The names are written
    // by hand, so a new field shows up only once it is added here. The json type sorts its keys,
    // so this order does not reach the output.
    nlohmann::json game = {
        {"tmpStar", G::tmpStar},
        {"objectX", shortest(G::objectX)},
        {"objectZ", shortest(G::objectZ)},
        {"mouseX", shortest(G::mouseX)},
        {"mouseZ", shortest(G::mouseZ)},
        {"touchLeft", G::touchLeft},
        {"touchRight", G::touchRight},
        {"touchTop", G::touchTop},
        {"touchBottom", G::touchBottom},
        {"clickedLightBtn", G::clickedLightBtn},
        {"objectInLeftDoor", nameOf(G::objectInLeftDoor)},
        {"objectInRightDoor", nameOf(G::objectInRightDoor)},
        {"magnetDistance", shortest(G::magnetDistance)},
        {"baseUrl", G::baseUrl},
        {"baseUrlAndroid", G::baseUrlAndroid},
        {"initLevelIsFinish", G::initLevelIsFinish},
        {"supportMail", G::supportMail},
        {"LevelProgressStart", shortest(G::LevelProgressStart)},
        {"LevelProgressEnd", shortest(G::LevelProgressEnd)},
        {"firstClickToObject", G::firstClickToObject},
        {"adsIsStart", G::adsIsStart},
        {"countShowedAdsOnTimeGame", G::countShowedAdsOnTimeGame},
        {"bonuseStopTime", G::bonuseStopTime},
        {"memoryIsCleared", G::memoryIsCleared},
    };
    // The times here are already doubles and go in without shortest().
    nlohmann::json statics = {
        {"playSoundOnClickBtn", S::playSoundOnClickBtn},
        {"timePauseFreeCoin", S::timePauseFreeCoin},
        {"timePauseFreeTime", S::timePauseFreeTime},
        {"timeRewardAdsPack", S::timeRewardAdsPack},
        {"starCountForEffect", S::starCountForEffect},
        {"fistStartGame", S::fistStartGame},
        {"rankingRetryAt", S::rankingRetryAt},
    };
    return {{"GameStaticClass", std::move(game)}, {"StaticClass", std::move(statics)}};
}

} // namespace pairpile
