// The soak player: its choices, one pointer action per frame, and the run that checks the
// invariants (app/soak_checks.h) after every frame.
#include "app/soak.h"

#include "app/bot.h"
#include "app/session.h"
#include "app/soak_checks.h"
#include "flow/level_times.h"
#include "platform/input.h"
#include "platform/ui.h"
#include "profile/player.h"
#include "play/doors.h"
#include "play/pile_object.h"
#include "play/play_state.h"
#include "profile/run_state.h"
#include "scenes/scenes.h"

#include <fmt/format.h>

#include <cctype>
#include <csignal>
#include <chrono>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <vector>

namespace pairpile {

// Plays the game by itself from a seed, mostly through pointer input, and stops when enough levels
// are won or something goes wrong. The player keeps a queue of small steps; when it runs dry, a
// menu or game turn looks at the scene and plans the next ones. In runSoak, the player acts first,
// then the engine runs a frame, the clock moves on, and the player's updated record goes to the
// checks. The player draws its choices from one generator, so adding, removing or reordering a
// draw changes the rest of a seed's run.
const std::vector<std::string> kSoakActions = {"hint", "stoptime", "pause", "menu", "switch", "throw", "wrong",
                                               "timeout", "continue", "video", "freecoins"};

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr int kDragFrames = 12;
constexpr float kDropX = -0.3f, kDropZ = -3.4f;     // over the doors, as the bot lets go
constexpr double kClockStartMs = 1.8e12;            // a fixed wall clock, so a seed repeats
// Six hours are 6 * 3600 * 1000 = 21,600,000 milliseconds.
constexpr double kSixHoursMs = 2.16e7;
constexpr int kMaxDownloadTries = 8;
constexpr std::size_t kActionsKept = 24;
// At 60 frames a second this is 72,000 frames, counted in game time and not in real time.
constexpr int kLevelFrameBudget = 60 * 60 * 20;     // twenty minutes of play per level at most

// The device of a soak: a fixed identifier and a clock that moves with the frames (and jumps
// when the soak lets hours pass), so a seed plays the same run again.
class SoakDevice final : public pp::Device {
public:
    explicit SoakDevice(std::string id) : id_(std::move(id)) {}
    std::string deviceId() override { return id_; }
    pp::Clock::time_point now() override {
        return pp::Clock::time_point(std::chrono::duration_cast<pp::Clock::duration>(std::chrono::duration<double, std::milli>(ms_)));
    }
    bool networkReachable() override { return true; }
    // Reports success without opening anything, so a link in the game does not leave the soak.
    bool openUrl(const std::string&) override { return true; }
    void setMs(double ms) { ms_ = ms; }
    void advanceMs(double ms) { ms_ += ms; }

private:
    std::string id_;
    double ms_ = kClockStartMs;
};

// The kind is the name up to its first space, so "Duck 1" and "Duck 2" are twins of kind "Duck". A
// name without a space is its own kind.
std::string kindOf(const std::string& name) { return name.substr(0, name.find(' ')); }

// One pointer action, a wait, or a call, in the order the soak player planned them.
struct Step {
    // `at` belongs to Press and Move, `frames` and `until` to Wait, and `call` to Call. The plan
    // fills steps by position, so the order of these fields matters.
    enum class Kind { Press, Move, Release, Wait, Call } kind;
    pp::Vec2 at{0.0f};
    int frames = 0;
    std::function<bool()> until;
    std::function<void()> call;
};

class SoakPlayer {
public:
    // The engine, the input and the device are held by reference and must outlive the player.
    SoakPlayer(pp::Engine& engine, pp::QueuedInput& input, SoakDevice& device, std::uint64_t seed,
               std::set<std::string> without)
        : engine_(engine), input_(input), device_(device), random_(seed), without_(std::move(without)) {}

