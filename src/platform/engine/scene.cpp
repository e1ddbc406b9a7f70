// Scene: object creation, instancing, finds, destroys, the step lists and the task scheduler.
#include "platform/engine/scene.h"

#include "platform/engine/engine.h"
#include "platform/physics.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace pp {

namespace {

// Set by runSlot() while a coroutine runs, so registerWait() knows which slot is suspending. Being
// thread-local, it stays null on other threads, and a wait made there is not registered.
thread_local Scene::TaskSlot* tRunning = nullptr;  // the task being resumed now

// Runs a component step and keeps a throwing component from taking the game down.
template <class F>
void guarded(Component& c, const char* step, F&& f) {
    // The exception is logged and swallowed, so the caller's loop goes on with the next component.
    try {
        f();
    } catch (const std::exception& e) {
        spdlog::error("{} on '{}' threw in {}: {}", c.typeName(), c.object().name(), step, e.what());
    } catch (...) {
        spdlog::error("{} on '{}' threw in {}", c.typeName(), c.object().name(), step);
    }
}

// Callers in this file only collect pointers in f and run component steps afterwards over that
// list, so a step can change the tree without disturbing the walk.
template <class F>
void preorder(Object& root, F&& f) {
    f(root);
    const auto children = root.children();  // a step may reparent
    for (auto* c : children) preorder(*c, f);
}

// The root counts as under itself, so cancelling by subtree includes the root's own tasks.
bool isUnder(const Object* object, const Object& root) {
    for (; object; object = object->parent())
        if (object == &root) return true;
    return false;
}

// Entries are nulled, not erased, so the positions of the others hold for loops that go by index.
// runDestroys() removes the nulls later.
void unlist(std::vector<Component*>& list, const Component* c) {
    for (auto& entry : list)
        if (entry == c) entry = nullptr;
}

} // namespace

namespace detail {
// The handle is that of the coroutine that suspends, which may be a task awaited inside the slot's
// own task. Storing it lets the scheduler resume the innermost one; outer tasks continue through
// their continuation when it ends.
bool registerWait(std::coroutine_handle<> resume, WaitKind kind, double seconds, std::function<bool()> predicate) {
    Scene::TaskSlot* slot = tRunning;
    if (!slot) {
        spdlog::warn("a task waited outside the engine's scheduler; it runs on without waiting");
        return false;
    }
    Scene& scene = *slot->scene;
    slot->resumeAt = resume;
    slot->wait = kind;
    slot->predicate = std::move(predicate);
    // Only Seconds reads this: at game time 10.0, seconds(0.5) gives 10.5.
    slot->wakeTime = scene.engine().time().time() + seconds;
    // resumeTasks() raises the counter before it compares. A NextFrame wait made during pass 7
    // stores 7, so it is not ready again in pass 7 but is in pass 8, where 7 < 8.
    slot->tick = kind == WaitKind::EndOfFrame ? scene.endTick_ : scene.frameTick_;
    return true;
}
} // namespace detail

Scene::Scene(Engine& engine, int number) : engine_(engine), number_(number), physics_(engine.makePhysicsWorld()) {}

Scene::~Scene() { teardown(); }

// The order matters: onDestroy runs while every object still exists, then the coroutine frames go,
// and the objects are released last, so the destructors of task locals still run before that.
void Scene::teardown() {
    for (const auto& o : objects_) {
        if (o->destroyed_) continue;
        for (const auto& c : o->components_)
            if (c->awoken_) guarded(*c, "onDestroy", [&] { c->onDestroy(); });
    }
    for (auto& slot : tasks_) {
        slot->cancelled = true;
        // Assigning an empty Task destroys the coroutine frame, which is only allowed while the
        // coroutine is suspended.
        if (!slot->running) slot->task = Task{};
    }
    tasks_.clear();
    for (const auto& o : objects_) o->destroyed_ = true;
    updates_.clear();
    fixed_.clear();
    late_.clear();
    pendingStart_.clear();
    // Children hold raw pointers to parents; free leaves first is not needed since the
    // objects only point at each other and all go together.
    objects_.clear();
}

