// The test-mode ads service: loading, the placeholder over the scene, its countdown in real
// time, the close button, refusals, presses kept from the game, scene switches, and the
// headless driver's "ads" step on the real binary.
#include "platform/ads.h"
#include "platform/engine/engine.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "support/run_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace pp;

namespace {

// Every callback as one line: "ready:video", "start:rewardedVideo", "finish:video:skipped".
class Recorder final : public AdsListener {
public:
    // The four overrides flatten each callback into one string, so a test can compare order,
    // placement and result in a single vector equality.
    void onAdsReady(const std::string& p) override { events.push_back("ready:" + p); }
    void onAdsError(const std::string& m) override { events.push_back("error:" + m); }
    void onAdsStart(const std::string& p) override { events.push_back("start:" + p); }
    void onAdsFinish(const std::string& p, AdResult r) override {
        events.push_back("finish:" + p + ":" + adResultName(r));
    }
    // Hands over the events and leaves the list empty, so the next check sees only what came after
    // this call.
    std::vector<std::string> take() { return std::exchange(events, {}); }
    std::vector<std::string> events;
};

// Counts presses that reach its object.
class PressCounter : public ComponentOf<PressCounter> {
public:
    void onPointerDown() override { ++presses; }
    int presses = 0;
};

// Seconds passed by one frame. With the options below, loading takes 5 frames, a whole ad 20 and
// the skip delay 10; the frame counts in the tests rest on these numbers.
constexpr double kFrame = 0.1;

struct AdsTest : ::testing::Test {
    AdsTest() {
        engine.addScene(0, [](Scene&) {});
        engine.addScene(1, [](Scene&) {});
        engine.loadSceneNow(0);
        ads().addListener(listener);
    }

    // Builds the engine's services and, through the reference, hands back a raw pointer to the
    // input queue. The engine owns the queue after the move, so the pointer is good only while the
    // engine lives.
    static Services services(QueuedInput*& input) {
        Services s;
        TestAdsOptions options;
        options.readyDelay = 0.5;
        options.length = 2.0;
        options.skipAfter = 1.0;
        s.ads = makeTestAds(options);
        auto queued = std::make_unique<QueuedInput>();
        input = queued.get();
        s.input = std::move(queued);
        return s;
    }

    // The cast is unchecked and holds because services() installs what makeTestAds returns.
    TestAds& ads() { return static_cast<TestAds&>(engine.ads()); }
    Scene& scene() { return *engine.scene(); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine.frame(kFrame);
    }
    // Initialised and loaded, with the load's ready calls already heard.
    void loaded() {
        // Five frames of 0.1 s use up the 0.5 s ready delay exactly. A change to either number has
        // to be matched here.
        ads().initialize("pairpile-test", true);
        frames(5);
        listener.take();
    }
    // Gives null when no object has that name, so tests can check that a widget is absent. Where
    // it must exist, they assert the pointer before using it.
    template <class T>
    T* widget(const char* name) {
        Object* o = scene().find(name);
        return o ? o->get<T>() : nullptr;
    }
    // Press and release go into separate frames, so a tap also moves a showing ad on by 0.2 s. The
    // point is captured by value because the queue is given the action to keep.
    void tap(Vec2 at) {
        input->queue([at](Input& in) { in.pressPointer(at); });
        engine.frame(kFrame);
        input->queue([](Input& in) { in.releasePointer(); });
        engine.frame(kFrame);
    }
    // Counts instead of stopping at the first match, so a second placeholder would show up as 2.
    // Inactive ones are left out.
    int overlays() {
        int n = 0;
        for (Object* o : scene().objects()) n += o->name() == TestAds::kOverlay && o->activeInHierarchy();
        return n;
    }

    // Must stay declared before the engine. Members are initialised in declaration order, and
    // services() writes this pointer while the engine is being built; declared after it, the null
    // initialiser would wipe the pointer out.
    QueuedInput* input = nullptr;
    Engine engine{services(input)};
    Recorder listener;
};

} // namespace