    // Sends at most one pointer action to the coming frame. Pointer steps and unfinished waits end
    // the turn, while finished waits and calls let the next step follow in the same frame.
    void beforeFrame() {
        // A purchase is flagged for one frame, so the flag is cleared before the steps that may
        // raise it.
        boughtTime_ = false;
        pp::Scene* scene = engine_.scene();
        // While a scene change is pending, the old scene is about to go, so nothing more is
        // planned or sent.
        if (!scene || engine_.pendingScene()) return;
        // A reloaded scene could sit at the same address, so the pointer test alone is not enough;
        // switched_ covers that case.
        if (scene != scene_ || switched_) enterScene(*scene);
        while (!plan_.empty()) {
            Step& s = plan_.front();
            switch (s.kind) {
            case Step::Kind::Press: {
                // The position is copied out because the step is removed before the queued
                // function has to run.
                const pp::Vec2 at = s.at;
                input_.queue([at](pp::Input& in) { in.pressPointer(at); });
                plan_.pop_front();
                return;
            }
            case Step::Kind::Move: {
                const pp::Vec2 at = s.at;
                input_.queue([at](pp::Input& in) { in.movePointer(at); });
                plan_.pop_front();
                return;
            }
            case Step::Kind::Release:
                input_.queue([](pp::Input& in) { in.releasePointer(); });
                plan_.pop_front();
                return;
            case Step::Kind::Wait:
                // The condition is tested first and can end the wait early. A count of 1 holds the
                // queue for one frame, since it drops to 0 and then to -1; a count of 0 passes at
                // once.
                if ((s.until && s.until()) || --s.frames < 0) {
                    plan_.pop_front();
                    continue;
                }
                return;
            case Step::Kind::Call: {
                // The call is moved out and its step removed first, because it may append steps of
                // its own. The loop then goes on with those in this same frame.
                auto call = std::move(s.call);
                plan_.pop_front();
                call();
                continue;
            }
            }
        }
        // What is decided here starts on the next frame.
        decide(*scene);
    }

    void afterFrame() {
        if (pendingSwitch()) switched_ = true;
        pp::Scene* scene = engine_.scene();
        if (!scene || scene != scene_ || scene->number() != kGameScene) return;
        const int pile = static_cast<int>(scene->findAllWithTag("object").size());
        if (pile < pile_) {
            straightFor_ = 0.0;
            crooked_ = false;  // a merge: straight play starts counting again
        }
        pile_ = pile;
        const bool playing = currentPlayState(engine_).pileReady && pile > 0 && levelTime(*scene) > 0 &&
                             !shown(*scene, "PanelFail") && !shown(*scene, "PanelPause") && !pendingSwitch();
        if (playing && !crooked_ && !timeout_) straightFor_ += engine_.time().deltaTime();
        else if (!playing || crooked_ || timeout_) straightFor_ = 0.0;
    }

    // Hands the checks a copy of what the player did, so they can tell effects the player caused
    // from unexpected ones. It has to be taken after afterFrame has updated the straight-play
    // time.
    SoakFrame frame() const {
        SoakFrame f;
        f.straightFor = straightFor_;
        f.pressedHint = pressedHint_;
        f.boughtTime = boughtTime_;
        f.freeCoins = freeCoins_;
        return f;
    }

