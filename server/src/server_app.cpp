// Builds the server's parts in dependency order and wires them to the HTTP front.
#include "server_app.h"

#include "content_bounds.h"
#include "country_endpoint.h"
#include "country_lookup.h"
#include "health.h"
#include "http_server.h"
#include "metrics.h"
#include "opaque_id.h"
#include "pack_files.h"
#include "player_records.h"
#include "rank_index.h"
#include "ranking.h"
#include "ranking_endpoint.h"
#include "rate_limiter.h"
#include "routes.h"
#include "server_log.h"
#include "trusted_proxies.h"
#include "web_files.h"

#include <spdlog/spdlog.h>

#include <sys/resource.h>  // Required for: getrlimit(), setrlimit()

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace pairpile::server {

namespace {

// Descriptors beyond the connections: the listening sockets, the store's files, packs being sent, the
// log, a GeoIP database, the event loops' own.
constexpr rlim_t spareDescriptors = 256;

// Raises the soft open-file limit to what --max-connections needs, up to the hard limit; when even
// that is too low, the connection cap is lowered to fit, so accepting never fails for want of descriptors.
std::size_t connectionsWithinFileLimit(std::size_t wanted) {
    // Works on the soft limit of this process. With 10000 wanted, 10256 descriptors are needed; a
    // soft limit already that high, or unlimited, returns the wanted number unchanged.
    rlimit limit{};
    // If the limit can't be read there is nothing to compute a lower cap from, so the wanted
    // number stands.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
    const rlim_t needed = static_cast<rlim_t>(wanted) + spareDescriptors;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        rlimit raised = limit;
        // A process without privileges may raise its soft limit only as far as the hard one. With
        // 10256 needed and a hard limit of 4096 this asks for 4096; with an unlimited hard limit
        // it asks for exactly 10256.
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
        // The local copy changes only when the call succeeds, so the sums below use the limit
        // really in force.
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) return wanted;
    // Above 512 descriptors the spare ones are set aside: 4096 leaves 3840 connections. At 512 or
    // fewer half is kept, so 300 gives 150. Subtracting there would leave next to nothing, and
    // below 256 the unsigned result would wrap to a huge number.
    const auto fits = limit.rlim_cur > 2 * spareDescriptors ? static_cast<std::size_t>(limit.rlim_cur - spareDescriptors)
                                                            : static_cast<std::size_t>(limit.rlim_cur / 2);
    spdlog::warn("open-file limit {} (hard {}) is below the {} that --max-connections {} needs: serving at most {} "
                 "connections (raise LimitNOFILE or ulimit -n)",
                 limit.rlim_cur, limit.rlim_max, needed, wanted, std::max<std::size_t>(fits, 1));
    // A limit of 0 or 1 halves to 0; the cap still stays at one connection.
    return std::max<std::size_t>(fits, 1);
}

// Turns the plain numbers of the settings into typed limits. It isn't a pure conversion: working
// out maxConnections may raise the open-file limit of the whole process and log a warning.
HttpLimits limitsFrom(const Settings& s) {
    HttpLimits limits;
    limits.headerBytes = s.headerLimit;
    limits.bodyBytes = s.bodyLimit;
    limits.idle = std::chrono::seconds(s.idleTimeout);
    limits.request = std::chrono::seconds(s.requestTimeout);
    limits.send = std::chrono::seconds(s.sendTimeout);
    limits.shutdownGrace = std::chrono::seconds(s.shutdownGrace);
    limits.maxConnections = connectionsWithinFileLimit(s.maxConnections);
    limits.perAddress = s.maxConnectionsPerAddress;
    return limits;
}

// sqlite:FILE with the in-process index (one server process), or postgresql://... with a redis://...
// rank index shared by any number of processes. PostgreSQL without --rank suits a single process.
std::unique_ptr<Ranking> openRanking(const Settings& s) {
    static constexpr std::string_view sqlite = "sqlite:";
    static constexpr std::string_view postgres = "postgresql://";
    static constexpr std::string_view postgresShort = "postgres://";
    // Compares from position 0, so a value shorter than the prefix is simply unequal and nothing
    // throws.
    const auto startsWith = [&](std::string_view prefix) { return s.db.compare(0, prefix.size(), prefix) == 0; };

    std::unique_ptr<PlayerRecords> records;
    // A bare "sqlite:" with no file name fails the size test, matches no other prefix and ends in
    // the error of the last branch.
    if (startsWith(sqlite) && s.db.size() > sqlite.size()) {
        if (!s.rank.empty()) throw std::runtime_error("--rank is for --db postgresql://..., not for SQLite");
        // The file name is what follows the prefix. The cache setting is in MiB and is shifted to
        // bytes: 64 becomes 67108864.
        records = openSqlitePlayerRecords(
            s.db.substr(sqlite.size()), SqliteLimits{.maxPlayers = s.maxPlayers, .cacheBytes = s.sqliteCache << 20},
            SqliteOpening{.create = s.create, .lockWait = std::chrono::seconds(s.lockWait)});
    } else if (startsWith(postgres) || startsWith(postgresShort)) {
        // Here the whole URL is passed on, scheme included.
        records = openPostgresPlayerRecords(s.db);
    } else {
        throw std::runtime_error("--db must be sqlite:FILE or postgresql://...");
    }
    bool seeded = false;
    if (s.seedPlayers > 0) {
        // Seeding has to happen while this function still owns the records, before they are moved
        // into the Ranking below. The Ranking is told through the flag whether players were added.
        seeded = records->seed(s.seedPlayers) > 0;
        if (seeded) spdlog::warn("seeded the ranking with {} made-up players (--seed-players)", s.seedPlayers);
        else spdlog::warn("--seed-players: the ranking already holds players; nothing seeded");
    }
    // The SQLite branch has already refused --rank, so a Redis index is only ever paired with
    // PostgreSQL records.
    auto index = s.rank.empty() ? makeMemoryRankIndex() : makeRedisRankIndex(s.rank);
    return std::make_unique<Ranking>(std::move(records), std::move(index), seeded);
}

// Turns the parser's std::invalid_argument into the std::runtime_error that the ServerApp
// constructor promises, and names the option at fault.
TrustedProxies trustedProxies(const Settings& s) {
    try {
        return TrustedProxies(s.trustedProxies);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(std::string("--trusted-proxy: ") + e.what());
    }
}

// Addresses may hold passwords: only the part after the last '@' goes into the log.
std::string withoutCredentials(const std::string& url) {
    const auto scheme = url.find("://");
    const auto at = url.rfind('@');
    if (scheme == std::string::npos || at == std::string::npos || at < scheme) return url;
    return url.substr(0, scheme + 3) + url.substr(at + 1);
}

// The key is never logged. Without one, ids in rows stay stable only until the next restart; a key file
// named but empty or bad is refused like any bad setting, never taken for "no key".
std::vector<unsigned char> idKey(const Settings& s) {
    // A key given directly wins, and the file is then not even opened. The second string follows
    // the source of the key, so that errors can name the option or file without showing the key.
    std::string text = s.idKey;
    std::string from = "--id-key";
    if (text.empty() && !s.idKeyFile.empty()) {
        std::ifstream file(s.idKeyFile);
        if (!file) throw std::runtime_error("cannot read id key file " + s.idKeyFile);
        std::stringstream content;
        content << file.rdbuf();
        text = content.str();
        from = "id key file " + s.idKeyFile;
        // Must come before the test for an empty text below: a blank file would otherwise get a
        // random key instead of an error.
        if (text.find_first_not_of(" \t\r\n") == std::string::npos)
            throw std::runtime_error(from + " is empty: it must hold at least 32 hex digits");
    }
    if (text.empty()) {
        spdlog::warn("no id key set (--id-key-file): other players' ids will change when the server restarts");
        return OpaqueIds::randomKey();
    }
    auto key = OpaqueIds::parseHexKey(text);
    if (!key) throw std::runtime_error(from + ": the id key must be at least 32 hex digits");
    return *key;
}

// Threads for the requests that wait on a remote store: the lists, read after their save, and /health. A
// save alone waits on no thread: its batch answers it.
unsigned waitingThreads(const Ranking& ranking, unsigned threads) {
    // With 8 threads this gives 32 when the ranking waits on a remote store and 16 when it
    // doesn't. The floor of 4 counts only for small settings: one thread gives 4 either way.
    return std::max(4u, (ranking.waits() ? 4 : 2) * threads);
}

}  // namespace

