// The headless driver: script parsing, the scripted pointer and keys, and the dump.
#include "app/driver.h"

#include "app/bot.h"
#include "app/game_dump.h"
#include "app/session.h"
#include "platform/log.h"
#include "platform/ui.h"
#include "scenes/scenes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace pairpile {

using nlohmann::json;

// Writes typed preferences such as {"PlayerStar": {"int": 80}}, for both the script's "prefs"
// block and its "set" steps. The first bad entry throws, and those before it stay written. `where`
// only labels the error.
void writePrefs(pp::Prefs& prefs, const json& values, const std::string& where) {
    if (!values.is_object()) throw ScriptError(where + ": preference values are an object of keys");
    for (const auto& [key, typed] : values.items()) {
        if (!typed.is_object() || typed.size() != 1)
            throw ScriptError(where + ": '" + key + "' needs one of {\"int\"|\"float\"|\"text\": value}");
        const std::string type = typed.begin().key();
        const json& v = typed.begin().value();
        // "int" accepts whole numbers only, so 80.0 is refused, while "float" accepts both 80 and
        // 80.5.
        if (type == "int" && v.is_number_integer()) prefs.setInt(key, v.get<int>());
        else if (type == "float" && v.is_number()) prefs.setFloat(key, v.get<float>());
        else if (type == "text" && v.is_string()) prefs.setText(key, v.get<std::string>());
        else throw ScriptError(where + ": '" + key + "' has a bad typed value");
    }
}

namespace {

// The machine's device id with a clock the script can set (frozen once set) and seeded draws.
class DriverDevice final : public pp::Device {
public:
    explicit DriverDevice(std::string id) : id_(std::move(id)), system_(pp::makeSystemDevice("")) {}
    std::string deviceId() override { return id_; }
    pp::Clock::time_point now() override { return clock_ ? *clock_ : pp::Clock::now(); }
    bool networkReachable() override { return system_->networkReachable(); }
    // Only logs the address and reports success, so a script that reaches a link opens nothing on
    // the machine.
    bool openUrl(const std::string& url) override {
        spdlog::info("open url: {}", url);
        return true;
    }
    // Takes milliseconds since the clock's epoch, fractions included. Time then stands still at
    // that value, however many frames run, until another clock_ms step moves it.
    void setClockMs(double ms) {
        clock_ = pp::Clock::time_point(
            std::chrono::duration_cast<pp::Clock::duration>(std::chrono::duration<double, std::milli>(ms)));
    }

private:
    std::string id_;
    std::unique_ptr<pp::Device> system_;
    std::optional<pp::Clock::time_point> clock_;
};

// Must match the branches in Driver::runStep: a kind missing here is rejected before it gets
// there, and one listed here without a branch would do nothing and give no error.
const std::vector<std::string> kStepKinds = {"frames", "seconds", "press", "move", "release", "drag",
                                             "click", "key", "type", "set", "delete", "scene", "ads",
                                             "clock_ms", "bot", "wait", "dump"};

// Checks the shape of a step and returns its single key. The index counts from 0 but messages
// count from 1, so index 0 is reported as "step 1".
std::string stepKind(const json& step, std::size_t index) {
    const std::string where = "step " + std::to_string(index + 1);
    if (!step.is_object() || step.size() != 1) throw ScriptError(where + ": a step is an object with one key");
    const std::string kind = step.begin().key();
    if (std::find(kStepKinds.begin(), kStepKinds.end(), kind) == kStepKinds.end())
        throw ScriptError(where + ": unknown step '" + kind + "'");
    return kind;
}

// Plays one script against one engine. Pointer and key steps queue an input action and run a frame
// to deliver it, while dump steps write a line of game state to `out_`. Errors leave as
// ScriptError for runDriver to report.
class Driver {
public:
    Driver(const DriverOptions& options, std::ostream& out) : out_(out) {
        auto input = std::make_unique<pp::QueuedInput>();
        // Plain pointers are kept to the input and the device because both are moved into the
        // session below. They are for use only while the engine lives.
        input_ = input.get();
        auto device = std::make_unique<DriverDevice>(deviceIdFor(options.dataDir));
        device_ = device.get();
        // Seeded before the engine is made, so that draws made while it is being built already
        // follow the seed.
        if (options.seed) device_->seed(*options.seed);
        SessionOptions session;
        session.dataDir = options.dataDir;
        session.settings = options.settings;
        settings_ = options.settings;
        session.input = std::move(input);
        session.device = std::move(device);
        session.offFrameInline = true;
        engine_ = makeGameEngine(std::move(session));
    }

