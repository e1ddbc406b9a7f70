// Ref<T>: a handle to a scene object or one of its components that reads as none once the
// object is destroyed. Shared slots that hold objects (door slots, editor fields) use it.
#pragma once

#include <memory>
#include <type_traits>

namespace pp {

class Object;
class Component;

namespace detail {
std::weak_ptr<Object> lifetimeOf(const Object* object);
std::weak_ptr<Object> lifetimeOf(const Component* component);
} // namespace detail

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) : life_(target ? detail::lifetimeOf(target) : std::weak_ptr<Object>{}), ptr_(target) {}
    Ref(T& target) : Ref(&target) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.get())) {}

    T* get() const { return life_.expired() ? nullptr : ptr_; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }

    friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }
    friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }

private:
    std::weak_ptr<Object> life_;
    T* ptr_ = nullptr;
};

} // namespace pp
