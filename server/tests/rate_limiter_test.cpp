// Token buckets: bursts of `count`, refilled at `count` a period, told how long to wait, alike from any
// number of threads.
#include "rate_limiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace pairpile::server {
namespace {

using namespace std::chrono_literals;
using Clock = RateLimiter::Clock;

struct Take {
    std::chrono::milliseconds at;  // after the start
    std::string key;
    std::optional<std::chrono::seconds> wait;  // none: allowed
};

struct Case {
    const char* what;
    unsigned count;
    std::chrono::seconds period;
    std::vector<Take> takes;
};

TEST(RateLimiter, AllowsBurstsRefillsAndSaysHowLongToWait) {
    const std::optional<std::chrono::seconds> allowed;
    const std::vector<Case> cases = {
        {"a burst of count, then a token each period/count",
         5,
         60s,
         {{0ms, "a", allowed},
          {0ms, "a", allowed},
          {0ms, "a", allowed},
          {0ms, "a", allowed},
          {0ms, "a", allowed},
          {0ms, "a", 12s},
          {6000ms, "a", 6s},
          {12000ms, "a", allowed},
          {12000ms, "a", 12s}}},
        {"keys do not share tokens", 1, 60s, {{0ms, "a", allowed}, {0ms, "b", allowed}, {0ms, "a", 60s}}},
        {"a quiet period refills no more than count",
         2,
         60s,
         {{0ms, "a", allowed},
          {0ms, "a", allowed},
          {600000ms, "a", allowed},
          {600000ms, "a", allowed},
          {600000ms, "a", 30s}}},
        {"the wait is at least a second", 6000, 60s, {{0ms, "a", allowed}}},
        {"an hour's allowance", 3, 3600s,
         {{0ms, "a", allowed}, {0ms, "a", allowed}, {0ms, "a", allowed}, {0ms, "a", 1200s}}},
    };
    const auto start = Clock::now();
    for (const auto& c : cases) {
        RateLimiter limiter(c.count, c.period);
        for (std::size_t i = 0; i < c.takes.size(); ++i) {
            const auto& t = c.takes[i];
            EXPECT_EQ(limiter.take(t.key, start + t.at), t.wait) << c.what << ", take " << i;
        }
    }
    // A take stamped earlier than the one before (threads read the clock in any order) gives nothing back.
    RateLimiter once(1);
    ASSERT_FALSE(once.take("a", start + 10s));
    EXPECT_TRUE(once.take("a", start + 9s));
    // A burst of 6000 at once, then a second's wait for the next.
    RateLimiter busy(6000);
    for (int i = 0; i < 6000; ++i) ASSERT_FALSE(busy.take("a", start)) << i;
    EXPECT_EQ(busy.take("a", start), 1s);
}

// Forgetting idle keys forgets only full buckets: an emptied one stays empty among thousands of others.
TEST(RateLimiter, ManyKeysForgetNoEmptiedBucket) {
    RateLimiter limiter(2);
    const auto now = Clock::now();
    ASSERT_FALSE(limiter.take("held", now));
    ASSERT_FALSE(limiter.take("held", now));
    for (int i = 0; i < 20000; ++i) ASSERT_FALSE(limiter.take("other-" + std::to_string(i), now + 1ms));
    EXPECT_TRUE(limiter.take("held", now + 1ms));
    EXPECT_FALSE(limiter.take("held", now + 31s));
}

// Threads taking at once from one key and from keys of their own: exactly count allowed each.
TEST(RateLimiter, ThreadsTakingAtOnceGetExactlyTheAllowance) {
    constexpr unsigned count = 500;
    constexpr int threads = 8;
    RateLimiter limiter(count);
    const auto now = Clock::now();
    std::atomic<int> shared{0};
    std::vector<int> own(threads, 0);
    std::vector<std::thread> takers;
    for (int t = 0; t < threads; ++t)
        takers.emplace_back([&, t] {
            for (unsigned i = 0; i < 2 * count; ++i) {
                if (!limiter.take("shared", now)) ++shared;
                if (!limiter.take("own-" + std::to_string(t), now)) ++own[static_cast<std::size_t>(t)];
            }
        });
    for (auto& t : takers) t.join();
    EXPECT_EQ(shared, static_cast<int>(count));
    for (int t = 0; t < threads; ++t) EXPECT_EQ(own[static_cast<std::size_t>(t)], static_cast<int>(count)) << t;
}

}  // namespace
}  // namespace pairpile::server