TEST_F(AdsTest, PlacementsAreReadyOnlyOnceLoadedAfterInitialising) {
    // A full second, twice the ready delay, so readiness here could not be blamed on too short a
    // wait.
    frames(10);
    EXPECT_FALSE(ads().isReady()) << "ready without initialise";
    ads().initialize("pairpile-test", true);
    EXPECT_TRUE(ads().isInitialized());
    // Asking is not neutral: it makes the service track this placement too, which is why a ready
    // call for it is expected further down.
    EXPECT_FALSE(ads().isReady("rewardedVideo"));
    // At 0.4 s the load is one frame short of its 0.5 s delay; the single frame after these checks
    // completes it.
    frames(4);
    EXPECT_FALSE(ads().isReady());
    EXPECT_TRUE(listener.events.empty());
    frames(1);
    EXPECT_TRUE(ads().isReady());
    EXPECT_TRUE(ads().isReady("rewardedVideo"));
    // The default placement and every one asked about hear their ready call, once.
    auto events = listener.take();
    // The order of the two ready calls is not part of the contract, so they are sorted before the
    // comparison.
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"ready:rewardedVideo", "ready:video"}));
    frames(5);
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(AdsTest, InitialiseCountsOnceAndNeedsAGameIdentifier) {
    ads().initialize("", true);
    EXPECT_FALSE(ads().isInitialized());
    frames(1);
    EXPECT_EQ(listener.take(), (std::vector<std::string>{"error:no game identifier; ads stay off"}));
    // Empties the log so that the count further down covers only the two calls with an identifier.
    log::init(false);
    log::drain();
    ads().initialize("pairpile-test", true);
    frames(3);
    ads().initialize("pairpile-test", true);  // a later game scene: the load is not restarted
    // Three frames before the repeated call and two after it make up the 0.5 s delay. Had the
    // second call restarted the load, only 0.2 s would have passed and the placement would not be
    // ready.
    frames(2);
    EXPECT_TRUE(ads().isReady());
    const auto lines = log::drain();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "info: ads: initialised in test mode"), 1);
    // The game identifier must not appear in any log line, so a new log message in the service
    // must leave it out.
    for (const auto& line : lines) EXPECT_EQ(line.find("pairpile-test"), std::string::npos) << line;
}

// A shown ad sits over the scene, counts down on real frame time whatever the time scale,
// reports start in the next frame (never inside show) and finishes as configured.
struct ShowCase {
    // Used twice: as the answer set in the service and as the ending expected in the finish event.
    AdResult result;
    float timeScale;
};

class AdsShowTest : public AdsTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(AdsShowTest, RunsItsLengthOverTheSceneAndFinishesAsAnswered) {
    const ShowCase c = GetParam();
    // An empty ready leaves readiness to the normal load delay; only the way the ad ends is set
    // here.
    ads().answer({.ready = std::nullopt, .result = c.result});
    loaded();
    // At scale 0 game time stands still, so a countdown that ran on scaled time would never end
    // and the test would fail.
    engine.time().setTimeScale(c.timeScale);
    ads().show("rewardedVideo");
    EXPECT_TRUE(listener.events.empty()) << "a callback from inside show()";
    EXPECT_TRUE(ads().isShowing());
    EXPECT_EQ(overlays(), 1);
    ASSERT_TRUE(widget<Text>(TestAds::kPlacementText));
    EXPECT_EQ(widget<Text>(TestAds::kPlacementText)->text, "rewardedVideo");
    EXPECT_EQ(widget<Text>(TestAds::kCountdownText)->text, "Reward in 2 s");
    frames(1);
    EXPECT_EQ(listener.take(), (std::vector<std::string>{"start:rewardedVideo"}));
    // Ten frames have now passed since show(), so 1.0 s of the 2.0 s is left.
    frames(9);
    EXPECT_EQ(widget<Text>(TestAds::kCountdownText)->text, "Reward in 1 s");
    EXPECT_EQ(engine.time().timeScale(), c.timeScale) << "the service touched the time scale";
    // This makes 19 frames, or 1.9 s, still short of the length. The single frame that follows
    // reaches 2.0 s and must bring the finish.
    frames(9);
    EXPECT_TRUE(listener.events.empty()) << "finished before its length";
    frames(1);
    EXPECT_EQ(listener.take(), (std::vector<std::string>{std::string("finish:rewardedVideo:") + adResultName(c.result)}));
    EXPECT_FALSE(ads().isShowing());
    EXPECT_EQ(overlays(), 0);
    // The count above sees active objects only; this also checks that the placeholder can no
    // longer be found by name.
    EXPECT_EQ(scene().find(TestAds::kOverlay), nullptr);
    EXPECT_EQ(engine.time().timeScale(), c.timeScale);
}

