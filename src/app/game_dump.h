// The game's state as one JSON record (docs/driver.md says what it holds): the headless
// driver prints it, the browser page hands it out. It drains the log lines gathered so far.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace pp {
class Engine;
}

namespace pairpile {

nlohmann::json dumpGame(pp::Engine& engine, const std::string& label);

} // namespace pairpile
