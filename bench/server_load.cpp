// A hostile address against everyone else: pairpile-server with its default caps, ranking requests from
// 32 other addresses at a steady pace, once alone and once beside one address that holds all the
// connections it may, reopens those refused, and sends requests (new players) far past its rate limits.
// The figure is the others' p99 beside it over their p99 alone. Also measured: the embedded store's
// memory per player.
//
//   build/bench/bench_server_load      PAIRPILE_BENCH_SECONDS (per round and condition, default 4; 3 rounds)
//
// Run as root it re-runs itself in a network namespace of its own (unshare -n), so the addresses it
// uses (127.0.0.0/8, all local on loopback) are not the machine's; otherwise it uses the machine's
// loopback.
#include "platform/http.h"
#include "ranking/ranking_records.h"
#include "server_process.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <netinet/in.h>
#include <sys/resource.h>  // Required for: setpriority()
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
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

const long kSeconds = bench::envNumber("PAIRPILE_BENCH_SECONDS", 4);
constexpr int kRounds = 3;
constexpr int kOthers = 32;              // addresses 127.0.1.1 ... 127.0.1.32, one connection each
constexpr auto kPace = std::chrono::milliseconds(25);  // one request each, 40 a second per address
constexpr int kIdsPerOther = 100;        // devices behind each address: each well under its own limit
constexpr long kSeeded = kOthers * kIdsPerOther;
const char* const kHostile = "127.0.2.1";
constexpr int kHostileRequesters = 8;
constexpr auto kHostilePace = std::chrono::milliseconds(1);  // per requester: 80 times the address's rate
constexpr int kHostileHeld = 300;        // connections it tries to hold

class Server : public bench::ServerProcess {
public:
    Server(const fs::path& dir, long seedPlayers)
        : ServerProcess(arguments(dir, seedPlayers), dir / "port", std::chrono::minutes(1)) {}
    unsigned short port() const { return static_cast<unsigned short>(ServerProcess::port()); }

private:
    static std::vector<std::string> arguments(const fs::path& dir, long seedPlayers) {
        fs::create_directories(dir / "packs");
        // Packs up to level 1000: the levels the clients claim are within what the server has.
        std::ofstream(dir / "packs" / "levelPack_981.pak") << "pack";
        return {PAIRPILE_SERVER_BINARY, "--listen", "127.0.0.1:0", "--packs", (dir / "packs").string(),
                "--port-file", (dir / "port").string(), "--db", "sqlite:" + (dir / "ranking.db").string(), "--create",
                "--access-log", "false", "--log-level", "error", "--id-key", "00112233445566778899aabbccddeeff",
                "--seed-players", std::to_string(seedPlayers)};
    }
};

// The game's own request, as its Network component sends it.
http::request<http::string_body> rankingRequest(const std::string& id, int level) {
    pairpile::PlayerData data;
    data.requestName = "getChangedPosition";
    data.ranking = 0;
    data.playerId = id;
    data.name = id;
    data.level = level;
    data.star = 0;  // a level claimed without its stars is within any bound
    data.coins = 5;
    data.country = "Germany";
    data.countryCode = "de";
    http::request<http::string_body> request{http::verb::post, "/handler_api.php/", 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::content_type, "application/x-www-form-urlencoded");
    request.body() = pp::formEncode({{"Player", pairpile::toJsonText(data)}});
    request.prepare_payload();
    return request;
}

bool connectFrom(beast::tcp_stream& stream, const std::string& from, unsigned short port) {
    beast::error_code ec;
    auto& socket = stream.socket();
    socket.open(tcp::v4(), ec);
    if (!ec) socket.bind(tcp::endpoint(net::ip::make_address(from), 0), ec);
    if (!ec) socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
    if (!ec) socket.set_option(tcp::no_delay(true), ec);
    return !ec;
}

struct OthersLoad {
    double p50Ms = 0, p99Ms = 0;
    long answered = 0, failed = 0;
};

