// The level-pack download cache against a canned server: one download then reuse, broken
// downloads that leave nothing cached, a retry once the server is back, a cached pack that
// went bad, versions, leftovers of a killed game, and a game task awaiting a download.
#include "content/packs.h"
#include "platform/download_cache.h"
#include "platform/engine/engine.h"
#include "platform/log.h"
#include "support/canned_http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

using namespace pp;
using pairpile::packUrl;
using testing_support::CannedHttpServer;
using testing_support::CannedRequest;
using testing_support::CannedResponse;

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every path under `folder`, relative to it, sorted.
std::vector<std::string> tree(const fs::path& folder)
{
    std::vector<std::string> out;
    // The iterator throws when the folder does not exist, so an empty result means a folder that
    // is there and holds nothing.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        out.push_back(fs::relative(entry.path(), folder).string());
    // Directory order is unspecified, and the tests compare the result with literal lists.
    std::sort(out.begin(), out.end());
    return out;
}

// Each test gets its own temporary folder, HTTP client and cache. A test sets the reply with
// answer(), starts a CannedHttpServer on handler(), fetches through the cache and drives the
// transfer with pump(), then looks at the download and at the files under root().
struct DownloadTest : ::testing::Test {
    DownloadTest() {
        std::random_device random;
        dir = fs::temp_directory_path() / ("pairpile-download-" + std::to_string(random()));
        fs::create_directories(dir);
        log::init(false);
        log::drain();
        HttpOptions options;
        // Shorter than the 3000 ms given to the stalled reply below, so the client gives up before
        // that reply ends.
        options.stallTimeout = std::chrono::seconds(1);
        http = openCurlHttp(options);
        cache = openDownloadCache(root(), std::string(pairpile::kPackFolderPrefix), *http);
        // Tests for packs 41 and 61 use these same bytes: the cache takes them although the
        // entries are named 21_.
        pack = makePack({{"21_1.tpl", R"({"kind": "ball"})"}, {"21_2.tpl", R"({"kind": "star"})"}});
    }
    ~DownloadTest() override {
        // The cache was opened on *http, so it goes first, and the folder goes once neither is
        // left to use it. The error_code overload keeps remove_all from throwing out of a
        // destructor.
        cache.reset();
        http.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    fs::path root() const { return dir / "cache"; }

    // Builds a pack through a file and returns its bytes. The file lies in dir, beside the cache
    // root, so it never shows up in tree(root()). Passing false for addManifest lets a test leave
    // the manifest out or put in one of its own.
    std::string makePack(const std::vector<ArchiveEntry>& entries, bool addManifest = true) {
        const fs::path file = dir / "built.pak";
        // An ASSERT would not compile here, because it returns without a value and this function
        // returns a string.
        EXPECT_EQ(writeArchive(file, entries, addManifest), "");
        std::string bytes = readFile(file);
        fs::remove(file);
        return bytes;
    }

    // The server answers what the test last chose.
    void answer(CannedResponse response) {
        std::lock_guard lock(mutex);
        next = std::move(response);
    }
    CannedHttpServer::Handler handler() {
        // The request is ignored, so every path gets the same reply. The reply is copied under the
        // lock, so answer() can change it while a server is up.
        return [this](const CannedRequest&) {
            std::lock_guard lock(mutex);
            return next;
        };
    }

    // Transfers move on only inside poll(), so the test has to keep calling it. After ten seconds
    // this returns without a word, so callers check done(), ok() or error() themselves.
    void pump(const std::shared_ptr<Download>& download) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!download->done() && std::chrono::steady_clock::now() < giveUp) {
            http->poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    fs::path dir;
    std::unique_ptr<Http> http;
    std::unique_ptr<DownloadCache> cache;
    std::string pack;
    // Guards next, which answer() writes and the server's handler reads.
    std::mutex mutex;
    CannedResponse next;
};

} // namespace

