// The tests' own hygiene: nothing in `make test` may reach the player's own game server.
#include "support/no_player_server.h"

#include "support/game_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

TEST(TestIsolation, AnEngineMadeWithoutTheSessionHasNoServer) {
    pp::Engine engine(pp::Services{});
    EXPECT_EQ(pairpile::gameSettings(engine).serverRoot, "");
    EXPECT_EQ(pairpile::gameSettings(engine).geolocation, "");
    EXPECT_FALSE(testing_support::pointsAtPlayerServer());
    // Shows that the check can answer true; without this, the expectation above would also pass if
    // it always answered false.
    pairpile::gameSettings(engine).serverRoot = "http://127.0.0.1:8642/";
    EXPECT_TRUE(testing_support::pointsAtPlayerServer());
    // The check takes no engine, so the address is cleared before the test ends rather than left
    // for a later check to find.
    pairpile::gameSettings(engine).serverRoot = "";
}

TEST(TestIsolation, SpawnedGamesReadScratchSettingsAndNoPlayersProfile) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* data = std::getenv("XDG_DATA_HOME");
    // These stop the test on null, which must not reach the string and path built below.
    ASSERT_NE(config, nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_NE(std::string(data).find("test-data"), std::string::npos) << data;
    std::ifstream in(std::filesystem::path(config) / "pairpile" / "pairpile.toml");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // A file that fails to open reads as empty text and fails here; the search for the port below
    // would pass on it.
    EXPECT_NE(text.find(std::string("server = \"") + testing_support::kNowhere + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("geolocation = \""), std::string::npos) << text;
    EXPECT_EQ(text.find(":8642"), std::string::npos) << text;
}
