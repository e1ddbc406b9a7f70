// A profile that cannot be saved in this run is said once on screen, over every scene, and
// then goes away.
#include "app/session.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene.h"
#include "platform/ui.h"
#include "scenes/scenes.h"
#include "support/no_player_server.h"
#include "support/run_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {
// The tests build the real game engine on a data folder, step its frames by hand and look for the
// notice object in the current scene. One makes the folder impossible to create and follows the
// notice through a scene change, past its time and into another scene. The other uses a usable
// folder and expects no notice at all.
pairpile::Settings awayFromAnyServer() {
    pairpile::Settings settings;
    std::string error;
    settings.set("server", testing_support::kNowhere, error);
    settings.set("geolocation", std::string(testing_support::kNowhere) + "country", error);
    return settings;
}
} // namespace

TEST(UnsavedProfile, TheNoticeShowsOverTheScenesForItsTimeAndOnlyThen) {
    const auto dir = testing_support::freshDataDir("unsaved-profile");
    // A plain file in the middle of the path stops the folder from being created whatever rights
    // the user has, so the failure doesn't depend on permissions.
    std::ofstream(dir / "blocker") << "a file where the data folder should be";
    pairpile::SessionOptions options;
    options.dataDir = dir / "blocker" / "pairpile";
    options.settings = awayFromAnyServer();
    options.device = std::make_unique<pp::ScriptedDevice>();
    auto engine = pairpile::makeGameEngine(std::move(options));
    ASSERT_FALSE(engine->prefs().unsavedReason().empty());
    ASSERT_FALSE(engine->notice().empty());

    engine->loadSceneNow(pairpile::kMenuScene);
    engine->frame(0.02);
    const pp::Object* shown = engine->scene()->find(pp::Engine::kNoticeObject);
    ASSERT_NE(shown, nullptr);
    engine->loadScene(pairpile::kGameScene);
    // The scene change is given a frame before looking, and the object is searched for again
    // because the earlier pointer belongs to the menu scene.
    engine->frame(0.02);
    EXPECT_NE(engine->scene()->find(pp::Engine::kNoticeObject), nullptr) << "gone with the menu";
    // Steps of 0.1 s covering the notice's time, plus five more as a margin: a notice of 4 seconds
    // would take 40 + 5 frames.
    for (int i = 0; i < static_cast<int>(pp::Engine::kNoticeSeconds / 0.1) + 5; ++i) engine->frame(0.1);
    EXPECT_EQ(engine->scene()->find(pp::Engine::kNoticeObject), nullptr);
    EXPECT_TRUE(engine->notice().empty());
    engine->loadScene(pairpile::kMenuScene);
    engine->frame(0.02);
    EXPECT_EQ(engine->scene()->find(pp::Engine::kNoticeObject), nullptr) << "shown a second time";
    // The engine goes first, so that nothing still uses the folder when it is removed.
    engine.reset();
    std::filesystem::remove_all(dir);
}

TEST(UnsavedProfile, AProfileThatSavesShowsNoNotice) {
    const auto dir = testing_support::freshDataDir("saved-profile");
    pairpile::SessionOptions options;
    options.dataDir = dir;
    options.settings = awayFromAnyServer();
    options.device = std::make_unique<pp::ScriptedDevice>();
    auto engine = pairpile::makeGameEngine(std::move(options));
    engine->loadSceneNow(pairpile::kMenuScene);
    engine->frame(0.02);
    EXPECT_TRUE(engine->notice().empty());
    EXPECT_EQ(engine->scene()->find(pp::Engine::kNoticeObject), nullptr);
    engine.reset();
    std::filesystem::remove_all(dir);
}
