// Flight batches over a reusable pool.
#include "rewards/flight_pool.h"

#include "platform/engine/engine.h"

#include <spdlog/spdlog.h>

namespace pairpile {

// Appends to the queue, so a second call adds another `count` flyers to the ones already there.
void FlightPool::prepare(pp::Scene& scene, pp::Object& owner, const pp::Object* source, int count,
                         const std::function<void(pp::Object&)>& setup) {
    if (!source) {
        spdlog::error("'{}': no template for its flying objects; nothing will fly", owner.name());
        return;
    }
    for (int i = 0; i < count; ++i) {
        pp::Object& made = scene.instantiate(*source, &owner);
        if (setup) setup(made);
        // Flyers wait inactive, and fly() switches each one on as it takes off.
        made.setActive(false);
        queue_.push_back(&made);
    }
}

int FlightPool::fly(pp::Engine& engine, const pp::Vec3& from, const pp::Vec3& target, int amount,
                    const FlightSettings& settings, std::function<void()> land) {
    // The tweens of a batch share one callback through this pointer, which keeps it alive after
    // fly() has returned, until the last landing lets go of it.
    auto landing = std::make_shared<std::function<void()>>(std::move(land));
    int flown = 0;
    for (int i = 0; i < amount; ++i) {
        while (!queue_.empty() && !queue_.front()) queue_.pop_front();  // gone with its scene
        if (queue_.empty()) continue;
        pp::Ref<pp::Object> flyer = queue_.front();
        queue_.pop_front();
        ++flown;
        flyer->setActive(true);
        const float r = engine.device().randomFloat(-settings.spread, settings.spread);
        flyer->setPosition(from + pp::Vec3(r, 0.0f, 0.0f));
        const float duration = engine.device().randomFloat(settings.minAnimDuration, settings.maxAnimDuration);
        pp::tweenPosition(engine, *flyer, target, duration, settings.easeType,
                          {[this, flyer, landing] {
                               // A flyer destroyed in the air neither returns to the queue nor
                               // counts as a landing, so `land` can run fewer times than the
                               // number fly() returned.
                               if (!flyer) return;
                               flyer->setActive(false);
                               // Requeued before `land` runs, so a callback that starts another
                               // flight can already use this object.
                               queue_.push_back(flyer);
                               if (*landing) (*landing)();
                           },
                           {}});
    }
    // With 8 idle flyers and an amount of 12, the last four repetitions find nothing and 8 is
    // returned.
    return flown;
}

} // namespace pairpile