std::shared_ptr<Object> Scene::makeObject(std::string name) {
    auto object = std::make_shared<Object>(std::move(name), this);
    // Appending here is what gives objects_ its creation order, on which the finds depend.
    objects_.push_back(object);
    return object;
}

Object& Scene::create(std::string name, Object* parent) {
    auto object = makeObject(std::move(name));
    if (parent) object->setParent(parent);
    return *object;
}

// A parent is made before its children, so the copies enter objects_ in pre-order. The name is
// copied unchanged; instantiate() adds the suffix to the top object only.
Object& Scene::cloneTree(const Object& source, Object* parent) {
    Object& copy = *makeObject(source.name_);
    copy.tag_ = source.tag_;
    copy.active_ = source.active_;
    copy.localPosition_ = source.localPosition_;
    copy.localRotation_ = source.localRotation_;
    copy.localScale_ = source.localScale_;
    if (parent) copy.setParent(parent);
    for (const auto& c : source.components_) copy.attach(c->clone());
    for (const auto* child : source.children_) cloneTree(*child, &copy);
    return copy;
}

Object& Scene::instantiate(const Object& source, Object* parent) {
    // While this count is above zero, onAttached() lists components without waking them, so no
    // awake() runs on a half-copied tree. A count, unlike a flag, also holds when copies nest.
    ++suppressWake_;
    Object& copy = cloneTree(source, parent);
    --suppressWake_;
    copy.name_ = source.name_ + "(Clone)";
    // During building the wake is left to finishBuilding(), and an inactive copy waits for
    // onActivated().
    if (!building_ && copy.activeInHierarchy()) wakeTree(copy);
    return copy;
}

Object& Scene::instantiate(const Object& source, const Vec3& position, const Quat& rotation, Object* parent) {
    ++suppressWake_;
    Object& copy = cloneTree(source, parent);
    --suppressWake_;
    copy.name_ = source.name_ + "(Clone)";
    // The placement comes after parenting and before waking, so awake() already finds the copy in
    // its place.
    copy.setPosition(position);
    copy.setRotation(rotation);
    if (!building_ && copy.activeInHierarchy()) wakeTree(copy);
    return copy;
}

void Scene::onAttached(Component& component) {
    // The steps are a bit mask, so one component may join several lists. It is listed even when
    // its wake is put off, because runList() passes over it until it has started.
    const unsigned steps = component.steps();
    if (steps & StepUpdate) updates_.push_back(&component);
    if (steps & StepFixed) fixed_.push_back(&component);
    if (steps & StepLate) late_.push_back(&component);
    if (building_ || suppressWake_ > 0) return;
    if (component.object().activeInHierarchy()) wake(component);
}

void Scene::wake(Component& component) {
    if (component.awoken_) return;
    // Set before the call, so a wake that comes back to this component from within awake() does
    // not run it twice.
    component.awoken_ = true;
    guarded(component, "awake", [&] { component.awake(); });
    // Checked after awake(), which may itself have disabled the component or deactivated its
    // object.
    if (component.enabled_ && component.object().activeInHierarchy())
        guarded(component, "onEnable", [&] { component.onEnable(); });
    // A disabled component is queued too; runStarts() holds it back until it is enabled.
    pendingStart_.push_back(&component);
}

void Scene::wakeTree(Object& root) {
    // Objects in creation order: a pre-order walk of a fresh tree is its creation order.
    std::vector<Object*> order;
    preorder(root, [&](Object& o) { order.push_back(&o); });
    for (auto* o : order) {
        // Tested for each object in turn, since an earlier awake() may have deactivated it after
        // the list was made.
        if (!o->activeInHierarchy()) continue;
        const auto count = o->components_.size();
        for (std::size_t i = 0; i < count; ++i) wake(*o->components_[i]);
    }
}

void Scene::finishBuilding() {
    // Cleared first, so objects instantiated from an awake() below are woken by their own
    // instantiate() call.
    building_ = false;
    const auto count = objects_.size();
    // The loop goes by index because awake() can create objects and make the vector reallocate.
    // Objects added after the count was taken are not visited.
    for (std::size_t i = 0; i < count; ++i) {
        Object* o = objects_[i].get();
        if (o->destroyed_ || !o->activeInHierarchy()) continue;
        for (std::size_t k = 0; k < o->components_.size(); ++k) wake(*o->components_[k]);
    }
}

