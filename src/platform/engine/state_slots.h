// StateSlots: one value of each type, made on first use and dropped with its holder. The
// engine and each scene hold one, so a game keeps its state for as long as a scene or the
// engine lives, and a new scene (or engine) starts from fresh values by construction.
#pragma once

#include <memory>
#include <typeindex>
#include <unordered_map>

namespace pp {

class StateSlots {
public:
    // The holder's one T (default-made on first use). Const: the slots are not part of what
    // a const holder promises about itself.
    template <class T>
    T& get() const {
        auto& slot = slots_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

private:
    mutable std::unordered_map<std::type_index, std::shared_ptr<void>> slots_;
};

} // namespace pp
