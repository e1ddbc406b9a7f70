// The page's drawing resolution, chosen from what the device sustains (the browser build only).
#pragma once

namespace pp {
class Engine;
}

namespace pairpile {

// One browser frame's time, in seconds; sets the renderer's resolution when it changes.
// `?resolution=S` in the page's address fixes the scene's scale at S without multisampling,
// for measurements that compare like with like.
void adaptResolution(pp::Engine& engine, double dt);

} // namespace pairpile