INSTANTIATE_TEST_SUITE_P(Results, AdsShowTest,
                         ::testing::Values(ShowCase{AdResult::Finished, 0.0f}, ShowCase{AdResult::Skipped, 1.0f},
                                           ShowCase{AdResult::Failed, 0.0f}),
                         [](const ::testing::TestParamInfo<ShowCase>& info) {
                             // Test names must be unique and may not contain a dot, so the scale
                             // is spelled out as a suffix instead of printed as a number, giving
                             // for example skippedAtTimeScale1.
                             return std::string(adResultName(info.param.result)) +
                                    (info.param.timeScale == 0.0f ? "AtTimeScale0" : "AtTimeScale1");
                         });

TEST_F(AdsTest, ARewardedVideoClosedBeforeItsEndIsSkipped) {
    loaded();
    engine.time().setTimeScale(0.0f);
    ads().show("rewardedDailyVideo");
    // Half a second is less than the 1.0 s skip delay, so the close button found next shows that
    // the delay does not hold back a rewarded video.
    frames(5);
    listener.take();
    auto* close = widget<Button>(TestAds::kCloseButton);
    ASSERT_TRUE(close) << "a rewarded video can be closed at once";
    tap(close->screenRect().center());
    EXPECT_EQ(listener.take(), (std::vector<std::string>{"finish:rewardedDailyVideo:skipped"}));
    EXPECT_EQ(overlays(), 0);
    // Three seconds outlast both the rest of the 2.0 s ad and the 0.5 s reload. A countdown still
    // running after the close would add a second finish to the list.
    frames(30);
    EXPECT_EQ(listener.take(), (std::vector<std::string>{"ready:rewardedDailyVideo"})) << "no second finish, one reload";
}

TEST_F(AdsTest, AnInterstitialCanBeSkippedOnlyAfterItsSkipDelay) {
    loaded();
    ads().show();
    frames(1);
    EXPECT_EQ(listener.take(), (std::vector<std::string>{"start:video"}));
    EXPECT_EQ(widget<Button>(TestAds::kCloseButton), nullptr);
    ASSERT_TRUE(widget<Text>("TestAdSkipIn"));
    // After one frame 0.9 s of the delay remains and the text says 1: the seconds are rounded up.
    EXPECT_EQ(widget<Text>("TestAdSkipIn")->text, "Skip in 1");
    // Calls the service directly, past the missing button, to check that the delay is enforced in
    // close() itself and not just by hiding the button.
    ads().close();
    frames(1);
    EXPECT_TRUE(listener.events.empty()) << "closed before it could be";
    // One, one and eight frames add up to the 1.0 s skip delay, when the button takes the place of
    // the countdown to it.
    frames(8);
    auto* close = widget<Button>(TestAds::kCloseButton);
    ASSERT_TRUE(close);
    EXPECT_EQ(widget<Text>("TestAdSkipIn"), nullptr);
    tap(close->screenRect().center());
    EXPECT_EQ(listener.take(), (std::vector<std::string>{"finish:video:skipped"}));
}

