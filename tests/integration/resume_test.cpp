// Resuming a level: play level 7, merge two pairs, pause, go to the menu and come back: the
// same objects stand at their stored poses with the time that was left.
#include "support/game_fixture.h"

#include "flow/level_times.h"
#include "flow/game.h"
#include "level/save_current_level.h"
#include "profile/keys.h"
#include "support/game_state.h"
#include "profile/profile.h"

#include <map>
#include <set>


namespace {

// Plays the registered game on a scripted device with a fixed seed and checks what pausing stores
// and what coming back restores. The first test merges two pairs, pauses to write the snapshot,
// visits the menu and loads the game scene again in the same engine, so the prefs carry the pile
// and the remaining time from one scene to the next. The second pauses on level 1, where nothing
// is stored until the pause panel opens. SetUp registers the game before a test sets its level and
// loads a scene.
struct ResumeTest : ::testing::Test {
    std::unique_ptr<pp::Engine> engine;
    void SetUp() override {
        pp::log::init(false);
        pp::Services s;
        s.vibrator = std::make_unique<pp::RecordingVibrator>();
        s.ads = pp::makeTestAds();
        auto device = std::make_unique<pp::ScriptedDevice>("resume");
        device->seed(3);
        s.device = std::move(device);
        engine = std::make_unique<pp::Engine>(std::move(s));
        pairpile::registerGame(*engine);
    }
    pp::Scene& scene() { return *engine->scene(); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine->frame(1.0 / 60);
    }
    // Drops the pair near the doors and waits until both are gone.
    bool merge(const std::string& kind) {
        // Held as Refs because the loop below waits for them to turn false when their objects are
        // destroyed; a raw pointer would stay non-null.
        pp::Ref<pp::Object> a = scene().find(kind), b = scene().find(kind + " (Clone)");
        if (!a || !b) return false;
        a->setPosition(pp::Vec3(-0.3f, 1.5f, -3.6f));
        b->setPosition(pp::Vec3(0.3f, 2.5f, -3.6f));
        // At 1/60 s a frame, 900 frames give the merge up to 15 seconds; a pair still there after
        // that makes it return false.
        for (int i = 0; i < 900 && (a || b); ++i) frames(1);
        return !a && !b;
    }
    std::set<std::string> pileNames() {
        std::set<std::string> out;
        for (auto* o : scene().findAllWithTag("object")) out.insert(o->name());
        return out;
    }
};

} // namespace

TEST_F(ResumeTest, BackFromTheMenuTheSamePileStandsAtItsStoredPosesWithTheTimeLeft) {
    pairpile::Profile(engine->prefs()).setLevel(7);
    engine->loadSceneNow(pairpile::kGameScene);
    frames(150);
    ASSERT_TRUE(merge("1"));
    ASSERT_TRUE(merge("2"));
    frames(90);
    auto* game = scene().findObjectOfType<pairpile::Game>();
    game->openPauseGame();  // writes the snapshot, also on level 1
    const auto before = pileNames();
    // The names are in a set, so this also says that the eight objects left have eight different
    // names.
    ASSERT_EQ(before.size(), 8u);
    EXPECT_FALSE(before.count("1") || before.count("1 (Clone)"));
    // A merged pair's keys are gone, every one.
    EXPECT_FALSE(engine->prefs().has("7_1_positionx"));
    EXPECT_FALSE(engine->prefs().has("7_1_rotationx"));
    EXPECT_FALSE(engine->prefs().has("7_1_clone_rotationx"));
    game->goMainMenu();
    frames(2);
    ASSERT_EQ(scene().number(), pairpile::kMenuScene);
    const int timeLeft = pairpile::Profile(engine->prefs()).savedLevelSeconds();
    EXPECT_GT(timeLeft, 0);
    EXPECT_LT(timeLeft, 420);

    engine->loadScene(pairpile::kGameScene);
    engine->frame(0.0);  // the scene starts and the pile is restored; no physics step yet
    EXPECT_EQ(pileNames(), before);
    testing_support::expectKindsAsNamed(scene().findAllWithTag("object"));
    for (auto* o : scene().findAllWithTag("object")) {
        const std::string& name = o->name();
        // Only a twin's name holds a space: "3 (Clone)" gives 7_3_clone_position, while "3" is
        // taken whole and gives 7_3_position.
        const bool twin = name.find(' ') != std::string::npos;
        const std::string key = "7_" + name.substr(0, name.find(' ')) + (twin ? "_clone_position" : "_position");
        const pp::Vec3 stored = pairpile::Load::loadVector3(key);
        EXPECT_NEAR(glm::distance(o->position(), stored), 0.0f, 1e-4f) << name;
    }
    EXPECT_TRUE(testing_support::play().pileReady);
    EXPECT_EQ(scene().findObjectOfType<pairpile::Game>()->startPath(), pairpile::StartPath::Resumed);
    frames(2);
    auto* timer = scene().findObjectOfType<pairpile::LevelTimes>();
    ASSERT_NE(timer, nullptr);
    // One second of slack: the saved time is in whole seconds and the timer has already run for
    // two frames.
    EXPECT_NEAR(timer->levelTime, timeLeft, 1);
}

TEST_F(ResumeTest, ThePausePanelWritesTheSnapshotEvenOnTheFirstLevel) {
    pairpile::Profile(engine->prefs()).setLevel(1);
    engine->loadSceneNow(pairpile::kGameScene);
    frames(30);
    bool any = false;
    // The underscore belongs to the prefix, so a key of level 10 such as 10_4_positionx would not
    // match.
    for (const auto& e : engine->prefs().entries()) any = any || e.key.rfind("1_", 0) == 0;
    EXPECT_FALSE(any) << "the first level has no periodic save";
    scene().findObjectOfType<pairpile::Game>()->openPauseGame();
    EXPECT_TRUE(engine->prefs().has("1_1_positionx"));
    EXPECT_TRUE(engine->prefs().has("1_1_clone_positionx"));
}
