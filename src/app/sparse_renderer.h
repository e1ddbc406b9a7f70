// SparseRenderer: draws one frame in `every` (none with 0), the frame a screenshot is taken of,
// and the latest frame when asked. Software GL (offscreen, Xvfb, a browser without a GPU) costs
// far more than the game itself; the demo and the whole-game test use it to play at speed while
// still drawing real frames.
#pragma once

#include "platform/engine/engine.h"
#include "platform/render.h"

#include <memory>
#include <string>

namespace pairpile {

class SparseRenderer final : public pp::Renderer {
public:
    SparseRenderer(std::unique_ptr<pp::Renderer> inner, int every) : inner_(std::move(inner)), every_(every) {}
    void render(pp::Scene& scene) override {
        last_ = &scene;
        if (every_ > 0 && frame_++ % every_ == 0) inner_->render(scene);
    }
    bool screenshot(const std::string& path) override {
        drawLatest();
        return inner_->screenshot(path);
    }
    pp::RenderStats lastFrame() const override { return inner_->lastFrame(); }
    void setResolution(float scale, bool multisample) override { inner_->setResolution(scale, multisample); }
    // Draws the scene of the latest frame, when it is still the engine's scene.
    void drawLatest() {
        if (last_ && pp::Engine::current().scene() == last_) inner_->render(*last_);
    }

private:
    std::unique_ptr<pp::Renderer> inner_;
    int every_;
    int frame_ = 0;
    pp::Scene* last_ = nullptr;
};

} // namespace pairpile
