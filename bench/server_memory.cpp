// The server's resident memory where it can grow: slow readers of the browser build's files against
// slow readers of a pack of the same size, and the embedded store under a load of saves, not only at
// its start.
//
//   build/bench/bench_server_memory    PAIRPILE_BENCH_READERS (default 64), PAIRPILE_BENCH_SAVES (default 100000),
//                                      PAIRPILE_BENCH_SERVER (another pairpile-server binary, to compare)
#include "server_process.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

const long kReaders = bench::envNumber("PAIRPILE_BENCH_READERS", 64);
const long kSaves = bench::envNumber("PAIRPILE_BENCH_SAVES", 100000);
constexpr std::size_t kFileBytes = 8 << 20;  // about the size of the game's pairpile.wasm

class Server : public bench::ServerProcess {
public:
    Server(const fs::path& dir, std::vector<std::string> extra)
        : ServerProcess(arguments(dir, std::move(extra)), dir / "port", std::chrono::minutes(2)) {}

private:
    static std::vector<std::string> arguments(const fs::path& dir, std::vector<std::string> extra) {
        const char* other = std::getenv("PAIRPILE_BENCH_SERVER");
        std::vector<std::string> all{other && *other ? other : PAIRPILE_SERVER_BINARY, "--listen", "127.0.0.1:0", "--packs",
                                     (dir / "packs").string(), "--port-file", (dir / "port").string(), "--db",
                                     "sqlite:" + (dir / "ranking.db").string(), "--access-log", "false",
                                     "--log-level", "error", "--id-key", "00112233445566778899aabbccddeeff"};
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }
};

// Connections that ask for `target` and then read nothing: each holds its answer half sent.
std::vector<std::unique_ptr<tcp::socket>> slowReaders(net::io_context& ioc, int port, const std::string& target) {
    std::vector<std::unique_ptr<tcp::socket>> readers;
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: identity\r\n\r\n";
    for (long i = 0; i < kReaders; ++i) {
        auto socket = std::make_unique<tcp::socket>(ioc);
        beast::error_code ec;
        socket->open(tcp::v4(), ec);
        const int small = 4096;
        ::setsockopt(socket->native_handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        // Spread over addresses: each address may hold only so many connections.
        socket->bind(tcp::endpoint(net::ip::make_address("127.0.3." + std::to_string(1 + i / 16)), 0), ec);
        socket->connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
        if (!ec) net::write(*socket, net::buffer(request), ec);
        if (!ec) readers.push_back(std::move(socket));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return readers;
}

// Resident bytes the readers of `target` add, per reader.
double perReader(const Server& server, const std::string& target) {
    net::io_context ioc;
    const long before = server.rss();
    auto readers = slowReaders(ioc, server.port(), target);
    const long during = server.rss();
    const auto count = static_cast<double>(readers.size());
    readers.clear();
    return count > 0 ? static_cast<double>(during - before) / count : 0;
}

// `count` saves of seeded players over `connections` keep-alive connections.
void saves(int port, long count, int connections) {
    std::atomic<long> next{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&, c] {
            net::io_context ioc;
            beast::tcp_stream stream(ioc);
            beast::error_code ec;
            stream.socket().open(tcp::v4(), ec);
            stream.socket().bind(tcp::endpoint(net::ip::make_address("127.0.4." + std::to_string(1 + c)), 0), ec);
            stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
            beast::flat_buffer buffer;
            std::mt19937 random(static_cast<unsigned>(c));
            for (long n = next++; !ec && n < count; n = next++) {
                const auto player = "{\"requestName\":\"getChangedPosition\",\"ranking\":0,\"playerId\":\"seed-" +
                                    std::to_string(1 + random() % 200000) + "\",\"name\":\"x\",\"level\":" +
                                    std::to_string(1 + n % 900) +
                                    ",\"star\":1,\"coins\":5,\"country\":\"Germany\",\"countryCode\":\"de\",\"position\":0}";
                std::string body = "Player=";
                for (const char ch : player) {
                    static constexpr char hex[] = "0123456789ABCDEF";
                    if (std::isalnum(static_cast<unsigned char>(ch))) body += ch;
                    else (body += '%', body += hex[(ch >> 4) & 0xf], body += hex[ch & 0xf]);
                }
                http::request<http::string_body> request{http::verb::post, "/handler_api.php/", 11};
                request.set(http::field::host, "127.0.0.1");
                request.set(http::field::content_type, "application/x-www-form-urlencoded");
                request.body() = body;
                request.prepare_payload();
                http::write(stream, request, ec);
                http::response<http::string_body> response;
                if (!ec) http::read(stream, buffer, response, ec);
            }
        });
    }
    for (auto& thread : threads) thread.join();
}

}  // namespace

int main() {
    const auto dir = fs::temp_directory_path() / ("pairpile-bench-memory-" + std::to_string(::getpid()));
    fs::create_directories(dir / "files" / "packs");
    fs::create_directories(dir / "files" / "web");
    {
        // Incompressible bytes, so that no gzip copy makes the web file smaller than the pack.
        std::mt19937 random(7);
        std::string bytes(kFileBytes, '\0');
        for (auto& byte : bytes) byte = static_cast<char>(random());
        std::ofstream(dir / "files" / "packs" / "levelPack_1.pak", std::ios::binary) << bytes;
        std::ofstream(dir / "files" / "web" / "pairpile.wasm", std::ios::binary) << bytes;
        std::ofstream(dir / "files" / "web" / "index.html") << "<!doctype html>";
    }
    int status = 0;
    {
        fs::create_directories(dir / "web-server");
        fs::copy(dir / "files" / "packs", dir / "web-server" / "packs");
        Server server(dir / "web-server", {"--web", (dir / "files" / "web").string(), "--max-connections-per-address", "64"});
        if (server.port() == 0) {
            std::printf("server_memory ratio: FAILED (the server did not start)\n");
            status = 1;
        } else {
            // The web file first: memory freed by one kind of reader could be taken again by the other.
            const double web = perReader(server, "/pairpile.wasm");
            const double pack = perReader(server, "/Plindo/levelPack_1.pak");
            std::printf("slow readers: %ld of an %zu MB file: %.1f KB each of the pack, %.1f KB each of the web file\n",
                        kReaders, kFileBytes >> 20, pack / 1024, web / 1024);
            std::printf("server_memory ratio: %.2f (resident bytes per slow web reader / per slow pack reader, "
                        "%ld readers; goal <= 1.5)\n",
                        web / std::max(pack, 4096.0), kReaders);
        }
    }
    {
        constexpr long players = 200000;
        for (const char* cache : {"16", "256"}) {
            const auto where = dir / (std::string("store-") + cache);
            fs::create_directories(where / "packs");
            Server server(where, {"--seed-players", std::to_string(players), "--sqlite-cache", cache});
            if (server.port() == 0) continue;
            const long atStart = server.rss();
            saves(server.port(), kSaves, 8);
            const long underLoad = server.rss();
            std::printf("server_memory figure: %.0f MB resident at start, %.0f MB after %ld saves "
                        "(%ld players, --sqlite-cache %s MiB)\n",
                        atStart / 1e6, underLoad / 1e6, kSaves, players, cache);
        }
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return status;
}
