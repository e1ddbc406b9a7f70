// What the game brings to the engine before its scenes are built: its pictures
// (content/pictures.h) and the colours of the engine's notice band.
#pragma once

namespace pp {
class Engine;
}

namespace pairpile {

// Every scene builder of the game calls it first; again: no change.
void addGameContent(pp::Engine& engine);

} // namespace pairpile