TEST_F(DownloadTest, APackIsDownloadedOnceThenTakenFromTheCache) {
    answer(CannedResponse::http(200, pack));
    CannedHttpServer server(handler());
    const std::string url = packUrl(server.url("/Plindo/"), 21);
    EXPECT_EQ(url, server.url("/Plindo/levelPack_21.pak"));
    EXPECT_TRUE(cache->ready());
    EXPECT_FALSE(cache->hasPack(21));

    const auto first = cache->fetch(21, 1, url);
    // fetch only starts the transfer, and nothing can have arrived before the first poll.
    EXPECT_FALSE(first->done());
    pump(first);
    ASSERT_TRUE(first->ok()) << first->error();
    EXPECT_EQ(first->error(), "");
    EXPECT_EQ(first->progress(), 1.0);
    EXPECT_EQ(first->file(), root() / "levelPack_21" / "v1" / "__data");
    auto archive = first->takeArchive();
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->contains("21_2.tpl"));
    archive->close();
    // The list is exact, so a staging folder or temporary file left beside the pack would fail it.
    EXPECT_EQ(tree(root()), (std::vector<std::string>{"levelPack_21", "levelPack_21/v1", "levelPack_21/v1/__data"}));
    EXPECT_EQ(readFile(first->file()), pack);
    EXPECT_TRUE(cache->hasPack(21));
    EXPECT_TRUE(cache->isCached(21, 1));
    EXPECT_EQ(cache->archivePath(21), first->file());

    const auto second = cache->fetch(21, 1, url);
    EXPECT_TRUE(second->ok());  // at once, without a poll
    EXPECT_EQ(second->progress(), 1.0);
    EXPECT_TRUE(second->takeArchive());
    EXPECT_EQ(server.requests().size(), 1u);

    // A second cache on the same folder knows nothing of the fetches above, so it has to find the
    // pack on disk.
    auto reopened = openDownloadCache(root(), std::string(pairpile::kPackFolderPrefix), *http);  // a later run
    EXPECT_TRUE(reopened->isCached(21, 1));
    EXPECT_TRUE(reopened->openCached(21));
}

TEST_F(DownloadTest, ABrokenDownloadLeavesNothingThatLooksCached) {
    // The manifest has the right form, but 64 times the letter a is not the digest of this entry.
    // The false keeps makePack from adding a matching one.
    std::string tampered = makePack({{"21_1.tpl", R"({"kind": "ball"})"},
                                     {"manifest.sha256", std::string(64, 'a') + "  21_1.tpl\n"}},
                                    false);
    struct Case {
        const char* what;
        CannedResponse response;
        std::string error;
    };
    // The first four replies arrive whole with status 200, so only the check of the finished file
    // can refuse them. The last two announce the full pack length and send less: one then closes
    // the connection, the other goes quiet past the one-second stall limit.
    const std::vector<Case> cases{
        {"not a zip", CannedResponse::http(200, "<html>maintenance</html>"), "broken download"},
        {"zip cut in half", CannedResponse::http(200, pack.substr(0, pack.size() / 2)), "broken download"},
        {"manifest does not match", CannedResponse::http(200, tampered), "broken download"},
        {"no manifest", CannedResponse::http(200, makePack({{"21_1.tpl", "{}"}}, false)), "broken download"},
        {"missing on the server", CannedResponse::http(404, "not found"), "HTTP 404"},
        {"connection cut",
         {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(pack.size()) + "\r\nConnection: close\r\n\r\n" +
          pack.substr(0, pack.size() / 2)},
         "connection lost"},
        {"stalled",
         {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(pack.size()) + "\r\nConnection: close\r\n\r\n" +
              pack.substr(0, 100),
          std::chrono::milliseconds(3000)},
         "timed out"},
    };
    // All cases share one cache and one pack number, so each also shows that the failure before it
    // does not stand in the way of a new fetch.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        answer(c.response);
        CannedHttpServer server(handler());
        const auto download = cache->fetch(21, 1, packUrl(server.url("/Plindo/"), 21));
        pump(download);
        ASSERT_TRUE(download->done());
        EXPECT_FALSE(download->ok());
        EXPECT_EQ(download->error(), c.error);
        // Only a refusal by the server carries its status: the game tells "not there" apart.
        EXPECT_EQ(download->status(), c.error == "HTTP 404" ? 404 : 0);
        // Progress reaches 1.0 only for a pack that passed: the first four cases receive every
        // byte and still stay below it.
        EXPECT_LT(download->progress(), 1.0);
        EXPECT_FALSE(download->takeArchive());
        EXPECT_FALSE(cache->hasPack(21));
        EXPECT_FALSE(cache->archivePath(21));
        EXPECT_TRUE(tree(root()).empty());
    }
}

