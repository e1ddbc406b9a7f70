// Logging set-up and the capture sink.
#include "platform/log.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <algorithm>
#include <deque>
#include <mutex>

namespace pp::log {
namespace {

// Keeps recent log lines in memory for drain() and contains(). base_sink holds mutex_ while it
// calls sink_it_, and both readers take the same mutex_, so one thread can log while another
// reads.
class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> drain() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out(lines_.begin(), lines_.end());
        lines_.clear();
        return out;
    }
    bool contains(const std::string& needle) {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_)
            if (line.find(needle) != std::string::npos) return true;
        return false;
    }

protected:
    // Runs with mutex_ already held, so locking it here would deadlock. It takes the raw payload,
    // so a sink pattern never changes the "info: text" form.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::string line(spdlog::level::to_string_view(msg.level).data(),
                         spdlog::level::to_string_view(msg.level).size());
        line += ": ";
        line.append(msg.payload.data(), msg.payload.size());
        lines_.push_back(std::move(line));
        // The 10,001st undrained line pushes out the oldest.
        if (lines_.size() > 10000) lines_.pop_front();
    }
    void flush_() override {}

private:
    std::deque<std::string> lines_;
};

// Built on first use and shared by every init(), so a repeated init() keeps the lines captured so
// far, and drain() before init() returns an empty list.
std::shared_ptr<CaptureSink>& capture() {
    static auto sink = std::make_shared<CaptureSink>();
    return sink;
}

} // namespace

const std::vector<std::string> kLevelNames = {"trace", "debug", "info", "warn", "error", "off"};

void init(bool toStderr, spdlog::level::level_enum stderrLevel) {
    std::vector<spdlog::sink_ptr> sinks{capture()};
    if (toStderr) {
        auto err = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
        err->set_pattern("[%H:%M:%S.%e] %^%l%$ %v");
        // This sink filters for itself because the logger lets more through: with warn here, an
        // info line reaches the capture but not stderr.
        err->set_level(stderrLevel);
        sinks.push_back(err);
    }
    auto logger = std::make_shared<spdlog::logger>("pairpile", sinks.begin(), sinks.end());
    // The headless driver's dump and the tests read debug lines from the capture.
    logger->set_level(std::min(stderrLevel, spdlog::level::debug));
    spdlog::set_default_logger(logger);
}

std::vector<std::string> drain() { return capture()->drain(); }
bool contains(const std::string& needle) { return capture()->contains(needle); }

} // namespace pp::log
