// Logging: spdlog underneath, plus a capture of every line since the last drain, which the
// headless driver dumps and tests assert on.
#pragma once

#include <spdlog/spdlog.h>

#include <string>
#include <vector>

namespace pp::log {

// The names --log-level takes, quietest last: trace, debug, info, warn, error, off.
extern const std::vector<std::string> kLevelNames;

// Sets up the default logger: stderr output of lines at `stderrLevel` and above (none when
// `toStderr` is false), and the capture, which keeps debug lines too. Safe to call again.
void init(bool toStderr = true, spdlog::level::level_enum stderrLevel = spdlog::level::info);
// The lines logged since the last call, oldest first ("info: ***"). At most 10,000 are kept.
std::vector<std::string> drain();
// Lines since the last drain that contain `needle`, without draining.
bool contains(const std::string& needle);

} // namespace pp::log
