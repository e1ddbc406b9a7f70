// Scene: the objects of one loaded scene, in creation order, with their step lists, tasks and
// pending destroys. Building a scene, instancing, finding and destroying go through here.
//
// Finds see active objects only and return them in creation order. A destroyed object leaves
// every find once its destroy takes effect (at the end of the frame, or after its delay).
// Iterating the step lists while components create and destroy objects is safe: new
// components join the lists at once but are stepped only once they have started, and
// destroyed ones are unlisted at the end of the frame.
#pragma once

#include "platform/engine/object.h"
#include "platform/engine/state_slots.h"
#include "platform/engine/task.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pp {

class Engine;
class PhysicsWorld;

class Scene {
public:
    Scene(Engine& engine, int number);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    int number() const { return number_; }
    Engine& engine() const { return engine_; }
    PhysicsWorld& physics() const { return *physics_; }

    // Creation. create() makes an empty object (under `parent` when given). instantiate()
    // copies a template's whole tree with every component; the copy is named after the
    // template followed by "(Clone)" and has no parent unless one is given.
    Object& create(std::string name, Object* parent = nullptr);
    Object& instantiate(const Object& source, Object* parent = nullptr);
    Object& instantiate(const Object& source, const Vec3& position, const Quat& rotation,
                        Object* parent = nullptr);

    // Destroy takes effect at the end of the current frame, or `delay` seconds of game time
    // later; children go with their parent.
    void destroy(Object& object, double delay = 0.0);

    // Finds (active objects only, creation order).
    Object* find(std::string_view name) const;
    Object* findWithTag(std::string_view tag) const;
    std::vector<Object*> findAllWithTag(std::string_view tag) const;
    template <class T>
    T* findObjectOfType() const {
        for (const auto& o : objects_) {
            if (!o->activeInHierarchy() || o->destroyed()) continue;
            if (auto* t = o->get<T>()) return t;
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> findObjectsOfType() const {
        std::vector<T*> out;
        for (const auto& o : objects_) {
            if (!o->activeInHierarchy() || o->destroyed()) continue;
            for (auto* t : o->getAll<T>()) out.push_back(t);
        }
        return out;
    }
    // Every live object, active or not, in creation order.
    std::vector<Object*> objects() const;
    // Objects without a parent, in creation order.
    std::vector<Object*> roots() const;
    // Names of the tasks running now, "Type/name", for logs and the driver.
    std::vector<std::string> taskNames() const;

    // The scene's one T, made on first use and gone with the scene: what lives exactly as
    // long as one scene does.
    template <class T>
    T& state() const { return state_.template get<T>(); }

    // Colliders with a body in this scene's world (kept by Collider).
    void addCollider(Collider* collider);
    void removeCollider(Collider* collider);
    const std::vector<Collider*>& colliders() const { return colliders_; }

    struct TaskSlot;  // the scheduler's record of one running task (internal)

private:
    friend class Engine;
    friend class Object;
    friend class Component;
    friend bool detail::registerWait(std::coroutine_handle<>, WaitKind, double, std::function<bool()>);

public:
    struct TaskSlot {
        Scene* scene = nullptr;
        Ref<Component> owner;
        Component* ownerRaw = nullptr;
        std::string name;
        Task task;
        std::coroutine_handle<> resumeAt;
        WaitKind wait = WaitKind::None;
        double wakeTime = 0.0;
        std::uint64_t tick = 0;
        std::function<bool()> predicate;
        bool cancelled = false;
        bool running = false;
    };

private:
    struct PendingDestroy {
        Ref<Object> object;
        double due = 0.0;
    };

    // Engine-driven steps.
    void finishBuilding();                  // wakes everything made while building
    void runStarts();
    void runFixedUpdates();
    void runUpdates();
    void runLateUpdates();
    void resumeTasks(WaitKind kind);        // NextFrame/Seconds/Until together, or EndOfFrame
    void runDestroys(bool everything = false);

    // Component and object bookkeeping.
    void onAttached(Component& component);
    void wakeTree(Object& root);
    void onActivated(Object& root);
    void onDeactivated(Object& root);
    void cancelTasksUnder(const Object& root);
    void cancelTasksOf(const Component& component);
    void startTask(Component& owner, Task task, std::string name);
    void runSlot(TaskSlot& slot);
    std::shared_ptr<Object> makeObject(std::string name);
    Object& cloneTree(const Object& source, Object* parent);
    void destroyNow(Object& object);
    void teardown();
    void wake(Component& component);
    void cancel(TaskSlot& slot);

    Engine& engine_;
    int number_;
    StateSlots state_;   // before the objects: their components may read it while they go
    std::unique_ptr<PhysicsWorld> physics_;
    std::vector<std::shared_ptr<Object>> objects_;
    std::vector<Component*> updates_, fixed_, late_, pendingStart_;
    std::vector<Collider*> colliders_;
    std::vector<std::unique_ptr<TaskSlot>> tasks_;
    std::vector<PendingDestroy> destroys_;
    std::uint64_t frameTick_ = 0;   // counts per-frame task passes
    std::uint64_t endTick_ = 0;     // counts end-of-frame task passes
    bool building_ = true;
    int suppressWake_ = 0;
    bool listsDirty_ = false;
};

} // namespace pp
