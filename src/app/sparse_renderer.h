// SparseRenderer: draws one frame in `every`, and always the frame a screenshot is taken of.
// Software GL (offscreen, or Xvfb) costs far more than the game itself; the demo and the
// whole-game test use it to play at speed while still drawing real frames.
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
        if (frame_++ % every_ == 0) inner_->render(scene);
    }
    bool screenshot(const std::string& path) override {
        if (last_ && pp::Engine::current().scene() == last_) inner_->render(*last_);
        return inner_->screenshot(path);
    }

private:
    std::unique_ptr<pp::Renderer> inner_;
    int every_;
    int frame_ = 0;
    pp::Scene* last_ = nullptr;
};

} // namespace pairpile