TEST_F(AdsTest, APlacementLoadsAgainAfterEachAdUnlessAnsweredReady) {
    loaded();
    ads().show("rewardedVideo");
    // Twenty frames are exactly the ad's length, so the reload has only begun and the placement
    // must not be ready yet. Five more frames complete it.
    frames(20);
    listener.take();
    EXPECT_FALSE(ads().isReady("rewardedVideo"));
    EXPECT_TRUE(ads().isReady()) << "other placements stay loaded";
    frames(5);
    EXPECT_TRUE(ads().isReady("rewardedVideo"));
    EXPECT_EQ(listener.take(), (std::vector<std::string>{"ready:rewardedVideo"}));
    // A fixed ready answer overrides the reload: after the next ad the placement is ready at once,
    // without the five frames needed above.
    ads().answer({.ready = true, .result = std::nullopt});
    ads().show("rewardedVideo");
    frames(20);
    EXPECT_TRUE(ads().isReady("rewardedVideo"));
}

// Each refusal: an error in the next frame, no placeholder, no start.
struct Refusal {
    const char* what;
    std::function<void(AdsTest&)> setUp;
    const char* error;
};

TEST_F(AdsTest, AShowThatCannotHappenReportsAnErrorAndShowsNothing) {
    const std::vector<Refusal> refusals = {
        {"not initialised", [](AdsTest&) {}, "error:not initialised; 'rewardedVideo' is not shown"},
        {"still loading", [](AdsTest& t) { t.ads().initialize("pairpile-test", true); },
         "error:'rewardedVideo' is not ready"},
        {"answered not ready",
         [](AdsTest& t) {
             // The service was already initialised by the case before, so this only runs out the
             // load delay. The refusal then comes from the answer alone and not from an unfinished
             // load.
             t.loaded();
             t.ads().answer({.ready = false, .result = std::nullopt});
         },
         "error:'rewardedVideo' is not ready"},
    };
    // Each case goes one step further than the one before, on the same service.
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        r.setUp(*this);
        // Drops whatever the preparation reported, so that the comparison holds the refusal and
        // nothing else.
        listener.take();
        ads().show("rewardedVideo");
        EXPECT_EQ(overlays(), 0);
        EXPECT_FALSE(ads().isShowing());
        frames(1);
        EXPECT_EQ(listener.take(), (std::vector<std::string>{r.error}));
    }
}

TEST_F(AdsTest, ASecondShowWhileAnAdIsUpIsRefused) {
    loaded();
    ads().show("rewardedVideo");
    // The default placement is loaded as well, so the ad already on screen is the only reason to
    // refuse it.
    ads().show();
    EXPECT_EQ(overlays(), 1);
    frames(1);
    EXPECT_EQ(listener.take(), (std::vector<std::string>{"start:rewardedVideo",
                                                         "error:an ad is already showing; 'video' is not shown"}));
}

TEST_F(AdsTest, ThePlaceholderKeepsEveryPressFromTheGame) {
    Object& cameraObject = scene().create("Main Camera");
    cameraObject.setTag("MainCamera");
    cameraObject.add<Camera>();
    cameraObject.setPosition(Vec3(0.0f, 0.0f, -10.0f));
    Object& box = scene().create("box");
    Shape shape;
    shape.size = Vec3(4.0f);
    box.add<Collider>(shape);
    auto& counter = box.add<PressCounter>();
    // Projects the box's position to the screen, so the tap lands on the box without a hard-coded
    // pixel position.
    const Vec3 onScreen = Camera::main(scene())->worldToScreen(box.position());
    const Vec2 at(onScreen.x, onScreen.y);
    frames(1);
    // The control: without an ad this tap must reach the box. Otherwise an unchanged count later
    // would prove nothing.
    tap(at);
    ASSERT_EQ(counter.presses, 1) << "the press does not reach the box even without an ad";

    loaded();
    ads().show("rewardedVideo");
    // A game canvas made after the ad, with a button on that very point, is still under it.
    Object& hud = scene().create("Hud");
    hud.add<Canvas>();
    Object& buttonObject = scene().create("Button", &hud);
    auto& button = buttonObject.add<Button>();
    // Stretched over its canvas, the button covers the tapped point, so a click would be counted
    // if the ad let the press through.
    button.stretch();
    int clicks = 0;
    button.addListener([&] { ++clicks; });
    frames(1);
    tap(at);
    EXPECT_EQ(counter.presses, 1) << "a press went through the ad to the 3D object";
    EXPECT_EQ(clicks, 0) << "a press went through the ad to a game button";
    // An earlier place in the draw order means drawn underneath, so the game's button has to come
    // before the ad's countdown text.
    const auto order = Ui::drawOrder(scene());
    EXPECT_LT(std::find(order.begin(), order.end(), &button) - order.begin(),
              std::find(order.begin(), order.end(), widget<Text>(TestAds::kCountdownText)) - order.begin())
        << "the ad is drawn under a canvas made after it";
}

