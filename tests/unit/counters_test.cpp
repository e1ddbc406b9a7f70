// Coin and star counters: pooled flights, what lands is counted, and the profile's share.
#include "platform/vibrator.h"
#include "platform/engine/engine.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "profile/player.h"
#include "support/game_state.h"
#include "rewards/coins_manager.h"
#include "play/game_star_manager.h"
#include "rewards/store_coin.h"

#include <gtest/gtest.h>

using namespace pairpile;

namespace {

// The pointers are borrowed from the engine's current scene. They dangle once build() runs again
// or the scene is reloaded, so take them afresh after either.
struct CountersTest : ::testing::Test {
    std::unique_ptr<pp::Engine> engine;
    Player* player = nullptr;
    CoinsManager* coins = nullptr;
    StoreCoin* store = nullptr;
    GameStarManager* stars = nullptr;

    // Sets up a fresh engine, profile and scene for one case. Tests call it inside their loops, so
    // nothing from one case may carry over into the next.
    void build(int poolSize, int coinsInProfile = 0, int star = 0, int tmpStar = 0) {
        pp::log::init(false);
        // Needed although the pointer is assigned again below: the new engine would be constructed
        // before the assignment destroyed the old one, and two would exist for a moment.
        engine.reset();  // one engine at a time
        pp::Services s;
        s.vibrator = std::make_unique<pp::RecordingVibrator>();
        s.ads = pp::makeTestAds();
        s.physics = [] { return pp::makeNullWorld(); };
        engine = std::make_unique<pp::Engine>(std::move(s));
        pp::Object& flyer = engine->resources().createTemplate("Templates/flyer", "flyer");
        flyer.add<pp::MeshRenderer>();
        // The profile is filled before the scene loads, so its components start from these
        // balances.
        pairpile::Profile(engine->prefs()).setCoins(coinsInProfile);
        pairpile::Profile(engine->prefs()).setStars(star);
        pairpile::Profile(engine->prefs()).setPendingStars(tmpStar);
        pairpile::Profile(engine->prefs()).setLevel(3);
        // The pool size is captured by value because the builder runs again when a test reloads
        // scene 0, long after build() has returned.
        engine->addScene(0, [poolSize](pp::Scene& sc) {
            pp::Resources& r = sc.engine().resources();
            sc.create("Player").add<Player>();
            auto& canvas = sc.create("Canvas");
            canvas.add<pp::Canvas>();
            auto& target = sc.create("Target");
            target.setPosition(pp::Vec3(0.0f, 5.0f, 0.0f));
            auto& c = sc.create("Coins").add<CoinsManager>();
            c.animatedCoinTemplate = r.load("Templates/flyer");
            c.animatedStarTemplate = r.load("Templates/flyer");
            c.targetCoins = &target;
            c.targetStars = &target;
            c.coinUIText = &sc.create("CoinText", &canvas).add<pp::Text>();
            c.starUIText = &sc.create("StarText", &canvas).add<pp::Text>();
            c.SliderStar = &sc.create("SliderStar", &canvas).add<pp::Slider>();
            c.maxCoins = poolSize;
            c.flight = {0.2f, 0.4f, pp::Ease::Linear, 0.5f};
            auto& st = sc.create("Store").add<StoreCoin>();
            st.animatedCoinTemplate = r.load("Templates/flyer");
            st.targetCoins = &target;
            st.coinUIText = &sc.create("StoreText", &canvas).add<pp::Text>();
            st.maxCoins = poolSize;
            st.coinScale = 0.5f;
            st.flight = c.flight;
            sc.create("Stars").add<GameStarManager>(GameStarManager::Parts{
                r.load("Templates/flyer"), &target, &sc.create("LevelStars", &canvas).add<pp::Text>(), poolSize, c.flight});
        });
        engine->loadSceneNow(0);
        engine->frame(0.02);
        player = engine->scene()->findObjectOfType<Player>();
        coins = engine->scene()->findObjectOfType<CoinsManager>();
        store = engine->scene()->findObjectOfType<StoreCoin>();
        stars = engine->scene()->findObjectOfType<GameStarManager>();
        // The level's tally is kept outside this fixture's engine, so it is set back by hand for
        // every case.
        testing_support::play().stars = 0;
    }
    void land() {
        // Runs 0.8 s of frames, which has to outlast the flight set up in build(). Slower flights
        // there would need more frames here.
        for (int i = 0; i < 40; ++i) engine->frame(0.02);
    }
    // Pooled flyers that are idle are inactive, so counting active clones gives those in the air.
    // All the pools use one template and so one name; the tag picks out the store's.
    int inFlight(const std::string& tag = "") {
        int n = 0;
        for (auto* o : engine->scene()->objects())
            if (o->name() == "flyer(Clone)" && o->activeInHierarchy() && (tag.empty() || o->tag() == tag)) ++n;
        return n;
    }
};

} // namespace

