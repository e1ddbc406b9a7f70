// Particle bursts: spawning from a seed, and the motion of each particle.
#include "platform/particles.h"

#include "platform/engine/engine.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace pp {

float ParticleBurst::Particle::fade() const {
    const float t = life > 0 ? std::clamp(age / life, 0.0f, 1.0f) : 1.0f;
    return 1.0f - t * t;
}

void ParticleBurst::burst() {
    // Each burst of the same component sprays differently, but a run with the same seed repeats.
    std::minstd_rand random(seed * 2654435761u + ++bursts_);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    constexpr float kPi = 3.14159265f;
    const Vec3 origin = object().position();
    particles_.clear();
    for (int i = 0; i < count; ++i) {
        Particle p;
        const float azimuth = 2 * kPi * unit(random);
        const float elevation = glm::radians(20.0f + 60.0f * unit(random));
        const Vec3 direction(std::cos(elevation) * std::cos(azimuth), std::sin(elevation),
                             std::cos(elevation) * std::sin(azimuth));
        p.position = origin;
        p.velocity = direction * speed * (0.5f + 0.5f * unit(random));
        p.life = lifetime * (0.7f + 0.3f * unit(random));
        p.size = size * (0.7f + 0.4f * unit(random));
        p.angle = 2 * kPi * unit(random);
        p.spin = (unit(random) - 0.5f) * 6.0f;
        p.brightness = 1.0f + 0.25f * unit(random);  // only lighter: darker sparks look muddy
        particles_.push_back(p);
    }
}

void ParticleBurst::update() { advance(static_cast<float>(engine().time().deltaTime())); }

void ParticleBurst::advance(float seconds) {
    if (seconds <= 0) return;
    // A little air drag makes the spray burst out and then hang, rather than fly off.
    const float drag = std::exp(-1.5f * seconds);
    for (auto& p : particles_) {
        p.age += seconds;
        p.velocity.y -= gravity * seconds;
        p.velocity *= drag;
        p.position += p.velocity * seconds;
        p.angle += p.spin * seconds;
    }
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.life; });
    if (particles_.empty() && destroyWhenDone && !object().destroyPending()) scene().destroy(object());
}

} // namespace pp
