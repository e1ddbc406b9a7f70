// Level-pack downloads over HTTP: content, validators, ranges and paths that must never be served.
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>     // Required for: open()
#include <sys/stat.h>  // Required for: mkfifo()
#include <unistd.h>    // Required for: close()

namespace pairpile::server::testing {
namespace {

// Runs a real server on a scratch folder and compares its raw HTTP answers with files whose bytes
// are known. GoogleTest builds the fixture anew for each test, so a test may replace packs or add
// links without affecting the next. The constructor writes the files first and starts the server
// last; tests then connect a Client to its port and ask for /Plindo/ paths, which map to the packs
// folder. That order matters: a pack present at start carries an ETag on its first answer, while
// one added later may be served without a tag for a while.
class PackFilesTest : public ::testing::Test {
protected:
    PackFilesTest() {
        // The byte at offset i is 'a' + i % 26, so a range cut at the wrong place shows: offset
        // 990 holds 'c' and offset 997 holds 'j'.
        for (int i = 0; i < 1000; ++i) content_ += static_cast<char>('a' + i % 26);
        dir_.write("packs/levelPack_21.pak", content_);
        // One level above packs, with a pack-like ending. The word "outside" in its text is what
        // the path test looks for in refused answers.
        dir_.write("secret.pak", "outside the packs folder");
        settings_ = testSettings(dir_);
        server_ = std::make_unique<RunningServer>(settings_);
    }

