// Keeps every test away from the player's own game server (127.0.0.1:8642, what `make run`
// starts): a test that needs a server starts its own on a free port, and everything else points
// at an address where nothing answers.
//
// - In-process tests: an engine made without the session has no server at all (GameSettings);
//   a test gives its engine the server it started. A test that ends with its engine pointed
//   at the default port fails.
// - Spawned games: XDG_CONFIG_HOME names a settings file with the same addresses, and
//   XDG_DATA_HOME a scratch folder, so a child never reads the player's settings or profile.
//   A child's own --server or --set still wins over the file.
#include "support/no_player_server.h"

#include "profile/run_state.h"
#include "support/game_state.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testing_support {

namespace {

namespace fs = std::filesystem;

std::vector<std::string>& offenders() {
    static std::vector<std::string> names;
    return names;
}

class NoPlayerServer final : public testing::Environment {
public:
    void SetUp() override {
        home_ = fs::path(PAIRPILE_BUILD_DIR) / "test-data" / ("isolated-" + std::to_string(::getpid()));
        std::error_code ignored;
        fs::create_directories(home_ / "config" / "pairpile", ignored);
        fs::create_directories(home_ / "data", ignored);
        std::ofstream(home_ / "config" / "pairpile" / "pairpile.toml")
            << "server = \"" << kNowhere << "\"\n"
            << "geolocation = \"" << kNowhere << "country\"\n";
        ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    }

    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(home_, ignored);
        for (const auto& name : offenders()) ADD_FAILURE() << name << " left the game pointed at the player's own server";
    }

private:
    fs::path home_;
};

class EachTestPointsNowhere final : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& test) override {
        if (pointsAtPlayerServer()) offenders().push_back(std::string(test.test_suite_name()) + "." + test.name());
    }
};

// Registered before main() runs, so it holds for every test of every binary.
[[maybe_unused]] const bool registered = [] {
    testing::AddGlobalTestEnvironment(new NoPlayerServer);
    testing::UnitTest::GetInstance()->listeners().Append(new EachTestPointsNowhere);
    return true;
}();

} // namespace

bool pointsAtPlayerServer() {
    const auto atDefault = [](const std::string& url) { return url.find(":8642/") != std::string::npos; };
    if (!pp::Engine::exists()) return false;
    const pairpile::GameSettings& settings = pairpile::gameSettings(pp::Engine::current());
    return atDefault(settings.serverRoot) || atDefault(settings.geolocation);
}

} // namespace testing_support
