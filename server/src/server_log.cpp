// spdlog set up for the server: a reopenable file sink, a JSON pattern, the refusal throttle.
#include "server_log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <fcntl.h>  // Required for: open()
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace pairpile::server {

namespace {

// Appends to a named file, opened again on reopen() so that a rotated log is let go.
class ReopenableFileSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    // A file that can't be opened throws here, so setUpLog() fails at start rather than losing
    // lines later.
    explicit ReopenableFileSink(std::string path) : path_(std::move(path)) { file_ = open(); }
    ~ReopenableFileSink() override {
        if (file_) std::fclose(file_);
    }
    void reopen() {
        // The base class holds this same mutex around sink_it_() and flush_(), so no line is
        // written while the file is being swapped.
        const std::lock_guard lock(mutex_);
        std::FILE* fresh = nullptr;
        try {
            // The new file is opened before the old one is closed; file_ therefore stays usable
            // whether or not this succeeds.
            fresh = open();
        } catch (const std::exception&) {
            return;  // the old file goes on being written
        }
        if (file_) std::fclose(file_);
        file_ = fresh;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(message, formatted);
        std::fwrite(formatted.data(), 1, formatted.size(), file_);
    }
    // Lines otherwise wait in the stdio buffer; the logger asks for a flush at warning level and
    // above.
    void flush_() override { std::fflush(file_); }

private:
    std::FILE* open() const {
        // Created readable by its owner and group only: log lines carry players' addresses.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
        std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "a");
        if (!file) throw std::runtime_error("cannot open the log file " + path_ + ": " + std::strerror(errno));
        return file;
    }
    std::string path_;
    std::FILE* file_ = nullptr;
};

// Set only when logging to a file; reopenLog() does nothing while it is empty. The logger shares
// ownership of the same sink.
std::shared_ptr<ReopenableFileSink> fileSink;

// The message as a JSON string's content.
class JsonMessage : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& message, const std::tm&, spdlog::memory_buf_t& out) override {
        static constexpr char hex[] = "0123456789abcdef";
        for (const char c : message.payload) {
            // Plain char may be signed; without the cast, bytes of UTF-8 text would be negative
            // and count as control characters.
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out.push_back('\\');
                out.push_back(c);
            } else if (byte < 0x20 || byte == 0x7f) {
                const char escaped[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xf]};
                out.append(escaped, escaped + sizeof escaped);
            } else {
                out.push_back(c);
            }
        }
    }
    // spdlog copies formatters by cloning them, custom flags included.
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<JsonMessage>(); }
};

RefusalThrottle& refusals() {
    static RefusalThrottle throttle;
    return throttle;
}

}  // namespace

void setUpLog(const LogSettings& settings) {
    spdlog::sink_ptr sink;
    if (settings.file.empty()) {
        sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    } else {
        fileSink = std::make_shared<ReopenableFileSink>(settings.file);
        sink = fileSink;
    }
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    if (settings.format == "json") {
        // The flag has to be added before set_pattern(), which is where the pattern is compiled.
        formatter->add_flag<JsonMessage>('*').set_pattern(
            R"({"time":"%Y-%m-%dT%H:%M:%S.%eZ","level":"%l","logger":"%n","message":"%*"})");
    } else {
        formatter->set_pattern("[%Y-%m-%dT%H:%M:%S.%eZ] [%n] [%l] %v");
    }
    sink->set_formatter(std::move(formatter));
    auto logger = std::make_shared<spdlog::logger>("pairpile-server", sink);
    logger->set_level(spdlog::level::from_str(settings.level));
    logger->flush_on(spdlog::level::warn);
    // Removes an access logger left from an earlier setup, which would go on writing to the old
    // sink.
    spdlog::drop("access");
    spdlog::set_default_logger(logger);
}

void reopenLog() {
    if (fileSink) fileSink->reopen();
}

bool RefusalThrottle::admit(std::string_view reason, std::string_view address, Clock::time_point now,
                            std::size_t& suppressed) {
    std::string key;
    key.reserve(reason.size() + address.size() + 1);
    // The zero byte keeps the pairs apart: without it "ab" with "c" and "a" with "bc" would share
    // one entry.
    key.append(reason).append(1, '\0').append(address);
    const std::lock_guard lock(mutex_);
    // Expired entries are cleared out only once the map is full. If all are still fresh the whole
    // map goes: memory stays bounded, at the price of lost counts and some lines repeated within
    // the minute.
    if (seen_.size() >= maxKeys) {
        std::erase_if(seen_, [&](const auto& entry) { return now - entry.second.logged >= window; });
        if (seen_.size() >= maxKeys) seen_.clear();
    }
    auto [it, added] = seen_.try_emplace(std::move(key), Seen{now, 0});
    // The window runs from the last logged line, and suppressed refusals don't extend it. Logged
    // at 0 s, refusals at 10 s and 50 s are counted, and one at 61 s is logged with a count of 2.
    if (!added && now - it->second.logged < window) {
        ++it->second.suppressed;
        return false;
    }
    // Must be read before the next line resets the entry.
    suppressed = added ? 0 : it->second.suppressed;
    it->second = Seen{now, 0};
    return true;
}

void warnRefused(std::string_view reason, std::string_view address, std::string_view detail) {
    // With warnings off the throttle isn't touched, so nothing is counted for lines that could not
    // appear.
    if (!spdlog::default_logger_raw()->should_log(spdlog::level::warn)) return;
    std::size_t suppressed = 0;
    if (!refusals().admit(reason, address, RefusalThrottle::Clock::now(), suppressed)) return;
    spdlog::warn("{} from {}{}{}{}", reason, address, detail.empty() ? "" : ": ", detail,
                 suppressed == 0 ? std::string()
                                 : fmt::format(" ({} more like it from there in the last minute, not logged)", suppressed));
}

}  // namespace pairpile::server