// A small download that inflates far past what a pack can hold, with a manifest that matches
// it: refused from the zip's directory, before anything is inflated, and nothing is kept.
TEST_F(DownloadTest, AZipBombWithAValidManifestIsRefusedAndNothingIsKept) {
    const ArchiveLimits limits;
    std::vector<ArchiveEntry> bomb;
    const std::size_t each = limits.maxEntryBytes / 2;  // every entry under the cap of one entry
    // Stops at the first total above the limit. With a limit of 10 and entries of 4, n = 3 still
    // passes (12 <= 14) and n = 4 does not (16 > 14), which leaves three entries with 12 in all.
    for (int n = 1; n * each <= limits.maxTotalBytes + each; ++n)
        bomb.push_back({"21_" + std::to_string(n) + ".tpl", std::string(each, '\0')});
    const std::string bytes = makePack(bomb);
    // Makes sure the zeros really were compressed. Otherwise the test would send a huge download
    // and not a small one that inflates.
    ASSERT_LT(bytes.size(), limits.maxTotalBytes / 100) << "not a bomb";
    {
        const fs::path file = dir / "bomb.pak";
        std::ofstream(file, std::ios::binary) << bytes;
        // Opened directly first, which shows that openArchive itself refuses it, whatever the
        // download code does.
        EXPECT_FALSE(openArchive(file)) << "a bomb opened";
        EXPECT_TRUE(log::contains("refused"));
    }
    answer(CannedResponse::http(200, bytes));
    CannedHttpServer server(handler());
    const auto download = cache->fetch(21, 1, packUrl(server.url("/Plindo/"), 21));
    pump(download);
    ASSERT_TRUE(download->done());
    EXPECT_EQ(download->error(), "broken download");
    EXPECT_TRUE(tree(root()).empty());

    // Too many entries, however small, are refused the same way.
    std::vector<ArchiveEntry> many;
    // One entry over the limit, each of a single byte, so that the count is what is tested. No
    // manifest is added, which would be one entry more.
    for (std::size_t n = 1; n <= limits.maxEntries + 1; ++n) many.push_back({"e" + std::to_string(n), "x"});
    const fs::path file = dir / "many.pak";
    std::ofstream(file, std::ios::binary) << makePack(many, false);
    EXPECT_FALSE(openArchive(file));
}

