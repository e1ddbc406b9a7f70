// Ranking throughput: "getChangedPosition" against pairpile-server holding a million players,
// embedded (SQLite) and scaled out (PostgreSQL + Redis, one process and four on the same stores), sent
// from this process over loopback on keep-alive connections. The references, measured in the same run:
// a server on the same HTTP front and event loops whose handler answers a constant (against the
// embedded server), a client sending the servers' own Redis commands 16 saves a transaction to the same
// Redis (against four scale-out processes), and redis-benchmark's ZREVRANK on a sorted set as large.
// Beside them: the CPU time a request or save costs, from /proc, over every process that serves it.
//
//   build/bench/bench_ranking      PAIRPILE_BENCH_PLAYERS, _SECONDS, _CONNECTIONS (a list, "8,32"),
//                                  _PIPELINE, _THREADS, _ROUNDS, _MODES ("sqlite", "scale-out" or both, the default),
//                                  _SERVER (another pairpile-server binary, say an older build, to compare)
//
// Each request is a real one: a random seeded player sends a higher score than it last sent, now and
// then from another country, so the server stores the row, moves the player in its index and answers
// the position. No save repeats one sent before, in any round or process.
#include "http_server.h"
#include "player_records.h"
#include "rank_index.h"
#include "platform/http.h"
#include "ranking/ranking_records.h"
#include "server_process.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <spdlog/spdlog.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

using bench::envNumber;

const long kPlayers = envNumber("PAIRPILE_BENCH_PLAYERS", 1'000'000);
const long kSeconds = envNumber("PAIRPILE_BENCH_SECONDS", 5);
// The connection counts measured; the goals of the scale-out modes are at the first, four processes
// measured at it alone (per process).
std::vector<long> connectionCounts() {
    // An unset or empty variable gives "8,32". Entries that do not parse to a number above 0 are
    // dropped, so "8,x,32" gives 8 and 32; if nothing is left, the list becomes 8 alone, because
    // kConnections takes the front element.
    const char* text = std::getenv("PAIRPILE_BENCH_CONNECTIONS");
    std::vector<long> counts;
    std::istringstream list(text && *text ? text : "8,32");
    for (std::string item; std::getline(list, item, ',');)
        if (const long n = std::strtol(item.c_str(), nullptr, 10); n > 0) counts.push_back(n);
    if (counts.empty()) counts.push_back(8);
    return counts;
}
// These constants are initialised in the order they stand here, so the list has to come before
// kConnections, which reads its first element.
const std::vector<long> kConnectionCounts = connectionCounts();
const long kConnections = kConnectionCounts.front();
constexpr long kProcesses = 4;
const long kServerThreads = envNumber("PAIRPILE_BENCH_THREADS", 4);
// Rounds of the embedded server against the constant answer, and of one scale-out process against four,
// taken in turn: the machine's pace drifts by a tenth and more from one run of seconds to the next, so
// each round's ratio pairs neighbours in time, and the figure is the rounds' median.
const long kRounds = std::max(1L, envNumber("PAIRPILE_BENCH_ROUNDS", 3));
// At least 1: with a pipeline of 0, runLoad() would send nothing, find no request in flight and
// end at once.
const long kPipeline = std::max(1L, envNumber("PAIRPILE_BENCH_PIPELINE", 1));
const std::string kServerBinary = [] {
    const char* other = std::getenv("PAIRPILE_BENCH_SERVER");
    return std::string(other && *other ? other : PAIRPILE_SERVER_BINARY);
}();

// A plain substring test, so any separator works: "sqlite,scale-out" wants both modes. Unset or
// empty wants both as well.
bool modeWanted(const char* mode) {
    const char* modes = std::getenv("PAIRPILE_BENCH_MODES");
    return !modes || !*modes || std::strstr(modes, mode) != nullptr;
}

// The rate and the percentiles come from `requests`, the answers to what was sent after the
// warm-up. `answered` is for figures set against counters that run through the whole load, such as
// bytes written or Redis transactions.
struct Load {
    double rps = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    long requests = 0;
    long failures = 0;
    long answered = 0;  // warm-up included: every save the server took
};

// A loopback port nothing listens on now.
std::string freePort() {
    // Binding to port 0 (the zeroed sin_port) makes the kernel pick a free port, getsockname()
    // reads it back, and closing the socket frees it for the service that is given the number.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return std::to_string(ntohs(address.sin_port));
}

