// The game's engine vibrates through SDL's rumble, not a recorder: on a machine with no
// gamepad and no haptic device the first request says so in the log, and only the first.
#include "app/session.h"
#include "platform/log.h"
#include "play/vibration.h"
#include "support/no_player_server.h"
#include "support/run_driver.h"
#include "profile/profile.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(GameVibrator, IsTheRumbleOneAndSaysOnceThatNothingCanVibrate) {
    pp::log::init(false);
    pp::log::drain();
    const auto dir = testing_support::freshDataDir("vibrator");
    pairpile::SessionOptions options;
    options.dataDir = dir;
    std::string error;
    ASSERT_TRUE(options.settings.set("server", testing_support::kNowhere, error)) << error;
    ASSERT_TRUE(options.settings.set("geolocation", std::string(testing_support::kNowhere) + "country", error)) << error;
    auto engine = pairpile::makeGameEngine(std::move(options));
    EXPECT_EQ(engine->vibrator().kind(), "rumble");

    pairpile::Profile(engine->prefs()).setVibrationOn(1);
    pairpile::Vibration::Vibrate(5);
    pairpile::Vibration::Vibrate(400);
    const auto lines = pp::log::drain();
    const auto told = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("no rumble gamepad or haptic device") != std::string::npos;
    });
    EXPECT_EQ(told, 1) << "the machine under test has no haptic device";
    engine.reset();
    std::filesystem::remove_all(dir);
}