// Owns every part of the running server. The parts refer to one another, so they live and die
// together, and the listeners come after what they serve.
class ServerApp::Impl {
public:
    // Everything is built and wired before http.listen(), and whatever throws on the way leaves no
    // half-made server: the members already built are destroyed again.
    explicit Impl(const Settings& s)
        : packs(s.packs),
          ranking(openRanking(s)),
          ids(idKey(s)),
          perDevice(s.rateDevice),
          perAddress(s.rateAddress),
          newPlayers(s.rateNewPlayers, std::chrono::hours(1)),
          countries(s.geoip, s.geoip6, s.country),
          bounds(s.packs),
          rankingEndpoint(*ranking, ids, perDevice, newPlayers, countries, bounds),
          countryEndpoint(countries),
          web(s.web.empty() ? nullptr : std::make_unique<WebFiles>(s.web)),
          routes(packs, rankingEndpoint, countryEndpoint, perAddress, health, web.get()),
          http(routes, limitsFrom(s), s.threads, waitingThreads(*ranking, s.threads)),
          proxies(trustedProxies(s)),
          tlsFiles{s.tlsCert, s.tlsKey} {
        health.add("packs", [this] { return packs.problem(); });
        // Asks the ranking anew at each check and puts the prefix before its message; no value
        // means the store is healthy.
        health.add("ranking store", [this]() -> std::optional<std::string> {
            if (auto problem = ranking->writeProblem()) return "cannot write: " + *problem;
            return std::nullopt;
        });
        routes.useMetrics(metrics);
        rankingEndpoint.useMetrics(metrics);
        http.useMetrics(metrics, web != nullptr);
        http.trustProxies(proxies);
        // Opened before the players' listener, so a bad metrics address stops the start before the
        // main port is bound.
        if (!s.metricsListen.empty()) openMetrics(s);
        if (!s.tlsCert.empty() || !s.tlsKey.empty()) {
            // parseSettings() already ties the two options together; this also covers Settings
            // filled in some other way.
            if (s.tlsCert.empty() || s.tlsKey.empty()) throw std::runtime_error("TLS needs both --tls-cert and --tls-key");
            http.useTls({s.tlsCert, s.tlsKey});
        }
        // A malformed address and a failed bind arrive as different exceptions; both leave as
        // std::runtime_error with a message for the log.
        try {
            endpoint = http.listen(parseListenAddress(s.listen));
        } catch (const std::invalid_argument& e) {
            throw std::runtime_error(e.what());
        } catch (const boost::system::system_error& e) {
            throw std::runtime_error("cannot listen on " + s.listen + ": " + e.code().message());
        }
        // spdlog::get() gives null when no logger of that name is registered, and then there is
        // nothing to silence.
        if (!s.accessLog)
            if (auto access = spdlog::get("access")) access->set_level(spdlog::level::off);
        // Prints the endpoint that listen() returned, not the setting, so port 0 shows the port
        // really bound. Both store addresses pass through withoutCredentials() first.
        spdlog::info("listening on {}:{}{}, packs from {}, ranking in {}{}{}", endpoint.address().to_string(),
                     endpoint.port(), s.tlsCert.empty() ? "" : " (TLS)", s.packs, withoutCredentials(s.db),
                     s.rank.empty() ? "" : ", rank index " + withoutCredentials(s.rank),
                     s.web.empty() ? "" : ", the game for the browser from " + s.web);
    }