TEST_F(AdsTest, KeysAndTypingDoNotReachTheGameWhileAnAdShows) {
    // Presses a key without releasing it and types a letter in the same frame, so held keys, fresh
    // presses and text can all be checked afterwards.
    const auto typeWhileHolding = [&] {
        input->queue([](Input& in) {
            in.pressKey("E");
            in.typeText("a");
        });
        frames(1);
    };
    typeWhileHolding();
    ASSERT_TRUE(engine.input().keyDown("E"));
    // Lets go of the key before the ad, so that the second call makes a new press and the key is
    // not simply still held from the control run.
    input->queue([](Input& in) { in.releaseKey("E"); });
    frames(1);

    loaded();
    ads().show("rewardedVideo");
    frames(1);
    typeWhileHolding();
    EXPECT_FALSE(engine.input().keyDown("E"));
    EXPECT_FALSE(engine.input().key("E"));
    EXPECT_EQ(engine.input().textTyped(), "");
}

TEST_F(AdsTest, AnAdUpDuringASceneSwitchMovesToTheNewSceneAndFinishes) {
    loaded();
    ads().show("rewardedVideo");
    // The switch is only requested here; it happens during the next frame, while the ad is up.
    engine.loadScene(1);
    frames(1);
    EXPECT_EQ(scene().number(), 1);
    EXPECT_EQ(overlays(), 1);
    EXPECT_EQ(listener.take(), (std::vector<std::string>{"start:rewardedVideo"}));
    EXPECT_EQ(widget<Text>(TestAds::kCountdownText)->text, "Reward in 2 s");
    // With the frame spent on the switch this makes 20, the ad's full length. A countdown
    // restarted by the new scene would not have finished yet.
    frames(19);
    EXPECT_EQ(listener.take(), (std::vector<std::string>{"finish:rewardedVideo:finished"}));
    EXPECT_EQ(overlays(), 0);
}

// A game component that listens, as the rewarded-video script does.
class ListeningComponent : public ComponentOf<ListeningComponent>, public AdsListener {
public:
    void onAdsFinish(const std::string&, AdResult) override { ++finishes; }
    // Static so that the count can still be read after the component has been destroyed with its
    // scene.
    static inline int finishes = 0;
};

TEST_F(AdsTest, AListenerHearsUntilRemovedOrDestroyed) {
    // A static count outlives a test, so a repeated run in the same process has to start it from
    // zero.
    ListeningComponent::finishes = 0;
    auto& component = scene().create("listener").add<ListeningComponent>();
    ads().addListener(component);
    struct RemovesItself final : AdsListener {
        AdsService* service = nullptr;
        int heard = 0;
        void onAdsStart(const std::string&) override {
            ++heard;
            // Removal from inside the callback: the service must cope with its listener list
            // changing while it is telling the listeners.
            service->removeListener(*this);
        }
    } removes;
    removes.service = &ads();
    ads().addListener(removes);
    loaded();
    ads().show();
    frames(20);
    EXPECT_EQ(ListeningComponent::finishes, 1);
    EXPECT_EQ(removes.heard, 1);
    engine.loadScene(1);  // the component goes with its scene
    // These frames carry out the scene switch and cover the 0.5 s reload, so the second ad can be
    // shown.
    frames(5);
    ads().show();
    frames(20);
    EXPECT_EQ(ListeningComponent::finishes, 1);
    EXPECT_EQ(removes.heard, 1);
    EXPECT_EQ(listener.take().back(), "finish:video:finished") << "the others still hear";
}