void Scene::onActivated(Object& root) {
    std::vector<Object*> order;
    preorder(root, [&](Object& o) { order.push_back(&o); });
    for (auto* o : order) {
        if (!o->activeInHierarchy()) continue;
        for (std::size_t k = 0; k < o->components_.size(); ++k) {
            Component& c = *o->components_[k];
            // A component that was never awake gets the full wake, including onEnable; one that
            // was gets onEnable alone, so awake() runs once in its life.
            if (!c.awoken_) {
                if (!building_) wake(c);
            } else if (c.enabled_) {
                guarded(c, "onEnable", [&] { c.onEnable(); });
            }
        }
    }
}

void Scene::onDeactivated(Object& root) {
    // Tasks end before any onDisable runs.
    cancelTasksUnder(root);
    std::vector<Object*> order;
    preorder(root, [&](Object& o) { order.push_back(&o); });
    for (auto* o : order) {
        // Below the root, only objects that were active in the hierarchy change state.
        if (o != &root && !o->active_) continue;
        bool pathActive = true;
        // The root's own flag is left out, so the test tells whether the path below it was active.
        // With A deactivated, B inactive under A and C active under B, C is skipped: B had kept it
        // inactive already.
        for (const Object* p = o->parent_; p && p != root.parent_; p = p->parent_)
            if (p != &root && !p->active_) pathActive = false;
        if (!pathActive) continue;
        for (const auto& c : o->components_)
            if (c->awoken_ && c->enabled_) guarded(*c, "onDisable", [&] { c->onDisable(); });
    }
}

void Scene::destroy(Object& object, double delay) {
    if (object.destroyed_ || object.scene_ != this) return;
    // The queue holds a Ref, so an object freed before its time simply reads as none. A negative
    // delay counts as 0.
    destroys_.push_back({Ref<Object>(&object), engine_.time().time() + std::max(0.0, delay)});
}

void Scene::destroyNow(Object& object) {
    if (object.destroyed_) return;
    std::vector<Object*> subtree;
    // The subtree is listed before any callback runs, so objects that callbacks attach to it later
    // are not in this list.
    preorder(object, [&](Object& o) { subtree.push_back(&o); });
    cancelTasksUnder(object);
    // Callbacks run for the whole subtree before anything is marked destroyed, so each one still
    // finds its relatives intact. Components that never woke get neither call.
    for (auto* o : subtree) {
        const bool active = o->activeInHierarchy();
        for (const auto& c : o->components_) {
            if (!c->awoken_) continue;
            if (active && c->enabled_) guarded(*c, "onDisable", [&] { c->onDisable(); });
            guarded(*c, "onDestroy", [&] { c->onDestroy(); });
        }
    }
    for (auto* o : subtree) {
        o->destroyed_ = true;
        for (const auto& c : o->components_) {
            unlist(updates_, c.get());
            unlist(fixed_, c.get());
            unlist(late_, c.get());
            unlist(pendingStart_, c.get());
        }
    }
    // Detaches the top object from a parent that lives on, which would otherwise keep a child
    // about to be freed.
    if (object.parent_) object.setParent(nullptr);
    listsDirty_ = true;
}

void Scene::runDestroys(bool everything) {
    const double now = engine_.time().time();
    // Due entries are taken out first because onDestroy may call destroy() and grow destroys_.
    // Such additions wait for a later call.
    std::vector<Ref<Object>> due;
    auto keep = destroys_.begin();
    for (auto& d : destroys_) {
        if (everything || d.due <= now) due.push_back(d.object);
        else *keep++ = d;
    }
    destroys_.erase(keep, destroys_.end());
    for (auto& ref : due)
        if (Object* o = ref.get()) destroyNow(*o);
    if (!listsDirty_) return;
    listsDirty_ = false;
    auto dropNull = [](std::vector<Component*>& list) { list.erase(std::remove(list.begin(), list.end(), nullptr), list.end()); };
    dropNull(updates_);
    dropNull(fixed_);
    dropNull(late_);
    dropNull(pendingStart_);
    // Freeing the objects expires every Ref to them.
    objects_.erase(std::remove_if(objects_.begin(), objects_.end(), [](const auto& o) { return o->destroyed_; }),
                   objects_.end());
}

