// CameraFraming: the play camera's zoom for the window's shape. The camera keeps its place and
// direction; its field of view is chosen so that the table and the pile on it fill the window
// as far as they can while staying inside it and clear of the HUD's pieces, in portrait and in
// landscape alike.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/math.h"

#include <vector>

namespace pp {
class Widget;
}

namespace pairpile {

class CameraFraming : public pp::ComponentOf<CameraFraming> {
public:
    pp::Vec3 boxMin{0.0f}, boxMax{0.0f};     // the world box to keep in view
    std::vector<pp::Ref<pp::Widget>> hud;    // kept clear of the box, shown or not
    float margin = 12.0f;                    // reference pixels from the window's edges
    float widestView = 70.0f;                // degrees: the view never opens further
    float narrowestView = 28.0f;             // nor closes further

    void awake() override { frame(); }
    void lateUpdate() override { frame(); }

private:
    static constexpr int kSlices = 4;
    void frame();
};

} // namespace pairpile
