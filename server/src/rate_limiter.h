// Token buckets by key (a device identifier, a caller's addressKey()): `count` requests a `period` on
// average, up to `count` at once after a quiet period. Thread-safe; idle keys are forgotten.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pairpile::server {

class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    explicit RateLimiter(unsigned count, std::chrono::seconds period = std::chrono::minutes(1));

    // Takes one request's token for `key`. Nothing when allowed; otherwise the wait until the next token.
    std::optional<std::chrono::seconds> take(std::string_view key, Clock::time_point now = Clock::now());

private:
    struct Bucket {
        double tokens;
        Clock::time_point updated;
    };
    void forgetIdle(Clock::time_point now);

    const double capacity_;
    const double perSecond_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
    std::size_t insertsSinceSweep_ = 0;
};

}  // namespace pairpile::server