    long actions() const { return actions_; }
    const std::deque<std::string>& lastActions() const { return log_; }
    const std::string& abort() const { return abort_; }
    int contentEnd() const { return contentEnd_; }   // the level past the last one there is, 0 before

private:
    // ---- the pieces of a plan

    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < p; }
    bool allowed(const char* action) const { return !without_.count(action); }
    // The draw comes before the exclusion test, so an excluded action still uses up its random
    // number.
    bool may(const char* action, double p) { return chance(p) && allowed(action); }
    // Both ends are included, so an index into a list needs size minus one as its upper end.
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    float between(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random_); }

    void note(const std::string& what) {
        ++actions_;
        log_.push_back(fmt::format("frame {} level {}: {}", engine_.time().frameCount(), Player{}.level(), what));
        if (log_.size() > kActionsKept) log_.pop_front();
    }

    void wait(int frames, std::function<bool()> until = {}) { plan_.push_back({Step::Kind::Wait, {}, frames, std::move(until), {}}); }
    void then(std::function<void()> call) { plan_.push_back({Step::Kind::Call, {}, 0, {}, std::move(call)}); }

    bool shown(pp::Scene& scene, const char* name) const {
        pp::Object* o = scene.find(name);
        return o && o->activeInHierarchy();
    }

    // A scene without a LevelTimes reads as 0 seconds, which afterFrame takes as not playing.
    static int levelTime(pp::Scene& scene) {
        auto* times = scene.findObjectOfType<LevelTimes>();
        return times ? times->levelTime : 0;
    }

    bool pendingSwitch() const { return engine_.pendingScene().has_value(); }

    // The press and release of a button that a press would hit now (the active one of that name).
    bool click(pp::Scene& scene, const std::string& name) {
        // Names can repeat, so the search goes on until an active object of that name also has a
        // point to press. If none has one, nothing is planned and false is returned, which lets
        // callers try the next choice.
        std::optional<pp::Vec2> at;
        for (pp::Object* o : scene.objects())
            if (o->name() == name && o->activeInHierarchy() && (at = buttonPoint(scene, *o))) break;
        if (!at) return false;
        plan_.push_back({Step::Kind::Press, *at});
        plan_.push_back({Step::Kind::Release});
        // Press and release go out on separate frames; one more frame passes before the next step.
        wait(1);
        note("press " + name);
        return true;
    }

    // Press on the object, carry it along a straight line to `to` and let go.
    void drag(pp::Scene& scene, pp::Object& o, pp::Vec2 to, int frames, const std::string& what) {
        const pp::Vec3 s = pp::Camera::main(scene)->worldToScreen(o.position());
        drag(o, pp::Vec2(s.x, s.y), to, frames, what);
    }
    // Pressed at `from`, a point where the camera sees `o`.
    void drag(pp::Object& o, pp::Vec2 from, pp::Vec2 to, int frames, const std::string& what) {
        plan_.push_back({Step::Kind::Press, from});
        for (int i = 1; i <= frames; ++i)
            plan_.push_back({Step::Kind::Move, from + (to - from) * (static_cast<float>(i) / static_cast<float>(frames))});
        plan_.push_back({Step::Kind::Release});
        note(what + " '" + o.name() + "'");
    }

    // An object to the doors; then the wait until it sits in a slot (or has given up).
    void toDoors(pp::Scene& scene, pp::Object& o, const std::string& what) {
        drag(scene, o, dragTarget(scene, o, kDropX, kDropZ), kDragFrames, what);
        pp::Ref<pp::Object> ref = &o;
        wait(150, [this, ref] {
            return !ref || currentDoorSlots(engine_).left == ref.get() || currentDoorSlots(engine_).right == ref.get();
        });
        wait(20);
    }

    // ---- choices

    void enterScene(pp::Scene& scene) {
        scene_ = &scene;
        switched_ = false;
        // The old plan must go, because its waits and calls may hold references to the scene that
        // has just been left.
        plan_.clear();
        // A drag cut short by the switch would otherwise go on holding the pointer in the new
        // scene.
        if (engine_.input().pointerHeld()) input_.queue([](pp::Input& in) { in.releasePointer(); });
        pressedHint_ = false;
        straightFor_ = 0.0;
        crooked_ = false;
        timeout_ = false;
        // A negative time makes the first game turn count as a new attempt.
        attemptTime_ = -1;
        pile_ = -1;
        menuExtras_ = true;
        wait(between(1, 30));  // a player looks before pressing
    }

    void decide(pp::Scene& scene) {
        if (scene.number() == kMenuScene) menuTurn(scene);
        else gameTurn(scene);
        if (plan_.empty()) wait(0);
    }

    void menuTurn(pp::Scene& scene) {
        if (click(scene, "Claim")) {
            wait(between(0, 90));  // the coins fly; leaving before they land is allowed
            return;
        }
        // The extras are tried once per visit; later turns go straight to starting a level.
        if (menuExtras_) {
            menuExtras_ = false;
            if (may("freecoins", 0.3)) {
                // The extra second takes the clock clearly past the six hours.
                device_.advanceMs(kSixHoursMs + 1000.0);
                note("six hours pass");
            }
            // The button is chosen before the chance to press it is drawn, so this draw is made on
            // each visit that gets here.
            const bool reward = chance(0.5);
            if (may("freecoins", 0.6) && click(scene, reward ? "RewardCoin" : "FreeCoin")) {
                freeCoins_ = reward ? 15 : 10;
                wait(between(0, 80));
                return;
            }
        }
        click(scene, "LoadSceneByNum");
    }

    void gameTurn(pp::Scene& scene) {
        if (shown(scene, "EndOfLevelsPanel")) {
            contentEnd_ = Player{}.level();
            return;
        }
        if (shown(scene, "ErroPanel")) {
            if (++downloadTries_ > kMaxDownloadTries) {
                abort_ = "the level pack could not be downloaded (is the server up?)";
                return;
            }
            click(scene, "TryAgainBtn");
            return;
        }
        if (click(scene, "closeAlert")) return;
        if (shown(scene, "PanelNewLevelPack")) {
            if (click(scene, "DownloadAssetBtn")) wait(600, [this, &scene] { return !shown(scene, "PanelNewLevelPack"); });
            return;
        }
        if (shown(scene, "PanelFail")) return failTurn(scene);
        if (shown(scene, "Ok") && chance(0.05)) {
            click(scene, "Ok");
            return;
        }
        if (shown(scene, "goNextLevel")) {
            if (chance(0.3)) click(scene, "goNextLevel");  // often before the panel has settled
            else wait(between(10, 60));
            return;
        }
        if (shown(scene, "PanelPause")) {
            click(scene, "resumeGame");
            return;
        }
        if (!currentPlayState(engine_).pileReady) return;
        downloadTries_ = 0;

        const int time = levelTime(scene);
        if (time > attemptTime_ + 1 || attemptTime_ < 0) {
            // A new attempt (a fresh pile or a continue): sometimes the player lets the time run out.
            timeout_ = Player{}.level() >= 2 && time <= 40 && may("timeout", 0.35);
            if (timeout_) note(fmt::format("lets the time run out ({} s)", time));
        }
        attemptTime_ = time;
        pp::Object* left = currentDoorSlots(engine_).left;
        pp::Object* right = currentDoorSlots(engine_).right;
        const bool busy = (left && right) || currentPlayState(engine_).hintFlying;

        // Switches in the middle of an animation, and the buttons at odd moments.
        if (may("switch", busy ? 0.0008 : 0.0005)) {
            const int to = chance(0.5) ? kGameScene : kMenuScene;
            engine_.loadScene(to);
            crooked_ = true;
            note(fmt::format("scene switch to {}{}", to, busy ? " mid-animation" : ""));
            return;
        }
        if (may("pause", 0.002) && click(scene, "BtnPause")) {
            wait(between(1, 120));
            then([this, &scene] {
                if (!may("menu", 0.3)) click(scene, "resumeGame");
                else click(scene, "goMainMenu");
            });
            return;
        }
        const bool lastSecond = time <= 1;
        const double odd = lastSecond ? 0.2 : (left && !right) || busy ? 0.003 : 0.004;
        if (may("stoptime", odd) && click(scene, "BtnStopTime")) return;
        if (may("hint", odd) && click(scene, "BtnLight")) {
            pressedHint_ = true;
            return;
        }
        if (timeout_ && !lastSecond) return;
        if (busy) return;  // a pair is merging or the hint is flying one

        auto pile = scene.findAllWithTag("object");
        std::map<std::string, std::vector<pp::Object*>> kinds;
        for (pp::Object* o : pile) kinds[kindOf(o->name())].push_back(o);
        std::vector<pp::Object*> reachable;
        for (pp::Object* o : pile)
            if (o != left && o != right && reachableObject(scene, *o)) reachable.push_back(o);
        if (reachable.empty()) return;
        pp::Object* any = reachable[static_cast<std::size_t>(between(0, static_cast<int>(reachable.size()) - 1))];

        if (may("throw", 0.02)) {
            throwObject(scene, *any);
            return;
        }
        if (left && !right && may("wrong", 0.05)) {
            for (pp::Object* o : reachable)
                if (kindOf(o->name()) != kindOf(left->name())) {
                    crooked_ = true;
                    toDoors(scene, *o, "wrong object to the doors");
                    return;
                }
        }
        straightMove(scene, kinds, reachable, any);
    }

    void straightMove(pp::Scene& scene, std::map<std::string, std::vector<pp::Object*>>& kinds,
                      const std::vector<pp::Object*>& reachable, pp::Object* any) {
        const auto reach = [&](pp::Object* o) { return std::find(reachable.begin(), reachable.end(), o) != reachable.end(); };
        pp::Object* left = currentDoorSlots(engine_).left;
        if (left) {
            for (pp::Object* o : kinds[kindOf(left->name())]) {
                if (o == left) continue;
                if (reach(o)) return toDoors(scene, *o, "twin to the doors");
                // Uncover the twin: take what the camera sees where the twin lies, pressing there
                // (its own middle may be covered by a third), and put it down away from the twin.
                pp::Object* cover = pickedAt(scene, *o);
                if (cover && cover != left && cover->tag() == "object") {
                    const pp::Vec3 s = pp::Camera::main(scene)->worldToScreen(o->position());
                    return dig(scene, *cover, pp::Vec2(s.x, s.y), o->position());
                }
            }
            return dig(scene, *any);
        }
        for (auto& [kind, objects] : kinds)
            if (objects.size() == 2 && reach(objects[0]) && reach(objects[1]))
                return toDoors(scene, *objects[0], "pair to the doors");
        toDoors(scene, *any, "one of a pair to the doors");
    }

    // Moves an object out of the way, to the back of the table, to see what lies under it.
    void dig(pp::Scene& scene, pp::Object& o) {
        drag(scene, o, dragTarget(scene, o, between(-2.2f, 2.2f), between(2.4f, 4.2f)), kDragFrames, "aside");
        wait(30);
    }

    // The same, pressed at `press` (a point where the camera sees `o`), and put down at the back of
    // the table where it lies farthest from `keepClear` (what is being uncovered may lie there too).
    void dig(pp::Scene& scene, pp::Object& o, pp::Vec2 press, pp::Vec3 keepClear) {
        pp::Vec2 best(0.0f);
        float farthest = -1.0f;
        for (int i = 0; i < 4; ++i) {
            const pp::Vec2 at(between(-2.2f, 2.2f), between(2.4f, 4.2f));
            const float d = glm::distance(at, pp::Vec2(keepClear.x, keepClear.z));
            if (d > farthest) {
                farthest = d;
                best = at;
            }
        }
        const pp::Camera& camera = *pp::Camera::main(scene);
        const pp::Vec2 to = PileObject::pointerToCarry(camera, o.position(), press, best.x, best.y).value_or(press);
        drag(o, press, to, kDragFrames, "aside");
        wait(30);
    }

    // A quick flick: a short drag that speeds up at the end, so the release throws the object.
    void throwObject(pp::Scene& scene, pp::Object& o) {
        const pp::Vec3 s = pp::Camera::main(scene)->worldToScreen(o.position());
        const pp::Vec2 from(s.x, s.y);
        const pp::Vec2 fling(between(-260.0f, 260.0f), between(-260.0f, 260.0f));
        plan_.push_back({Step::Kind::Press, from});
        // Four slow moves of 2% each are followed by three fast ones of 30%. For a fling of 200
        // the offsets are 4, 8, 12, 16, then 76, 136 and 196, so the pointer is at its fastest
        // just before the release.
        for (int i = 1; i <= 4; ++i) plan_.push_back({Step::Kind::Move, from + fling * (0.02f * static_cast<float>(i))});
        for (int i = 1; i <= 3; ++i) plan_.push_back({Step::Kind::Move, from + fling * (0.08f + 0.3f * static_cast<float>(i))});
        plan_.push_back({Step::Kind::Release});
        wait(40);
        crooked_ = true;
        note(fmt::format("throw '{}' by ({:.0f}, {:.0f})", o.name(), fling.x, fling.y));
    }

    void failTurn(pp::Scene& scene) {
        const int coins = Player{}.coins();
        const double pick = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
        wait(between(0, 60));  // the last pair may still land meanwhile
        then([this, &scene, coins, pick] {
            if (!shown(scene, "PanelFail")) return;
            if (pick < 0.3 && allowed("continue") && shown(scene, "PanelFreeTime") && click(scene, "onClickDailyFreeTime")) {
                wait(900, [this, &scene] { return !shown(scene, "PanelFail"); });
                return;
            }
            if (pick < 0.55 && allowed("continue") && coins >= 100 && click(scene, "onClickBuyTimeForCoin")) {
                boughtTime_ = true;
                return;
            }
            if (pick < 0.7 && allowed("video") && shown(scene, "PanelReward") && Player{}.videosLeft() > 0 &&
                click(scene, "onClickShowAdsReward")) {
                wait(900, [this] { return !runState(engine_).adInProgress; });
                return;
            }
            click(scene, pick < 0.85 || !allowed("menu") ? "resetLevel" : "goMainMenu");
        });
    }

    pp::Engine& engine_;
    pp::QueuedInput& input_;
    SoakDevice& device_;
    std::mt19937_64 random_;
    const std::set<std::string> without_;
    std::deque<Step> plan_;
    // Used for comparison and not followed, since the scene it points to may already be gone.
    const pp::Scene* scene_ = nullptr;
    long actions_ = 0;
    std::deque<std::string> log_;
    // Text here makes runSoak stop before the next engine frame and return 3.
    std::string abort_;
    double straightFor_ = 0.0;
    bool crooked_ = false;      // since the last merge the player did something else than play straight
    bool timeout_ = false;      // letting the time run out in this attempt
    int attemptTime_ = -1;
    int pile_ = -1;
    bool pressedHint_ = false;
    bool boughtTime_ = false;
    int freeCoins_ = 0;
    bool menuExtras_ = true;
    int downloadTries_ = 0;
    bool switched_ = false;     // a scene switch was asked for: the next scene is a new one
    int contentEnd_ = 0;
};

