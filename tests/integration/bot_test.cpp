// The bot plays real levels through the pointer: it clears the first levels of a fresh
// profile without help.
#include "app/bot.h"
#include "support/game_state.h"
#include "scenes/scenes.h"
#include "platform/log.h"

#include <gtest/gtest.h>

TEST(Bot, ClearsTheFirstLevelsOfAFreshProfile) {
    pp::log::init(false);
    pp::Services services;
    auto device = std::make_unique<pp::ScriptedDevice>("bot");
    device->seed(5);
    services.device = std::move(device);
    auto input = std::make_unique<pp::QueuedInput>();
    pp::QueuedInput& queued = *input;
    services.input = std::move(input);
    pp::Engine engine(std::move(services));
    pairpile::registerGame(engine);
    engine.loadSceneNow(pairpile::kGameScene);
    pairpile::Bot bot(engine, queued);
    int frames = 0;
    while (engine.prefs().getInt("PlayerName") < 4 && frames < 60 * 240) {
        bot.step();
        engine.frame(1.0 / 60);
        ++frames;
    }
    EXPECT_GE(engine.prefs().getInt("PlayerName"), 4) << "after " << frames << " frames, pile left: "
                                                      << (engine.scene() ? engine.scene()->findAllWithTag("object").size() : 0);
}
