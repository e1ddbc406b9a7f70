// Particle bursts: a one-shot spray of camera-facing stars or dots from an object's position,
// such as the sparkle when a pair merges. The renderer draws every live particle.
//
// A burst spawns when the component wakes (so instancing an effect template fires it), moves
// with game time (a time scale of 0 freezes it), and fades and shrinks over each particle's
// life. Particles live in world space: moving the object afterwards does not drag them.
#pragma once

#include "platform/engine/component.h"
#include "platform/math.h"

#include <cstdint>
#include <vector>

namespace pp {

enum class ParticleShape { Star, Circle };

class ParticleBurst : public ComponentOf<ParticleBurst> {
public:
    int count = 16;
    Vec4 color{1.0f, 0.85f, 0.25f, 1.0f};
    float size = 0.3f;              // world units across, at birth
    float speed = 3.0f;             // world units per second; each particle gets 50–100% of it
    float lifetime = 0.8f;          // seconds; each particle lives 70–100% of it
    float gravity = 6.0f;           // world units per second², pulling toward −y
    ParticleShape shape = ParticleShape::Star;
    std::uint32_t seed = 1;         // the same seed sprays the same burst
    bool destroyWhenDone = false;   // destroy the object once the last particle is gone

    struct Particle {
        Vec3 position{0.0f};
        Vec3 velocity{0.0f};
        float age = 0.0f, life = 1.0f;
        float size = 0.0f;          // at birth
        float angle = 0.0f, spin = 0.0f;  // radians, radians per second (on screen)
        float brightness = 1.0f;
        float fade() const;         // 1 at birth, 0 at death
    };

    void awake() override { burst(); }
    void update() override;         // advances by the frame's game time

    void burst();                   // (re)spawns `count` particles at the object's position
    void advance(float seconds);
    const std::vector<Particle>& particles() const { return particles_; }
    bool finished() const { return particles_.empty(); }

private:
    std::vector<Particle> particles_;
    std::uint32_t bursts_ = 0;
};

} // namespace pp