// Writing and checking a download (the check inflates the whole pack) run off the main thread:
// the poll that ends the transfer returns at once, and the download ends by itself, no poll
// needed.
TEST_F(DownloadTest, TheDownloadIsWrittenAndCheckedOffTheMainThread) {
    std::vector<ArchiveEntry> big;
    // Twelve entries of 1 MiB each, filled with the letters b to m, give the check enough work to
    // be still running when the test looks.
    for (int n = 1; n <= 12; ++n) big.push_back({"21_" + std::to_string(n) + ".tpl", std::string(1u << 20, 'a' + n)});
    answer(CannedResponse::http(200, makePack(big)));
    CannedHttpServer server(handler());
    const auto download = cache->fetch(21, 1, packUrl(server.url("/Plindo/"), 21));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits on running() and not on done(), so the loop ends with the poll that finished the
    // transfer, while the file work is still to come.
    while (http->running() > 0 && std::chrono::steady_clock::now() < giveUp) {
        http->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(http->running(), 0u);
    // Depends on timing: writing and checking have to outlast the 1 ms sleep that follows the last
    // poll, so a much smaller pack could make this fail.
    EXPECT_FALSE(download->done()) << "the poll that ended the transfer also wrote and checked it";
    while (!download->done() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(download->ok()) << download->error();
    EXPECT_EQ(download->progress(), 1.0);
    auto archive = download->takeArchive();
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->contains("21_12.tpl"));
    EXPECT_TRUE(cache->isCached(21, 1));
}

TEST_F(DownloadTest, ARetryOnceTheServerIsBackSucceeds) {
    // The port is picked first and the server started on it later, so both fetches use the very
    // same URL.
    const int port = testing_support::closedPort();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/Plindo/levelPack_41.pak";

    const auto failed = cache->fetch(41, 1, url);
    pump(failed);
    EXPECT_EQ(failed->error(), "server down");
    EXPECT_FALSE(cache->hasPack(41));

    answer(CannedResponse::http(200, pack));
    CannedHttpServer server(handler(), port);
    const auto retried = cache->fetch(41, 1, url);
    pump(retried);
    EXPECT_TRUE(retried->ok()) << retried->error();
    EXPECT_TRUE(cache->hasPack(41));
}

TEST_F(DownloadTest, ACachedPackThatFailsItsCheckIsRemovedAndFetchedAgain) {
    answer(CannedResponse::http(200, pack));
    CannedHttpServer server(handler());
    const std::string url = packUrl(server.url("/Plindo/"), 21);
    const auto first = cache->fetch(21, 1, url);
    pump(first);
    ASSERT_TRUE(first->ok());

    // The flash went bad under one entry: same size, one byte changed.
    std::string bytes = readFile(first->file());
    // The result of find is used as an index unchecked, so the text of this short entry has to
    // stand uncompressed in the archive.
    bytes[bytes.find("ball")] = 'B';
    std::ofstream(first->file(), std::ios::binary | std::ios::trunc) << bytes;

    // The size and the zip's layout are unchanged, so only a check of the contents can notice
    // this.
    EXPECT_FALSE(cache->openCached(21));
    EXPECT_TRUE(log::contains("failed its check; removed"));
    EXPECT_FALSE(cache->hasPack(21));
    EXPECT_TRUE(tree(root()).empty());

    const auto again = cache->fetch(21, 1, url);
    pump(again);
    EXPECT_TRUE(again->ok()) << again->error();
    // One request for the first download and one for the repeat: the damaged copy was not reused.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(cache->openCached(21));
}

TEST_F(DownloadTest, FetchingAgainWhileADownloadRunsSharesIt) {
    answer(CannedResponse::http(200, pack));
    CannedHttpServer server(handler());
    const std::string url = packUrl(server.url("/Plindo/"), 21);
    const auto first = cache->fetch(21, 1, url);
    const auto second = cache->fetch(21, 1, url);
    // Compares the pointers: both callers hold the same Download, so pumping one finishes the
    // other.
    EXPECT_EQ(first, second);
    pump(first);
    EXPECT_TRUE(second->ok());
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(DownloadTest, ANewVersionReplacesTheOldOne) {
    answer(CannedResponse::http(200, pack));
    CannedHttpServer server(handler());
    const std::string url = packUrl(server.url("/Plindo/"), 21);
    pump(cache->fetch(21, 1, url));
    // The URL is the same for both versions, so the version number alone makes the cache ask the
    // server again.
    const auto newer = cache->fetch(21, 2, url);
    pump(newer);
    ASSERT_TRUE(newer->ok()) << newer->error();
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_FALSE(cache->isCached(21, 1));
    EXPECT_TRUE(cache->isCached(21, 2));
    EXPECT_EQ(tree(root()), (std::vector<std::string>{"levelPack_21", "levelPack_21/v2", "levelPack_21/v2/__data"}));
}

TEST_F(DownloadTest, LeftoversOfAKilledGameAreClearedWhenTheCacheOpens) {
    // The sweep runs when a cache opens, so the old one is closed before the leftovers are laid
    // out.
    cache.reset();
    fs::create_directories(root() / ".incoming-levelPack_21-v1" / "v1");
    std::ofstream(root() / ".incoming-levelPack_21-v1" / "v1" / "download.tmp") << "half";
    fs::create_directories(root() / ".trash-3" / "v1");
    fs::create_directories(root() / "levelPack_41" / "v1");  // emptied, never filled
    fs::create_directories(root() / "levelPack_61" / "v1");
    std::ofstream(root() / "levelPack_61" / "v1" / "__data", std::ios::binary) << pack;
    // Has no pack prefix, so it is not the cache's to delete and has to survive the sweep.
    fs::create_directories(root() / "someone_else");

    cache = openDownloadCache(root(), std::string(pairpile::kPackFolderPrefix), *http);
    EXPECT_EQ(tree(root()),
              (std::vector<std::string>{"levelPack_61", "levelPack_61/v1", "levelPack_61/v1/__data", "someone_else"}));
    EXPECT_FALSE(cache->hasPack(41));
    EXPECT_TRUE(cache->openCached(61));
}

TEST_F(DownloadTest, OnlyPositivePackNumbersAreFetched) {
    // Refused before any transfer: the download comes back already done, with no poll and no
    // server.
    const auto download = cache->fetch(0, 1, "http://127.0.0.1:1/x");
    EXPECT_TRUE(download->done());
    EXPECT_EQ(download->error(), "bad pack number");
    EXPECT_TRUE(tree(root()).empty());
}

namespace {

// Downloads a pack from its task, showing progress each frame, like the game's download panel.
class PackLoader : public ComponentOf<PackLoader> {
public:
    DownloadCache* cache = nullptr;
    std::string url;
    std::vector<double> shown;
    // An empty error means success, so the field starts with a text of its own, which the test's
    // frame loop waits to see replaced.
    std::string error = "not finished";

    void start() override { startTask(load(), "load"); }

private:
    Task load() {
        while (!cache->ready()) co_await nextFrame();
        const auto download = cache->fetch(21, 1, url);
        while (!download->done()) {
            shown.push_back(download->progress());
            co_await nextFrame();
        }
        // The loop above has already seen the download finish, so this covers awaiting one that is
        // done, which must resume the task and not leave it hanging.
        co_await whenDone(download);
        // The loop records progress only while the download runs, so the final value has to be
        // added here.
        shown.push_back(download->progress());
        error = download->error();
    }
};

} // namespace

TEST_F(DownloadTest, AGameTaskFollowsADownloadFrameByFrame) {
    answer(CannedResponse::http(200, pack));
    CannedHttpServer server(handler());
    Services services;
    services.physics = [] { return makeNullWorld(); };
    Engine engine(std::move(services));
    // From here engine.frame() polls the HTTP client, so the test never calls pump().
    const int poller = attachHttp(engine, *http);
    PackLoader* loader = nullptr;
    engine.addScene(2, [&](Scene& scene) {
        // The builder hands over the cache and URL as soon as the component is added, because
        // load() uses both once start() has run.
        loader = &scene.create("LoadLevelAssetByUrl").add<PackLoader>();
        loader->cache = cache.get();
        loader->url = packUrl(server.url("/Plindo/"), 21);
    });
    engine.loadSceneNow(2);

    // The sleep gives the server and the file work real time, since 0.02 is only what the engine
    // is told has passed. The 2000 frames keep a stuck download from hanging the test.
    for (int frame = 0; frame < 2000 && loader->error == "not finished"; ++frame) {
        engine.frame(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(loader->error, "");
    ASSERT_FALSE(loader->shown.empty());
    EXPECT_EQ(loader->shown.back(), 1.0);
    // Progress may stand still between frames but must not go back, or a bar drawn from it would
    // jump.
    EXPECT_TRUE(std::is_sorted(loader->shown.begin(), loader->shown.end()));
    EXPECT_TRUE(cache->hasPack(21));
    engine.removePoller(poller);
}
