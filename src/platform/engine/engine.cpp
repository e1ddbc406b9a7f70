// The main loop: one frame in the order written down in engine.h.
#include "platform/engine/engine.h"

#include "platform/engine/off_frame.h"
#include "platform/ui.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <stdexcept>

namespace pp {

namespace {
// Set on the constructor's last line, so an engine whose constructor throws never becomes the
// current one. Each engine keeps the value it found here in previous_, and its destructor puts
// that back.
Engine* gCurrent = nullptr;

// Calls f on each active component in the order they were added. A std::exception from one handler
// is logged and the next component still gets its call.
template <class F>
void forComponents(Object& object, F&& f) {
    // Handlers may add components: walk a snapshot.
    std::vector<Component*> list;
    for (const auto& c : object.components()) list.push_back(c.get());
    for (auto* c : list) {
        // Asked at the moment of the call, not when the snapshot is taken, so a component that an
        // earlier handler switched off is skipped.
        if (!c->isActiveAndEnabled()) continue;
        try {
            f(*c);
        } catch (const std::exception& e) {
            spdlog::error("{} on '{}' threw in a pointer or physics handler: {}", c->typeName(), object.name(), e.what());
        }
    }
}
} // namespace

Engine::Engine(Services services) : services_(std::move(services)), previous_(gCurrent) {
    if (!services_.prefs) services_.prefs = openMemoryPrefs();
    if (!services_.device) services_.device = std::make_unique<ScriptedDevice>();
    if (!services_.renderer) services_.renderer = makeNullRenderer();
    if (!services_.audio) services_.audio = std::make_unique<NullAudio>();
    if (!services_.vibrator) services_.vibrator = std::make_unique<NullVibrator>();
    if (!services_.physics) services_.physics = [] { return makeBulletWorld(); };
    if (!services_.ads) services_.ads = makeNullAds();
    // gCurrent does not point here yet: code reached from this call must use the engine it is
    // handed, not Engine::current().
    services_.ads->attach(*this);
#ifdef __EMSCRIPTEN__
    if (!services_.http) services_.http = openFetchHttp();
#else
    if (!services_.http) services_.http = openCurlHttp();
#endif
    attachHttp(*this, *services_.http);
    serverProbe_ = std::make_unique<ServerProbe>(*services_.http, [this] { return time_.realTime(); });
    gCurrent = this;
}

Engine::~Engine() {
    // The scene goes while the services, state_ and gCurrent still stand, because its components
    // may use them as they are destroyed. The flush comes last, so preferences written during that
    // teardown are kept.
    scene_.reset();
    finishOffFrameWork();
    if (services_.prefs) services_.prefs->flush();
    if (gCurrent == this) gCurrent = previous_;
}

void Engine::runOffFrame(std::function<void()> work) {
    // A work handed to this function is outside what finishOffFrameWork() waits for. The fallback
    // needs its pp:: prefix, since the bare name would find this member and recurse.
    if (services_.offFrame) services_.offFrame(std::move(work));
    else pp::runOffFrame(std::move(work));
}

Engine& Engine::current() {
    if (!gCurrent) throw std::logic_error("no engine is running");
    return *gCurrent;
}
bool Engine::exists() { return gCurrent != nullptr; }

std::unique_ptr<PhysicsWorld> Engine::makePhysicsWorld() { return services_.physics(); }

void Engine::addScene(int number, SceneBuilder build) { builders_[number] = std::move(build); }

void Engine::loadScene(int number) {
    // An unknown number returns before pendingScene_ is touched, so a valid switch asked for
    // earlier still happens. Among valid requests in one frame the last wins.
    if (!builders_.count(number)) {
        spdlog::error("scene {} does not exist; staying in the current scene", number);
        return;
    }
    pendingScene_ = number;
}

void Engine::loadSceneNow(int number) {
    // Skips the check loadScene() makes: with an unknown number the old scene is still destroyed
    // and none takes its place.
    pendingScene_ = number;
    switchScene();
}

void Engine::switchScene() {
    const int number = *pendingScene_;
    // Cleared before the builder runs, so a loadScene() made while building stays pending for the
    // next frame. The caller must have set pendingScene_, as it is dereferenced unchecked above.
    pendingScene_.reset();
    pressed_ = nullptr;
    pressedWidget_ = nullptr;
    scene_.reset();  // the old scene goes whole before the new one is built
    auto it = builders_.find(number);
    if (it == builders_.end()) {
        spdlog::error("scene {} does not exist", number);
        return;
    }
    scene_ = std::make_unique<Scene>(*this, number);
    try {
        it->second(*scene_);
    } catch (const std::exception& e) {
        // A builder that throws leaves the objects it had made so far; that partial scene stays
        // loaded and is woken below.
        spdlog::error("building scene {} failed: {}", number, e.what());
    }
    scene_->finishBuilding();
}

void Engine::showNotice(std::string text, double seconds) {
    if (scene_) {
        // Only removes the old object; updateNotice() makes the new one once this destroy has
        // taken effect. An empty text therefore just takes the notice down.
        if (Object* shown = scene_->find(kNoticeObject)) scene_->destroy(*shown);
    }
    notice_ = std::move(text);
    noticeUntil_ = time_.realTime_ + seconds;
}

void Engine::updateNotice() {
    if (notice_.empty()) return;
    // Looked up by name in the present scene, so after a scene switch nothing is found and the
    // notice is built again, with its original end time.
    Object* shown = scene_->find(kNoticeObject);
    if (time_.realTime_ >= noticeUntil_) {
        if (shown) scene_->destroy(*shown);
        notice_.clear();
        return;
    }
    if (shown) return;
    Object& root = scene_->create(kNoticeObject);
    root.add<Canvas>().sortingOrder = 30001;  // above every canvas, the test ad's included
    Object& band = scene_->create("EngineNoticeBand", &root);
    auto& backdrop = band.add<Image>();
    backdrop.place(Vec2(0.5f, 1.0f), Vec2(0.0f, -110.0f), Vec2(680.0f, 150.0f));
    backdrop.color = noticeColours_.band;
    backdrop.cornerRadius = 24.0f;
    Object& line = scene_->create("EngineNoticeText", &band);
    auto& text = line.add<Text>(notice_);
    text.place(Vec2(0.5f, 0.5f), Vec2(0.0f), Vec2(640.0f, 130.0f));
    text.fontSize = 26.0f;
    text.color = noticeColours_.text;
    text.shrinkToFit = true;
}

int Engine::addPoller(std::function<void()> poll) {
    // Ids count up from 1 and are not reused, so a late removePoller() cannot hit a newer poller.
    const int id = nextPoller_++;
    pollers_[id] = std::move(poll);
    return id;
}
void Engine::removePoller(int id) { pollers_.erase(id); }
void Engine::addTicker(std::function<bool(double)> tick) { tickers_.push_back(std::move(tick)); }

void Engine::frame(double frameSeconds) {
    // A negative frame counts as 0 and a long stall as kMaxFrame. Real time advances by this
    // clamped value too.
    const double dt = std::clamp(frameSeconds, 0.0, Time::kMaxFrame);
    time_.frame_ = dt;
    time_.delta_ = dt * time_.scale_;
    time_.realTime_ += dt;
    ++time_.frames_;

    // 1. scene switch
    if (pendingScene_) switchScene();
    // With no scene the clocks above have moved, but nothing below runs, pollers and the
    // preference flush included.
    if (!scene_) return;
    Scene& scene = *scene_;
    updateNotice();

    // 2. start
    scene.runStarts();

    // 3. input
    input_.beginFrame();
    if (services_.input) services_.input->poll(input_);
    if (services_.ads->isShowing()) input_.dropKeys();

    // 4. physics
    stepPhysics();

    // 5. pointer events
    routePointer();

    // 6. per-frame steps, tasks, late steps, tweens
    time_.delta_ = dt * time_.scale_;
    scene.runUpdates();
    // Walks a copy, so a poller may add or remove pollers. One removed during the pass still runs
    // this time; one added waits for the next frame.
    for (auto& [id, poll] : std::map(pollers_)) poll();
    scene.resumeTasks(WaitKind::NextFrame);
    scene.runLateUpdates();
    const auto tickers = tickers_.size();
    std::vector<bool> keep(tickers, true);
    for (std::size_t i = 0; i < tickers; ++i) keep[i] = tickers_[i](time_.delta_);
    std::size_t w = 0;
    // Never a move onto itself: libc++ leaves a std::function empty after one.
    for (std::size_t i = 0; i < tickers_.size(); ++i) {
        // Tickers added during the pass lie past the old count and are kept unrun. With three
        // tickers, the second returning false and one added meanwhile, indexes 0, 2 and 3 move to
        // 0, 1 and 2, and w ends at 3.
        if (i < tickers && !keep[i]) continue;
        if (w != i) tickers_[w] = std::move(tickers_[i]);
        ++w;
    }
    tickers_.resize(w);

    // 7. drawing
    services_.renderer->render(scene);

    // 8. end-of-frame tasks
    scene.resumeTasks(WaitKind::EndOfFrame);

    // 9. destroys, then this frame's preference writes go to disk
    scene.runDestroys();
    services_.prefs->flushSoon();
}

void Engine::stepPhysics() {
    Scene& scene = *scene_;
    const double scaled = time_.frame_ * time_.scale_;
    time_.time_ += scaled;
    if (time_.scale_ <= 0.0f) return;
    time_.fixedAccumulator_ += scaled;
    constexpr double kEpsilon = 1e-9;
    // The remainder carries over: 0.03 s of game time gives one step and leaves 0.01, and another
    // 0.03 then gives two. The epsilon keeps a rounding error just below 0.02 from delaying a step
    // by a frame.
    while (time_.fixedAccumulator_ + kEpsilon >= Time::kFixedStep) {
        time_.fixedAccumulator_ -= Time::kFixedStep;
        time_.inFixed_ = true;
        scene.runFixedUpdates();
        time_.inFixed_ = false;
        const auto colliders = scene.colliders();  // copy: handlers may add or remove
        for (auto* c : colliders) c->syncBeforeStep();
        const auto events = scene.physics().step(static_cast<float>(Time::kFixedStep));
        for (auto* c : scene.colliders()) c->syncAfterStep();
        // Delivered after the step and both syncs, so handlers run outside the world's step and
        // may change colliders.
        deliver(events);
    }
}

void Engine::deliver(const std::vector<ContactEvent>& events) {
    Scene& scene = *scene_;
    for (const auto& e : events) {
        Ref<Object> a(static_cast<Object*>(scene.physics().user(e.a)));
        Ref<Object> b(static_cast<Object*>(scene.physics().user(e.b)));
        if (!a || !b) continue;
        if (e.trigger) {
            forComponents(*a, [&](Component& c) { c.onTriggerEnter(*b); });
            // Checked again because the first side's handlers have run since; each side is told of
            // the other only while both exist.
            if (a && b) forComponents(*b, [&](Component& c) { c.onTriggerEnter(*a); });
        } else {
            forComponents(*a, [&](Component& c) { c.onCollisionEnter(*b); });
            if (a && b) forComponents(*b, [&](Component& c) { c.onCollisionEnter(*a); });
        }
    }
}

void Engine::routePointer() {
    Scene& scene = *scene_;
    const Vec2 at = input_.pointerPosition();
    if (input_.pointerPressed()) {
        pressed_ = nullptr;
        pressedWidget_ = nullptr;
        const Vec2 down = input_.pressPosition();
        if (Widget* widget = Ui::hitTest(scene, down)) {
            // Any widget takes the press, button or not, so nothing behind it in the scene is hit.
            pressedWidget_ = Ref<Component>(widget);
            if (auto* button = dynamic_cast<Button*>(widget)) button->pressed_ = true;
        } else if (Camera* camera = Camera::main(scene)) {
            Vec3 origin, direction;
            camera->screenRay(down, origin, direction);
            if (auto hit = scene.physics().raycast(origin, direction, camera->farClip)) {
                if (auto* object = static_cast<Object*>(scene.physics().user(hit->body))) {
                    // Set before the handlers run, so pressedObject() already answers inside
                    // onPointerDown.
                    pressed_ = Ref<Object>(object);
                    forComponents(*object, [](Component& c) { c.onPointerDown(); });
                }
            }
        }
    } else if (input_.pointerHeld() && pressed_) {
        forComponents(*pressed_, [](Component& c) { c.onPointerDrag(); });
    }
    // Not an else of the press above: a press and release within one frame still give a full
    // click.
    if (input_.pointerReleased()) {
        if (auto* button = dynamic_cast<Button*>(pressedWidget_.get())) {
            button->pressed_ = false;
            // A click needs the release over the same button, still active; sliding off cancels
            // it. A scene object gets onPointerUp wherever the pointer is released.
            if (Ui::hitTest(scene, at) == button && button->isActiveAndEnabled()) button->click();
        }
        pressedWidget_ = nullptr;
        if (Object* object = pressed_.get()) {
            pressed_ = nullptr;
            forComponents(*object, [](Component& c) { c.onPointerUp(); });
        }
    }
}

} // namespace pp