// The answer is the shell's exit status; what the lookup prints is thrown away.
bool onPath(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Returns the command's standard output; errors are in it if the command redirects them. `status`
// gets the exit code, or -1 when the command did not exit normally. If the pipe cannot be opened,
// the text is empty and `status` keeps the caller's value.
std::string capture(const std::string& command, int* status = nullptr) {
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    if (!pipe) return out;
    char chunk[4096];
    while (const auto got = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, got);
    const int code = ::pclose(pipe);
    if (status) *status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
    return out;
}

// ---- the server process

// Started with --seed-players, it waits until the server listens (seeding a million players takes seconds).
class Server : public bench::ServerProcess {
public:
    // arguments() runs before the base class is constructed, so it is static and uses no members.
    // It also creates the server's folders before the process is started.
    Server(const fs::path& dir, std::vector<std::string> storage)
        : ServerProcess(arguments(dir, std::move(storage)), dir / "port", std::chrono::minutes(3)) {}

private:
    static std::vector<std::string> arguments(const fs::path& dir, std::vector<std::string> storage) {
        fs::create_directories(dir / "packs");
        // Port 0 leaves the choice to the system, and the port file tells this process what was
        // chosen. The rate values are very high because the whole load comes from one address.
        std::vector<std::string> args = {kServerBinary, "--listen", "127.0.0.1:0", "--packs",
                                         (dir / "packs").string(), "--port-file", (dir / "port").string(),
                                         "--threads", std::to_string(kServerThreads),
                                         "--access-log", "false", "--log-level", "warn",
                                         "--id-key", "00112233445566778899aabbccddeeff",
                                         "--rate-device", "1000000", "--rate-address", "100000000",
                                         "--seed-players", std::to_string(kPlayers)};
        args.insert(args.end(), storage.begin(), storage.end());
        return args;
    }
};

// ---- the client

// What the client knows of each seeded player, so that its saves go on from there as a player's do:
// the score only rises (the level now and then by one, stars by one to four), the country stays, but for
// one save in a hundred that moves the player to another (a trip, an address newly placed). Shared by
// every connection of every round, so that no save repeats one sent before.
struct Players {
    std::vector<std::atomic<int>> level, star, country;
    Players() : level(static_cast<std::size_t>(kPlayers) + 1), star(level.size()), country(level.size()) {
        for (long n = 1; n <= kPlayers; ++n) {
            const auto seed = pairpile::server::seedPlayer(n);
            level[static_cast<std::size_t>(n)] = static_cast<int>(seed.level);
            star[static_cast<std::size_t>(n)] = static_cast<int>(seed.star);
            country[static_cast<std::size_t>(n)] = static_cast<int>(n % 20);
        }
    }
};
Players& players() {
    static Players all;
    return all;
}

// A random stream of its own for every connection of every round and process.
std::uint64_t freshSeed() {
    static std::random_device entropy;
    static std::atomic<std::uint64_t> streams{0};
    return (static_cast<std::uint64_t>(entropy()) << 32) ^ entropy() ^ (++streams * 0x9E3779B97F4A7C15ULL);
}

// The seeded players' countries: seedPlayer(n) has the one of n % 20.
const pairpile::server::PlayerRecord& countryOf(int index) {
    static const auto all = [] {
        std::vector<pairpile::server::PlayerRecord> list;
        for (int i = 0; i < 20; ++i) list.push_back(pairpile::server::seedPlayer(20 + i));
        return list;
    }();
    return all[static_cast<std::size_t>(index)];
}

std::string requestBody(std::mt19937_64& random) {
    auto& known = players();
    pairpile::PlayerData data;
    const auto n = static_cast<std::size_t>(1 + random() % static_cast<unsigned long>(kPlayers));
    if (random() % 100 == 0) known.country[n] = static_cast<int>(random() % 20);
    const auto& country = countryOf(known.country[n]);
    data.requestName = "getChangedPosition";
    data.ranking = 0;
    data.playerId = "seed-" + std::to_string(n);
    data.name = "Player " + std::to_string(n);
    data.level = random() % 3 == 0 ? ++known.level[n] : known.level[n].load();
    data.star = known.star[n] += 1 + static_cast<int>(random() % 4);
    data.coins = static_cast<int>(random() % 1000);
    data.country = country.country;
    data.countryCode = country.countryCode;
    return pp::formEncode({{"Player", pairpile::toJsonText(data)}});
}

// `connections` keep-alive connections, dealt to the ports in turn, each on its own thread keeping
// `pipeline` requests in flight
// (HTTP/1.1 pipelining; 1 sends one request after the other) for `seconds`, after half a second of
// warm-up that is not counted. A request's latency runs from its sending to its answer, so with a
// pipeline it includes the wait behind the requests ahead of it.
Load runLoad(const std::vector<int>& ports, long connections, long pipeline, long seconds) {
    std::atomic<long> failures{0};
    std::atomic<long> answered{0};
    std::vector<std::vector<float>> latencies(static_cast<std::size_t>(connections));
    const auto warm = Clock::now() + std::chrono::milliseconds(500);
    const auto end = warm + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (long c = 0; c < connections; ++c) {
        threads.emplace_back([&, c] {
            std::mt19937_64 random(freshSeed());
            auto& mine = latencies[static_cast<std::size_t>(c)];
            mine.reserve(400'000);
            net::io_context ioc;
            beast::tcp_stream stream(ioc);
            beast::flat_buffer buffer;
            beast::error_code ec;
            const auto port = static_cast<unsigned short>(ports[static_cast<std::size_t>(c) % ports.size()]);
            stream.socket().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
            if (ec) {
                ++failures;
                return;
            }
            stream.socket().set_option(tcp::no_delay(true));
            std::deque<Clock::time_point> inFlight;
            for (;;) {
                while (static_cast<long>(inFlight.size()) < pipeline && Clock::now() < end) {
                    http::request<http::string_body> request{http::verb::post, "/handler_api.php/", 11};
                    request.set(http::field::host, "127.0.0.1");
                    request.set(http::field::content_type, "application/x-www-form-urlencoded");
                    request.body() = requestBody(random);
                    request.prepare_payload();
                    inFlight.push_back(Clock::now());
                    http::write(stream, request, ec);
                    if (ec) break;
                }
                if (ec || inFlight.empty()) break;
                http::response<http::string_body> response;
                http::read(stream, buffer, response, ec);
                const auto sent = inFlight.front();
                inFlight.pop_front();
                if (ec || response.result() != http::status::ok || response.body().empty()) {
                    ++failures;
                    if (ec) break;
                    continue;
                }
                ++answered;
                const auto took = std::chrono::duration<float, std::milli>(Clock::now() - sent).count();
                if (sent >= warm) mine.push_back(took);
            }
            if (ec) ++failures;
            stream.socket().shutdown(tcp::socket::shutdown_both, ec);
        });
    }
    for (auto& t : threads) t.join();

    std::vector<float> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    Load load;
    load.requests = static_cast<long>(all.size());
    load.failures = failures;
    load.answered = answered;
    if (all.empty()) return load;
    load.rps = static_cast<double>(all.size()) / static_cast<double>(seconds);
    load.p50Ms = bench::quantile(all, 0.50);
    load.p99Ms = bench::quantile(all, 0.99);
    return load;
}

// One save on a connection of its own; its answer's status.
http::status saveOnce(int port, std::mt19937_64& random) {
    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    beast::error_code ec;
    stream.socket().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
    if (ec) return http::status::unknown;
    http::request<http::string_body> request{http::verb::post, "/handler_api.php/", 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::content_type, "application/x-www-form-urlencoded");
    request.body() = requestBody(random);
    request.prepare_payload();
    http::write(stream, request, ec);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    if (!ec) http::read(stream, buffer, response, ec);
    return ec ? http::status::unknown : response.result();
}

void report(const std::string& mode, long connections, const Load& load, const std::string& note) {
    std::printf("%-26s %8.0f req/s   p50 %6.3f ms   p99 %6.3f ms   (%ld requests, %ld failed, %ld connections%s)\n",
                mode.c_str(), load.rps, load.p50Ms, load.p99Ms, load.requests, load.failures, connections,
                note.c_str());
}

// The text starts with a comma because report() prints it inside the brackets, straight after the
// connection count.
std::string upNote(double seconds) {
    char text[96];
    std::snprintf(text, sizeof text, ", server up with %ld players in %.1f s", kPlayers, seconds);
    return text;
}

// ---- the constant-answer reference: the server's own HTTP front and event loops, no ranking

class ConstantHandler : public pairpile::server::RequestHandler {
public:
    // The body must not be empty, since runLoad() counts an empty answer as a failure.
    pairpile::server::Reply handle(const pairpile::server::Request& request, const pairpile::server::Peer&) override {
        return pairpile::server::textReply(request, http::status::ok, "1");
    }
};

// Runs inside this process on its own thread, with as many server threads as the real server is
// given. The handler is declared before the HTTP server that is constructed with it, so it is also
// destroyed after it.
class ConstantServer {
public:
    ConstantServer()
        : http_(handler_, {}, static_cast<unsigned>(kServerThreads), std::max(4u, 2 * static_cast<unsigned>(kServerThreads))) {
        // The measured server is started with its access log off, so this one is silenced too;
        // spdlog::get() gives null when no such logger is registered.
        if (auto access = spdlog::get("access")) access->set_level(spdlog::level::off);
        // Listening comes before the thread starts, so port() is already known when the
        // constructor returns.
        port_ = http_.listen(tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)).port();
        thread_ = std::thread([this] { http_.run(); });
    }
    ~ConstantServer() {
        // run() has to be told to end before the join, and the join has to happen before the
        // thread object is destroyed, or the program would be terminated.
        http_.stop();
        thread_.join();
    }
    int port() const { return port_; }

private:
    ConstantHandler handler_;
    pairpile::server::HttpServer http_;
    int port_ = 0;
    std::thread thread_;
};

// ---- the scale-out services and redis-benchmark

struct Services {
    std::map<std::string, std::string> env;  // PAIRPILE_TEST_POSTGRES, PAIRPILE_TEST_REDIS
    std::string script = PAIRPILE_SOURCE_DIR "/server/scripts/test-services";
    bool up = false;

    explicit Services(const fs::path& dir) {
        ::setenv("PAIRPILE_SERVICES_DIR", (dir / "services").c_str(), 1);
        ::setenv("PAIRPILE_PG_PORT", freePort().c_str(), 1);
        ::setenv("PAIRPILE_REDIS_PORT", freePort().c_str(), 1);
        // The script inherits the folder and ports set in the environment above, so those calls
        // must come first. Its errors are merged into the output and printed with the other lines
        // that are not exports.
        int status = 0;
        std::istringstream lines(capture(script + " start 2>&1", &status));
        for (std::string line; std::getline(lines, line);) {
            const auto eq = line.find('=');
            // The seven characters of "export " are skipped and the line is cut at its first
            // equals sign: "export A=b=c" stores "b=c" under "A".
            if (line.rfind("export ", 0) == 0 && eq != std::string::npos) env[line.substr(7, eq - 7)] = line.substr(eq + 1);
            else if (!line.empty()) std::printf("test-services: %s\n", line.c_str());
        }
        // A zero status alone is not enough: both addresses must have been printed. This also
        // covers a script that could not be run at all, where `status` is still 0.
        up = status == 0 && env.count("PAIRPILE_TEST_POSTGRES") && env.count("PAIRPILE_TEST_REDIS");
    }
    // Runs even when the start failed, so that a service which did come up is told to stop too.
    ~Services() { capture(script + " stop 2>/dev/null"); }
};

// A sorted set of kPlayers members in Redis database 14, loaded through redis-cli --pipe.
bool loadSortedSet(const std::string& port) {
    // redis-cli loads the set and redis-benchmark measures it later, so both are checked before
    // the load begins.
    if (!onPath("redis-benchmark") || !onPath("redis-cli")) {
        std::printf("redis-benchmark: not installed (apt-get install redis-tools); no ZREVRANK figure\n");
        return false;
    }
    const std::string cli = "redis-cli -h 127.0.0.1 -p " + port + " -n 14";
    // Clears a set left in this database, so that the member count printed below is that of this
    // load.
    capture(cli + " DEL bench:zset >/dev/null");
    // In pipe mode redis-cli passes on raw protocol from its input, which spares a round trip for
    // each of the many inserts.
    FILE* pipe = ::popen((cli + " --pipe >/dev/null").c_str(), "w");
    if (!pipe) return false;
    std::mt19937_64 random(11);
    char member[32];
    for (long n = 0; n < kPlayers; ++n) {
        // Twelve digits with leading zeros, counted from 0, is how redis-benchmark fills in
        // __rand_int__. The member names must match it, or the measured lookups would ask for
        // members that do not exist.
        std::snprintf(member, sizeof member, "member:%012ld", n);
        const std::string score = std::to_string(random() % 5'000'000);
        // One ZADD as an array of four strings, each led by its length in bytes: 10 for
        // "bench:zset", 6 for a score of "123456", 19 for "member:000000000042". The score comes
        // before the member.
        std::fprintf(pipe, "*4\r\n$4\r\nZADD\r\n$10\r\nbench:zset\r\n$%zu\r\n%s\r\n$%zu\r\n%s\r\n", score.size(),
                     score.c_str(), std::strlen(member), member);
    }
    ::pclose(pipe);
    // pclose() above waits for redis-cli to finish, so the count is taken after the load. The line
    // end is then cut off for printing.
    std::string members = capture(cli + " ZCARD bench:zset");
    members.erase(members.find_last_not_of("\r\n") + 1);
    std::printf("redis sorted set: %s members\n", members.c_str());
    return true;
}

// Redis's used_memory in bytes.
std::optional<double> redisMemory(const std::string& port) {
    const auto info = capture("redis-cli -h 127.0.0.1 -p " + port + " INFO memory 2>/dev/null");
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("used_memory:", 0) == 0) return std::atof(line.c_str() + 12);
    return std::nullopt;
}

