// The server's counters and gauges, scraped as Prometheus text from --metrics-listen.
//
// Requests are counted by route (a handful of fixed names) and status, with a latency histogram per
// route; everything else is a counter of its own. Every count on a request's path is one relaxed atomic
// add into a slot fixed in advance: no lock, no allocation, no lookup by name; and each thread adds
// into a shard of its own, so that the event loops do not pass the counters' cache lines between them. Gauges that cost a call
// (players held, connections open, whether the store writes) are read only when scraped.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pairpile::server {

class Metrics {
public:
    enum class Route : unsigned { health, pack, ranking, country, web, other, count };
    enum class Limit : unsigned { address, device, newPlayers, count };
    enum class Save : unsigned { received, stored, failed, count };

    // What a route is, from the request's path and its answer's status: an unknown path answered 404
    // is "other", so a scan of made-up paths does not fill the web route's figures.
    static Route routeOf(std::string_view path, unsigned status, bool webFiles);

    void request(Route route, unsigned status, double seconds, std::uint64_t bodyBytes);
    void refusedAtAccept() { refusedAtAccept_.fetch_add(1, std::memory_order_relaxed); }
    void rateLimited(Limit limit) { add(mine().rateLimited[static_cast<unsigned>(limit)]); }
    void save(Save what) { add(mine().saves[static_cast<unsigned>(what)]); }
    // Saves taken and not yet answered: waiting for their batch or the store.
    void saveQueued(int change) { mine().savesQueued.fetch_add(change, std::memory_order_relaxed); }

    // A value read at each scrape: `name` with its help text and type ("gauge" or "counter").
    struct Probe {
        std::string name;
        std::string help;
        std::string type;
        std::function<double()> read;
    };
    void addProbe(Probe probe);  // before the first scrape

    // The whole exposition, text format 0.0.4.
    std::string render() const;

    static constexpr std::array<double, 12> latencyBounds{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                          0.05,   0.1,   0.25,   0.5,   1.0,  2.5};

private:
    static void add(std::atomic<std::uint64_t>& counter, std::uint64_t n = 1) {
        counter.fetch_add(n, std::memory_order_relaxed);
    }
    static constexpr unsigned routes = static_cast<unsigned>(Route::count);
    static constexpr unsigned firstStatus = 100;
    static constexpr unsigned statuses = 500;  // 100 to 599

    struct RouteFigures {
        std::array<std::atomic<std::uint64_t>, statuses> byStatus{};
        std::array<std::atomic<std::uint64_t>, latencyBounds.size() + 1> latency{};  // the last: +Inf
        std::atomic<std::uint64_t> latencyMicros{0};
        std::atomic<std::uint64_t> bodyBytes{0};
    };
    struct alignas(64) Shard {
        std::array<RouteFigures, routes> byRoute{};
        std::array<std::atomic<std::uint64_t>, static_cast<unsigned>(Limit::count)> rateLimited{};
        std::array<std::atomic<std::uint64_t>, static_cast<unsigned>(Save::count)> saves{};
        std::atomic<std::int64_t> savesQueued{0};
    };
    static constexpr unsigned shardCount = 8;
    static unsigned shardOfThisThread();
    Shard& mine() { return shards_[shardOfThisThread()]; }
    std::uint64_t sum(const std::function<const std::atomic<std::uint64_t>&(const Shard&)>& counter) const;

    std::array<Shard, shardCount> shards_{};
    std::atomic<std::uint64_t> refusedAtAccept_{0};
    std::vector<Probe> probes_;
};

}  // namespace pairpile::server