TEST_F(CountersTest, EachLandingCoinIsCreditedToTheProfile) {
    build(10, 5);
    coins->AnimateCoins(pp::Vec3(0.0f), 4);
    EXPECT_EQ(inFlight(), 4);
    // Nothing is credited at launch. The four coins are added as they land, taking the balance
    // from 5 to 9.
    EXPECT_EQ(player->coins(), 5);
    land();
    EXPECT_EQ(inFlight(), 0);
    EXPECT_EQ(player->coins(), 9);
    EXPECT_EQ(engine->scene()->find("CoinText")->get<pp::Text>()->text, "9");
}

TEST_F(CountersTest, CoinsTheProfileHoldsFlyOnlyIntoTheShownBalance) {
    // The text starts at the balance less the coins that can fly. With 12 coins and a pool of 30
    // it is 50 - 12 = 38; with a pool of 5, seven cannot fly and are shown at once, 50 - 5 = 45.
    struct Case {
        int pool, amount, shownAtOnce;
    };
    // A short pool shows the coins that cannot fly at once; the balance still ends right.
    const Case cases[] = {{30, 12, 38}, {5, 12, 45}, {30, 0, 50}};
    for (const auto& c : cases) {
        build(c.pool, 50);
        coins->ShowCoins(pp::Vec3(0.0f), c.amount);
        EXPECT_EQ(player->coins(), 50);
        EXPECT_EQ(engine->scene()->find("CoinText")->get<pp::Text>()->text, std::to_string(c.shownAtOnce)) << c.pool;
        land();
        EXPECT_EQ(player->coins(), 50);
        EXPECT_EQ(engine->scene()->find("CoinText")->get<pp::Text>()->text, "50") << c.pool;
    }
}

TEST_F(CountersTest, CoinsStillInTheAirWhenTheSceneGoesAreCredited) {
    build(10, 5);
    coins->AnimateCoins(pp::Vec3(0.0f), 7);
    for (int i = 0; i < 3; ++i) engine->frame(0.02);  // none has landed yet
    // Reloading the scene destroys the flyers in mid-air. Their seven coins must still be paid, 5
    // + 7 = 12, and are read through a new Player because the old pointer went with its scene.
    engine->loadScene(0);
    engine->frame(0.02);
    EXPECT_EQ(Player{}.coins(), 12);
    EXPECT_EQ(inFlight(), 0);
}

TEST_F(CountersTest, BatchesFlyOnlyWhatThePoolHoldsIdle) {
    struct Case {
        int pool, first, second, landed;
    };
    const Case cases[] = {
        {10, 0, 0, 0},   // nothing asked, nothing flies
        {10, -3, 0, 0},
        {5, 8, 0, 5},    // more than the pool: only the idle ones fly and count
        {6, 4, 4, 6},    // two batches share the pool: the second gets what is left
    };
    for (const auto& c : cases) {
        build(c.pool, 0);
        coins->AnimateCoins(pp::Vec3(0.0f), c.first);
        // Launched in the same frame as the first batch, before any flyer has landed and become
        // idle again. That is why a pool of 6 gives the second batch two of its four.
        coins->AnimateCoins(pp::Vec3(0.0f), c.second);
        land();
        EXPECT_EQ(player->coins(), c.landed) << c.pool << " " << c.first << " " << c.second;
    }
}