// The latest time stamp in the profile, so that a run on an existing profile starts after it.
double latestStamp() {
    Player p;
    double latest = kClockStartMs;
    for (const auto stamp : {p.freeCoinTakenAtMs(), p.freeTimeTakenAtMs(), p.videoPackRefilledAtMs()})
        if (stamp) latest = std::max(latest, *stamp);
    return latest;
}

// SIGINT or SIGTERM asks the run to end after the frame it is in, with its partial line.
volatile std::sig_atomic_t stopSignal = 0;
extern "C" void onStopSignal(int signal) { stopSignal = signal; }

// Installs the stop handlers for the run (after the engine, whose window library may have put
// its own on SIGINT) and puts back what was there before.
class StopSignals {
public:
    StopSignals() {
        stopSignal = 0;
        interrupt_ = std::signal(SIGINT, onStopSignal);
        terminate_ = std::signal(SIGTERM, onStopSignal);
    }
    ~StopSignals() {
        std::signal(SIGINT, interrupt_ == SIG_ERR ? SIG_DFL : interrupt_);
        std::signal(SIGTERM, terminate_ == SIG_ERR ? SIG_DFL : terminate_);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    void (*interrupt_)(int) = SIG_DFL;
    void (*terminate_)(int) = SIG_DFL;
};

} // namespace

