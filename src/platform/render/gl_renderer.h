// The OpenGL renderer: the scene lit and shadowed, particles, then the UI, into the window.
//
// Each frame is drawn into a multisampled target of the window's drawable size (aiming for
// Window::samples(); below 0, 4x unless the GL renderer is a software one), resolved into a plain image that screenshot() reads back, and then
// copied to the window. The engine's screen size is set to the drawable size at the start of
// every frame, so layout and picking always match what is drawn. The window must outlive
// the renderer (it owns the GL context).
#pragma once

#include "platform/render.h"

#include <memory>

namespace pp {

class Window;

// What a frame may cost beyond multisampling. The defaults are the game's; benchmarks turn
// them off to measure what each one saves.
struct RenderOptions {
    bool levelOfDetail = true;  // fewer segments for meshes small on screen
    int shadowMapSize = 0;      // texels a side; 0: by the window's larger side
    bool instancing = true;     // one draw call for all objects of one mesh
};

// None (with one log line) when the shaders or targets cannot be made in this context.
std::unique_ptr<Renderer> makeGlRenderer(Window& window, const RenderOptions& options = {});

} // namespace pp
