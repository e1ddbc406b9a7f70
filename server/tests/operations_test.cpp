// What an operator runs the server with: /metrics on its own address, clients named by trusted
// proxies, refusals logged once a minute, JSON log lines, the web files shared by every answer.
#include "metrics.h"
#include "server_fixture.h"
#include "server_log.h"
#include "trusted_proxies.h"
#include "web_files.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <sys/socket.h>  // Required for: recv()

#include <cerrno>
#include <map>
#include <sstream>

namespace pairpile::server::testing {
namespace {

// "name{labels}" -> value, from a text exposition; also checks every sample line is well-formed.
std::map<std::string, double> samples(const std::string& text) {
    // Labels are part of the key, so one metric with two statuses gives two entries. A key printed
    // twice keeps its last value.
    std::map<std::string, double> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line.front() == '#') continue;
        // The split is at the last space, as a label's value may hold spaces itself: `x{route="a
        // b"} 2` gives the key `x{route="a b"}` and 2.
        const auto space = line.rfind(' ');
        EXPECT_NE(space, std::string::npos) << line;
        // EXPECT_NE lets the function go on, so the line has to be skipped here: npos + 1 is 0,
        // and stod would throw on the metric's name.
        if (space == std::string::npos) continue;
        values[line.substr(0, space)] = std::stod(line.substr(space + 1));
    }
    return values;
}

// One kept connection makes six requests on the players' port, then a second client reads the
// counters from the other listener. The expected values below are the sums of exactly these
// requests, so adding one here changes them.
TEST(Metrics, CountRequestsSavesAndRefusalsOnTheirOwnAddressOnly) {
    ScratchDir dir;
    // Ten bytes, fetched twice below, are the 20 body bytes expected of the pack route.
    dir.write("packs/levelPack_1.pak", "0123456789");
    auto settings = testSettings(dir);
    // Port 0 lets the system pick a free port, which metricsPort() reports.
    settings.metricsListen = "127.0.0.1:0";
    // The first save uses up the device's budget, so the second one from device-a gets 429.
    settings.rateDevice = 1;
    RunningServer server(settings);
    Client client(server.port());
    EXPECT_EQ(client.get("/Plindo/levelPack_1.pak").result_int(), 200);
    EXPECT_EQ(client.get("/Plindo/levelPack_1.pak").result_int(), 200);
    EXPECT_EQ(client.get("/no-such-thing").result_int(), 404);
    EXPECT_EQ(postPlayer(client, record("getChangedPosition", "device-a", 5, 2)).result_int(), 200);
    EXPECT_EQ(postPlayer(client, record("getChangedPosition", "device-a", 6, 2)).result_int(), 429);
    EXPECT_EQ(client.get("/metrics").result_int(), 404) << "never on the players' address";

    // Open beside the players' connection, yet pairpile_connections_open is expected to be 1: this
    // one does not count there.
    Client scraper(server.metricsPort());
    auto scrape = scraper.get("/metrics");
    ASSERT_EQ(scrape.result_int(), 200);
    EXPECT_NE(std::string(scrape[http::field::content_type]).find("version=0.0.4"), std::string::npos);
    // The refused save counts as received but neither as stored nor as failed, hence 2, 1 and 0.
    // Counters that have not moved must still be printed, with value 0.
    const std::map<std::string, double> expected{
        {R"(pairpile_http_requests_total{route="pack",status="200"})", 2},
        {R"(pairpile_http_requests_total{route="other",status="404"})", 2},  // and /metrics asked of the players' port
        {R"(pairpile_http_requests_total{route="ranking",status="200"})", 1},
        {R"(pairpile_http_requests_total{route="ranking",status="429"})", 1},
        {R"(pairpile_http_request_duration_seconds_count{route="pack"})", 2},
        {R"(pairpile_http_request_duration_seconds_bucket{route="pack",le="+Inf"})", 2},
        {R"(pairpile_http_body_bytes_sent_total{route="pack"})", 20},
        {R"(pairpile_rate_limited_total{limit="device"})", 1},
        {R"(pairpile_rate_limited_total{limit="address"})", 0},
        {R"(pairpile_saves_total{outcome="received"})", 2},
        {R"(pairpile_saves_total{outcome="stored"})", 1},
        {R"(pairpile_saves_total{outcome="failed"})", 0},
        {"pairpile_saves_queued", 0},
        {"pairpile_players_held", 1},
        {"pairpile_store_up", 1},
        {"pairpile_connections_open", 1},
        {"pairpile_connections_refused_total", 0},
    };
    // A request is counted once its answer is written, which its client may see a moment before.
    const auto matches = [&](const std::map<std::string, double>& values) {
        // count() comes first because at() throws on a name that is absent. Samples not listed in
        // expected are ignored.
        for (const auto& [name, value] : expected)
            if (!values.count(name) || values.at(name) != value) return false;
        return true;
    };
    auto values = samples(scrape.body());
    // At most 100 rounds of 20 ms, about two seconds. Running out is no failure by itself: the
    // loop below then names the metric that is off.
    for (int tries = 0; tries < 100 && !matches(values); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        scrape = scraper.get("/metrics");
        values = samples(scrape.body());
    }
    for (const auto& [name, value] : expected) {
        SCOPED_TRACE(name);
        // ASSERT rather than EXPECT, since at() on the next line would throw for an absent name.
        ASSERT_TRUE(values.count(name)) << scrape.body();
        EXPECT_EQ(values.at(name), value);
    }
}