// How many MULTI/EXEC transactions Redis has run.
std::optional<long> redisTransactions(const std::string& port) {
    // A line such as "cmdstat_exec:calls=1234,usec=..." holds the count; the prefix is 19
    // characters long and atol() stops at the comma. Redis lists commands that have been called,
    // so the heading without this line means 0, while no heading means that there was no usable
    // reply.
    const auto stats = capture("redis-cli -h 127.0.0.1 -p " + port + " INFO commandstats 2>/dev/null");
    std::istringstream lines(stats);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("cmdstat_exec:calls=", 0) == 0) return std::atol(line.c_str() + 19);
    if (stats.find("# Commandstats") != std::string::npos) return 0;  // none run yet
    return std::nullopt;
}

// ---- CPU time of the tiers, from /proc

// utime + stime of a process (its threads included), and with `reaped` what its children that ended
// took; seconds.
double cpuSeconds(pid_t pid, bool reaped = false) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    if (f.size() < 15) return 0;
    // From the state on: utime is the 12th field, stime the 13th, cutime and cstime the next two.
    double ticks = std::atof(f[11].c_str()) + std::atof(f[12].c_str());
    if (reaped) ticks += std::atof(f[13].c_str()) + std::atof(f[14].c_str());
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A process and its live children (PostgreSQL's backends), with the children it has reaped.
double treeCpuSeconds(pid_t parent) {
    double total = cpuSeconds(parent, true);
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        long ppid = 0;
        fields >> state >> ppid;
        if (ppid == parent) total += cpuSeconds(static_cast<pid_t>(std::atol(name.c_str())));
    }
    return total;
}