// Each other address sends a request every kPace; a request's latency runs from its send to its answer.
OthersLoad runOthers(unsigned short port, Clock::time_point warm, Clock::time_point end) {
    std::vector<std::vector<float>> latencies(kOthers);
    std::atomic<long> failed{0};
    std::vector<std::thread> threads;
    for (int a = 0; a < kOthers; ++a) {
        threads.emplace_back([&, a] {
            net::io_context ioc;
            beast::tcp_stream stream(ioc);
            beast::flat_buffer buffer;
            if (!connectFrom(stream, "127.0.1." + std::to_string(a + 1), port)) {
                ++failed;
                return;
            }
            auto next = Clock::now();
            for (int n = 0; Clock::now() < end; ++n) {
                std::this_thread::sleep_until(next);
                next += kPace;
                const auto id = "seed-" + std::to_string(1 + a * kIdsPerOther + n % kIdsPerOther);
                const auto sent = Clock::now();
                beast::error_code ec;
                http::write(stream, rankingRequest(id, 1 + n % 900), ec);
                http::response<http::string_body> response;
                if (!ec) http::read(stream, buffer, response, ec);
                if (ec || response.result() != http::status::ok) {
                    ++failed;
                    if (ec) return;
                    continue;
                }
                if (sent >= warm)
                    latencies[static_cast<std::size_t>(a)].push_back(
                        std::chrono::duration<float, std::milli>(Clock::now() - sent).count());
            }
        });
    }
    for (auto& t : threads) t.join();
    std::vector<float> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    OthersLoad load;
    load.failed = failed;
    load.answered = static_cast<long>(all.size());
    if (all.empty()) return load;
    load.p50Ms = bench::quantile(all, 0.5);
    load.p99Ms = bench::quantile(all, 0.99);
    return load;
}

struct HostileTally {
    std::atomic<long> ok{0}, limited{0}, other{0}, connects{0}, refused{0};
};

// An attacker's own CPU is not the server's: on this one machine its threads yield to the others, so
// that what is measured is what the server makes of its traffic, not how the two programs share cores.
void asAttacker() { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10); }

