// Runs the real `pairpile --headless` on a script and collects its dumps.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct DriverRun {
    int status = -1;
    std::vector<nlohmann::json> dumps;
    std::string err;
};

// A fresh data folder under the build's temp area, removed by the caller when done.
std::filesystem::path freshDataDir(const std::string& name);

// `memoryLimitKiB`, when above 0, caps the game's address space (ulimit -v): a run that would
// grow past it fails to allocate and ends, rather than taking the machine's memory.
DriverRun runDriver(const std::filesystem::path& dataDir, const nlohmann::json& script,
                    const std::vector<std::string>& extraArgs = {}, long memoryLimitKiB = 0);

// Reading a dump: whether a widget is shown, and how many pile objects are active.
bool shown(const nlohmann::json& dump, const std::string& name);
int pileCount(const nlohmann::json& dump);

} // namespace testing_support
