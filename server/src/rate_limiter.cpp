// Token-bucket arithmetic and sweeping of full buckets.
#include "rate_limiter.h"

#include <algorithm>
#include <cmath>

namespace pairpile::server {

RateLimiter::RateLimiter(unsigned count, std::chrono::seconds period)
    : capacity_(count), perSecond_(count / static_cast<double>(period.count())) {}

std::optional<std::chrono::seconds> RateLimiter::take(std::string_view key, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    auto it = buckets_.find(std::string(key));
    if (it == buckets_.end()) {
        if (++insertsSinceSweep_ > std::max<std::size_t>(1024, buckets_.size())) forgetIdle(now);
        it = buckets_.emplace(std::string(key), Bucket{capacity_, now}).first;
    }
    auto& bucket = it->second;
    const double elapsed = std::chrono::duration<double>(now - bucket.updated).count();
    bucket.tokens = std::min(capacity_, bucket.tokens + std::max(0.0, elapsed) * perSecond_);
    bucket.updated = std::max(bucket.updated, now);
    if (bucket.tokens >= 1.0) {
        bucket.tokens -= 1.0;
        return std::nullopt;
    }
    const auto wait = std::ceil((1.0 - bucket.tokens) / perSecond_);
    return std::chrono::seconds(static_cast<long>(std::max(1.0, wait)));
}

// A bucket that has filled up again holds nothing worth remembering.
void RateLimiter::forgetIdle(Clock::time_point now) {
    insertsSinceSweep_ = 0;
    std::erase_if(buckets_, [&](const auto& entry) {
        const double elapsed = std::chrono::duration<double>(now - entry.second.updated).count();
        return entry.second.tokens + elapsed * perSecond_ >= capacity_;
    });
}

}  // namespace pairpile::server