pid_t pidFromFile(const fs::path& file) {
    long pid = 0;
    std::ifstream(file) >> pid;
    return static_cast<pid_t>(pid);
}

// CPU seconds of the scale-out's three tiers: the server processes, PostgreSQL (the postmaster and its
// backends) and Redis.
struct TierCpu {
    double servers = 0, postgres = 0, redis = 0;
    double total() const { return servers + postgres + redis; }
    TierCpu operator-(const TierCpu& o) const { return {servers - o.servers, postgres - o.postgres, redis - o.redis}; }
};
TierCpu tierCpu(const std::vector<pid_t>& servers, pid_t postmaster, pid_t redis) {
    TierCpu cpu;
    for (const auto pid : servers) cpu.servers += cpuSeconds(pid);
    cpu.postgres = treeCpuSeconds(postmaster);
    cpu.redis = cpuSeconds(redis);
    return cpu;
}

// ---- the scale-out's reference: the servers' own Redis commands, 16 saves a transaction

// An index of its own as large as the servers' (Redis database 14), moved by `connections` threads each
// sending the very commands a server sends for a batch of 16 saves (RankIndex::placeAndFindAll of the
// server's Redis index), over players of its own.
class ReferenceClient {
public:
    static constexpr std::size_t perBatch = 16;

