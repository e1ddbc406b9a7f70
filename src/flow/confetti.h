// Confetti: a burst of stars and paper bits drawn by the UI, above the panels, for the win
// and for a revealed pack. Each time its object is shown it throws `count` pieces from its
// own rectangle's centre in a fan around `direction`; they fall, spin in size and fade over
// their life, in game time.
//
// The object needs a widget of its own (a transparent Image) so the pieces have a place.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/math.h"

#include <cstdint>
#include <vector>

namespace pp {
class Image;
}

namespace pairpile {

class Confetti : public pp::ComponentOf<Confetti> {
public:
    Confetti() = default;
    Confetti(const Confetti& other)
        : ComponentOf(other), count(other.count), direction(other.direction), spread(other.spread),
          speed(other.speed), gravity(other.gravity), life(other.life), size(other.size), seed(other.seed) {}

    int count = 26;
    float direction = 90.0f;   // degrees, 0 to the right, 90 up
    float spread = 70.0f;      // degrees either side of the direction
    float speed = 900.0f;      // reference pixels per second, 55–100 % per piece
    float gravity = 1400.0f;   // reference pixels per second²
    float life = 1.6f;         // seconds
    float size = 34.0f;        // reference pixels
    std::uint32_t seed = 7;

    void onEnable() override;
    void update() override;

    int live() const { return static_cast<int>(pieces_.size()); }

private:
    struct Piece {
        pp::Ref<pp::Image> image;
        pp::Vec2 velocity{0.0f};
        pp::Vec2 baseSize{0.0f};
        pp::Vec4 color{1.0f};
        float age = 0.0f, life = 1.0f, wobble = 0.0f;
    };
    float random();            // uniform in [0, 1)

    std::vector<Piece> pieces_;
    std::uint32_t state_ = 0;
};

} // namespace pairpile