int runSoak(const SoakOptions& options, std::ostream& out) {
    const auto wallStart = std::chrono::steady_clock::now();
    std::error_code ec;
    const bool fresh = !std::filesystem::exists(options.dataDir / "prefs.db", ec);
    Settings settings = options.settings;
    std::string error;
    settings.set("ads_ready_delay", "0", error);
    settings.set("ads_length", "0", error);  // the ads end at once: the soak plays, it does not wait
    auto input = std::make_unique<pp::QueuedInput>();
    pp::QueuedInput& queued = *input;
    auto device = std::make_unique<SoakDevice>(deviceIdFor(options.dataDir));
    SoakDevice& clock = *device;
    device->seed(options.seed);
    SessionOptions session;
    session.dataDir = options.dataDir;
    session.settings = settings;
    session.input = std::move(input);
    session.device = std::move(device);
    session.offFrameInline = true;
    auto engine = makeGameEngine(std::move(session));
    const StopSignals stopSignals;
    clock.setMs(latestStamp() + 1000.0);
    Player profile;
    if (options.fromLevel && profile.level() <= 1) profile.setLevel(*options.fromLevel);
    const int firstLevel = std::max(1, profile.level());
    SoakPlayer player(*engine, queued, clock, options.seed, options.without);
    SoakChecks checks(*engine);
    const auto startFailure = checks.atStart();
    engine->loadSceneNow(kMenuScene);
    const auto replay = [&] {
        std::string command = fmt::format("pairpile --soak {} --levels {}", options.seed, options.levels);
        if (options.fromLevel) command += fmt::format(" --from {}", *options.fromLevel);
        for (const auto& action : options.without) command += " --without " + action;
        command += fresh ? " --data-dir NEW_EMPTY_FOLDER" : " --data-dir COPY_OF_" + options.dataDir.string() + "_AS_IT_WAS";
        if (const std::string& server = options.settings.get("server"); server != Settings{}.get("server")) command += " --server " + server;
        if (const std::string& where = options.settings.get("geolocation"); where != Settings{}.get("geolocation"))
            command += " --set geolocation=" + where;
        return command;
    };
    const auto report = [&](const std::string& what) {
        out << fmt::format("soak seed {}: FAILED at level {}, frame {} (game time {:.1f} s): {}\n", options.seed,
                           Player{}.level(), engine->time().frameCount(), engine->time().time(), what);
        out << "  last actions:\n";
        for (const auto& a : player.lastActions()) out << "    " << a << "\n";
        out << "  replay: " << replay() << "\n";
        out.flush();
    };

    std::set<std::string> reported;
    long levelStart = 0;
    int wonBefore = 0;
    if (startFailure) {
        report(*startFailure);
        return 1;
    }
    const auto totals = [&] {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        return fmt::format("lost {}, merges {}, frames {}, actions {}, invariants checked {}, {:.1f} s", checks.levelsLost(),
                           checks.merges(), engine->time().frameCount(), player.actions(), checks.checks(), seconds);
    };
    for (long frame = 0; checks.levelsWon() < options.levels; ++frame) {
        if (checks.levelsWon() != wonBefore) {
            wonBefore = checks.levelsWon();
            levelStart = frame;
            // Progress for whoever watches the log (`make soak` counts these lines).
            std::cerr << fmt::format("soak seed {}: level won, {} of {}\n", options.seed, wonBefore, options.levels) << std::flush;
        }
        if (const int signal = stopSignal) {
            const int won = checks.levelsWon();
            const std::string levels = won > 0 ? fmt::format("levels {}-{} won {}", firstLevel, firstLevel + won - 1, won)
                                               : std::string("no level won");
            out << fmt::format("soak seed {}: interrupted by {} at level {}; {}, {}\n", options.seed,
                               signal == SIGINT ? "SIGINT" : "SIGTERM", Player{}.level(), levels, totals());
            out.flush();
            return 128 + signal;
        }
        if (frame - levelStart >= kLevelFrameBudget) {
            report(fmt::format("level {} not won in {} frames of play; the run is stuck", Player{}.level(), kLevelFrameBudget));
            return 1;
        }
        player.beforeFrame();
        if (!player.abort().empty()) {
            out << fmt::format("soak seed {}: stopped at level {}: {}\n", options.seed, Player{}.level(), player.abort());
            return 3;
        }
        if (player.contentEnd()) break;
        checks.beforeFrame();
        engine->frame(kFrameSeconds);
        clock.advanceMs(kFrameSeconds * 1000.0);
        player.afterFrame();
        if (const auto failure = checks.afterFrame(player.frame())) {
            if (!options.keepGoing) {
                report(*failure);
                return 1;
            }
            // The same fault reported once: its text without the numbers in it.
            std::string kind;
            for (char c : *failure)
                if (!std::isdigit(static_cast<unsigned char>(c))) kind += c;
            if (reported.insert(kind).second) report(*failure);
        }
    }
    const std::string end = player.contentEnd() ? fmt::format(", no levels after {}", player.contentEnd() - 1) : "";
    out << fmt::format("soak seed {}: levels {}-{} won {}{}, {}\n", options.seed, firstLevel,
                       firstLevel + checks.levelsWon() - 1, checks.levelsWon(), end, totals());
    out.flush();
    return reported.empty() ? 0 : 1;
}

} // namespace pairpile