// Instances match only with their suffix, as in "star(Clone)". The first match in creation order
// wins.
Object* Scene::find(std::string_view name) const {
    for (const auto& o : objects_)
        if (!o->destroyed_ && o->name_ == name && o->activeInHierarchy()) return o.get();
    return nullptr;
}

Object* Scene::findWithTag(std::string_view tag) const {
    for (const auto& o : objects_)
        if (!o->destroyed_ && o->tag_ == tag && o->activeInHierarchy()) return o.get();
    return nullptr;
}

std::vector<Object*> Scene::findAllWithTag(std::string_view tag) const {
    std::vector<Object*> out;
    for (const auto& o : objects_)
        if (!o->destroyed_ && o->tag_ == tag && o->activeInHierarchy()) out.push_back(o.get());
    return out;
}

std::vector<Object*> Scene::objects() const {
    std::vector<Object*> out;
    out.reserve(objects_.size());
    for (const auto& o : objects_)
        if (!o->destroyed_) out.push_back(o.get());
    return out;
}

std::vector<Object*> Scene::roots() const {
    std::vector<Object*> out;
    for (const auto& o : objects_)
        if (!o->destroyed_ && !o->parent_) out.push_back(o.get());
    return out;
}

void Scene::addCollider(Collider* collider) { colliders_.push_back(collider); }
void Scene::removeCollider(Collider* collider) {
    // Removing a collider that is not listed does nothing.
    colliders_.erase(std::remove(colliders_.begin(), colliders_.end(), collider), colliders_.end());
}

// ---- steps

void Scene::runStarts() {
    std::vector<Component*> pending;
    // Swapping the list out means that components woken by a start() below queue for the next call
    // and do not extend this loop.
    pending.swap(pendingStart_);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        Component* c = pending[i];
        if (!c || c->started_ || c->object().destroyed_) continue;
        if (!c->isActiveAndEnabled()) {
            pendingStart_.push_back(c);  // starts once it is first enabled
            continue;
        }
        // Set before the call, so a start() that throws is not tried again, and the component is
        // still stepped from then on.
        c->started_ = true;
        guarded(*c, "start", [&] { c->start(); });
    }
}

namespace {
template <class F>
void runList(std::vector<Component*>& list, const char* step, F&& f) {
    // Components attached during the pass lie beyond this count and are not stepped in it. Access
    // is by index because attaching can reallocate the list.
    const auto count = list.size();
    for (std::size_t i = 0; i < count; ++i) {
        Component* c = list[i];
        if (!c || !c->started() || !c->isActiveAndEnabled()) continue;
        guarded(*c, step, [&] { f(*c); });
    }
}
} // namespace

void Scene::runFixedUpdates() { runList(fixed_, "fixedUpdate", [](Component& c) { c.fixedUpdate(); }); }
void Scene::runUpdates() { runList(updates_, "update", [](Component& c) { c.update(); }); }
void Scene::runLateUpdates() { runList(late_, "lateUpdate", [](Component& c) { c.lateUpdate(); }); }

// ---- tasks

void Scene::startTask(Component& owner, Task task, std::string name) {
    if (!task.valid()) return;
    // On refusal the task goes out of scope here, and its coroutine is destroyed without having
    // run a step.
    if (!owner.object().activeInHierarchy() || owner.object().destroyed_) {
        spdlog::warn("task '{}' of {} not started: '{}' is inactive", name, owner.typeName(), owner.object().name());
        return;
    }
    auto slot = std::make_unique<TaskSlot>();
    slot->scene = this;
    slot->owner = Ref<Component>(&owner);
    slot->ownerRaw = &owner;
    slot->name = std::move(name);
    slot->resumeAt = task.handle();
    slot->task = std::move(task);
    // The slot lives on the heap, so this reference holds even if the first step starts more tasks
    // and tasks_ grows.
    TaskSlot& ref = *slot;
    tasks_.push_back(std::move(slot));
    runSlot(ref);
}