    // GET /metrics on a listener of its own, so that it is never exposed where the players call.
    class MetricsEndpoint : public RequestHandler {
    public:
        // Keeps a reference only, so the Metrics must outlive the handler; the order of the
        // members in Impl sees to that.
        explicit MetricsEndpoint(const Metrics& metrics) : metrics_(metrics) {}
        Reply handle(const Request& request, const Peer&) override {
            if (targetPath(request.target()) != "/metrics") return textReply(request, http::status::not_found, "not found\n");
            return textReply(request, http::status::ok, metrics_.render(), "text/plain; version=0.0.4; charset=utf-8");
        }

    private:
        const Metrics& metrics_;
    };

    // Called only when --metrics-listen is set. The probes capture this and read the live parts
    // whenever they are run, so the metrics listener must have stopped before those parts are
    // closed or destroyed.
    void openMetrics(const Settings& s) {
        metrics.addProbe({"pairpile_players_held", "Players in the ranking.", "gauge",
                          [this] { return static_cast<double>(ranking->playerCount()); }});
        metrics.addProbe({"pairpile_rank_index_size", "Entries in the rank index's list of all players.", "gauge",
                          [this] { return static_cast<double>(ranking->playerCount()); }});
        metrics.addProbe({"pairpile_connections_open", "Player connections held now.", "gauge",
                          [this] { return static_cast<double>(http.connections()); }});
        metrics.addProbe({"pairpile_store_up", "1 while the ranking store takes saves, 0 while it cannot write.",
                          "gauge", [this] { return ranking->writeProblem() ? 0.0 : 1.0; }});
        // Limits of its own, the defaults apart from two small caps, so scrapers don't use up the
        // players' connection allowance. One thread of each kind is enough here.
        HttpLimits limits;
        limits.maxConnections = 64;
        limits.perAddress = 16;
        metricsHttp = std::make_unique<HttpServer>(metricsEndpoint, limits, 1, 1);
        try {
            metricsEndpointAddress = metricsHttp->listen(parseListenAddress(s.metricsListen));
        } catch (const std::invalid_argument& e) {
            throw std::runtime_error(std::string("--metrics-listen: ") + e.what());
        } catch (const boost::system::system_error& e) {
            throw std::runtime_error("cannot listen on " + s.metricsListen + ": " + e.code().message());
        }
        spdlog::info("metrics at http://{}:{}/metrics", metricsEndpointAddress.address().to_string(),
                     metricsEndpointAddress.port());
    }

