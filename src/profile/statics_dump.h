// The shared statics as JSON, for the headless driver's dump.
#pragma once

#include <nlohmann/json.hpp>

namespace pairpile {

// {"GameStaticClass": {field: value, ...}, "StaticClass": {field: value, ...}} with every field
// but the two tables. A door slot reads as its object's name, or null when empty or destroyed.
// Floats are written as their shortest text (1.7, not 1.7000000476837158).
nlohmann::json dumpStatics();

} // namespace pairpile
