// The test ad on screen: a full-screen placeholder built from UI widgets on a canvas of its
// own, above every other canvas, that takes every press. Owned by the test-mode service.
#pragma once

#include "platform/engine/ref.h"

#include <functional>
#include <string>

namespace pp {

class Button;
class Image;
class Object;
class Scene;
class Text;

class TestAdOverlay {
public:
    // Builds the placeholder in `scene`; `onClose` runs when its close button is clicked.
    TestAdOverlay(Scene& scene, const std::string& placement, bool rewarded, std::function<void()> onClose);
    ~TestAdOverlay();  // destroys the placeholder, if its scene still holds it
    TestAdOverlay(const TestAdOverlay&) = delete;
    TestAdOverlay& operator=(const TestAdOverlay&) = delete;

    // Still on screen in `scene` (a scene switch takes it away with the old scene).
    bool shownIn(const Scene* scene) const;
    // The countdown, the progress bar and, for an interstitial, "Skip in N" until it can close.
    void update(double remaining, double length, double skipIn);

private:
    Ref<Object> root_;
    Ref<Text> countdown_;
    Ref<Text> skipIn_;
    Ref<Image> progress_;
    Ref<Object> close_;
    bool rewarded_ = false;
};

} // namespace pp
