// DoorFeedback: a door's answer to an object of the wrong kind: a short "no" and a red flash
// of its pad and ring, which shake a little. An object is turned away over several physics
// steps; the sound plays once for them all, the flash lasts from the last of them.
#pragma once

#include "platform/engine/component.h"
#include "platform/math.h"

#include <limits>

namespace pp {
class AudioSource;
class MeshRenderer;
} // namespace pp

namespace pairpile {

class DoorFeedback : public pp::ComponentOf<DoorFeedback> {
public:
    // Editor fields.
    pp::Ref<pp::MeshRenderer> pad;
    pp::Ref<pp::MeshRenderer> ring;
    pp::Ref<pp::AudioSource> refusalSound;   // the "no", played while sound is on

    void start() override;
    void update() override;

    void refuse();
    bool flashing() const;

private:
    double refusedAt_ = -std::numeric_limits<double>::infinity();
    double flashFrom_ = -std::numeric_limits<double>::infinity();
    pp::Vec4 padColour_{1.0f}, ringColour_{1.0f};
    pp::Vec3 padHome_{0.0f}, ringHome_{0.0f};
};

} // namespace pairpile
