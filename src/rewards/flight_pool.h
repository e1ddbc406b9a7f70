// FlightPool: the idle flying objects of one counter, made once and reused for every flight.
// A flight batch takes objects from the head of the queue, tweens each from near the start
// to the target, and on landing puts it back at the tail and counts one.
#pragma once

#include "platform/engine/object.h"
#include "platform/tween.h"

#include <deque>
#include <functional>

namespace pp {
class Engine;
class Scene;
} // namespace pp

namespace pairpile {

struct FlightSettings {
    float minAnimDuration = 0.5f;
    float maxAnimDuration = 1.0f;
    pp::Ease easeType = pp::Ease::InOutQuad;
    float spread = 0.5f;
};

class FlightPool {
public:
    // Makes `count` copies of `source` under `owner`, each set up by `setup` and left inactive.
    void prepare(pp::Scene& scene, pp::Object& owner, const pp::Object* source, int count,
                 const std::function<void(pp::Object&)>& setup = {});
    // Flies up to `amount` objects from `from` to `target`; `land` runs once per landing.
    // Repetitions that find the queue empty fly nothing and count nothing. Returns how many
    // took off.
    int fly(pp::Engine& engine, const pp::Vec3& from, const pp::Vec3& target, int amount,
             const FlightSettings& settings, std::function<void()> land);

    std::size_t idle() const { return queue_.size(); }

private:
    std::deque<pp::Ref<pp::Object>> queue_;
};

} // namespace pairpile
