// Token buckets by key (a device identifier, a caller's addressKey()): `count` requests a `period` on
// average, up to `count` at once after a quiet period. Thread-safe; idle keys are forgotten.
//
// Every request takes from two of them, so no lock is shared by all: the keys are spread over shards,
// each locked exclusively only to add a key or to forget idle ones, and a bucket is a single atomic
// time, taken from by compare-and-swap, so that the takes of one busy key do not queue.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <shared_mutex>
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
    using Ticks = Clock::rep;
    // When the bucket is full again: each token taken moves it one token's time further on, and a take
    // is allowed while that stays within count - 1 tokens' time ahead of now.
    struct Bucket {
        explicit Bucket(Ticks now) : fullAt(now) {}
        std::atomic<Ticks> fullAt;
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    struct Shard {
        std::shared_mutex mutex;
        std::unordered_map<std::string, Bucket, KeyHash, std::equal_to<>> buckets;
        std::size_t insertsSinceSweep = 0;
    };
    static constexpr std::size_t shardCount = 64;

    std::optional<std::chrono::seconds> takeFrom(Bucket& bucket, Ticks now) const;
    void forgetIdle(Shard& shard, Ticks now);

    const Ticks perToken_;
    const Ticks burst_;  // count - 1 tokens' time
    std::array<Shard, shardCount> shards_;
};

}  // namespace pairpile::server