// Holds as many connections as the server lets it, reopening those it closes.
void holdConnections(unsigned short port, Clock::time_point end, HostileTally& tally) {
    asAttacker();
    net::io_context ioc;
    std::vector<std::unique_ptr<beast::tcp_stream>> held;
    while (Clock::now() < end) {
        std::erase_if(held, [&](const std::unique_ptr<beast::tcp_stream>& s) {
            char byte;
            const auto got = ::recv(s->socket().native_handle(), &byte, 1, MSG_DONTWAIT | MSG_PEEK);
            const bool closed = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
            if (closed) ++tally.refused;
            return closed;
        });
        while (static_cast<int>(held.size()) < kHostileHeld && Clock::now() < end) {
            auto stream = std::make_unique<beast::tcp_stream>(ioc);
            ++tally.connects;
            if (!connectFrom(*stream, kHostile, port)) break;
            held.push_back(std::move(stream));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// New players and requests back to back, far past the address's limits, reconnecting when refused.
void floodRequests(unsigned short port, Clock::time_point end, HostileTally& tally) {
    asAttacker();
    net::io_context ioc;
    std::unique_ptr<beast::tcp_stream> stream;
    beast::flat_buffer buffer;
    auto next = Clock::now();
    while (Clock::now() < end) {
        std::this_thread::sleep_until(next);
        next += kHostilePace;
        if (!stream) {
            stream = std::make_unique<beast::tcp_stream>(ioc);
            buffer.clear();
            if (!connectFrom(*stream, kHostile, port)) {
                stream.reset();
                continue;
            }
        }
        beast::error_code ec;
        static std::atomic<long> madeUp{0};
        http::write(*stream, rankingRequest("made-up-" + std::to_string(madeUp++), 1), ec);
        http::response<http::string_body> response;
        if (!ec) http::read(*stream, buffer, response, ec);
        if (ec) {
            stream.reset();
            continue;
        }
        if (response.result() == http::status::ok) ++tally.ok;
        else if (response.result() == http::status::too_many_requests) ++tally.limited;
        else ++tally.other;
        if (!response.keep_alive()) stream.reset();
    }
}

OthersLoad measure(unsigned short port, bool hostile, HostileTally& tally) {
    const auto warm = Clock::now() + std::chrono::milliseconds(500);
    const auto end = warm + std::chrono::seconds(kSeconds);
    std::vector<std::thread> attackers;
    if (hostile) {
        attackers.emplace_back([&] { holdConnections(port, end, tally); });
        for (int t = 0; t < kHostileRequesters; ++t) attackers.emplace_back([&] { floodRequests(port, end, tally); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // at its caps before the others start
    }
    const auto load = runOthers(port, warm, end);
    for (auto& t : attackers) t.join();
    return load;
}

int inside() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::random_device entropy;
    const fs::path dir = fs::temp_directory_path() / ("pairpile-bench-load-" + std::to_string(entropy()));
    int status = 1;
    {
        Server server(dir / "load", kSeeded);
        if (server.port() == 0) {
            std::printf("server_load: the server did not start\n");
        } else {
            // Rounds in turn, each condition's median round counted: the machine's own noise evens out.
            HostileTally none, tally;
            std::vector<OthersLoad> alones, besides;
            for (int round = 0; round < kRounds; ++round) {
                alones.push_back(measure(server.port(), false, none));
                besides.push_back(measure(server.port(), true, tally));
            }
            const auto median = [](std::vector<OthersLoad> loads) {
                std::sort(loads.begin(), loads.end(), [](const auto& a, const auto& b) { return a.p99Ms < b.p99Ms; });
                return loads[loads.size() / 2];
            };
            const auto alone = median(alones);
            const auto beside = median(besides);
            std::printf("others alone      p50 %6.3f ms   p99 %6.3f ms   (%ld answered, %ld failed, %d addresses)\n",
                        alone.p50Ms, alone.p99Ms, alone.answered, alone.failed, kOthers);
            std::printf("others + hostile  p50 %6.3f ms   p99 %6.3f ms   (%ld answered, %ld failed)\n", beside.p50Ms,
                        beside.p99Ms, beside.answered, beside.failed);
            std::printf("hostile %s: %ld answered 200, %ld answered 429, %ld other; %ld connections opened, %ld "
                        "closed by the server\n",
                        kHostile, tally.ok.load(), tally.limited.load(), tally.other.load(), tally.connects.load(),
                        tally.refused.load());
            if (alone.answered > 0 && beside.answered > 0 && alone.p99Ms > 0) {
                std::printf("server_load ratio: %.2f (others' p99 beside one hostile address at its caps / alone; "
                            "under 2 wanted)\n",
                            beside.p99Ms / alone.p99Ms);
                status = beside.failed == 0 ? 0 : 1;
            }
        }
    }
    {
        constexpr long players = 200000;
        Server empty(dir / "empty", 0);
        Server full(dir / "full", players);
        if (empty.port() != 0 && full.port() != 0) {
            const double perPlayer = static_cast<double>(full.rss() - empty.rss()) / players;
            std::printf("server_load share memory: %.0f bytes per player (embedded store and rank index, RSS over "
                        "%ld seeded players; --max-players 2000000 holds %.0f MB)\n",
                        perPlayer, players, perPlayer * 2e6 / 1e6);
        }
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--inside") == 0) {
        if (argc > 2 && std::strcmp(argv[2], "--netns") == 0 && std::system("ip link set lo up") != 0) return 1;
        return inside();
    }
    // A network namespace of its own when that can be had; the machine's loopback otherwise.
    if (::geteuid() == 0 && std::system("unshare -n true >/dev/null 2>&1") == 0) {
        const std::string command = std::string("unshare -n '") + argv[0] + "' --inside --netns";
        std::printf("server_load: in a network namespace of its own\n");
        std::fflush(stdout);
        const int code = std::system(command.c_str());
        return WIFEXITED(code) ? WEXITSTATUS(code) : 1;
    }
    std::printf("server_load: on the machine's loopback (not root: no network namespace)\n");
    return inside();
}
