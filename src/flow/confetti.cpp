// Confetti: spawning the pieces as child images and moving them by game time.
#include "flow/confetti.h"

#include "platform/engine/engine.h"
#include "platform/ui.h"

#include <algorithm>
#include <cmath>

namespace pairpile {

namespace {
// Throws a burst of child images each time the object is enabled, then moves, flutters, fades and
// destroys them frame by frame. Enabling fills the list of pieces that the update works through
// and empties. The generator restarts from the seed at each showing, so unchanged settings repeat
// the same burst.
const pp::Vec4 kColors[] = {
    {1.00f, 0.82f, 0.16f, 1.0f},  // gold
    {0.98f, 0.36f, 0.42f, 1.0f},  // coral
    {0.33f, 0.72f, 0.98f, 1.0f},  // sky
    {0.45f, 0.86f, 0.40f, 1.0f},  // leaf
    {0.76f, 0.50f, 0.98f, 1.0f},  // lilac
};
} // namespace

// The unsigned state wraps at 2^32; its top 24 bits divided by 2^24 fit a float exactly, so the
// result never rounds up to 1.
float Confetti::random() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(state_ >> 8) / 16777216.0f;
}

void Confetti::onEnable() {
    // Pieces remain here if the object was hidden before they had lived out their time.
    for (auto& p : pieces_)
        if (p.image) scene().destroy(p.image->object());
    pieces_.clear();
    state_ = seed * 2654435761u + 1u;
    for (int i = 0; i < count; ++i) {
        Piece p;
        // With 26 pieces, i = 0, 3, ... 24 gives 9 stars and 17 paper bits.
        const bool star = i % 3 == 0;
        pp::Object& o = scene().create("piece", &object());
        auto& image = o.add<pp::Image>();
        p.baseSize = star ? pp::Vec2(size * 1.2f) : pp::Vec2(size * 0.55f, size * 0.9f);
        image.place(pp::Vec2(0.5f), pp::Vec2(0.0f), p.baseSize);
        if (star) image.picture = "UI/star";
        else image.cornerRadius = size * 0.12f;
        p.color = star ? kColors[0] : kColors[i % 5];
        image.color = p.color;
        // With direction 90 and spread 70 the angles run from 20 to 160 degrees.
        const float angle = glm::radians(direction + (random() * 2.0f - 1.0f) * spread);
        const float v = speed * (0.55f + 0.45f * random());
        p.velocity = pp::Vec2(std::cos(angle), std::sin(angle)) * v;
        p.life = life * (0.7f + 0.3f * random());
        p.wobble = random() * 6.28f;
        p.image = &image;
        pieces_.push_back(p);
    }
}

void Confetti::update() {
    const float dt = static_cast<float>(engine().time().deltaTime());
    for (auto it = pieces_.begin(); it != pieces_.end();) {
        Piece& p = *it;
        p.age += dt;
        if (!p.image || p.age >= p.life) {
            if (p.image) scene().destroy(p.image->object());
            it = pieces_.erase(it);
            continue;
        }
        p.velocity.y -= gravity * dt;
        // The cap stops a frame longer than about 0.83 s from turning the velocity round.
        p.velocity *= 1.0f - std::min(1.0f, 1.2f * dt);  // air drag keeps the fall gentle
        pp::Image& image = *p.image;
        image.anchoredPosition += p.velocity * dt;
        // Paper bits flutter: their width swings as if they turned in the air.
        if (image.picture.empty()) {
            const float flutter = std::abs(std::cos(p.wobble + p.age * 9.0f));
            image.sizeDelta = pp::Vec2(p.baseSize.x * (0.35f + 0.65f * flutter), p.baseSize.y);
        }
        const float t = p.age / p.life;
        // Opaque for 70 % of its life, then linear: at t = 0.85 half the alpha is left.
        image.color = pp::Vec4(pp::Vec3(p.color), p.color.a * (t < 0.7f ? 1.0f : (1.0f - t) / 0.3f));
        ++it;
    }
}

} // namespace pairpile