void Scene::runSlot(TaskSlot& slot) {
    if (slot.cancelled || !slot.resumeAt) return;
    // A running task may start another, which nests this call. The outer slot is put back
    // afterwards so that its next wait is recorded in its own slot.
    TaskSlot* outer = tRunning;
    tRunning = &slot;
    slot.running = true;
    slot.wait = WaitKind::None;
    // Emptied before resuming, so afterwards the slot has a handle only if the coroutine
    // registered a new wait.
    auto resume = std::exchange(slot.resumeAt, {});
    resume.resume();
    slot.running = false;
    tRunning = outer;
    if (slot.task.done()) {
        // An exception from an awaited task is thrown again in the task awaiting it, so it arrives
        // here unless caught on the way. It ends this task and is only logged.
        if (auto error = slot.task.handle().promise().error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                spdlog::error("task '{}' of {} failed: {}", slot.name, slot.ownerRaw->typeName(), e.what());
            } catch (...) {
                spdlog::error("task '{}' of {} failed", slot.name, slot.ownerRaw->typeName());
            }
        }
        slot.cancelled = true;
    }
    // This also finishes a task cancelled during its own step, whose frame cancel() had to leave
    // alone while it ran.
    if (slot.cancelled) slot.task = Task{};
}

void Scene::cancel(TaskSlot& slot) {
    slot.cancelled = true;
    slot.resumeAt = {};
    if (!slot.running) slot.task = Task{};
}

void Scene::cancelTasksUnder(const Object& root) {
    for (auto& slot : tasks_) {
        if (slot->cancelled) continue;
        Component* owner = slot->owner.get();
        // A task whose owner no longer exists is cancelled too, whatever the root.
        if (!owner || isUnder(&owner->object(), root)) cancel(*slot);
    }
}

void Scene::cancelTasksOf(const Component& component) {
    for (auto& slot : tasks_)
        if (!slot->cancelled && slot->ownerRaw == &component) cancel(*slot);
}

void Scene::resumeTasks(WaitKind kind) {
    const bool endOfFrame = kind == WaitKind::EndOfFrame;
    // The two kinds of pass count separately, so an end-of-frame pass does not bring a NextFrame
    // wait closer.
    const std::uint64_t tick = endOfFrame ? ++endTick_ : ++frameTick_;
    const double now = engine_.time().time();
    // Tasks started during this pass have already run their first step and are not looked at
    // again. Nothing is erased until the loop ends, so the indexes hold.
    const auto count = tasks_.size();
    for (std::size_t i = 0; i < count; ++i) {
        TaskSlot& slot = *tasks_[i];
        if (slot.cancelled || slot.running || !slot.resumeAt) continue;
        bool ready = false;
        switch (slot.wait) {
        case WaitKind::EndOfFrame: ready = endOfFrame && slot.tick < tick; break;
        case WaitKind::NextFrame: ready = !endOfFrame && slot.tick < tick; break;
        // Frame times add up in floating point: 50 frames of 0.02 s must count as one second.
        case WaitKind::Seconds: ready = !endOfFrame && now + 1e-9 >= slot.wakeTime; break;
        case WaitKind::Until:
            if (endOfFrame) break;
            try {
                // A wait without a predicate is ready at once. Off-frame work is picked up here,
                // through a predicate that reads its done flag.
                ready = !slot.predicate || slot.predicate();
            } catch (...) {
                spdlog::error("task '{}': its wait condition threw; the task ends", slot.name);
                cancel(slot);
            }
            break;
        case WaitKind::None: break;
        }
        if (ready) runSlot(slot);
    }
    // A cancelled slot that is still running stays, because a runSlot() further up the call stack
    // is using it.
    tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(),
                                [](const auto& s) { return s->cancelled && !s->running; }),
                 tasks_.end());
}

std::vector<std::string> Scene::taskNames() const {
    std::vector<std::string> out;
    for (const auto& slot : tasks_)
        if (!slot->cancelled) out.push_back(std::string(slot->ownerRaw->typeName()) + "/" + slot->name);
    return out;
}

} // namespace pp