    explicit ReferenceClient(const std::string& redisUrl) : index_(pairpile::server::makeRedisRankIndex(redisUrl)) {
        index_->clear();
        now_.resize(static_cast<std::size_t>(kPlayers) + 1);
        std::vector<std::pair<std::int64_t, pairpile::server::Standing>> batch;
        for (long n = 1; n <= kPlayers; ++n) {
            const auto p = pairpile::server::seedPlayer(n);
            auto& s = now_[static_cast<std::size_t>(n)];
            s = {p.level, p.star, n, p.countryCode, 1};
            batch.emplace_back(n, s);
            if (batch.size() == 10000) {
                index_->placeAll(batch);
                batch.clear();
            }
        }
        index_->placeAll(batch);
        index_->finishRebuild();
        reached_ = kPlayers;
    }

    // Saves a second over `seconds` after half a second of warm-up.
    double run(long connections, long seconds) {
        std::atomic<long> counted{0};
        const auto warm = Clock::now() + std::chrono::milliseconds(500);
        const auto end = warm + std::chrono::seconds(seconds);
        std::vector<std::thread> threads;
        for (long c = 0; c < connections; ++c)
            threads.emplace_back([&, c] {
                std::mt19937_64 random(freshSeed());
                std::vector<pairpile::server::Move> moves;
                // Each thread its own players (n % connections == c): no two threads move one player.
                const auto mine = static_cast<unsigned long>(kPlayers / connections);
                while (Clock::now() < end) {
                    moves.clear();
                    for (std::size_t i = 0; i < perBatch; ++i) {
                        const auto n = static_cast<std::size_t>(1 + c + connections * static_cast<long>(random() % mine));
                        auto& s = now_[n];
                        auto next = s;
                        if (random() % 3 == 0) ++next.level;
                        next.star += 1 + static_cast<long>(random() % 4);
                        next.reached = ++reached_;
                        ++next.revision;
                        if (random() % 100 == 0) next.countryCode = countryOf(static_cast<int>(random() % 20)).countryCode;
                        if (std::any_of(moves.begin(), moves.end(), [&](const auto& m) { return m.key == static_cast<std::int64_t>(n); }))
                            continue;
                        moves.push_back({static_cast<std::int64_t>(n), s, next});
                        s = next;
                    }
                    index_->placeAndFindAll(moves);
                    if (Clock::now() >= warm) counted += static_cast<long>(moves.size());
                }
            });
        for (auto& t : threads) t.join();
        return static_cast<double>(counted) / static_cast<double>(seconds);
    }

private:
    std::unique_ptr<pairpile::server::RankIndex> index_;
    std::vector<pairpile::server::Standing> now_;
    std::atomic<std::int64_t> reached_{0};
};

