// Token-bucket arithmetic on the time a bucket is full again, and sweeping of full buckets.
#include "rate_limiter.h"

#include <algorithm>
#include <mutex>

namespace pairpile::server {

namespace {

constexpr RateLimiter::Clock::rep ticksPerSecond =
    std::chrono::duration_cast<RateLimiter::Clock::duration>(std::chrono::seconds(1)).count();

}  // namespace

RateLimiter::RateLimiter(unsigned count, std::chrono::seconds period)
    : perToken_(std::chrono::duration_cast<Clock::duration>(period).count() / std::max(1u, count)),
      burst_(perToken_ * (std::max(1u, count) - 1)) {}

std::optional<std::chrono::seconds> RateLimiter::take(std::string_view key, Clock::time_point point) {
    const Ticks now = point.time_since_epoch().count();
    auto& shard = shards_[KeyHash{}(key) % shardCount];
    {
        const std::shared_lock lock(shard.mutex);
        if (const auto it = shard.buckets.find(key); it != shard.buckets.end()) return takeFrom(it->second, now);
    }
    const std::unique_lock lock(shard.mutex);
    constexpr std::size_t sweepAfter = 1024 / shardCount;
    if (++shard.insertsSinceSweep > std::max(sweepAfter, shard.buckets.size())) forgetIdle(shard, now);
    // Another thread may have added the key since the shared look: then this finds its bucket.
    const auto it = shard.buckets.try_emplace(std::string(key), now).first;
    return takeFrom(it->second, now);
}

std::optional<std::chrono::seconds> RateLimiter::takeFrom(Bucket& bucket, Ticks now) const {
    Ticks fullAt = bucket.fullAt.load(std::memory_order_relaxed);
    for (;;) {
        // A bucket full since before now starts from now; a take stamped earlier than the last gains nothing.
        const Ticks from = std::max(fullAt, now);
        const Ticks ahead = from - now;
        if (ahead > burst_) {
            const Ticks lacking = ahead - burst_;
            return std::chrono::seconds(std::max<Ticks>(1, (lacking + ticksPerSecond - 1) / ticksPerSecond));
        }
        if (bucket.fullAt.compare_exchange_weak(fullAt, from + perToken_, std::memory_order_relaxed))
            return std::nullopt;
    }
}

// A bucket that has filled up again holds nothing worth remembering.
void RateLimiter::forgetIdle(Shard& shard, Ticks now) {
    shard.insertsSinceSweep = 0;
    std::erase_if(shard.buckets,
                  [&](const auto& entry) { return entry.second.fullAt.load(std::memory_order_relaxed) <= now; });
}

}  // namespace pairpile::server
