// Component helpers that need the object and the scene.
#include "platform/engine/component.h"

#include "platform/engine/object.h"
#include "platform/engine/scene.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace pp {

namespace detail {
// Supplies the parts of Component that need the full Object and Scene types. A component reaches
// its scene and engine through the object it is attached to, so scene() and engine() need an
// attached object that has a scene, while the task calls do nothing without one. Type names are
// cut after the last "::", so pp::Door becomes Door, and a name that cannot be demangled is used
// as it is.
std::string demangle(const char* mangled) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && out ? out.get() : mangled;
    if (const auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
    return name;
}

std::weak_ptr<Object> lifetimeOf(const Object* object) {
    return const_cast<Object*>(object)->weak_from_this();
}
std::weak_ptr<Object> lifetimeOf(const Component* component) {
    return component->object().weak_from_this();
}
} // namespace detail

Scene& Component::scene() const { return *object_->scene(); }
Engine& Component::engine() const { return object_->scene()->engine(); }

bool Component::isActiveAndEnabled() const {
    return enabled_ && object_ && object_->activeInHierarchy() && !object_->destroyed();
}

void Component::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // The flag is already stored here, so a change made before awake or under an inactive object
    // is kept without calling a handler.
    if (!object_ || !object_->scene() || !awoken_ || !object_->activeInHierarchy()) return;
    if (enabled) onEnable();
    else onDisable();
}

void Component::startTask(Task task, std::string name) {
    if (!object_ || !object_->scene()) return;
    object_->scene()->startTask(*this, std::move(task), std::move(name));
}

void Component::stopAllTasks() {
    if (object_ && object_->scene()) object_->scene()->cancelTasksOf(*this);
}

} // namespace pp