    // Members are built in the order declared here, whatever the constructor's list says, and
    // destroyed in reverse. Each part must stay below those it is given: rankingEndpoint below
    // ranking, ids and the limiters, routes below the endpoints, http below routes.
    Metrics metrics;
    MetricsEndpoint metricsEndpoint{metrics};
    PackFiles packs;
    std::unique_ptr<Ranking> ranking;
    OpaqueIds ids;
    RateLimiter perDevice;
    RateLimiter perAddress;
    RateLimiter newPlayers;
    CountryLookup countries;
    ContentBounds bounds;
    RankingEndpoint rankingEndpoint;
    CountryEndpoint countryEndpoint;
    std::unique_ptr<WebFiles> web;
    HealthChecks health;
    Routes routes;
    HttpServer http;
    TrustedProxies proxies;
    // Kept after start because reload() needs the paths again; an empty certificate path means
    // plain HTTP.
    TlsFiles tlsFiles;
    // Null without --metrics-listen, which run() and metricsEndpoint() test. Declared after the
    // parts its probes read, so it is destroyed before them.
    std::unique_ptr<HttpServer> metricsHttp;
    boost::asio::ip::tcp::endpoint metricsEndpointAddress;
    boost::asio::ip::tcp::endpoint endpoint;
};

ServerApp::ServerApp(const Settings& settings) : impl_(std::make_unique<Impl>(settings)) {}
// Defined here, where Impl is complete; the unique_ptr could not delete it from the header.
ServerApp::~ServerApp() = default;

boost::asio::ip::tcp::endpoint ServerApp::endpoint() const { return impl_->endpoint; }
void ServerApp::stopOnSignals() {
    impl_->http.stopOnSignals([this] { reload(); });
}
void ServerApp::reload() {
    // The log goes first, so that anything logged while the certificate is loaded lands in the new
    // file.
    reopenLog();
    if (!impl_->tlsFiles.certificate.empty()) impl_->http.reloadTls(impl_->tlsFiles);
}
bool ServerApp::run() {
    std::thread metrics;
    // The metrics listener needs a thread of its own because http.run() holds the calling one
    // until the server stops.
    if (impl_->metricsHttp) metrics = std::thread([this] { impl_->metricsHttp->run(); });
    impl_->http.run();
    // Stopped only after the main server has drained, so metrics can be read during shutdown. The
    // join must precede ranking->close(), since the probes call into the ranking.
    if (impl_->metricsHttp) impl_->metricsHttp->stop();
    if (metrics.joinable()) metrics.join();
    const auto notStored = impl_->ranking->close();
    if (notStored == 0) return true;
    spdlog::error("stopped with {} answered save(s) not stored", notStored);
    return false;
}
// Stops just the main server; run() then returns from it and ends the metrics listener itself.
void ServerApp::stop() { impl_->http.stop(); }
std::optional<boost::asio::ip::tcp::endpoint> ServerApp::metricsEndpoint() const {
    if (!impl_->metricsHttp) return std::nullopt;
    return impl_->metricsEndpointAddress;
}

}  // namespace pairpile::server