TEST_F(CountersTest, AddStarsFliesTwentyAsIsAndMoreAsTen) {
    struct Case {
        // Up to 20 stars fly one for one, so 20 pending start the text at 980. For 21 only ten fly
        // and the other eleven are shown at once, which gives 990.
        int pending, flying, shownAtOnce;
    };
    const Case cases[] = {{20, 20, 980}, {21, 10, 990}, {0, 0, 1000}};
    for (const auto& c : cases) {
        // The profile starts short by the pending stars, so moving them over brings every case to
        // 1000.
        build(30, 0, 1000 - c.pending, c.pending);
        coins->AddStars(pp::Vec3(0.0f), c.pending);
        // The profile is settled as soon as AddStars returns; only the shown number waits for the
        // flights.
        EXPECT_EQ(player->stars(), 1000);
        EXPECT_EQ(player->pendingStars(), 0);
        EXPECT_EQ(coins->Stars(), c.shownAtOnce) << c.pending;
        EXPECT_EQ(inFlight(), c.flying) << c.pending;
        land();
        EXPECT_EQ(coins->Stars(), 1000) << c.pending;
        EXPECT_EQ(engine->scene()->find("StarText")->get<pp::Text>()->text, "1000/1000");
    }
}

TEST_F(CountersTest, StoreCoinShowsTheBalanceLessTheAmountThenClimbs) {
    build(20, 115);
    store->AddCoins(pp::Vec3(0.0f), 15);
    EXPECT_EQ(store->Coins(), 100);
    EXPECT_EQ(inFlight("storeCoinTag"), 15);
    land();
    EXPECT_EQ(store->Coins(), 115);
    EXPECT_EQ(player->coins(), 115);  // only the shown number moved
    EXPECT_EQ(engine->scene()->find("StoreText")->get<pp::Text>()->text, "115");
}

TEST_F(CountersTest, StoreCoinPoolIsScaledAndTagged) {
    build(3, 0);
    // Nothing has been launched, so this looks at the pool as the scene start leaves it: all three
    // coins made, tagged, scaled and inactive.
    int pooled = 0;
    for (auto* o : engine->scene()->objects()) {
        if (o->tag() != "storeCoinTag") continue;
        ++pooled;
        EXPECT_EQ(o->localScale(), pp::Vec3(0.5f));
        EXPECT_FALSE(o->activeSelf());
    }
    EXPECT_EQ(pooled, 3);
}

TEST_F(CountersTest, LevelStarsCountIntoTheTallyAndTheHud) {
    build(4, 0);
    stars->AddStars(pp::Vec3(0.0f), 2);
    stars->AddStars(pp::Vec3(0.0f), 2);
    // The tally takes the stars at the call, before any lands, while the text is checked only
    // after the flights.
    EXPECT_EQ(testing_support::play().stars, 4);
    land();
    EXPECT_EQ(stars->Star(), 4);
    EXPECT_EQ(engine->scene()->find("LevelStars")->get<pp::Text>()->text, "4");
}

TEST_F(CountersTest, TheHudEndsOnTheLevelTallyWhateverThePoolSize) {
    struct Case {
        int pool, batches;
    };
    // 33 merges' worth against pools that cannot fly them all, and none at all.
    const Case cases[] = {{8, 33}, {3, 5}, {0, 2}, {40, 6}};
    for (const auto& c : cases) {
        build(c.pool);
        for (int i = 0; i < c.batches; ++i) {
            stars->AddStars(pp::Vec3(0.0f), 4);
            // One frame between batches starts each while earlier stars are still flying, so small
            // pools run dry.
            engine->frame(0.02);
        }
        land();
        EXPECT_EQ(stars->Star(), 4 * c.batches) << c.pool;
        EXPECT_EQ(engine->scene()->find("LevelStars")->get<pp::Text>()->text, std::to_string(4 * c.batches)) << c.pool;
    }
}