// The real binary: the "ads" step changes the answers, and the dump lists the placeholder.
TEST(AdsDriver, TheAdsStepChangesHowTestAdsAnswer) {
    const auto dir = testing_support::freshDataDir("ads-driver");
    // The first step makes the placement refuse; the second reverses that and fixes the ending as
    // skipped. The ad length is set to 1 s on the command line, so the 1.1 s wait runs past its
    // end.
    const auto script = nlohmann::json::parse(R"({"steps": [
        {"ads": {"ready": false, "show": "rewardedVideo"}}, {"frames": 1}, {"dump": "refused"},
        {"ads": {"ready": true, "result": "skipped", "show": "rewardedVideo"}}, {"frames": 1}, {"dump": "showing"},
        {"seconds": 1.1}, {"dump": "ended"}]})");
    const auto run = testing_support::runDriver(dir, script, {"--set", "ads_length=1"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.dumps.size(), 3u);
    auto shown = [](const nlohmann::json& dump, const std::string& name) {
        const auto& list = dump["ui"]["shown"];
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    // Looks for a part of a line, so any prefix the log puts in front does not matter.
    auto logged = [](const nlohmann::json& dump, const std::string& text) {
        for (const auto& line : dump["log"])
            if (line.get<std::string>().find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_FALSE(shown(run.dumps[0], TestAds::kOverlay));
    EXPECT_TRUE(logged(run.dumps[0], "ads: 'rewardedVideo' is not ready"));
    for (const char* name : {TestAds::kOverlay, TestAds::kPlacementText, TestAds::kCountdownText, TestAds::kCloseButton})
        EXPECT_TRUE(shown(run.dumps[1], name)) << name;
    EXPECT_EQ(run.dumps[1]["ui"]["texts"][TestAds::kPlacementText], "rewardedVideo");
    // Shows that the length given on the command line reached the service, as one frame in the
    // text already stands at 1.
    EXPECT_EQ(run.dumps[1]["ui"]["texts"][TestAds::kCountdownText], "Reward in 1 s");
    EXPECT_FALSE(shown(run.dumps[2], TestAds::kOverlay));
    EXPECT_TRUE(logged(run.dumps[2], "ads: test ad 'rewardedVideo' skipped"));

    // An unknown result must stop the run with status 2 and an error that names the step, counted
    // from 1.
    const auto bad = testing_support::runDriver(dir, nlohmann::json::parse(R"({"steps": [{"ads": {"result": "won"}}]})"));
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("step 1 (ads)"), std::string::npos) << bad.err;
    std::filesystem::remove_all(dir);
}

// An engine made without ads or a vibrator gets services that do nothing, never the test
// doubles: a production path that forgets to install its own shows no placeholder ad and
// records nothing.
TEST(EngineDefaults, WithoutAdsOrAVibratorTheEngineHasOnesThatDoNothing) {
    // Empty services on purpose: whatever the engine answers with below is its own default.
    Engine engine{Services{}};
    engine.addScene(0, [](Scene&) {});
    engine.loadSceneNow(0);
    EXPECT_EQ(dynamic_cast<TestAds*>(&engine.ads()), nullptr);
    EXPECT_EQ(engine.vibrator().kind(), "none");
    EXPECT_FALSE(engine.vibrator().hasVibrator());

    Recorder listener;
    engine.ads().addListener(listener);
    engine.ads().initialize("pairpile-test", true);
    engine.frame(kFrame);
    // The default service accepts the initialisation but never has a placement ready, so show()
    // takes the refusal path.
    EXPECT_TRUE(engine.ads().isInitialized());
    EXPECT_FALSE(engine.ads().isReady());
    engine.ads().show("rewardedVideo");
    EXPECT_TRUE(listener.events.empty()) << "show() must return before its error is told";
    engine.frame(kFrame);
    ASSERT_EQ(listener.events.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the wording of the error open.
    EXPECT_EQ(listener.events[0].rfind("error:", 0), 0u) << listener.events[0];
    EXPECT_FALSE(engine.ads().isShowing());
    EXPECT_EQ(engine.scene()->find(TestAds::kOverlay), nullptr);
}