// redis-benchmark's ZREVRANK of random members on as many connections as our client uses.
std::optional<double> redisZrevrank(const std::string& port, long connections) {
    const std::string out =
        capture("redis-benchmark -h 127.0.0.1 -p " + port + " --dbnum 14 -c " + std::to_string(connections) +
                " -n 300000 -r " + std::to_string(kPlayers) + " --csv ZREVRANK bench:zset member:__rand_int__");
    // "test","rps","avg_latency_ms","min_latency_ms","p50_latency_ms","p95_latency_ms","p99_latency_ms",...
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Skips the heading and other lines until the one for the test, whose name is quoted.
        if (line.rfind("\"ZREVRANK", 0) != 0) continue;
        std::vector<std::string> cells;
        std::istringstream row(line);
        // The cells are quoted and the test's name has no comma, so a cut at the commas is enough;
        // dropping the first and last character leaves the number. Cell 1 is the rate, 4 the
        // median latency and 6 the 99th percentile, hence the need for seven cells.
        for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell.substr(1, cell.size() - 2));
        if (cells.size() < 7) break;
        const double rps = std::atof(cells[1].c_str());
        std::printf("%-26s %8.0f req/s   p50 %6.3f ms   p99 %6.3f ms   (redis-benchmark, %ld connections)\n",
                    "redis ZREVRANK", rps, std::atof(cells[4].c_str()), std::atof(cells[6].c_str()), connections);
        return rps;
    }
    std::printf("redis-benchmark: no ZREVRANK line in its output\n");
    return std::nullopt;
}

} // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string counts;
    for (const auto c : kConnectionCounts) counts += (counts.empty() ? "" : ",") + std::to_string(c);
    std::printf("ranking: getChangedPosition with %ld players, %ld s per mode, %s connections, %ld server threads, "
                "%ld rounds in turn of each pair compared\n",
                kPlayers, kSeconds, counts.c_str(), kServerThreads, kRounds);
    std::random_device entropy;
    const fs::path dir = fs::temp_directory_path() / ("pairpile-bench-ranking-" + std::to_string(entropy()));
    fs::create_directories(dir);

    std::map<long, double> sqliteRps, sqliteP99, redisRps;
    std::map<long, std::vector<double>> sqliteRounds, sqliteP99Rounds, againstConstant;
    std::optional<double> savedBytes;
    std::map<long, std::vector<double>> sqliteCpuRounds;  // the server's CPU µs a request, a round each
    std::vector<double> scaling;  // four processes over the reference client, a round each
    std::vector<double> cpuPerSave;  // µs over every tier, a round each
    std::optional<ConstantServer> constant;
    constant.emplace();
    const auto runConstant = [&](long c) {
        const auto load = runLoad({constant->port()}, c, kPipeline, kSeconds);
        report("constant answer", c, load, ", same HTTP front and loops");
        return load;
    };
    if (!modeWanted("sqlite"))
        for (const auto c : kConnectionCounts) runConstant(c);
    if (modeWanted("sqlite")) {
        Server server(dir / "sqlite", {"--db", "sqlite:" + (dir / "sqlite" / "ranking.db").string()});
        if (server.port() == 0) {
            std::printf("sqlite: the server did not start\n");
        } else {
            // The write-ahead log's largest size under this load, sampled as it runs.
            std::atomic<bool> loaded{true};
            std::uintmax_t walBytes = 0;
            std::thread walWatch([&] {
                const auto wal = dir / "sqlite" / "ranking.db-wal";
                while (loaded) {
                    std::error_code ec;
                    const auto size = fs::file_size(wal, ec);
                    if (!ec) walBytes = std::max(walBytes, size);
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            });
            // What the server writes to its files from here to its end (the close's last write and
            // checkpoint included), over the saves it answered.
            const long long writtenBefore = server.writtenBytes();
            long saves = 0;
            for (const auto c : kConnectionCounts) {
                for (long round = 0; round < kRounds; ++round) {
                    const auto reference = runConstant(c);
                    const double cpuBefore = cpuSeconds(server.pid());
                    const auto load = runLoad({server.port()}, c, kPipeline, kSeconds);
                    if (load.answered > 0)
                        sqliteCpuRounds[c].push_back((cpuSeconds(server.pid()) - cpuBefore) * 1e6 /
                                                     static_cast<double>(load.answered));
                    report("sqlite", c, load, upNote(server.startSeconds()));
                    saves += load.answered;
                    if (load.requests == 0) continue;
                    sqliteRounds[c].push_back(load.rps);
                    sqliteP99Rounds[c].push_back(load.p99Ms);
                    if (reference.requests > 0) againstConstant[c].push_back(load.rps / reference.rps);
                }
            }
            const long long writtenAfter = server.stop();
            loaded = false;
            walWatch.join();
            std::printf("ranking share wal: %.1f MiB at most (the sqlite write-ahead log under this load; "
                        "its limit 32 MiB and one write of at most 4096 saves)\n",
                        static_cast<double>(walBytes) / (1 << 20));
            if (writtenBefore >= 0 && writtenAfter >= writtenBefore && saves > 0) {
                const double perSave = static_cast<double>(writtenAfter - writtenBefore) / static_cast<double>(saves);
                std::printf("sqlite written: %.1f MiB for %ld saves, %.0f bytes a save (database and log files, "
                            "checkpoints included)\n",
                            static_cast<double>(writtenAfter - writtenBefore) / (1 << 20), saves, perSave);
                savedBytes = perSave;
            } else {
                std::printf("sqlite written: not measured (/proc/<pid>/io unreadable)\n");
            }
        }
    }
    constant.reset();
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    for (const auto& [c, rounds] : sqliteRounds) sqliteRps[c] = median(rounds);
    for (const auto& [c, rounds] : sqliteP99Rounds) sqliteP99[c] = median(rounds);
    {
        Services services(dir);
        if (!services.up) {
            std::printf("postgresql+redis: the test services did not start (scripts/install-deps --scale-out); "
                        "no scale-out or ZREVRANK figure\n");
        } else {
            const auto& redis = services.env["PAIRPILE_TEST_REDIS"];
            const auto colon = redis.rfind(':');
            const auto port = redis.substr(colon + 1, redis.find('/', colon) - colon - 1);
            // Saves per Redis transaction, which is one per batch: how far they were gathered, a figure the
            // machine's speed does not move.
            auto batching = [&, before = std::optional<long>()](const char* what, const Load* load) mutable {
                const auto now = redisTransactions(port);
                if (load && before && now && *now > *before)
                    std::printf("%-26s %8.2f saves a batch (%ld saves, %ld Redis transactions)\n", what,
                                static_cast<double>(load->answered) / static_cast<double>(*now - *before),
                                load->answered, *now - *before);
                before = now;
            };
            if (modeWanted("scale-out")) {
                const std::vector<std::string> storage = {"--db", services.env["PAIRPILE_TEST_POSTGRES"], "--rank",
                                                          services.env["PAIRPILE_TEST_REDIS"]};
                // The first process seeds the stores; the others start at once beside it once it is up.
                std::vector<std::unique_ptr<Server>> servers;
                servers.push_back(std::make_unique<Server>(dir / "scale-out-0", storage));
                if (servers[0]->port() == 0) {
                    std::printf("postgresql+redis: the server did not start\n");
                } else {
                    // Beyond the saves a process keeps under way at once, they go in batches.
                    for (const auto c : kConnectionCounts) {
                        batching("", nullptr);
                        const auto load = runLoad({servers[0]->port()}, c, kPipeline, kSeconds);
                        report("postgresql+redis", c, load, upNote(servers[0]->startSeconds()));
                        batching("postgresql+redis", &load);
                    }
                    std::vector<int> ports{servers[0]->port()};
                    for (long p = 1; p < kProcesses; ++p) {
                        servers.push_back(std::make_unique<Server>(dir / ("scale-out-" + std::to_string(p)), storage));
                        if (servers.back()->port() != 0) ports.push_back(servers.back()->port());
                    }
                    std::vector<pid_t> pids;
                    for (const auto& server : servers) pids.push_back(server->pid());
                    const auto postmaster = pidFromFile(dir / "services" / "pg" / "postmaster.pid");
                    const auto redisPid = pidFromFile(dir / "services" / "redis.pid");
                    if (static_cast<long>(ports.size()) != kProcesses)
                        std::printf("postgresql+redis x%ld: not every server started\n", kProcesses);
                    // The reference client on an index of its own in the same Redis (database 14).
                    auto referenceUrl = services.env["PAIRPILE_TEST_REDIS"];
                    referenceUrl = referenceUrl.substr(0, referenceUrl.rfind('/')) + "/14";
                    std::optional<ReferenceClient> reference;
                    reference.emplace(referenceUrl);
                    const long total = kConnections * kProcesses;
                    // The reference and all processes in turn, as with sqlite and the constant answer.
                    if (const auto bytes = redisMemory(port)) {
                        // Two indexes of kPlayers now: the servers' and the reference's, each in every list twice.
                        std::printf("ranking figure: redis %.0f bytes a player (used_memory over the two indexes of "
                                    "%ld players, the list of all and a country list each)\n",
                                    static_cast<double>(*bytes) / (2.0 * static_cast<double>(kPlayers)), kPlayers);
                    }
                    for (long round = 0; round < kRounds; ++round) {
                        const double redisBefore = cpuSeconds(redisPid);
                        const double batched = reference->run(total, kSeconds);
                        const double redisUs = (cpuSeconds(redisPid) - redisBefore) * 1e6 /
                                               (batched * (static_cast<double>(kSeconds) + 0.5));
                        std::printf("%-26s %8.0f saves/s (%ld connections, %zu saves a transaction, the servers' "
                                    "own commands; Redis %.1f us CPU a save)\n",
                                    "redis reference client", batched, total, ReferenceClient::perBatch, redisUs);
                        if (static_cast<long>(ports.size()) != kProcesses) continue;
                        batching("", nullptr);
                        const auto cpuBefore = tierCpu(pids, postmaster, redisPid);
                        const auto all = runLoad(ports, total, kPipeline, kSeconds);
                        const auto cpu = tierCpu(pids, postmaster, redisPid) - cpuBefore;
                        report("postgresql+redis x" + std::to_string(kProcesses), total, all,
                               ", " + std::to_string(kConnections) + " per process");
                        batching(("postgresql+redis x" + std::to_string(kProcesses)).c_str(), &all);
                        if (all.answered > 0) {
                            const double saves = static_cast<double>(all.answered);
                            std::printf("%-26s %8.1f us CPU a save (servers %.1f, PostgreSQL %.1f, Redis %.1f)\n",
                                        "postgresql+redis x4 cost", cpu.total() * 1e6 / saves, cpu.servers * 1e6 / saves,
                                        cpu.postgres * 1e6 / saves, cpu.redis * 1e6 / saves);
                            cpuPerSave.push_back(cpu.total() * 1e6 / saves);
                        }
                        if (all.requests > 0 && batched > 0) scaling.push_back(all.rps / batched);
                    }
                    reference.reset();
                    // A Redis that lost its data under running servers: the time until a save is taken again.
                    {
                        const auto start = Clock::now();
                        capture("redis-cli -h 127.0.0.1 -p " + port + " -n 15 FLUSHDB >/dev/null");
                        bool back = false;
                        std::mt19937_64 random(freshSeed());
                        while (!back && Clock::now() - start < std::chrono::minutes(2)) {
                            back = saveOnce(ports[0], random) == http::status::ok;
                            if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        }
                        if (back)
                            std::printf("ranking figure: refill %.1f s (a flushed Redis index of %ld players "
                                        "noticed and filled again from PostgreSQL by the running servers)\n",
                                        std::chrono::duration<double>(Clock::now() - start).count(), kPlayers);
                        else
                            std::printf("ranking figure: refill n/a (no save taken within two minutes)\n");
                    }
                }
            }
            if (loadSortedSet(port))
                for (const auto c : kConnectionCounts)
                    if (const auto rps = redisZrevrank(port, c)) redisRps[c] = *rps;
        }
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);

    const auto ratio = [](std::optional<double> ours, std::optional<double> reference) {
        if (!ours || !reference || *reference <= 0) return std::string("n/a");
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", *ours / *reference);
        return text[0] ? std::string(text) : std::string("n/a");
    };
    const auto at = [](const std::map<long, double>& figures, long c) -> std::optional<double> {
        const auto it = figures.find(c);
        return it == figures.end() ? std::nullopt : std::optional<double>(it->second);
    };
    // One line per goal, each against its reference of this run.
    for (const auto c : kConnectionCounts)
        std::printf("ranking ratio: %s (sqlite / redis ZREVRANK req/s, %ld connections; goal >= 1.0)\n",
                    ratio(at(sqliteRps, c), at(redisRps, c)).c_str(), c);
    for (const auto c : kConnectionCounts) {
        const auto rounds = againstConstant.find(c);
        if (rounds == againstConstant.end()) {
            std::printf("ranking ratio: n/a (sqlite / constant-answer server req/s, %ld connections; goal >= 0.7)\n",
                        c);
            continue;
        }
        const auto [low, high] = std::minmax_element(rounds->second.begin(), rounds->second.end());
        std::printf("ranking ratio: %.2f (sqlite / constant-answer server req/s, %ld connections, the median of %zu "
                    "rounds in turn, %.2f-%.2f; goal >= 0.7)\n",
                    median(rounds->second), c, rounds->second.size(), *low, *high);
    }
    const long most = kConnectionCounts.back();
    std::printf("ranking ratio: %s (sqlite p99 / 1 ms, %ld connections; goal <= 1.0)\n",
                ratio(at(sqliteP99, most), 1.0).c_str(), most);
    std::printf("ranking ratio: %s (sqlite bytes written a save / 1 KB, 1000 bytes; goal < 1.0)\n",
                ratio(savedBytes, 1000.0).c_str());
    const auto roundsLine = [&](const char* what, const std::vector<double>& rounds, double scale, const char* goal) {
        if (rounds.empty()) return std::printf("ranking ratio: n/a (%s; %s)\n", what, goal), void();
        const auto [low, high] = std::minmax_element(rounds.begin(), rounds.end());
        std::printf("ranking ratio: %.2f (%s, the median of %zu rounds in turn, %.2f-%.2f; %s)\n", median(rounds) / scale,
                    what, rounds.size(), *low / scale, *high / scale, goal);
    };
    roundsLine("postgresql+redis 4 processes x 8 connections / redis reference client saves/s, 16 saves a transaction",
               scaling, 1.0, "goal >= 0.8");
    std::string embedded;
    for (const auto& [c, rounds] : sqliteCpuRounds) {
        char text[64];
        std::snprintf(text, sizeof text, "%ssqlite %.1f us a request at %ld connections", embedded.empty() ? "" : ", ",
                      median(rounds), c);
        embedded += text;
    }
    const auto costWhat = "postgresql+redis CPU a save over the servers, PostgreSQL and Redis / 150 us, 4 processes x 8 "
                          "connections" + (embedded.empty() ? std::string() : "; beside it " + embedded);
    roundsLine(costWhat.c_str(), cpuPerSave, 150.0, "goal <= 1.0");
    return sqliteRps.empty() && scaling.empty() ? 1 : 0;
}