    // Checks the whole list of steps before anything is written or loaded, so a misspelt step at
    // the end fails before the first one has run. The values of the steps are checked only when
    // each one is reached.
    void run(const json& script, std::optional<int> scene) {
        if (!script.is_object()) throw ScriptError("script: the script is a JSON object");
        frameSeconds_ = script.value("frame_ms", 16.667) / 1000.0;
        if (!(frameSeconds_ > 0.0)) throw ScriptError("script: frame_ms must be above 0");
        const json steps = script.value("steps", json::array());
        if (!steps.is_array()) throw ScriptError("script: \"steps\" is an array");
        for (std::size_t i = 0; i < steps.size(); ++i) stepKind(steps[i], i);  // reject unknown steps up front
        // Written before the first scene loads, so that scene starts with the script's values.
        if (script.contains("prefs")) writePrefs(engine_->prefs(), script["prefs"], "prefs");
        engine_->loadSceneNow(scene.value_or(kMenuScene));
        for (std::size_t i = 0; i < steps.size(); ++i) runStep(steps[i], i);
    }

private:
    // Advances the game by n fixed steps, whatever the real time taken. Zero or a negative n runs
    // none.
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine_->frame(frameSeconds_);
    }

    // Turns a target into screen coordinates. "screen" is used as given; "object" and "world" go
    // through the main camera, so the result holds for the camera at this moment.
    pp::Vec2 targetPoint(const json& target, const std::string& where) {
        if (!target.is_object() || target.size() != 1)
            throw ScriptError(where + ": a target is {\"screen\"|\"object\"|\"world\": ...}");
        const std::string kind = target.begin().key();
        const json& v = target.begin().value();
        if (kind == "screen") {
            if (!v.is_array() || v.size() != 2) throw ScriptError(where + ": \"screen\" takes [x, y]");
            return {v[0].get<float>(), v[1].get<float>()};
        }
        pp::Vec3 world;
        if (kind == "object") {
            if (!v.is_string()) throw ScriptError(where + ": \"object\" takes a name");
            pp::Object* o = engine_->scene() ? engine_->scene()->find(v.get<std::string>()) : nullptr;
            if (!o) throw ScriptError(where + ": no active object named '" + v.get<std::string>() + "'");
            world = o->position();
        } else if (kind == "world") {
            world = worldPoint(v, where);
        } else {
            throw ScriptError(where + ": unknown target '" + kind + "'");
        }
        return screenOf(world, where);
    }

