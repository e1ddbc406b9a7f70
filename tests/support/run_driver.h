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

DriverRun runDriver(const std::filesystem::path& dataDir, const nlohmann::json& script,
                    const std::vector<std::string>& extraArgs = {});

} // namespace testing_support