// Each bucket counts the requests that took no longer than its bound. 0.0002 s is in from
// le="0.0005" on, 0.003 s misses 0.0025 and joins at 0.005, and 30 s is over 2.5 and so shows up
// in +Inf.
TEST(Metrics, LatencyBucketsAreCumulative) {
    Metrics metrics;
    metrics.request(Metrics::Route::web, 200, 0.0002, 5);
    metrics.request(Metrics::Route::web, 200, 0.003, 5);
    metrics.request(Metrics::Route::web, 304, 30.0, 0);
    const auto values = samples(metrics.render());
    const std::map<std::string, double> expected{
        {R"(pairpile_http_request_duration_seconds_bucket{route="web",le="0.0005"})", 1},
        {R"(pairpile_http_request_duration_seconds_bucket{route="web",le="0.0025"})", 1},
        {R"(pairpile_http_request_duration_seconds_bucket{route="web",le="0.005"})", 2},
        {R"(pairpile_http_request_duration_seconds_bucket{route="web",le="2.5"})", 2},
        {R"(pairpile_http_request_duration_seconds_bucket{route="web",le="+Inf"})", 3},
        {R"(pairpile_http_requests_total{route="web",status="304"})", 1},
        {R"(pairpile_http_body_bytes_sent_total{route="web"})", 10},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(values.at(name), value) << name;
    // 0.0002 + 0.003 + 30 = 30.0032. Compared with a tolerance, because the sum is rounded in
    // floating point and passes through text.
    EXPECT_NEAR(values.at(R"(pairpile_http_request_duration_seconds_sum{route="web"})"), 30.0032, 1e-6);
}

TEST(TrustedProxies, TheClientIsTheRightMostAddressNotTrusted) {
    const TrustedProxies proxies({"10.0.0.0/8", "192.168.1.7", "fd00::/8"});
    const struct {
        const char* peer;
        std::vector<std::string> forwarded;  // header lines
        const char* client;
    } cases[] = {
        {"10.1.2.3", {"203.0.113.9"}, "203.0.113.9"},
        {"10.1.2.3", {"6.6.6.6, 203.0.113.9"}, "203.0.113.9"},           // the left part is the caller's to write
        {"10.1.2.3", {"203.0.113.9, 10.9.9.9"}, "203.0.113.9"},          // a second proxy of ours on the way
        {"10.1.2.3", {"6.6.6.6", "203.0.113.9, 192.168.1.7"}, "203.0.113.9"},  // lines are one list
        {"::ffff:10.1.2.3", {"203.0.113.9"}, "203.0.113.9"},             // IPv4 on an IPv6 socket
        {"fd00::1", {"2001:db8::5"}, "2001:db8::5"},
        {"10.1.2.3", {"10.4.4.4"}, "10.4.4.4"},                          // all ours: the left-most
        {"10.1.2.3", {"203.0.113.9, not-an-address"}, "10.1.2.3"},       // garbage: the last good one
        {"10.1.2.3", {}, "10.1.2.3"},
        {"203.0.113.1", {"6.6.6.6"}, "203.0.113.1"},                     // not a proxy of ours: ignored
        {"192.168.1.8", {"6.6.6.6"}, "192.168.1.8"},
        {"11.0.0.1", {"6.6.6.6"}, "11.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer);
        Request request{http::verb::get, "/country", 11};
        // insert() adds a further header line where set() would replace the one before, which
        // would lose the first line of the two-line case.
        for (const auto& line : c.forwarded) request.insert("X-Forwarded-For", line);
        EXPECT_EQ(proxies.clientOf(net::ip::make_address(c.peer), request).to_string(), c.client);
    }
    // In turn: a prefix longer than IPv4's 32 bits, an empty prefix, a host name, a prefix longer
    // than IPv6's 128 bits, and characters after the number.
    for (const char* bad : {"10.0.0.0/33", "10.0.0.0/", "example.org", "fd00::/129", "10.0.0.0/8x"})
        EXPECT_THROW(TrustedProxies({bad}), std::invalid_argument) << bad;
}

TEST(TrustedProxies, RateLimitsAndCountryGoByTheForwardedClient) {
    ScratchDir dir;
    auto settings = testSettings(dir);
    settings.trustedProxies = {"127.0.0.1"};
    // One new player per client address. Every call below uses a fresh device name, so each one
    // asks for a new player.
    settings.rateNewPlayers = 1;
    RunningServer server(settings);
    const auto forwardedPlayer = [&](const std::string& from, const std::string& client, const std::string& device) {
        Client connection(server.port(), from);
        http::request<http::string_body> request{http::verb::post, "/handler_api.php/", 11};
        request.set(http::field::content_type, "application/x-www-form-urlencoded");
        request.set("X-Forwarded-For", client);
        request.body() = "Player=" + formEncode(record("getChangedPosition", device, 1, 0).dump());
        return connection.send(std::move(request)).result_int();
    };
    // Through the proxy, two players of two addresses are two budgets.
    EXPECT_EQ(forwardedPlayer("127.0.0.1", "203.0.113.1", "device-1"), 200);
    EXPECT_EQ(forwardedPlayer("127.0.0.1", "203.0.113.2", "device-2"), 200);
    EXPECT_EQ(forwardedPlayer("127.0.0.1", "203.0.113.2", "device-3"), 429);
    // From anyone else the header is the caller's word and counts for nothing.
    EXPECT_EQ(forwardedPlayer("127.0.0.2", "203.0.113.3", "device-4"), 200);
    EXPECT_EQ(forwardedPlayer("127.0.0.2", "203.0.113.4", "device-5"), 429);

    Client viaProxy(server.port(), "127.0.0.1");
    http::request<http::string_body> country{http::verb::get, "/country", 11};
    country.set("X-Forwarded-For", "198.51.100.7");
    EXPECT_NE(viaProxy.send(country).body().find("\"query\":\"198.51.100.7\""), std::string::npos);
    Client direct(server.port(), "127.0.0.2");
    EXPECT_NE(direct.send(country).body().find("\"query\":\"127.0.0.2\""), std::string::npos);
}

// The time is handed to admit(), so the minute passes without any sleeping.
TEST(RefusalLog, OneLinePerReasonAndAddressAMinuteWithTheCountLeftOut) {
    RefusalThrottle throttle;
    const auto start = RefusalThrottle::Clock::now();
    // Starts at a value admit() should not leave, so that the 0 below shows it was written.
    std::size_t suppressed = 99;
    EXPECT_TRUE(throttle.admit("rate", "1.2.3.4", start, suppressed));
    EXPECT_EQ(suppressed, 0u);
    // 10 to 50 seconds after the first line, all within its minute: five refusals left out, the
    // count reported at 61 seconds.
    for (int i = 1; i <= 5; ++i)
        EXPECT_FALSE(throttle.admit("rate", "1.2.3.4", start + std::chrono::seconds(i * 10), suppressed));
    EXPECT_TRUE(throttle.admit("rate", "1.2.3.5", start, suppressed)) << "another address";
    EXPECT_TRUE(throttle.admit("form", "1.2.3.4", start, suppressed)) << "another reason";
    EXPECT_TRUE(throttle.admit("rate", "1.2.3.4", start + std::chrono::seconds(61), suppressed));
    EXPECT_EQ(suppressed, 5u);
    // The minute runs anew from the line admitted at 61 seconds, not from the very first one.
    EXPECT_FALSE(throttle.admit("rate", "1.2.3.4", start + std::chrono::seconds(62), suppressed));
}

TEST(RefusalLog, AFloodOfBadRequestsIsOneLine) {
    // Holds the last 256 lines in memory; older ones would drop out, so the server must log fewer
    // than that here.
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
    sink->set_pattern("%v");
    // The default logger is shared by the whole process, so it is kept and put back for the tests
    // that follow.
    const auto saved = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
    {
        // The inner block ends the server before the logger is put back, so its last lines still
        // go to the sink.
        ScratchDir dir;
        RunningServer server(testSettings(dir));
        Client client(server.port(), "127.0.0.77");
        for (int i = 0; i < 50; ++i) client.post("/handler_api.php/", "Nobody=1");
        Client other(server.port(), "127.0.0.78");
        other.post("/handler_api.php/", "Nobody=1");
    }
    spdlog::set_default_logger(saved);
    std::vector<std::string> refusals;
    for (const auto& line : sink->last_formatted())
        if (line.find("refused request") != std::string::npos) refusals.push_back(line);
    // ASSERT, as the lines below index both entries. 51 bad requests from two addresses make two
    // lines.
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_NE(refusals[0].find("127.0.0.77"), std::string::npos) << refusals[0];
    EXPECT_NE(refusals[1].find("127.0.0.78"), std::string::npos) << refusals[1];
}

TEST(ServerLog, JsonLinesInUtcWithTheMessageEscaped) {
    ScratchDir dir;
    const auto file = dir.path() / "server.log";
    const auto saved = spdlog::default_logger();
    setUpLog({"info", "json", file.string()});
    // A raw newline would split the entry in two for getline, and neither half would parse. The
    // space after \x01 also ends the hex escape, which would otherwise take in the c of "control".
    const std::string message = "a \"quoted\" back\\slash, a\nnewline and a \x01 control";
    spdlog::info("{}", message);
    spdlog::debug("below the level");
    // The file is read back at once, so nothing may remain in the logger's buffer.
    spdlog::default_logger()->flush();
    spdlog::set_default_logger(saved);

    std::ifstream in(file);
    std::string line;
    std::vector<nlohmann::json> lines;
    while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["message"], message);
    EXPECT_EQ(lines[0]["level"], "info");
    const std::string time = lines[0]["time"];
    // 10 for the date, T, 8 for the time, a point, 3 for milliseconds and Z make 24.
    EXPECT_EQ(time.size(), 24u) << time;  // 2027-01-03T05:21:54.915Z
    EXPECT_EQ(time.back(), 'Z');
}

// Whether the server has closed this connection, given a moment for it.
bool closedByServer(tcp::socket& socket) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char byte;
    // Without MSG_DONTWAIT this would block on a connection that is still open. With it, an open
    // and quiet one gives -1 and an errno other than ECONNRESET. A waiting byte is consumed and
    // also means open.
    const auto got = ::recv(socket.native_handle(), &byte, 1, MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

TEST(ConnectionTable, NearFullTheIdlestAreClosedForNewcomers) {
    ScratchDir dir;
    auto settings = testSettings(dir);
    settings.maxConnections = 20;  // from 18 held on, each newcomer closes the idlest one
    // Above the total cap, so that the limit per address plays no part.
    settings.maxConnectionsPerAddress = 100;
    RunningServer server(settings);
    // Never run, as the sockets only make blocking calls. It is declared before them because it
    // must outlive them.
    net::io_context ioc;
    // Ten callers that never send a request, then eight that did, later.
    std::vector<std::unique_ptr<tcp::socket>> silent;
    for (int i = 0; i < 10; ++i) {
        silent.push_back(std::make_unique<tcp::socket>(ioc));
        connectFrom(*silent.back(), server.port(), "127.0.0.10");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // an order of age beyond doubt
    }
    std::vector<std::unique_ptr<Client>> players;
    for (int i = 0; i < 8; ++i) {
        players.push_back(std::make_unique<Client>(server.port(), "127.0.0.11"));
        // The request makes each player's connection more recently used than all the silent ones.
        ASSERT_EQ(players.back()->get("/health").result_int(), 200);
    }
    // Five newcomers: each is served, and as many silent callers go, the oldest first.
    for (int i = 0; i < 5; ++i) {
        // Newcomers go behind the first eight entries, which the last loop relies on to find the
        // original players.
        players.push_back(std::make_unique<Client>(server.port(), "127.0.0.12"));
        EXPECT_EQ(players.back()->get("/health").result_int(), 200) << i;
    }
    for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(closedByServer(*silent[i])) << "silent caller " << i;
    // 10 silent callers and 8 players make 18, so five newcomers cost five connections and the
    // tenth silent caller stays.
    EXPECT_FALSE(closedByServer(*silent.back())) << "more closed than room was needed for";
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(players[i]->get("/health").result_int(), 200) << "player " << i;
}

TEST(WebFilesMemory, EveryAnswerSharesTheOneCopy) {
    ScratchDir dir;
    std::string wasm;
    // A short repeating pattern compresses well, so the gzip form cannot have the same size as the
    // plain one.
    for (int i = 0; i < 100000; ++i) wasm += static_cast<char>(i % 7);
    dir.write("web/index.html", "<!doctype html>");
    dir.write("web/pairpile.wasm", wasm);
    const WebFiles web(dir.path() / "web");
    for (const char* encoding : {"identity", "gzip"}) {
        SCOPED_TRACE(encoding);
        Request request{http::verb::get, "/pairpile.wasm", 11};
        request.set(http::field::accept_encoding, encoding);
        auto first = web.serve(request);
        auto second = web.serve(request);
        // The pointers refer into first and second, and are null if the reply is of another kind.
        const auto* a = std::get_if<SharedReply>(&first);
        const auto* b = std::get_if<SharedReply>(&second);
        ASSERT_TRUE(a && b) << "a web file answered with a copy of its own";
        ASSERT_TRUE(a->body().bytes);
        // Compares addresses, not contents: two equal copies would fail.
        EXPECT_EQ(a->body().bytes.get(), b->body().bytes.get());
        // Sizes must be equal for identity and differ for gzip, which shows that the encoding
        // asked for was really served.
        EXPECT_EQ(a->body().bytes->size() == wasm.size(), std::string(encoding) == "identity");
    }
}

}  // namespace
}  // namespace pairpile::server::testing