    pp::Vec3 worldPoint(const json& v, const std::string& where) {
        if (!v.is_array() || v.size() != 3) throw ScriptError(where + ": a world point is [x, y, z]");
        return {v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
    }

    pp::Vec2 screenOf(const pp::Vec3& world, const std::string& where) {
        pp::Camera* camera = engine_->scene() ? pp::Camera::main(*engine_->scene()) : nullptr;
        if (!camera) throw ScriptError(where + ": the scene has no main camera");
        const pp::Vec3 s = camera->worldToScreen(world);
        return {s.x, s.y};
    }

    // Gives each action a frame of its own, so the game sees a press, a move and a release on
    // separate frames as it would from a real pointer.
    void pointerFrame(std::function<void(pp::Input&)> action) {
        input_->queue(std::move(action));
        frames(1);
    }

    // Runs one step. The kinds "set", "delete", "scene", "ads", "clock_ms" and "dump" advance no
    // frame themselves, so what they change meets the game on the frames of a later step.
    void runStep(const json& step, std::size_t index) {
        const std::string kind = stepKind(step, index);
        const std::string where = "step " + std::to_string(index + 1) + " (" + kind + ")";
        const json& v = step.begin().value();
        try {
            if (kind == "frames") {
                frames(v.get<int>());
            } else if (kind == "seconds") {
                const double t = v.get<double>();
                // Rounds up to whole frames: 0.05 s at 20 ms is 2.5 and gives 3 frames. The small
                // subtraction keeps an exact quotient such as 50 from becoming 51 through
                // floating-point error.
                frames(static_cast<int>(std::ceil(t / frameSeconds_ - 1e-9)));
            } else if (kind == "press") {
                const pp::Vec2 at = targetPoint(v, where);
                pointerFrame([at](pp::Input& in) { in.pressPointer(at); });
            } else if (kind == "move") {
                const pp::Vec2 at = targetPoint(v, where);
                pointerFrame([at](pp::Input& in) { in.movePointer(at); });
            } else if (kind == "release") {
                pointerFrame([](pp::Input& in) { in.releasePointer(); });
            } else if (kind == "drag") {
                drag(v, where);
            } else if (kind == "click") {
                click(v.get<std::string>(), where);
            } else if (kind == "key") {
                const std::string name = v.get<std::string>();
                pointerFrame([name](pp::Input& in) { in.pressKey(name); });
                // The release gets no frame here; it stays queued until a later step runs one, so
                // the key is down for the whole frame before.
                input_->queue([name](pp::Input& in) { in.releaseKey(name); });
            } else if (kind == "type") {
                const std::string text = v.get<std::string>();
                pointerFrame([text](pp::Input& in) { in.typeText(text); });
            } else if (kind == "set") {
                writePrefs(engine_->prefs(), v, where);
            } else if (kind == "delete") {
                // Looping over a JSON string visits the string itself once, so a single key works
                // as well as an array of keys.
                for (const auto& key : v) engine_->prefs().remove(key.get<std::string>());
            } else if (kind == "scene") {
                engine_->loadScene(v.get<int>());
            } else if (kind == "ads") {
                ads(v, where);
            } else if (kind == "clock_ms") {
                device_->setClockMs(v.get<double>());
            } else if (kind == "bot") {
                bot(v, where);
            } else if (kind == "wait") {
                wait(v, where);
            } else if (kind == "dump") {
                dump(v.get<std::string>());
            }
        } catch (const json::exception& e) {
            throw ScriptError(where + ": " + e.what());
        }
    }

    // How the test ads answer from now on; "show" asks for a placement as the game's ad
    // scripts do (initialising the service with the settings first, if the game has not).
    void ads(const json& v, const std::string& where) {
        const bool valid = v.is_object() && (!v.contains("ready") || v["ready"].is_boolean()) &&
                           (!v.contains("result") || (v["result"].is_string() && pp::parseAdResult(v["result"]))) &&
                           (!v.contains("show") || v["show"].is_string());
        if (!valid)
            throw ScriptError(where + ": ads takes {\"ready\": BOOL, \"result\": \"finished\"|\"skipped\"|\"failed\", \"show\": PLACEMENT}");
        // The settings may have selected another service, which cannot be told how to answer.
        auto* testAds = dynamic_cast<pp::TestAds*>(&engine_->ads());
        if (!testAds) throw ScriptError(where + ": the ads service is not the test-mode one");
        // Starts from the default answers each time: a key left out of this step is not carried
        // over from an earlier "ads" step.
        pp::TestAdsAnswers answers;
        if (v.contains("ready")) answers.ready = v["ready"].get<bool>();
        if (v.contains("result")) answers.result = pp::parseAdResult(v["result"]);
        // Set before any show below, so the placement asked for in this same step already gets the
        // new answers.
        testAds->answer(answers);
        spdlog::info("driver: ads answer {} from now on", v.dump());
        if (!v.contains("show")) return;
        if (!testAds->isInitialized())
            testAds->initialize(settings_.get("ads_game_id"), settings_.flag("ads_test_mode"));
        testAds->show(v["show"].get<std::string>());
    }

    // The bot plays for a while; a dump every N frames lets a watcher follow the store.
    void bot(const json& v, const std::string& where) {
        const bool valid = v.is_object() && v.contains("seconds") && v["seconds"].is_number() &&
                           (!v.contains("dump_every") || (v["dump_every"].is_number_integer() && v["dump_every"] > 0));
        if (!valid) throw ScriptError(where + ": bot takes {\"seconds\": T, \"dump_every\": N}");
        // Made on the first "bot" step and kept, so later ones go on with the same bot. It uses no
        // dwell and presses buttons at once.
        if (!bot_) bot_ = std::make_unique<Bot>(*engine_, *input_);
        const int frameCount = static_cast<int>(std::ceil(v["seconds"].get<double>() / frameSeconds_ - 1e-9));
        const int every = v.value("dump_every", 0);
        // Counts from 1 so that dumps follow complete groups of frames: 100 frames with dump_every
        // 30 give dumps after frames 30, 60 and 90.
        for (int i = 1; i <= frameCount; ++i) {
            bot_->step();
            engine_->frame(frameSeconds_);
            if (every > 0 && i % every == 0) dump("bot");
        }
        // Its time is up: it lets go of whatever it was dragging, so the next step starts afresh.
        if (engine_->input().pointerHeld()) input_->queue([](pp::Input& in) { in.releasePointer(); });
    }

    // Frames paced by the wall clock, so that the world outside (a server) can change while
    // the game runs; ends early once the named widget shows.
    void wait(const json& v, const std::string& where) {
        const bool valid = v.is_object() && v.contains("seconds") && v["seconds"].is_number() &&
                           (!v.contains("until_shown") || v["until_shown"].is_string());
        if (!valid) throw ScriptError(where + ": wait takes {\"seconds\": T, \"until_shown\": WIDGET}");
        const std::string widget = v.value("until_shown", "");
        using Clock = std::chrono::steady_clock;
        const auto frameTime = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frameSeconds_));
        const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(v["seconds"].get<double>()));
        // Each wake-up time is counted from the one before it, not from the current time, so after
        // a slow frame the next ones run without sleeping until the schedule is caught up.
        for (auto next = Clock::now(); next < end; next += frameTime) {
            std::this_thread::sleep_until(next);
            engine_->frame(frameSeconds_);
            // Tested after the frame, so a widget that was already showing still costs one frame.
            if (!widget.empty() && shownNow(widget)) return;
        }
    }

    bool shownNow(const std::string& name) {
        pp::Object* o = engine_->scene() ? engine_->scene()->find(name) : nullptr;
        return o && o->activeInHierarchy();
    }

    void drag(const json& v, const std::string& where) {
        if (!v.is_object() || !v.contains("object") || !v.contains("to"))
            throw ScriptError(where + ": drag takes {\"object\": NAME, \"to\": [x, y, z], \"frames\": N}");
        // Wrapped as an "object" target to share that lookup and its error message.
        const pp::Vec2 from = targetPoint(json{{"object", v["object"]}}, where);
        const pp::Vec3 toWorld = worldPoint(v["to"], where);
        // The press and the release take a frame each on top of these, so the default of 10 makes
        // a drag of 12 frames. Zero or less is raised to one move.
        const int n = std::max(1, v.value("frames", 10));
        pointerFrame([from](pp::Input& in) { in.pressPointer(from); });
        // Worked out after the press frame, with the camera as it stands then.
        const pp::Vec2 to = screenOf(toWorld, where);
        for (int i = 1; i <= n; ++i) {
            const pp::Vec2 at = from + (to - from) * (static_cast<float>(i) / static_cast<float>(n));
            pointerFrame([at](pp::Input& in) { in.movePointer(at); });
        }
        pointerFrame([](pp::Input& in) { in.releasePointer(); });
    }

    // Presses at the middle of the named widget and releases a frame later. The click travels
    // through the pointer and does not call the widget directly, so it meets whatever takes input
    // at that point.
    void click(const std::string& name, const std::string& where) {
        pp::Object* o = engine_->scene() ? engine_->scene()->find(name) : nullptr;
        pp::Widget* widget = o ? o->get<pp::Widget>() : nullptr;
        if (!widget) throw ScriptError(where + ": no active widget named '" + name + "'");
        const pp::Vec2 at = widget->screenRect().center();
        pointerFrame([at](pp::Input& in) { in.pressPointer(at); });
        pointerFrame([](pp::Input& in) { in.releasePointer(); });
    }

    void dump(const std::string& label) {
        // One line of JSON per dump. Invalid UTF-8 is replaced, not thrown on, and endl flushes so
        // that a program reading the output sees each dump at once.
        out_ << dumpGame(*engine_, label).dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
    }

    std::ostream& out_;
    std::unique_ptr<pp::Engine> engine_;
    pp::QueuedInput* input_ = nullptr;
    DriverDevice* device_ = nullptr;
    // Declared after engine_ so that it is destroyed first, since the bot holds references to the
    // engine and its input.
    std::unique_ptr<Bot> bot_;
    double frameSeconds_ = 0.016667;
    Settings settings_;
};

} // namespace

// Returns 0 when the script ran to its end, 2 for a script that cannot be read, parsed or carried
// out, and kAlreadyRunningStatus when the data folder is taken. Dumps written before a failing
// step remain in the output.
int runDriver(const DriverOptions& options, std::istream& in, std::ostream& out, std::ostream& err) {
    json script;
    try {
        if (options.script == "-") {
            script = json::parse(in);
        } else {
            std::ifstream file(options.script);
            if (!file) {
                err << "script: cannot read " << options.script << "\n";
                return 2;
            }
            script = json::parse(file);
        }
    } catch (const json::exception& e) {
        err << "script: bad JSON: " << e.what() << "\n";
        return 2;
    }
    // Claimed only once the script has parsed, and held in a local that outlives the Driver, so
    // the engine is gone before the folder is given up.
    const auto lock = claimDataFolder(options.dataDir);
    if (!lock) {
        err << "pairpile: " << alreadyRunningText(options.dataDir) << "\n";
        return kAlreadyRunningStatus;
    }
    try {
        Driver driver(options, out);
        driver.run(script, options.scene);
    } catch (const ScriptError& e) {
        err << e.what() << "\n";
        return 2;
    }
    return 0;
}

} // namespace pairpile
