// The bot plays real levels through the pointer: it clears the first levels of a fresh
// profile without help.
#include "app/bot.h"
#include "profile/keys.h"
#include "support/game_state.h"
#include "scenes/scenes.h"
#include "platform/log.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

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

namespace {

// The real game on an in-memory store, played by the bot alone.
struct BotGame {
    BotGame() {
        pp::log::init(false);
        pp::Services services;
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
    void set(pairpile::Field id, int v) { engine->prefs().setInt(pairpile::storedKey(id), v); }
    int get(pairpile::Field id) { return engine->prefs().getInt(pairpile::storedKey(id)); }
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
    using pairpile::Field;
    BotGame g;
    g.set(Field::StartingGoodsGiven, 1);
    g.set(Field::Level, 10);         // a level chest is due
    g.set(Field::LastChestLevel, 5);
    g.set(Field::Stars, 990);
    g.set(Field::PendingStars, 20);       // and the star chest
    testing_support::run().gameSceneStarted = false;
    g.engine->loadSceneNow(pairpile::kMenuScene);
    ASSERT_TRUE(g.playUntil([&] { return g.engine->scene() && g.engine->scene()->number() == pairpile::kGameScene; },
                            60 * 60))
        << "the bot never left the menu";
    EXPECT_EQ(g.get(Field::LastChestLevel), 10) << "the level chest was not claimed";
    EXPECT_EQ(g.get(Field::StarChestsOpened), 1) << "the star chest was not claimed";
}

// Fewer coins than time costs: the bot tries the level again instead of pressing the offer.
TEST(Bot, TriesAgainWhenItCannotPayForTime) {
    using pairpile::Field;
    BotGame g;
    g.set(Field::StartingGoodsGiven, 1);
    g.set(Field::Level, 6);
    g.set(Field::Coins, 40);
    g.set(Field::SavedLevelSeconds, 1);
    g.engine->prefs().setText(pairpile::storedKey(Field::FreeTimeTakenAt), "1700000000000");  // no free continue
    g.engine->loadSceneNow(pairpile::kGameScene);
    const auto failShown = [&] {
        pp::Object* o = g.engine->scene()->find("PanelFail");
        return o && o->activeInHierarchy();
    };
    for (int i = 0; i < 120 && !failShown(); ++i) g.engine->frame(1.0 / 60);
    ASSERT_TRUE(failShown());
    ASSERT_TRUE(g.playUntil([&] { return !failShown(); }, 60 * 10)) << "the bot stayed on the fail panel";
    EXPECT_EQ(g.get(Field::Coins), 40);
    EXPECT_GT(g.get(Field::SavedLevelSeconds), 20) << "not the level started again";
}
