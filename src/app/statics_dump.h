// The game's play state, run state, settings and tunables as JSON, for the headless driver's
// dump, under the names the driver's scripts have always read.
#pragma once

#include <nlohmann/json.hpp>

namespace pp {
class Engine;
}

namespace pairpile {

// {"GameStaticClass": {field: value, ...}, "StaticClass": {field: value, ...}}: the scene's
// PlayState (its values at scene start when no scene is up), the engine's RunState and
// GameSettings, and the tunables but the two tables. A door slot reads as its object's name,
// or null when empty or destroyed. Floats are written as their shortest text (1.7, not
// 1.7000000476837158).
nlohmann::json dumpStatics(const pp::Engine& engine);

} // namespace pairpile
