// Engine: the main loop, the loaded scene, time and the platform services.
//
// Each frame, in this order (frame() below runs exactly this):
// 1. A scene switch asked for during the previous frame takes effect: the old scene is
//    destroyed whole, the new one is built and woken.
// 2. Start runs for every active component that has not started yet.
// 3. Input is read (window events, or the driver's scripted events). While an ad shows, its
//    keys and typed text are dropped: the ad covers the game, as it takes every press.
// 4. Physics: game time advances by frame time × time scale; for every 0.02 s of it, every
//    active component's physics step runs, then the world steps 0.02 s, then first-contact
//    and trigger-entry events are delivered. With time scale 0 no physics step runs.
// 5. Pointer events: widgets are hit-tested first; otherwise a press raycasts from the main
//    camera through the pointer and the first collider it meets (triggers included) gets
//    onPointerDown, then onPointerDrag each frame while held, then onPointerUp.
// 6. Every active component's update(); then pollers (HTTP) run and tasks waiting for the
//    next frame, for game-time seconds that have passed or for a condition resume; then
//    lateUpdate(); then tweens advance.
// 7. Drawing: 3D, then UI.
// 8. Tasks waiting for the end of the frame resume.
// 9. Destroys fall due; the preferences store flushes this frame's writes.
//
// Everything runs on the main thread, but off-frame work (platform/engine/off_frame.h). A scene switch asked for inside a handler takes effect
// at the start of the next frame; the rest of that frame still sees the old scene.
#pragma once

#include "platform/ads.h"
#include "platform/audio.h"
#include "platform/device.h"
#include "platform/download_cache.h"
#include "platform/engine/resources.h"
#include "platform/engine/scene.h"
#include "platform/engine/time.h"
#include "platform/http.h"
#include "platform/input.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/render.h"
#include "platform/server_probe.h"
#include "platform/vibrator.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pp {

struct Services {
    std::unique_ptr<Prefs> prefs;
    std::unique_ptr<Device> device;
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<AudioDevice> audio;
    std::unique_ptr<InputSource> input;
    std::unique_ptr<Vibrator> vibrator;
    std::unique_ptr<AdsService> ads;  // none: no ads (platform/ads.h, makeNullAds)
    std::unique_ptr<Http> http;     // none: the curl client; the engine polls it every frame
    std::function<std::unique_ptr<PhysicsWorld>()> physics;  // one world per scene
    std::filesystem::path dataDir;  // the app's persistent data folder (download cache lives here)
    // Where off-frame work (platform/engine/off_frame.h) runs; none: a thread of its own each.
    // Tests use it to hold such work back.
    std::function<void(std::function<void()>)> offFrame;
};

class Engine {
public:
    explicit Engine(Services services);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine the game code runs in (the last one made and not yet destroyed).
    static Engine& current();
    static bool exists();

    // Scenes are built by number from the registered builders.
    using SceneBuilder = std::function<void(Scene&)>;
    void addScene(int number, SceneBuilder build);
    void loadScene(int number);                  // takes effect at the start of the next frame
    void loadSceneNow(int number);               // before the first frame, or in tests
    Scene* scene() const { return scene_.get(); }
    std::optional<int> pendingScene() const { return pendingScene_; }

    // Runs one frame of `frameSeconds` (clamped to Time::kMaxFrame).
    void frame(double frameSeconds);

    Time& time() { return time_; }
    const Time& time() const { return time_; }
    Input& input() { return input_; }
    Resources& resources() { return resources_; }
    Prefs& prefs() { return *services_.prefs; }
    Device& device() { return *services_.device; }
    Renderer& renderer() { return *services_.renderer; }
    AudioDevice& audio() { return *services_.audio; }
    Vibrator& vibrator() { return *services_.vibrator; }
    AdsService& ads() { return *services_.ads; }
    Http& http() { return *services_.http; }
    // Whether the game's server answers, from a probe of at most one GET per few seconds.
    ServerProbe& serverProbe() { return *serverProbe_; }
    void setInputSource(std::unique_ptr<InputSource> source) { services_.input = std::move(source); }
    std::unique_ptr<PhysicsWorld> makePhysicsWorld();

    const std::filesystem::path& dataDir() const { return services_.dataDir; }
    // Runs `work` where Services::offFrame says, else by runOffFrame().
    void runOffFrame(std::function<void()> work);
    Vec2 screenSize() const { return screen_; }
    void setScreenSize(Vec2 size) { screen_ = size; }

    // Work polled once per frame before tasks resume (the HTTP client). Returns an id.
    int addPoller(std::function<void()> poll);
    void removePoller(int id);
    // Per-frame advancers run after lateUpdate (tweens): return false to be dropped.
    void addTicker(std::function<bool(double dt)> tick);

    // The level-pack cache the program opened at its start (stale entries already swept), or
    // none; it lives as long as the engine and uses the engine's Http.
    DownloadCache* downloadCache() const { return downloads_.get(); }
    void setDownloadCache(std::unique_ptr<DownloadCache> cache) { downloads_ = std::move(cache); }

    // The object the pointer pressed, while it is held.
    Object* pressedObject() const { return pressed_.get(); }

    // The engine's one T, made on first use and gone with the engine: what a game keeps
    // across scenes for one run.
    template <class T>
    T& state() const { return state_.template get<T>(); }

    void requestQuit() { quit_ = true; }
    bool quitRequested() const { return quit_; }

    // A line over whatever scene is up, for `seconds` of real time (scene switches included):
    // what the player must know about the machine, such as a profile that is not being saved.
    // Takes no presses. A new notice replaces the one shown.
    void showNotice(std::string text, double seconds = kNoticeSeconds);
    const std::string& notice() const { return notice_; }   // "" when none is up
    static constexpr const char* kNoticeObject = "EngineNotice";
    static constexpr double kNoticeSeconds = 10.0;
    // The notice's colours: its band and its text. The next notice shown takes them.
    struct NoticeColours {
        Vec4 band{0.0f, 0.0f, 0.0f, 0.85f};
        Vec4 text{1.0f, 1.0f, 1.0f, 1.0f};
    };
    void setNoticeColours(NoticeColours colours) { noticeColours_ = colours; }

private:
    void switchScene();
    void updateNotice();
    void stepPhysics();
    void routePointer();
    void deliver(const std::vector<ContactEvent>& events);

    Services services_;
    StateSlots state_;   // before the scene: its components may read it while they go
    Time time_;
    Input input_;
    Resources resources_;
    std::map<int, SceneBuilder> builders_;
    std::unique_ptr<Scene> scene_;
    std::optional<int> pendingScene_;
    Vec2 screen_{720.0f, 1280.0f};
    std::map<int, std::function<void()>> pollers_;
    int nextPoller_ = 1;
    std::vector<std::function<bool(double)>> tickers_;
    Ref<Object> pressed_;
    Ref<Component> pressedWidget_;
    bool quit_ = false;
    Engine* previous_ = nullptr;
    std::unique_ptr<ServerProbe> serverProbe_;
    std::string notice_;
    double noticeUntil_ = 0.0;
    NoticeColours noticeColours_;
    std::unique_ptr<DownloadCache> downloads_;  // after services_: goes before the Http it uses
};

} // namespace pp
