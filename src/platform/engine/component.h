// Component: a behaviour attached to a scene object. The engine calls its steps.
//
// Lifecycle (the whole frame order is written down in engine.h, next to the loop):
// - awake() once: when its object is instanced or its scene is built, or when an inactive
//   object is first activated.
// - start() once, at the beginning of the frame after it woke, before its first step.
// - fixedUpdate() every 0.02 s of game time, update() and lateUpdate() every frame, while its
//   object is active in the hierarchy and the component is enabled.
// - onDestroy() when its object's destroy takes effect (or its scene is unloaded).
// A component only pays for the steps it overrides: the engine lists it for those alone.
//
// Write components as `class Door : public pp::ComponentOf<Door> { ... };`. Copying a
// component (instancing a template) copies its fields; the engine-side state starts fresh.
#pragma once

#include "platform/engine/ref.h"
#include "platform/engine/task.h"
#include "platform/math.h"

#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace pp {

class Engine;
class Object;
class Scene;
class Collider;

enum Step : unsigned {
    StepUpdate = 1u << 0,
    StepFixed = 1u << 1,
    StepLate = 1u << 2,
};

class Component {
public:
    Component() = default;
    Component(const Component& other) : enabled_(other.enabled_) {}
    Component& operator=(const Component&) = delete;
    virtual ~Component() = default;

    virtual void awake() {}
    virtual void start() {}
    virtual void update() {}
    virtual void fixedUpdate() {}
    virtual void lateUpdate() {}
    virtual void onEnable() {}
    virtual void onDisable() {}
    virtual void onDestroy() {}

    // Pointer: a press on this object's collider, each frame while held, and the release.
    virtual void onPointerDown() {}
    virtual void onPointerDrag() {}
    virtual void onPointerUp() {}
    // Physics: first contact between two solid bodies, and entry into a trigger.
    virtual void onCollisionEnter(Object& /*other*/) {}
    virtual void onTriggerEnter(Object& /*other*/) {}

    virtual std::unique_ptr<Component> clone() const = 0;
    virtual unsigned steps() const = 0;
    virtual const char* typeName() const = 0;

    Object& object() const { return *object_; }
    Scene& scene() const;
    Engine& engine() const;

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isActiveAndEnabled() const;
    bool started() const { return started_; }

    // Starts a task owned by this component; its first step runs at once.
    void startTask(Task task, std::string name = {});
    // Ends every task this component started.
    void stopAllTasks();

private:
    friend class Object;
    friend class Scene;
    Object* object_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
};

namespace detail {
std::string demangle(const char* mangled);
template <class T, class Member>
constexpr bool overrides(Member T::*) { return !std::is_same_v<T, Component>; }
} // namespace detail

template <class Derived, class Base = Component>
class ComponentOf : public Base {
public:
    using Base::Base;

    std::unique_ptr<Component> clone() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
    unsigned steps() const override {
        unsigned mask = 0;
        if (detail::overrides(&Derived::update)) mask |= StepUpdate;
        if (detail::overrides(&Derived::fixedUpdate)) mask |= StepFixed;
        if (detail::overrides(&Derived::lateUpdate)) mask |= StepLate;
        return mask;
    }
    const char* typeName() const override {
        static const std::string name = detail::demangle(typeid(Derived).name());
        return name.c_str();
    }
};

} // namespace pp
