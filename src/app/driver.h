// The headless driver: runs the real game with null drawing and audio and a fixed frame time,
// plays a JSON script of steps and prints JSON dumps. docs/driver.md is its manual.
#pragma once

#include "app/settings.h"
#include "platform/prefs.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>

namespace pairpile {

struct DriverOptions {
    std::filesystem::path dataDir;
    std::string script;               // a file, or "-" for standard input
    std::optional<int> scene;         // the scene to start in
    std::optional<std::uint64_t> seed;
    Settings settings;
};

// A script error: the message names the step.
struct ScriptError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes typed preference values, {"KEY": {"int"|"float"|"text": value}, ...}, as a script's
// "prefs" and "set" do (also the page's window.pairpile.set); a ScriptError names `where`.
void writePrefs(pp::Prefs& prefs, const nlohmann::json& values, const std::string& where);

// 0 when the script ran; 2 with one line on `err` for a script that is not valid.
int runDriver(const DriverOptions& options, std::istream& in, std::ostream& out, std::ostream& err);

} // namespace pairpile
