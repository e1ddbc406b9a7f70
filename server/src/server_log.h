// The server's log: its level, its format (text or one JSON object a line, times in UTC either way),
// its file (stderr when none; reopened on SIGHUP for log rotation), and refusals kept to one line per
// reason and address a minute.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pairpile::server {

struct LogSettings {
    std::string level = "info";  // trace, debug, info, warn, error, off
    std::string format = "text"; // text or json
    std::string file;            // empty: stderr
};

// Sets the default logger (and so the access log cloned from it). Throws std::runtime_error when the
// file cannot be opened.
void setUpLog(const LogSettings& settings);

// Opens the log file again by its name (after logrotate moved it); nothing for stderr.
void reopenLog();

// Logs "<reason> from <address>: <detail>" at warning level, but for each reason and address only the
// first time a minute; the refusals not logged are counted and the count is given with the next line.
void warnRefused(std::string_view reason, std::string_view address, std::string_view detail = {});

// The throttle behind warnRefused(), a clock given.
class RefusalThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto window = std::chrono::minutes(1);
    static constexpr std::size_t maxKeys = 100000;  // a flood from many addresses stays bounded

    // Whether to log this refusal now; `suppressed` is then set to how many were left unlogged since
    // the last line of this reason and address.
    bool admit(std::string_view reason, std::string_view address, Clock::time_point now, std::size_t& suppressed);

private:
    struct Seen {
        Clock::time_point logged;
        std::size_t suppressed = 0;
    };
    std::mutex mutex_;
    std::unordered_map<std::string, Seen> seen_;
};

}  // namespace pairpile::server
