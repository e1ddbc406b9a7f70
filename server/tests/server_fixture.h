// Test helpers: a scratch folder, the server running in-process on a free port, small HTTP clients (from
// any loopback address: all of 127.0.0.0/8 is local), and the game's ranking request.
#pragma once

#include "http_server.h"
#include "server_app.h"
#include "settings.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace pairpile::server::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Response = http::response<http::string_body>;

class ScratchDir {
public:
    ScratchDir() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() / ("pairpile-server-test-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path write(const std::string& name, const std::string& content) const {
        const auto file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    std::filesystem::path path_;
};

// Settings for a server on a free loopback port with its packs and database in `dir`.
inline Settings testSettings(const ScratchDir& dir) {
    Settings s;
    s.listen = "127.0.0.1:0";
    std::filesystem::create_directories(dir.path() / "packs");
    s.packs = (dir.path() / "packs").string();
    s.db = "sqlite:" + (dir.path() / "ranking.db").string();
    s.idKey = "00112233445566778899aabbccddeeff";
    s.accessLog = false;
    return s;
}

// The server running on a thread of the test process.
class RunningServer {
public:
    explicit RunningServer(const Settings& settings) : app_(std::make_unique<ServerApp>(settings)) {
        thread_ = std::thread([this] { app_->run(); });
    }
    ~RunningServer() { stopAndWait(); }
    unsigned short port() const { return app_->endpoint().port(); }
    ServerApp& app() { return *app_; }
    unsigned short metricsPort() const { return app_->metricsEndpoint().value().port(); }
    void stopAndWait() {
        if (!thread_.joinable()) return;
        app_->stop();
        thread_.join();
    }

private:
    std::unique_ptr<ServerApp> app_;
    std::thread thread_;
};

// A connected socket on the server's loopback port, sent from the loopback address `from`.
inline void connectFrom(tcp::socket& socket, unsigned short port, const std::string& from) {
    socket.open(tcp::v4());
    socket.bind(tcp::endpoint(net::ip::make_address(from), 0));
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
}

// One keep-alive connection; each call sends a request and reads its answer.
class Client {
public:
    explicit Client(unsigned short port, const std::string& from = "127.0.0.1") : stream_(ioc_) {
        stream_.expires_after(std::chrono::seconds(10));
        connectFrom(stream_.socket(), port, from);
    }

    tcp::socket& socket() { return stream_.socket(); }

    Response send(http::request<http::string_body> request) {
        request.set(http::field::host, "127.0.0.1");
        if (!request.body().empty() || request.method() == http::verb::post) request.prepare_payload();
        stream_.expires_after(std::chrono::seconds(10));
        http::write(stream_, request);
        Response response;
        http::response_parser<http::string_body> parser;
        parser.body_limit(64 * 1024 * 1024);
        if (request.method() == http::verb::head) parser.skip(true);
        http::read(stream_, buffer_, parser);
        return parser.release();
    }

    Response get(const std::string& target, const std::vector<std::pair<http::field, std::string>>& headers = {}) {
        http::request<http::string_body> request{http::verb::get, target, 11};
        for (const auto& [field, value] : headers) request.set(field, value);
        return send(std::move(request));
    }

    Response post(const std::string& target, const std::string& body,
                  const std::string& contentType = "application/x-www-form-urlencoded") {
        http::request<http::string_body> request{http::verb::post, target, 11};
        request.set(http::field::content_type, contentType);
        request.body() = body;
        return send(std::move(request));
    }

private:
    net::io_context ioc_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
};

// Sends raw bytes and returns whatever the server answers until it closes or goes quiet for a second.
inline std::string rawExchange(unsigned short port, const std::string& bytes) {
    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.expires_after(std::chrono::seconds(5));
    connectFrom(stream.socket(), port, "127.0.0.1");
    beast::error_code ec;
    net::write(stream, net::buffer(bytes), ec);
    std::string answer;
    char chunk[4096];
    for (;;) {
        stream.expires_after(std::chrono::seconds(1));
        const auto got = stream.read_some(net::buffer(chunk), ec);
        answer.append(chunk, got);
        if (ec) break;
    }
    return answer;
}

// A form value as the game's HTTP layer encodes it.
inline std::string formEncode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        }
    }
    return out;
}

// The game's player record for a ranking request.
inline nlohmann::json record(const std::string& request, const std::string& id, int level, int star,
                             const std::string& code = "de") {
    return {{"requestName", request},
            {"ranking", request == "getChangedPosition" ? 0 : 1},
            {"playerId", id},
            {"name", "Name of " + id},
            {"level", level},
            {"star", star},
            {"coins", 100},
            {"country", code == "de" ? "Germany" : "France"},
            {"countryCode", code},
            {"position", 0}};
}

inline Response postPlayer(Client& client, const nlohmann::json& player) {
    return client.post("/handler_api.php/", "Player=" + formEncode(player.dump(4)));
}

// A handler that can hold a request (hold(), from handle()) until the test lets it go (open()).
class GatedHandler : public RequestHandler {
public:
    void waitUntilEntered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

protected:
    void hold() {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

}  // namespace pairpile::server::testing
