// Logging: spdlog underneath, plus a capture of every line since the last drain, which the
// headless driver dumps and tests assert on.
#pragma once

#include <spdlog/spdlog.h>

#include <string>
#include <vector>

namespace pp::log {

// Sets up the default logger once: optional stderr output and the capture. Safe to call again.
void init(bool toStderr = true);
// The lines logged since the last call, oldest first ("info: ***"). At most 10,000 are kept.
std::vector<std::string> drain();
// Lines since the last drain that contain `needle`, without draining.
bool contains(const std::string& needle);

} // namespace pp::log
