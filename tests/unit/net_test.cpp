// The network and content-archive layer: form encoding, the HTTP client against a canned
// server (success, error statuses, a dead server, broken and stalled bodies, refused
// addresses), archives read by name under a size cap with their manifest, and pack templates.
#include "content/template_format.h"
#include "platform/archive.h"
#include "platform/engine/engine.h"
#include "platform/http.h"
#include "platform/log.h"
#include "support/canned_http_server.h"
#include "support/slow_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

using namespace pp;
using testing_support::CannedHttpServer;
using testing_support::CannedRequest;
using testing_support::CannedResponse;
using testing_support::SlowLink;

namespace fs = std::filesystem;

namespace {

// Polls until the request is done (or 10 s, which no test should come near), noting progress.
std::vector<double> pump(Http& http, const HttpReply& reply)
{
    // The list holds one progress value per poll and stays empty if the reply was done before the
    // call. Giving up after 10 s is not reported, so callers must check done(), ok() or error()
    // themselves.
    std::vector<double> seen;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!reply->done() && std::chrono::steady_clock::now() < give_up) {
        http.poll();
        seen.push_back(reply->progress());
        // The pause leaves time for the server to answer instead of spinning on poll().
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return seen;
}

// Owns a fresh directory for the lifetime of one object; whatever a test leaves in it goes with
// it.
struct TempDir {
    fs::path path;
    TempDir() {
        std::random_device random;
        // The random number keeps test processes running side by side out of each other's
        // directory.
        path = fs::temp_directory_path() / ("pairpile-net-" + std::to_string(random()));
        fs::create_directories(path);
    }
    ~TempDir() {
        // The error_code overload is used because a throw from a destructor would end the program;
        // a directory that cannot be removed is left behind.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

} // namespace

// ---- Form encoding

TEST(FormEncode, EscapesEveryByteButTheUnreservedOnes) {
    struct Case {
        std::vector<HttpField> fields;
        std::string expected;
    };
    // A space becomes %20 and not +, so a literal + must itself be escaped as %2B. The "nul" value
    // is built with an explicit length of 3, because a plain literal would stop at the zero byte
    // and test only "a". No fields at all give an empty string, while one field with empty name
    // and value still gives "=".
    const std::vector<Case> cases{
        {{{"Player", "abc"}}, "Player=abc"},
        {{{"a", "1"}, {"b", "2"}}, "a=1&b=2"},
        {{{"name", "Ann Lee"}}, "name=Ann%20Lee"},
        {{{"q", "a&b=c+d"}}, "q=a%26b%3Dc%2Bd"},
        {{{"keep", "AZaz09-._~"}}, "keep=AZaz09-._~"},
        {{{"city", "Zürich"}}, "city=Z%C3%BCrich"},
        {{{"json", R"({"n":"x"})"}}, "json=%7B%22n%22%3A%22x%22%7D"},
        {{{"", ""}}, "="},
        {{{"line", "a\nb\r"}}, "line=a%0Ab%0D"},
        {{{"nul", std::string("a\0b", 3)}}, "nul=a%00b"},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(formEncode(c.fields), c.expected);
}

// ---- HTTP client

struct HttpTest : ::testing::Test {
    // Draining drops lines left by earlier tests, so log::contains below speaks only of the test
    // that is running.
    void SetUp() override {
        log::init(false);
        log::drain();
    }
    // The one second stall timeout keeps the stalled-body case short; that server holds still for
    // four seconds, well past it. The default cap of 64u << 20 is 67,108,864 bytes, far above the
    // bodies served here, so a test that wants a refusal passes a smaller one.
    static std::unique_ptr<Http> client(std::size_t maxBody = 64u << 20) {
        HttpOptions options;
        options.stallTimeout = std::chrono::seconds(1);
        options.maxBodyBytes = maxBody;
        return openCurlHttp(options);
    }
};

TEST_F(HttpTest, GetReturnsTheBodyWithProgressReachingOne) {
    const std::string body(300'000, 'x');
    // The handler refers to body, so body is declared first and outlives the server.
    CannedHttpServer server([&](const CannedRequest&) { return CannedResponse::http(200, body); });
    auto http = client();

    const auto reply = http->get(server.url("/Plindo/levelPack_21.pak"));
    // get() only queues the transfer; it moves forward in poll(), so nothing can have finished
    // yet.
    EXPECT_FALSE(reply->done());
    const auto seen = pump(*http, reply);

    ASSERT_TRUE(reply->ok()) << reply->error();
    EXPECT_EQ(reply->status(), 200);
    EXPECT_EQ(reply->body(), body);
    EXPECT_EQ(reply->error(), "");
    EXPECT_EQ(reply->progress(), 1.0);
    // Progress may repeat a value between polls but must not step back.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // A finished request no longer counts as running, even though the test still holds its reply.
    EXPECT_EQ(http->running(), 0u);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/Plindo/levelPack_21.pak");
}

TEST_F(HttpTest, PostFormSendsTheEncodedFields) {
    CannedHttpServer server([](const CannedRequest&) { return CannedResponse::http(200, "[]"); });
    auto http = client();

    // The value is JSON with quotes, braces and a space, so sending it unencoded would not match
    // the expected body.
    const std::vector<HttpField> fields{{"Player", R"({"name":"Ann Lee","score":7})"}};
    const auto reply = http->postForm(server.url("/handler_api.php/"), fields);
    pump(*http, reply);

    ASSERT_TRUE(reply->ok()) << reply->error();
    EXPECT_EQ(reply->body(), "[]");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_NE(requests[0].headers.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos);
    EXPECT_EQ(requests[0].body, formEncode(fields));
}

TEST_F(HttpTest, FailedAnswersGiveAShortErrorText) {
    struct Case {
        const char* what;
        CannedResponse response;
        std::size_t maxBody;
        std::string error;
        int status;
    };
    // Both broken bodies promise 1000 bytes and send 10. If the server then closes, the error is
    // "connection lost"; if it holds the line for 4 s, the 1 s stall timeout gives "timed out".
    // The two oversized bodies hold 5000 bytes against a cap of 1000, once with the length known
    // from the headers and once found out only while reading. The status is kept even when the
    // transfer fails after the headers, hence 200 or 302 beside an error.
    const std::vector<Case> cases{
        {"not found", CannedResponse::http(404, "no such pack"), 1u << 20, "HTTP 404", 404},
        {"server error", CannedResponse::http(500, ""), 1u << 20, "HTTP 500", 500},
        {"body cut short",
         {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n0123456789"},
         1u << 20, "connection lost", 200},
        {"body stalls",
         {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n0123456789",
          std::chrono::milliseconds(4000)},
         1u << 20, "timed out", 200},
        {"declared body over the cap", CannedResponse::http(200, std::string(5000, 'x')), 1000,
         "response too large", 200},
        {"unannounced body over the cap",
         {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(5000, 'x')}, 1000,
         "response too large", 200},
        {"redirect off the web",
         CannedResponse::http(302, "", "Location: file:///etc/passwd\r\n"), 1u << 20, "bad address", 302},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CannedHttpServer server([&](const CannedRequest&) { return c.response; });
        auto http = client(c.maxBody);
        const auto reply = http->get(server.url("/x"));
        pump(*http, reply);
        // Tells a client that reported a failure from one that never finished and was given up on
        // by pump().
        ASSERT_TRUE(reply->done());
        EXPECT_FALSE(reply->ok());
        EXPECT_EQ(reply->error(), c.error);
        EXPECT_EQ(reply->status(), c.status);
        if (c.status >= 400) {
            EXPECT_EQ(reply->progress(), 1.0);  // an answer arrived whole, it just says no
        } else {
            // A transfer that broke off or was refused must not look complete, or a progress
            // display would end at 100 percent on a failure.
            EXPECT_LT(reply->progress(), 1.0);
        }
    }
}

// A request's own cap holds below the client's, also when the answer does not say its length.
TEST_F(HttpTest, ARequestsOwnBodyCapRefusesALongerAnswerAsItArrives) {
    const std::string body(5000, 'x');
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "with a length" : "without a length");
        CannedHttpServer server([&](const CannedRequest&) {
            // The second form has no Content-Length, so only the closing connection marks the end
            // of the body and the size cannot be checked up front.
            return announced ? CannedResponse::http(200, body)
                             : CannedResponse{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body};
        });
        auto http = client();
        const auto capped = http->get(server.url("/x"));
        // The cap is set after get() but before the first poll, so it is in place before any of
        // the body is read. The client's own cap is 64 MiB here, so only this limit can refuse
        // 5000 bytes.
        capped->limitBody(1000);
        pump(*http, capped);
        EXPECT_EQ(capped->error(), "response too large");
        // Nothing of a refused answer is kept, unlike an error status, whose body is cut at the
        // cap.
        EXPECT_TRUE(capped->body().empty());
        const auto roomy = http->get(server.url("/x"));
        // The cap is inclusive: 5000 bytes pass under a limit of exactly 5000.
        roomy->limitBody(body.size());
        pump(*http, roomy);
        EXPECT_TRUE(roomy->ok()) << roomy->error();
    }
}

// A refusal's page may be longer than what the request can hold: the game still learns it was
// asked to wait, and for how long.
TEST_F(HttpTest, ARefusalLongerThanTheRequestsCapStillGivesItsStatusAndWait) {
    CannedHttpServer server([](const CannedRequest&) {
        // The page is 2013 bytes long (6 + 2000 + 7) against a cap of 32 set below.
        return CannedResponse::http(429, "<html>" + std::string(2000, '.') + "</html>", "Retry-After: 7\r\n");
    });
    auto http = client();
    const auto reply = http->postForm(server.url("/handler_api.php/"), {{"Player", "{}"}});
    reply->limitBody(32);
    pump(*http, reply);
    // The status wins over the size: "response too large" here would hide from the caller that it
    // should wait.
    EXPECT_EQ(reply->error(), "HTTP 429");
    EXPECT_EQ(reply->status(), 429);
    EXPECT_EQ(reply->retryAfter(), std::chrono::seconds(7));
    // The first 32 bytes are kept and the rest is dropped.
    EXPECT_EQ(reply->body().size(), 32u);
}

// A server that drips its answer fails the transfer once the average stays under the floor for
// a window; a new request starts a new transfer that can succeed.
TEST_F(HttpTest, ATransferSlowerThanTheFloorForAWindowFailsAsTooSlow) {
    const std::string body(200'000, 'p');
    // The server holds its side open, as a live one would, while the link lets bytes through.
    CannedHttpServer dripping([&](const CannedRequest&) {
        CannedResponse response = CannedResponse::http(200, body);
        response.stallAfter = std::chrono::milliseconds(3000);
        return response;
    });
    // The second attempt goes straight to this server, past the slow link.
    CannedHttpServer server([&](const CannedRequest&) { return CannedResponse::http(200, body); });
    SlowLink drip(dripping.port(), 100);
    HttpOptions options;
    options.stallTimeout = std::chrono::seconds(10);  // bytes keep coming: the stall check never fires
    options.minBytesPerSecond = 2000;
    // At 2000 bytes per second, a window of 600 ms asks for 1200 bytes; the drip has to stay below
    // that.
    options.minRateWindow = std::chrono::milliseconds(600);
    auto http = openCurlHttp(options);

    const auto started = std::chrono::steady_clock::now();
    const auto slow = http->get(drip.root() + "Plindo/levelPack_41.pak");
    pump(*http, slow);
    EXPECT_EQ(slow->error(), "too slow");
    EXPECT_GT(drip.delivered(), 0) << "nothing dripped: the failure proves nothing";
    // Ending within 5 s shows the rate check at work, since both the stall timeout and pump()
    // would take 10 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    // The same client is used again, so a rate measured on the failed transfer must not count
    // against the new one.
    const auto again = http->get(server.url("/Plindo/levelPack_41.pak"));
    pump(*http, again);
    EXPECT_TRUE(again->ok()) << again->error();
    EXPECT_EQ(again->body(), body);
}

TEST_F(HttpTest, AnErrorStatusKeepsItsBody) {
    CannedHttpServer server([](const CannedRequest&) { return CannedResponse::http(404, "no such pack"); });
    auto http = client();
    const auto reply = http->get(server.url("/x"));
    pump(*http, reply);
    EXPECT_EQ(reply->error(), "HTTP 404");
    // A failed reply can still carry a body, so an empty body is no test for failure.
    EXPECT_EQ(reply->body(), "no such pack");
}

TEST_F(HttpTest, ABusyServersRetryAfterIsKeptInSecondsOrAsADate) {
    // An HTTP date two minutes from now.
    const std::time_t later = std::time(nullptr) + 120;
    // HTTP dates are in GMT, so the time is broken down with gmtime_r and not as local time. The
    // %a and %b below give the English names the format needs in the default C locale.
    std::tm utc{};
    gmtime_r(&later, &utc);
    char date[64];
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    // A missing header and a date already past both read as zero, so a caller never sees a
    // negative wait.
    const struct {
        const char* what;
        std::string header;
        std::chrono::seconds wait;
    } cases[] = {{"seconds", "Retry-After: 17\r\n", std::chrono::seconds(17)},
                 {"none", "", std::chrono::seconds(0)},
                 {"a date", "Retry-After: " + std::string(date) + "\r\n", std::chrono::seconds(120)},
                 {"a date long past", "Retry-After: Wed, 21 Oct 2015 07:28:00 GMT\r\n", std::chrono::seconds(0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CannedHttpServer server([&](const CannedRequest&) { return CannedResponse::http(429, "busy\n", c.header); });
        auto http = client();
        const auto reply = http->postForm(server.url("/handler_api.php/"), {{"Player", "{}"}});
        pump(*http, reply);
        EXPECT_EQ(reply->status(), 429);
        EXPECT_EQ(reply->error(), "HTTP 429");
        EXPECT_LE(reply->retryAfter(), c.wait);
        // A wait given as a date shrinks while the test runs and is cut to whole seconds, so 117
        // to 120 is accepted for 120. A wait in seconds has no such slack: 17 must be exactly 17.
        EXPECT_GE(reply->retryAfter(), c.wait - std::chrono::seconds(c.wait.count() > 60 ? 3 : 0));
    }
}

TEST_F(HttpTest, ADeadServerReadsAsServerDownAndIsLoggedWithoutTheQuery) {
    auto http = client();
    const auto port = testing_support::closedPort();
    // The query carries an address so that the test can look for it in the log, which may name the
    // request only up to /country.
    const auto reply = http->get("http://127.0.0.1:" + std::to_string(port) + "/country?ip=10.1.2.3");
    pump(*http, reply);
    EXPECT_EQ(reply->error(), "server down");
    // Status 0 means that no HTTP answer came at all.
    EXPECT_EQ(reply->status(), 0);
    EXPECT_TRUE(log::contains("http: GET http://127.0.0.1:" + std::to_string(port) + "/country failed: server down"));
    EXPECT_FALSE(log::contains("10.1.2.3"));
}

TEST_F(HttpTest, OnlyWebAddressesAreRequested) {
    auto http = client();
    // The last two have no scheme, as when a path is used without its server root.
    for (const std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "/Plindo/x", ""}) {
        SCOPED_TRACE(url);
        const auto reply = http->get(url);
        // A single poll has to be enough, since a refused address involves no transfer to wait
        // for.
        http->poll();
        ASSERT_TRUE(reply->done());
        EXPECT_EQ(reply->error(), "bad address");
    }
}

TEST_F(HttpTest, ACallbackRunsOnceWhenTheRequestEnds) {
    CannedHttpServer server([](const CannedRequest&) { return CannedResponse::http(200, "hi"); });
    auto http = client();
    int calls = 0;
    const auto reply = http->get(server.url("/"));
    reply->setOnDone([&](const HttpRequest& done) {
        ++calls;
        EXPECT_EQ(done.body(), "hi");
    });
    pump(*http, reply);
    // One more poll after the end, to catch a callback that fires again for a request already
    // finished.
    http->poll();
    EXPECT_EQ(calls, 1);

    // A callback set too late must still run, and within setOnDone itself: no poll follows before
    // the check.
    int late = 0;
    reply->setOnDone([&](const HttpRequest&) { ++late; });  // already done: at once
    EXPECT_EQ(late, 1);
}

namespace {

// Fetches once from its task and keeps what came back.
class Fetcher : public ComponentOf<Fetcher> {
public:
    // Both http and url must be set while the scene is being built, because start() launches the
    // task that uses them.
    Http* http = nullptr;
    std::string url;
    std::string body;
    bool finished = false;

    void start() override { startTask(fetch(), "fetch"); }

private:
    // The local reply keeps the request alive across the wait. The finished flag is set last, so
    // whoever sees it true also finds the body filled in.
    Task fetch() {
        const auto reply = http->get(url);
        co_await whenDone(reply);
        body = reply->body();
        finished = true;
    }
};

} // namespace

TEST_F(HttpTest, ATaskAwaitsARequestPolledByTheEngine) {
    CannedHttpServer server([](const CannedRequest&) { return CannedResponse::http(200, "ranked"); });
    auto http = client();
    Services services;
    services.physics = [] { return makeNullWorld(); };
    Engine engine(std::move(services));
    // From here engine.frame() polls the client; the test never calls http->poll() itself. The
    // returned number is what removePoller() needs at the end.
    const int poller = attachHttp(engine, *http);
    Fetcher* fetcher = nullptr;
    engine.addScene(0, [&](Scene& scene) {
        // The scene owns the component; the pointer stays good because the scene is not replaced
        // during the test.
        fetcher = &scene.create("fetcher").add<Fetcher>();
        fetcher->http = http.get();
        fetcher->url = server.url("/");
    });
    engine.loadSceneNow(0);

    // frame(0.02) only advances the engine's clock, so the real pause is what gives the server
    // time to answer. The count bounds the loop if the task never finishes.
    for (int frame = 0; frame < 2000 && !fetcher->finished; ++frame) {
        engine.frame(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(fetcher->finished);
    EXPECT_EQ(fetcher->body, "ranked");
    engine.removePoller(poller);
}

// ---- Archives

struct ArchiveTest : ::testing::Test {
    void SetUp() override {
        log::init(false);
        log::drain();
    }
    // Passing false for addManifest leaves the manifest to the caller, either supplied as an entry
    // of its own or missing on purpose. A second call with the same name writes to the same path
    // again. The name may include a subdirectory, which must already exist.
    fs::path write(const std::vector<ArchiveEntry>& entries, bool addManifest = true, const char* name = "pack.pak") {
        const fs::path file = dir.path / name;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // function returns a path.
        EXPECT_EQ(writeArchive(file, entries, addManifest), "");
        return file;
    }
    TempDir dir;
};

TEST_F(ArchiveTest, EntriesAreReadByNameIntoMemory) {
    const auto file = write({{"21_1.tpl", R"({"kind": "ball"})"}, {"notes/readme.txt", "hello"}});
    auto archive = openArchive(file);
    ASSERT_TRUE(archive);
    // The manifest that writeArchive adds is listed as an ordinary entry, after the given ones.
    EXPECT_EQ(archive->entries(), (std::vector<std::string>{"21_1.tpl", "notes/readme.txt", "manifest.sha256"}));
    EXPECT_EQ(archive->read("notes/readme.txt"), "hello");
    EXPECT_TRUE(archive->contains("21_1.tpl"));
    EXPECT_FALSE(archive->contains("21_2.tpl"));
    // Only the full entry name matches; the last part of "notes/readme.txt" is not enough.
    EXPECT_EQ(archive->read("readme.txt"), std::nullopt);
    EXPECT_EQ(archive->verify(), "");

    const auto tpl = pairpile::loadTemplate(*archive, "21_1.tpl");
    archive->close();
    EXPECT_FALSE(archive->isOpen());
    // Reading after close() gives no value, just like an unknown name, instead of failing harder.
    EXPECT_EQ(archive->read("notes/readme.txt"), std::nullopt);
    ASSERT_TRUE(tpl);
    EXPECT_EQ(tpl->kind, "ball");  // what was loaded outlives the archive
}

TEST_F(ArchiveTest, AnEntryNameIsOnlyAKeyNeverAPath) {
    // The pack sits one level down, so "../secret.txt" taken as a path would reach a file that
    // really exists. That makes the nullopt below mean something.
    fs::create_directories(dir.path / "packs");
    std::ofstream(dir.path / "secret.txt") << "not in the pack";
    const auto file = write({{"../escape.txt", "inside"}, {"ok.txt", "fine"}}, true, "packs/pack.pak");
    auto archive = openArchive(file);
    ASSERT_TRUE(archive);

    // An entry whose name looks like a path is still found by that exact name, and its content is
    // only returned in memory.
    EXPECT_EQ(archive->read("../escape.txt"), "inside");
    EXPECT_EQ(archive->read("../secret.txt"), std::nullopt);
    EXPECT_EQ(archive->read((dir.path / "secret.txt").string()), std::nullopt);
    EXPECT_EQ(archive->read("/etc/passwd"), std::nullopt);
    EXPECT_EQ(archive->read("./ok.txt"), std::nullopt);
    // The 9 bytes are "ok.txt", a zero byte and ".x". Code that treated the name as a C string
    // would stop at the zero and wrongly find ok.txt.
    EXPECT_EQ(archive->read(std::string("ok.txt\0.x", 9)), std::nullopt);
    EXPECT_EQ(archive->verify(), "");
    EXPECT_FALSE(fs::exists(dir.path / "escape.txt"));
    // The pack itself is the one file in its directory, so reading and verifying unpacked nothing
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "packs"), fs::directory_iterator()), 1);
}

TEST_F(ArchiveTest, AnEntryOverTheCapIsRefused) {
    const auto file = write({{"big.bin", std::string(4096, 'b')}, {"edge.bin", std::string(1024, 'e')}});
    auto archive = openArchive(file, ArchiveLimits{1024});
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->read("big.bin"), std::nullopt);
    EXPECT_TRUE(log::contains("big.bin refused"));
    // An entry of exactly 1024 bytes passes a cap of 1024; the limit is inclusive.
    EXPECT_EQ(archive->read("edge.bin"), std::string(1024, 'e'));
    // A pack holding an entry over the cap does not verify as a whole, although its other entries
    // can still be read.
    EXPECT_NE(archive->verify(), "");
}

TEST_F(ArchiveTest, TheManifestMustListEveryEntryWithItsChecksum) {
    const std::string goodHash = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";  // "hello"
    const std::string zeroHash(64, '0');
    struct Case {
        const char* what;
        std::vector<ArchiveEntry> entries;
        // For a failing case this is a fragment of the message, not the whole text.
        std::string problem;  // "" when it passes
    };
    // A manifest line is 64 lower-case hex digits, two spaces and the entry name. Upper-case
    // digits are refused although they spell the same checksum, and so is a single space; only the
    // final line feed is optional. The match must hold both ways: an entry without a line and a
    // line without an entry are both problems.
    const std::vector<Case> cases{
        {"matching", {{"a.tpl", "hello"}, {"manifest.sha256", goodHash + "  a.tpl\n"}}, ""},
        {"no final line feed", {{"a.tpl", "hello"}, {"manifest.sha256", goodHash + "  a.tpl"}}, ""},
        {"changed entry", {{"a.tpl", "hellO"}, {"manifest.sha256", goodHash + "  a.tpl\n"}}, "does not match"},
        {"unlisted entry",
         {{"a.tpl", "hello"}, {"b.tpl", "x"}, {"manifest.sha256", goodHash + "  a.tpl\n"}},
         "b.tpl is not in the manifest"},
        {"listed entry missing",
         {{"a.tpl", "hello"}, {"manifest.sha256", goodHash + "  a.tpl\n" + zeroHash + "  gone.tpl\n"}},
         "gone.tpl is missing"},
        {"listed twice",
         {{"a.tpl", "hello"}, {"manifest.sha256", goodHash + "  a.tpl\n" + goodHash + "  a.tpl\n"}},
         "twice"},
        {"upper-case digits", {{"a.tpl", "hello"}, {"manifest.sha256", "2CF24DBA" + goodHash.substr(8) + "  a.tpl\n"}},
         "not \"<sha256>  <name>\""},
        {"one space", {{"a.tpl", "hello"}, {"manifest.sha256", goodHash + " a.tpl\n"}}, "line 1"},
        {"no manifest", {{"a.tpl", "hello"}}, "no readable manifest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto archive = openArchive(write(c.entries, false));
        ASSERT_TRUE(archive);
        const std::string problem = archive->verify();
        // An empty fragment would be found in any message, so the passing cases need this exact
        // comparison.
        if (c.problem.empty()) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
}

TEST_F(ArchiveTest, WhatIsNotAZipDoesNotOpen) {
    std::ofstream(dir.path / "junk.pak") << "this is no zip at all";
    const auto good = write({{"a", "b"}});
    std::string bytes;
    {
        // The block closes the input file before its bytes are written out again in part.
        std::ifstream in(good, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // A zip keeps its directory of entries at the end, so the first half alone has lost it. The
    // stream is a temporary and is closed at the end of the statement, before the file is opened
    // below.
    std::ofstream(dir.path / "half.pak", std::ios::binary) << bytes.substr(0, bytes.size() / 2);

    // A missing file and a directory are treated like damaged ones: a null result, not an
    // exception.
    for (const auto& file : std::vector<fs::path>{dir.path / "junk.pak", dir.path / "half.pak", dir.path / "missing.pak", dir.path}) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(openArchive(file), nullptr);
    }
    EXPECT_TRUE(log::contains("archive: "));
}

// ---- Templates

TEST(TemplateFormat, ParsesAKindOrInlineParts) {
    std::string error;
    const auto byKind = pairpile::parseTemplate(R"({"format": 1, "name": "21_3", "kind": "mushroom"})", error);
    ASSERT_TRUE(byKind) << error;
    EXPECT_EQ(byKind->name, "21_3");
    EXPECT_EQ(byKind->kind, "mushroom");
    // The tag and scale have defaults, while collider and mass stay unset, so that a kind's own
    // values can be told apart from values the template gives.
    EXPECT_EQ(byKind->tag, "object");
    EXPECT_TRUE(byKind->parts.empty());
    EXPECT_FALSE(byKind->collider);
    EXPECT_FALSE(byKind->mass);
    EXPECT_EQ(byKind->scale, 1.0f);

    // The format field is left out here and the text still parses. The trailing underscore in the
    // variable's name is there because inline is a keyword.
    const auto inline_ = pairpile::parseTemplate(R"({
        "tag": "object", "collider": "capsule", "mass": 0.5, "scale": 1.3,
        "parts": [
          {"shape": "cylinder", "size": [0.2, 0.6, 0.2], "color": [1, 0.5, 0], "offset": [0, -0.1, 0]},
          {"shape": "roundedBox", "size": [0.4, 0.4, 0.4], "detail": 0.05, "rotation": [0, 45, 0]}
        ]})",
                                       error);
    ASSERT_TRUE(inline_) << error;
    ASSERT_EQ(inline_->parts.size(), 2u);
    EXPECT_EQ(inline_->parts[0].shape, "cylinder");
    EXPECT_EQ(inline_->parts[0].size, Vec3(0.2f, 0.6f, 0.2f));
    EXPECT_EQ(inline_->parts[0].color, Vec3(1.0f, 0.5f, 0.0f));
    EXPECT_EQ(inline_->parts[0].offset, Vec3(0.0f, -0.1f, 0.0f));
    EXPECT_EQ(inline_->parts[1].detail, 0.05f);
    // The second part names no colour and gets white, (1, 1, 1).
    EXPECT_EQ(inline_->parts[1].color, Vec3(1.0f));
    EXPECT_EQ(inline_->parts[1].rotation, Vec3(0.0f, 45.0f, 0.0f));
    EXPECT_EQ(inline_->collider, pairpile::TemplateCollider::Capsule);
    EXPECT_EQ(inline_->mass, 0.5f);
    EXPECT_EQ(inline_->scale, 1.3f);

    std::string again;
    // Writing the parsed template, parsing that and writing again must give the same text, so a
    // field the writer keeps but the parser changes would show up.
    const auto roundTrip = pairpile::parseTemplate(pairpile::writeTemplate(*inline_), again);
    ASSERT_TRUE(roundTrip) << again;
    EXPECT_EQ(pairpile::writeTemplate(*roundTrip), pairpile::writeTemplate(*inline_));
}

TEST(TemplateFormat, RefusesWhatIsNotATemplate) {
    struct Case {
        const char* json;
        const char* problem;
    };
    // A kind must be a plain lower-case name, so neither "../ball" nor "Ball" gets through. Sizes
    // need three numbers above zero and within a bound: [1, 0, 1], [1, 1] and 1e30 all fail.
    // Messages count parts from zero, so a bad colour in the second part is reported at parts[1].
    const std::vector<Case> cases{
        {R"({"kind": "ball")", "not JSON"},
        {R"([1, 2])", "must be a JSON object"},
        {R"({})", "needs a kind or parts"},
        {R"({"kind": "../ball"})", "kind:"},
        {R"({"kind": "Ball"})", "kind:"},
        {R"({"format": 2, "kind": "ball"})", "format"},
        {R"({"parts": []})", "parts:"},
        {R"({"parts": [{"size": [1, 1, 1]}]})", "parts[0].shape: missing"},
        {R"({"parts": [{"shape": "teapot"}]})", "unknown shape"},
        {R"({"parts": [{"shape": "model", "model": "/etc/passwd"}]})", "unknown shape"},
        {R"({"parts": [{"shape": "box", "size": [1, 0, 1]}]})", "parts[0].size"},
        {R"({"parts": [{"shape": "box", "size": [1, 1]}]})", "parts[0].size"},
        {R"({"parts": [{"shape": "box", "size": [1e30, 1, 1]}]})", "parts[0].size"},
        {R"({"parts": [{"shape": "box"}, {"shape": "box", "color": [2, 0, 0]}]})", "parts[1].color"},
        {R"({"parts": [{"shape": "box", "offset": "up"}]})", "parts[0].offset"},
        {R"({"kind": "ball", "collider": "mesh"})", "collider"},
        {R"({"kind": "ball", "mass": 0})", "mass"},
        {R"({"kind": "ball", "mass": "heavy"})", "mass"},
        {R"({"kind": "ball", "scale": -1})", "scale"},
        {R"({"kind": "ball", "tag": 7})", "tag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Fresh for each case, so a message left from the case before cannot satisfy the search.
        std::string error;
        EXPECT_FALSE(pairpile::parseTemplate(c.json, error));
        EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    }
}

TEST_F(ArchiveTest, ATemplateThatDoesNotParseIsSkippedWithALogLine) {
    const auto file = write({{"21_1.tpl", R"({"kind": "ball"})"}, {"21_2.tpl", R"({"kind": 12})"}});
    auto archive = openArchive(file);
    ASSERT_TRUE(archive);

    EXPECT_TRUE(pairpile::loadTemplate(*archive, "21_1.tpl"));
    // The pack has no 21_3.tpl, which gives an empty result just as a broken template does; only
    // the log tells them apart.
    EXPECT_FALSE(pairpile::loadTemplate(*archive, "21_3.tpl"));
    // Draining here also clears the way for the count below, where the one line must come from
    // 21_2.tpl.
    EXPECT_TRUE(log::drain().empty());  // absent is the normal end of a level's templates

    EXPECT_FALSE(pairpile::loadTemplate(*archive, "21_2.tpl"));
    const auto lines = log::drain();
    ASSERT_EQ(lines.size(), 1u);
    // The line names the pack as well as the entry, because entry names alone do not say which
    // file on disk is broken.
    EXPECT_NE(lines[0].find(file.string()), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("template 21_2.tpl skipped"), std::string::npos) << lines[0];
}
