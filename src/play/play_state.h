// PlayState: what the components of one game scene share about the play in progress: the
// hint under way, the edge record of the drag, the level's stars and the scene's flags. The
// door slots are the doors' own (play/doors.h).
//
// The game scene owns it (pp::Scene::state), so every component of that scene reaches the
// same one and a new scene starts from the values below by construction: nothing a level
// left behind (a hint cut short, a slot, a flag) reaches the next one.
#pragma once

#include "platform/engine/engine.h"
#include "platform/engine/object.h"
#include "platform/engine/ref.h"
#include "platform/engine/scene.h"
#include "platform/engine/signal.h"

#include <string>

namespace pairpile {

// Where an edge stopped the dragged object, and which edges it touches. The drag clears it
// at every press.
struct EdgeContact {
    float objectX = 0.0f;   // the object's x (or z) held at the left/right (top/bottom) edge
    float objectZ = 0.0f;
    float pointerX = 0.0f;  // the pointer's x (or z) when the object bumped the edge
    float pointerZ = 0.0f;
    bool left = false;
    bool right = false;
    bool top = false;
    bool bottom = false;
};

struct PlayState {
    bool hintFlying = false;       // a hint is flying a pair into the doors
    EdgeContact edge;
    int stars = 0;                 // stars earned so far in this level
    bool pileReady = false;        // this level's pile is in place
    bool pilePressed = false;      // a pile object was pressed in this scene
    bool snapshotDropped = false;  // this level's snapshot is gone; save no more
    int timedAdsShown = 0;         // timed interstitials tried in this scene
};

inline PlayState& playState(const pp::Scene& scene) { return scene.state<PlayState>(); }

// For readers outside the scene (the driver's dump, the soak player): the play state of the
// scene that is up, or a fresh scene's values while none is.
inline const PlayState& currentPlayState(const pp::Engine& engine) {
    static const PlayState fresh;
    return engine.scene() ? playState(*engine.scene()) : fresh;
}

} // namespace pairpile
