// Prometheus text exposition of the server's figures.
#include "metrics.h"

#include "country_endpoint.h"
#include "pack_files.h"
#include "ranking_endpoint.h"

#include <fmt/format.h>

#include <algorithm>

namespace pairpile::server {

namespace {

// Adds up counters kept in per-thread shards and writes them as Prometheus text. A thread is given
// its shard at its first count and adds there without a lock; a scrape pays for that by summing
// the shards. request() files an answer under its route in status, latency and byte slots, and
// render() walks those slots, then calls the registered probes. The name arrays hold the label
// values and are indexed by the enums' numbers, so a change to Route, Limit or Save needs the same
// change here, in the same order.
constexpr std::array<std::string_view, 6> routeNames{"health", "pack", "ranking", "country", "web", "other"};
constexpr std::array<std::string_view, 3> limitNames{"address", "device", "new_players"};
constexpr std::array<std::string_view, 3> saveNames{"received", "stored", "failed"};

// Gives the shortest decimal that reads back as the same double, so the bound 0.0025 is labelled
// le="0.0025" without rounding noise.
std::string number(double value) { return fmt::format("{}", value); }

void header(std::string& out, std::string_view name, std::string_view help, std::string_view type) {
    fmt::format_to(std::back_inserter(out), "# HELP {} {}\n# TYPE {} {}\n", name, help, name, type);
}

}  // namespace

// The fixed forms are tested before the status, so a missing pack's 404 still counts as pack.
// Status matters only for the paths left over.
Metrics::Route Metrics::routeOf(std::string_view path, unsigned status, bool webFiles) {
    if (path == "/health") return Route::health;
    if (PackFiles::isPackPath(path)) return Route::pack;
    if (RankingEndpoint::isRankingPath(path)) return Route::ranking;
    if (CountryEndpoint::isCountryPath(path)) return Route::country;
    if (webFiles && status != 404 && status != 0) return Route::web;
    return Route::other;
}

// Threads draw numbers in turn at their first call and keep them. With 8 shards the ninth thread
// draws 8 % 8 = 0 and shares the first one's shard, which is why the slots must stay atomic.
unsigned Metrics::shardOfThisThread() {
    static std::atomic<unsigned> next{0};
    thread_local const unsigned shard = next.fetch_add(1, std::memory_order_relaxed) % shardCount;
    return shard;
}

// The callback must return a reference, as atomics cannot be copied. Shards are read one after
// another while others may be adding, so the total is no snapshot of one instant.
std::uint64_t Metrics::sum(const std::function<const std::atomic<std::uint64_t>&(const Shard&)>& counter) const {
    std::uint64_t total = 0;
    for (const auto& shard : shards_) total += counter(shard).load(std::memory_order_relaxed);
    return total;
}

// A status outside 100 to 599 has no slot and is left out of the status counts, yet its time and
// bytes are still added.
void Metrics::request(Route route, unsigned status, double seconds, std::uint64_t bodyBytes) {
    auto& figures = mine().byRoute[static_cast<unsigned>(route)];
    if (status >= firstStatus && status < firstStatus + statuses) add(figures.byStatus[status - firstStatus]);
    // Finds the first bound not below the time: 0.005 s lands in the 0.005 slot itself, as "le"
    // includes its bound, and 3 s passes all 12 bounds into slot 12, +Inf.
    const auto bucket = static_cast<std::size_t>(
        std::lower_bound(latencyBounds.begin(), latencyBounds.end(), seconds) - latencyBounds.begin());
    add(figures.latency[bucket]);
    // Whole microseconds keep the sum an integer add: 0.5 s adds 500000. The max keeps a negative
    // time from being converted to unsigned, which is undefined.
    add(figures.latencyMicros, static_cast<std::uint64_t>(std::max(0.0, seconds) * 1e6));
    add(figures.bodyBytes, bodyBytes);
}

// Takes no lock, and render() walks the same vector, so adding during a scrape would be a data
// race.
void Metrics::addProbe(Probe probe) { probes_.push_back(std::move(probe)); }

std::string Metrics::render() const {
    std::string out;
    auto to = std::back_inserter(out);
    const auto load = [](const std::atomic<std::uint64_t>& counter) { return counter.load(std::memory_order_relaxed); };
    const auto route = [this](unsigned r, const auto& pick) {
        return sum([&](const Shard& shard) -> const std::atomic<std::uint64_t>& { return pick(shard.byRoute[r]); });
    };

    header(out, "pairpile_http_requests_total", "Requests answered, by route and status.", "counter");
    // Only statuses seen at least once get a line; otherwise each route would print 500 of them.
    for (unsigned r = 0; r < routes; ++r)
        for (unsigned s = 0; s < statuses; ++s)
            if (const auto n = route(r, [s](const RouteFigures& f) -> const auto& { return f.byStatus[s]; }))
                fmt::format_to(to, "pairpile_http_requests_total{{route=\"{}\",status=\"{}\"}} {}\n", routeNames[r],
                               s + firstStatus, n);

    header(out, "pairpile_http_request_duration_seconds",
           "From the request's head read to its answer written, by route.", "histogram");
    for (unsigned r = 0; r < routes; ++r) {
        // Slots hold separate counts but the format wants running totals: slots 3, 2, 0 print as
        // 3, 5, 5.
        std::uint64_t cumulative = 0;
        for (std::size_t b = 0; b <= latencyBounds.size(); ++b) {
            cumulative += route(r, [b](const RouteFigures& f) -> const auto& { return f.latency[b]; });
            fmt::format_to(to, "pairpile_http_request_duration_seconds_bucket{{route=\"{}\",le=\"{}\"}} {}\n",
                           routeNames[r], b < latencyBounds.size() ? number(latencyBounds[b]) : "+Inf", cumulative);
        }
        fmt::format_to(to, "pairpile_http_request_duration_seconds_sum{{route=\"{}\"}} {}\n", routeNames[r],
                       number(static_cast<double>(
                                  route(r, [](const RouteFigures& f) -> const auto& { return f.latencyMicros; })) / 1e6));
        // Reuses the running total instead of reading again, so the count equals the +Inf bucket
        // even when requests arrive during the scrape.
        fmt::format_to(to, "pairpile_http_request_duration_seconds_count{{route=\"{}\"}} {}\n", routeNames[r],
                       cumulative);
    }

    header(out, "pairpile_http_body_bytes_sent_total", "Answer body bytes sent, by route (pack, web, ...).",
           "counter");
    for (unsigned r = 0; r < routes; ++r)
        fmt::format_to(to, "pairpile_http_body_bytes_sent_total{{route=\"{}\"}} {}\n", routeNames[r],
                       route(r, [](const RouteFigures& f) -> const auto& { return f.bodyBytes; }));

    header(out, "pairpile_connections_refused_total",
           "Connections closed at accept: the table or the caller's address was full.", "counter");
    fmt::format_to(to, "pairpile_connections_refused_total {}\n", load(refusedAtAccept_));

    header(out, "pairpile_rate_limited_total", "Requests refused with 429, by limit.", "counter");
    for (unsigned l = 0; l < limitNames.size(); ++l)
        fmt::format_to(to, "pairpile_rate_limited_total{{limit=\"{}\"}} {}\n", limitNames[l], sum([l](const Shard& shard) -> const auto& { return shard.rateLimited[l]; }));

    header(out, "pairpile_saves_total",
           "Ranking saves: received (well-formed), stored, failed (the store took none).", "counter");
    for (unsigned s = 0; s < saveNames.size(); ++s)
        fmt::format_to(to, "pairpile_saves_total{{outcome=\"{}\"}} {}\n", saveNames[s], sum([s](const Shard& shard) -> const auto& { return shard.saves[s]; }));
    header(out, "pairpile_saves_queued", "Saves taken and not yet answered.", "gauge");
    // One thread may queue a save and another answer it, so a shard can go below zero: +3 and -2
    // make 1 queued. Reads at different moments can even make the total negative, hence the floor
    // of 0.
    std::int64_t queued = 0;
    for (const auto& shard : shards_) queued += shard.savesQueued.load(std::memory_order_relaxed);
    fmt::format_to(to, "pairpile_saves_queued {}\n", std::max<std::int64_t>(0, queued));

    for (const auto& probe : probes_) {
        header(out, probe.name, probe.help, probe.type);
        fmt::format_to(to, "{} {}\n", probe.name, number(probe.read()));
    }
    return out;
}

}  // namespace pairpile::server
