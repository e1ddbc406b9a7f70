// Hostile and broken requests get a 4xx and the server goes on serving; keep-alive and shutdown behave.
#include "http_server.h"
#include "server_fixture.h"

#include <gtest/gtest.h>


namespace pairpile::server::testing {
namespace {

bool answersHealth(unsigned short port) {
    Client client(port);
    const auto r = client.get("/health");
    return r.result() == http::status::ok && r.body() == "ok";
}

std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

class RobustnessTest : public ::testing::Test {
protected:
    RobustnessTest() : settings_(testSettings(dir_)) {}
    void start() { server_ = std::make_unique<RunningServer>(settings_); }

    ScratchDir dir_;
    Settings settings_;
    std::unique_ptr<RunningServer> server_;
};

std::size_t count(const std::string& text, std::string_view part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

// Each is answered once, with its status, and the connection closed: a body whose framing the server
// does not take is never read as a request of its own (each one here carries a second request in it).
TEST_F(RobustnessTest, MalformedRequestsAreRefusedAndServerKeepsServing) {
    start();
    const std::string bad = "HTTP/1.1 400 Bad Request";
    const std::string hidden = "GET /health HTTP/1.1\r\nHost: a\r\n\r\n";
    const auto post = [&](const std::string& fields) {
        return "POST /handler_api.php/ HTTP/1.1\r\nHost: a\r\n" + fields + "\r\n" + hidden;
    };
    struct Case {
        std::string bytes;
        std::string status;
    };
    for (const auto& [bytes, status] : std::vector<Case>{
             {"GARBAGE\r\n\r\n", bad},
             {"GET /health\r\n\r\n", bad},
             {"GET /health HTTP/1.1\r\nHost localhost\r\n\r\n", bad},
             {"GET /health HTTP/1.1\r\nHost: a\r\nContent-Length: abc\r\n\r\n", bad},
             {"GET /health HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", bad},
             {"POST /handler_api.php/ HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", bad},
             {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), bad},
             {std::string("G\0T / HTTP/1.1\r\n\r\n", 18), bad},
             // No Host, or two.
             {"GET /health HTTP/1.1\r\n\r\n" + hidden, bad},
             {"GET /health HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n" + hidden, bad},
             // Transfer codings that do not end in one chunked.
             {post("Transfer-Encoding: gzip\r\n"), bad},
             {post("Transfer-Encoding: identity\r\n"), bad},
             {post("Transfer-Encoding: xchunked\r\n"), bad},
             {post("Transfer-Encoding: chunked, gzip\r\n"), bad},
             {post("Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n"), bad},
             {post("Transfer-Encoding: chunked, chunked\r\n"), bad},
             {post("Transfer-Encoding: gzip\r\nContent-Length: 0\r\n"), bad},
             {"POST /handler_api.php/ HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + hidden, bad},
             // Chunked last but another coding before it, which this server does not decode.
             {post("Transfer-Encoding: gzip, chunked\r\n") + "0\r\n\r\n", "HTTP/1.1 501 Not Implemented"},
         }) {
        const auto answer = rawExchange(server_->port(), bytes);
        EXPECT_EQ(statusLine(answer), status) << ::testing::PrintToString(bytes);
        EXPECT_EQ(count(answer, "HTTP/1.1 "), 1u) << answer;
    }
    EXPECT_TRUE(answersHealth(server_->port()));
}

TEST_F(RobustnessTest, OversizedRequestsAreRefused) {
    start();
    const std::string bigHeader = "GET /health HTTP/1.1\r\nHost: a\r\nX-Fill: " + std::string(20000, 'x') + "\r\n\r\n";
    EXPECT_EQ(statusLine(rawExchange(server_->port(), bigHeader)), "HTTP/1.1 431 Request Header Fields Too Large");

    const std::string longTarget = "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n";
    EXPECT_EQ(statusLine(rawExchange(server_->port(), longTarget)), "HTTP/1.1 431 Request Header Fields Too Large");

    const std::string announced = "POST /handler_api.php/ HTTP/1.1\r\nHost: a\r\nContent-Length: 20000\r\n\r\n";
    EXPECT_EQ(statusLine(rawExchange(server_->port(), announced)), "HTTP/1.1 413 Payload Too Large");

    std::string chunked = "POST /handler_api.php/ HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 20; ++i) chunked += "400\r\n" + std::string(1024, 'p') + "\r\n";
    EXPECT_EQ(statusLine(rawExchange(server_->port(), chunked)), "HTTP/1.1 413 Payload Too Large");

    EXPECT_TRUE(answersHealth(server_->port()));
}

TEST_F(RobustnessTest, PipelinedRequestsAreAnsweredInOrder) {
    start();
    const auto answer = rawExchange(server_->port(),
                                    "GET /health HTTP/1.1\r\nHost: a\r\n\r\n"
                                    "GET /nothing HTTP/1.1\r\nHost: a\r\n\r\n"
                                    "GET /health HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    const auto first = answer.find("HTTP/1.1 200");
    const auto second = answer.find("HTTP/1.1 404");
    const auto third = answer.rfind("HTTP/1.1 200");
    ASSERT_NE(first, std::string::npos) << answer;
    ASSERT_NE(second, std::string::npos) << answer;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
}

// Whether a connection from `from` is served: a refused one is closed at once.
bool served(unsigned short port, const std::string& from, std::vector<std::unique_ptr<Client>>& held) {
    try {
        auto client = std::make_unique<Client>(port, from);
        if (client->get("/health").result() != http::status::ok) return false;
        held.push_back(std::move(client));
        return true;
    } catch (const boost::system::system_error&) {
        return false;
    }
}

TEST_F(RobustnessTest, OneAddressAtItsConnectionCapLeavesRoomForOthers) {
    settings_.maxConnections = 40;  // from 36 on, the idlest 2 are closed for each newcomer
    settings_.maxConnectionsPerAddress = 16;
    start();
    std::vector<std::unique_ptr<Client>> held;
    const auto open = [&](const std::string& from, int tries) {
        int got = 0;
        for (int i = 0; i < tries; ++i) got += served(server_->port(), from, held) ? 1 : 0;
        return got;
    };
    EXPECT_EQ(open("127.0.0.2", 20), 16);
    EXPECT_EQ(open("127.0.0.3", 20), 16);
    EXPECT_EQ(open("127.0.0.4", 20), 16);  // room made by closing the idlest, 127.0.0.2's first
    char byte;
    beast::error_code ec;
    held.front()->socket().read_some(net::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, net::error::eof) << "the idlest connection is closed";

    // A newcomer is still served, the health probe and a ranking request alike.
    Client newcomer(server_->port(), "127.0.0.5");
    EXPECT_EQ(newcomer.get("/health").result(), http::status::ok);
    EXPECT_EQ(postPlayer(newcomer, record("getChangedPosition", "newcomer", 3, 1)).body(), "1");

    // Connections given back make room again for their address.
    held.erase(held.begin(), held.begin() + 3);
    bool servedAgain = false;
    for (int tries = 0; tries < 100 && !servedAgain; ++tries) {
        servedAgain = served(server_->port(), "127.0.0.2", held);
        if (!servedAgain) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(servedAgain);
}

TEST_F(RobustnessTest, SilentConnectionsHoldNoThreadAndTimeOut) {
    settings_.threads = 1;
    settings_.idleTimeout = 1;
    start();
    net::io_context ioc;
    std::vector<std::unique_ptr<tcp::socket>> silent;
    for (int i = 0; i < 50; ++i) {
        auto socket = std::make_unique<tcp::socket>(ioc);
        socket->connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), server_->port()));
        silent.push_back(std::move(socket));
    }
    EXPECT_TRUE(answersHealth(server_->port()));
    // Half a request line and then nothing: the server closes the connection after the idle time.
    EXPECT_EQ(rawExchange(server_->port(), "GET /hea").find("HTTP/1.1 200"), std::string::npos);
    char byte;
    beast::error_code ec;
    silent.front()->read_some(net::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, net::error::eof);
}

TEST_F(RobustnessTest, StopClosesIdleKeepAliveConnections) {
    start();
    Client idle(server_->port());
    EXPECT_EQ(idle.get("/health").result(), http::status::ok);
    server_->stopAndWait();  // returns although the connection above is still open
    EXPECT_THROW(idle.get("/health"), boost::system::system_error);
}

// A handler that holds the request until the test lets it go.
class GateHandler : public GatedHandler {
public:
    Reply handle(const Request& request, const Peer&) override {
        hold();
        return textReply(request, http::status::ok, "finished");
    }
};

TEST(HttpServerShutdown, FinishesRequestsUnderWayThenStops) {
    GateHandler handler;
    HttpServer http(handler, HttpLimits{}, 2, 2);
    const auto endpoint = http.listen(tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    std::thread serving([&] { http.run(); });

    Response answer;
    std::thread client([&] {
        Client c(endpoint.port());
        answer = c.get("/slow");
    });
    handler.waitUntilEntered();
    http.stop();
    // New connections are refused once stopping has begun.
    bool refused = false;
    for (int tries = 0; tries < 200 && !refused; ++tries) {
        net::io_context ioc;
        tcp::socket probe(ioc);
        beast::error_code ec;
        probe.connect(endpoint, ec);
        refused = static_cast<bool>(ec);
        if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(refused);
    handler.open();
    client.join();
    serving.join();
    EXPECT_EQ(answer.result(), http::status::ok);
    EXPECT_EQ(answer.body(), "finished");
    EXPECT_FALSE(answer.keep_alive());
}

}  // namespace
}  // namespace pairpile::server::testing