    ScratchDir dir_;
    std::string content_;
    Settings settings_;
    // Declared last, so it is destroyed first, while the folder and settings still exist.
    std::unique_ptr<RunningServer> server_;
};

TEST_F(PackFilesTest, ServesPackWithLengthTypeAndStrongEtag) {
    Client client(server_->port());
    const auto r = client.get("/Plindo/levelPack_21.pak");
    ASSERT_EQ(r.result(), http::status::ok);
    EXPECT_EQ(r.body(), content_);
    EXPECT_EQ(r[http::field::content_length], "1000");
    EXPECT_EQ(r[http::field::content_type], "application/octet-stream");
    EXPECT_EQ(r[http::field::accept_ranges], "bytes");
    const std::string etag(r[http::field::etag]);
    // Two quotes and at least one character between them.
    ASSERT_GE(etag.size(), 3u);
    EXPECT_EQ(etag.front(), '"');
    EXPECT_NE(etag.substr(0, 2), "W/");

    // 11 is Beast's number for HTTP/1.1. HEAD has to announce the length and tag that GET would,
    // yet send no body.
    http::request<http::string_body> head{http::verb::head, "/Plindo/levelPack_21.pak", 11};
    const auto h = client.send(head);
    EXPECT_EQ(h.result(), http::status::ok);
    EXPECT_EQ(h[http::field::content_length], "1000");
    EXPECT_EQ(h[http::field::etag], etag);
    EXPECT_TRUE(h.body().empty());

    // A query string, as a cache-busting client might add, does not change what is served.
    EXPECT_EQ(client.get("/Plindo/levelPack_21.pak?v=1").body(), content_);
}

TEST_F(PackFilesTest, RevalidatesWithIfNoneMatch) {
    Client client(server_->port());
    const std::string etag(client.get("/Plindo/levelPack_21.pak")[http::field::etag]);

    // Four forms that must match: the tag itself, its weak form (If-None-Match compares weakly, so
    // W/ is disregarded), a list with the tag in second place, and the wildcard.
    for (const auto& header : {etag, "W/" + etag, "\"other\", " + etag, std::string("*")}) {
        const auto r = client.get("/Plindo/levelPack_21.pak", {{http::field::if_none_match, header}});
        EXPECT_EQ(r.result(), http::status::not_modified) << header;
        EXPECT_EQ(r[http::field::etag], etag);
        EXPECT_TRUE(r.body().empty());
    }
    const auto stale = client.get("/Plindo/levelPack_21.pak", {{http::field::if_none_match, "\"stale\""}});
    EXPECT_EQ(stale.result(), http::status::ok);
    EXPECT_EQ(stale.body(), content_);
}

TEST_F(PackFilesTest, EtagFollowsContent) {
    Client client(server_->port());
    const std::string before(client.get("/Plindo/levelPack_21.pak")[http::field::etag]);
    // Written under another name and then renamed over the pack, so a request finds either the old
    // file or the new one, never a half-written one.
    const auto replacement = dir_.write("packs/levelPack_21.pak.new", "a new version of the pack");
    std::filesystem::rename(replacement, dir_.path() / "packs/levelPack_21.pak");
    const auto r = client.get("/Plindo/levelPack_21.pak", {{http::field::if_none_match, before}});
    EXPECT_EQ(r.result(), http::status::ok);
    EXPECT_EQ(r.body(), "a new version of the pack");
    // An answer with no tag passes too, since a new version may be served before its hash is
    // ready.
    EXPECT_NE(r[http::field::etag], before);
}

TEST_F(PackFilesTest, ServesSingleRanges) {
    Client client(server_->port());
    struct Case {
        const char* range;
        std::size_t first;
        std::size_t length;
    };
    // Against 1000 bytes: an open end runs to offset 999, "-3" means the last three bytes (1000 -
    // 3 = 997), and an end past the file is cut to 999, leaving 500 bytes from offset 500.
    for (const auto& c : {Case{"bytes=0-9", 0, 10}, Case{"bytes=990-", 990, 10}, Case{"bytes=-3", 997, 3},
                          Case{"bytes=500-99999", 500, 500}}) {
        const auto r = client.get("/Plindo/levelPack_21.pak", {{http::field::range, c.range}});
        ASSERT_EQ(r.result(), http::status::partial_content) << c.range;
        EXPECT_EQ(r.body(), content_.substr(c.first, c.length)) << c.range;
        EXPECT_EQ(r[http::field::content_length], std::to_string(c.length));
        // The last offset in Content-Range is inclusive, hence the - 1: "bytes=990-" gives "bytes
        // 990-999/1000".
        EXPECT_EQ(r[http::field::content_range], "bytes " + std::to_string(c.first) + "-" +
                                                     std::to_string(c.first + c.length - 1) + "/1000");
    }
}

TEST_F(PackFilesTest, RefusesUnsatisfiableRangeAndIgnoresStaleIfRange) {
    Client client(server_->port());
    // Offset 1000 is the first one past the end, the smallest start that cannot be satisfied.
    const auto r = client.get("/Plindo/levelPack_21.pak", {{http::field::range, "bytes=1000-"}});
    EXPECT_EQ(r.result(), http::status::range_not_satisfiable);
    EXPECT_EQ(r[http::field::content_range], "bytes */1000");

    // The file changed since the client's partial copy: it gets the whole new file.
    const auto full = client.get("/Plindo/levelPack_21.pak",
                                 {{http::field::range, "bytes=0-9"}, {http::field::if_range, "\"old\""}});
    EXPECT_EQ(full.result(), http::status::ok);
    EXPECT_EQ(full.body(), content_);
}

TEST_F(PackFilesTest, NeverServesAnythingButPacksInsideTheFolder) {
    // The link has a valid pack name and its target exists, so only where it leads can cause the
    // refusal.
    std::filesystem::create_symlink(dir_.path() / "secret.pak", dir_.path() / "packs/levelPack_41.pak");
    std::filesystem::create_directories(dir_.path() / "packs/levelPack_61.pak");
    dir_.write("packs/inner/levelPack_81.pak", "inner");
    dir_.write("packs/notes.txt", "not a pack");

    Client client(server_->port());
    // Covers climbing out with plain and percent-encoded dots and slashes, names that break the
    // pattern, and wrong letter case. %32%31 decodes to 21, yet that spelling of an existing pack
    // is refused as well.
    for (const std::string& target : std::vector<std::string>{"/Plindo/../secret.pak", "/Plindo/%2e%2e/secret.pak", "/Plindo/%2E%2E%2Fsecret.pak",
          "/Plindo/levelPack_21.pak/../../secret.pak", "/Plindo/levelPack_..%2fsecret.pak",
          "/Plindo/levelPack_41.pak",        // symlink to a file outside the folder
          "/Plindo/levelPack_61.pak",        // a folder, not a file
          "/Plindo/levelPack_999.pak",       // no such pack
          "/Plindo/levelPack_x.pak", "/Plindo/levelPack_.pak", "/Plindo/levelPack_21.pak.bak",
          "/Plindo/levelPack_21.PAK", "/Plindo/notes.txt", "/Plindo/inner/levelPack_81.pak",
          "/Plindo//levelPack_21.pak", "/plindo/levelPack_21.pak", "/levelPack_21.pak",
          "/Plindo/levelPack_%32%31.pak", "/Plindo/levelPack_21.pak%00", "/secret.pak"}) {
        const auto r = client.get(target);
        EXPECT_EQ(r.result(), http::status::not_found) << target;
        EXPECT_EQ(r.body().find("outside"), std::string::npos) << target;
    }
}

TEST_F(PackFilesTest, AFifoIsNotAPackAndHoldsUpNobody) {
    const auto fifo = dir_.path() / "packs/levelPack_5.pak";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Starts as zero, which is no real status, so a request that gets no answer fails the final
    // check.
    http::status status{};
    try {
        Client client(server_->port());
        status = client.get("/Plindo/levelPack_5.pak").result();
    } catch (const boost::system::system_error&) {
        // no answer in time
    }
    // Lets go of a server that waits for a writer, so that the test can end either way.
    ::close(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));
    EXPECT_EQ(status, http::status::not_found);
}

// Hashing a new version is never done while a request waits: it is served at once without an ETag,
// and carries one once the hash is done aside.
TEST_F(PackFilesTest, ANewVersionIsServedAtOnceAndTaggedWhenHashedAside) {
    // Created while the server is already running, so no hash of it exists yet.
    const std::string pack(256 * 1024, 'n');
    dir_.write("packs/levelPack_22.pak", pack);
    Client client(server_->port());
    // Without an ETag no validator can match.
    const auto first = client.get("/Plindo/levelPack_22.pak", {{http::field::if_none_match, "*"}});
    EXPECT_EQ(first.result(), http::status::ok);
    EXPECT_EQ(first.body(), pack);
    EXPECT_TRUE(first[http::field::etag].empty());

    std::string etag;
    // Waits about five seconds at most, asking for a single byte each time rather than the whole
    // 256 KiB.
    for (int tries = 0; tries < 500 && etag.empty(); ++tries) {
        etag = std::string(client.get("/Plindo/levelPack_22.pak", {{http::field::range, "bytes=0-0"}})[http::field::etag]);
        if (etag.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Two quotes around 32 characters; if no tag ever came, the size is 0 and this fails.
    EXPECT_EQ(etag.size(), 34u);
    EXPECT_EQ(client.get("/Plindo/levelPack_22.pak", {{http::field::if_none_match, etag}}).result(),
              http::status::not_modified);
}

TEST_F(PackFilesTest, FollowsSymlinksThatStayInsideTheFolder) {
    // The target's own name is no pack name; the requested link name has to fit the pattern, and
    // the target has to lie inside the folder.
    dir_.write("packs/store/pack-41-v2.bin", "pack 41");
    std::filesystem::create_symlink(dir_.path() / "packs/store/pack-41-v2.bin",
                                    dir_.path() / "packs/levelPack_41.pak");
    Client client(server_->port());
    const auto r = client.get("/Plindo/levelPack_41.pak");
    EXPECT_EQ(r.result(), http::status::ok);
    EXPECT_EQ(r.body(), "pack 41");
}

TEST_F(PackFilesTest, OtherMethodsOnPacksAreNotAllowed) {
    Client client(server_->port());
    const auto r = client.post("/Plindo/levelPack_21.pak", "x=1");
    EXPECT_EQ(r.result(), http::status::method_not_allowed);
    // HTTP requires a 405 answer to list the methods that are allowed.
    EXPECT_EQ(r[http::field::allow], "GET, HEAD");
}

TEST_F(PackFilesTest, HealthAnswersOk) {
    Client client(server_->port());
    const auto r = client.get("/health");
    EXPECT_EQ(r.result(), http::status::ok);
    EXPECT_EQ(r.body(), healthyBody);
    // The root path has no page of its own.
    EXPECT_EQ(client.get("/").result(), http::status::not_found);
}

}  // namespace
}  // namespace pairpile::server::testing
