// Animator: pose rules eased per frame in game time.
#include "platform/animator.h"

#include "platform/engine/engine.h"

#include <cmath>
#include <set>

namespace pp {

int Animator::getInteger(const std::string& name) const {
    // A name that was never set reads as 0, so a rule waiting for 0 holds from the start.
    auto it = parameters_.find(name);
    return it == parameters_.end() ? 0 : it->second;
}

void Animator::update() {
    const float dt = static_cast<float>(engine().time().deltaTime());
    // Exponential easing: two short frames move a pose as far as one long one. Sharpness 10 over
    // 0.1 s gives 1 - e^-1, about 0.63 of the way.
    const float blend = 1.0f - std::exp(-sharpness * dt);
    std::set<std::string> posed;
    for (const auto& rule : rules) {
        if (posed.count(rule.child)) continue;
        if (!rule.parameter.empty() && getInteger(rule.parameter) != rule.value) continue;
        // The first matching rule claims the child, so earlier rules win.
        posed.insert(rule.child);
        Object* child = object().child(rule.child);
        if (!child) continue;
        child->setLocalRotation(glm::slerp(child->localRotation(), eulerDegrees(rule.localEulerDegrees), blend));
        child->setLocalPosition(glm::mix(child->localPosition(), rule.localPosition, blend));
    }
}

} // namespace pp
