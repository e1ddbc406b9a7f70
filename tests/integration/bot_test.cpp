// The bot plays real levels through the pointer: it clears the first levels of a fresh
// profile without help.
#include "app/bot.h"
#include "support/game_state.h"
#include "scenes/scenes.h"
#include "platform/vibrator.h"
#include "platform/log.h"
#include "profile/profile.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

TEST(Bot, ClearsTheFirstLevelsOfAFreshProfile) {
    pp::log::init(false);
    pp::Services services;
    services.vibrator = std::make_unique<pp::RecordingVibrator>();
    services.ads = pp::makeTestAds();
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
    while (pairpile::Profile(engine.prefs()).level() < 4 && frames < 60 * 240) {
        bot.step();
        engine.frame(1.0 / 60);
        ++frames;
    }
    EXPECT_GE(pairpile::Profile(engine.prefs()).level(), 4) << "after " << frames << " frames, pile left: "
                                                      << (engine.scene() ? engine.scene()->findAllWithTag("object").size() : 0);
}

namespace {

// The real game on an in-memory store, played by the bot alone.
struct BotGame {
    BotGame() {
        pp::log::init(false);
        pp::Services services;
        services.vibrator = std::make_unique<pp::RecordingVibrator>();
        services.ads = pp::makeTestAds();
        auto scripted = std::make_unique<pp::ScriptedDevice>("bot");
        scripted->seed(5);
        scripted->setClockMs(1.7e12);
        services.device = std::move(scripted);
        auto queued = std::make_unique<pp::QueuedInput>();
        input = queued.get();
        services.input = std::move(queued);
        engine = std::make_unique<pp::Engine>(std::move(services));
        pairpile::registerGame(*engine);
        bot = std::make_unique<pairpile::Bot>(*engine, *input);
    }
    pairpile::Profile profile() { return pairpile::Profile(engine->prefs()); }
    // Bot steps and frames until `done`, at most `frames` of them.
    bool playUntil(const std::function<bool()>& done, int frames) {
        for (int i = 0; i < frames; ++i) {
            if (done()) return true;
            bot->step();
            engine->frame(1.0 / 60);
        }
        return done();
    }
    pp::QueuedInput* input = nullptr;
    std::unique_ptr<pp::Engine> engine;
    std::unique_ptr<pairpile::Bot> bot;
};

} // namespace

// Both chests up at once: the bot claims the one on top, then the other, then plays.
TEST(Bot, ClaimsTwoChestsThatOpenTogetherAndGoesOnToPlay) {
    BotGame g;
    g.profile().setStartingGoodsGiven(true);
    g.profile().setLevel(10);         // a level chest is due
    g.profile().setLastChestLevel(5);
    g.profile().setStars(990);
    g.profile().setPendingStars(20);       // and the star chest
    testing_support::run().gameSceneStarted = false;
    g.engine->loadSceneNow(pairpile::kMenuScene);
    ASSERT_TRUE(g.playUntil([&] { return g.engine->scene() && g.engine->scene()->number() == pairpile::kGameScene; },
                            60 * 60))
        << "the bot never left the menu";
    EXPECT_EQ(g.profile().lastChestLevel(), 10) << "the level chest was not claimed";
    EXPECT_EQ(g.profile().starChestsOpened(), 1) << "the star chest was not claimed";
}

// Fewer coins than time costs: the bot tries the level again instead of pressing the offer.
TEST(Bot, TriesAgainWhenItCannotPayForTime) {
    BotGame g;
    g.profile().setStartingGoodsGiven(true);
    g.profile().setLevel(6);
    g.profile().setCoins(40);
    g.profile().setSavedLevelSeconds(1);
    g.profile().setFreeTimeTakenAtMs(1700000000000.0);  // no free continue
    g.engine->loadSceneNow(pairpile::kGameScene);
    const auto failShown = [&] {
        pp::Object* o = g.engine->scene()->find("PanelFail");
        return o && o->activeInHierarchy();
    };
    for (int i = 0; i < 120 && !failShown(); ++i) g.engine->frame(1.0 / 60);
    ASSERT_TRUE(failShown());
    ASSERT_TRUE(g.playUntil([&] { return !failShown(); }, 60 * 10)) << "the bot stayed on the fail panel";
    EXPECT_EQ(g.profile().coins(), 40);
    EXPECT_GT(g.profile().savedLevelSeconds(), 20) << "not the level started again";
}
