// A level-pack download from the real game server on loopback: the game's HTTP client against
// the curl program fetching the same file from the same server in the same run, as a ratio
// (curl's own transfer time, without its process start). Also: the client polled once per
// 60 Hz frame, as the game polls it, and the download cache's whole fetch (write, sync, check).
//
// Needs the build tree's server and packs (`make bench` builds both).
#include "content/packs.h"
#include "platform/download_cache.h"
#include "platform/http.h"
#include "platform/log.h"

#include <signal.h>     // Required for: kill()
#include <spawn.h>      // Required for: posix_spawn()
#include <sys/wait.h>   // Required for: waitpid()
#include <unistd.h>     // Required for: readlink()

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 60;
constexpr int kPack = 181;  // the largest pack the build makes

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

fs::path buildDir() {
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return n > 0 ? fs::path(std::string(self, static_cast<std::size_t>(n))).parent_path().parent_path() : fs::path();
}

struct Server {
    pid_t pid = -1;
    unsigned short port = 0;

    bool start(const fs::path& build, const fs::path& work) {
        const fs::path portFile = work / "port";
        const std::vector<std::string> args = {(build / "server" / "pairpile-server").string(), "--listen", "127.0.0.1:0",
                                               "--packs", (build / "packs").string(), "--db",
                                               "sqlite:" + (work / "ranking.db").string(), "--create", "--port-file",
                                               portFile.string(), "--id-key", "0123456789abcdef0123456789abcdef",
                                               "--log-level", "warn", "--access-log", "false"};
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
        for (int i = 0; i < 1000 && port == 0; ++i) {
            std::ifstream(portFile) >> port;
            if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return port != 0;
    }
    ~Server() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
};

// One GET by the game's client, polled every `pollEvery` (0: as fast as it goes).
double gameClientMs(pp::Http& http, const std::string& url, std::chrono::microseconds pollEvery, std::size_t& bytes) {
    const auto begin = Clock::now();
    auto reply = http.get(url);
    while (!reply->done()) {
        http.poll();
        if (pollEvery.count() > 0) std::this_thread::sleep_for(pollEvery);
    }
    const double took = ms(Clock::now() - begin);
    bytes = reply->ok() ? reply->body().size() : 0;
    return took;
}

// curl's own total transfer time for the same file, in ms; negative when it failed.
double curlMs(const std::string& url) {
    const std::string command = "curl -s -f -o /dev/null -w '%{time_total}' '" + url + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1.0;
    double seconds = -1.0;
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1.0;
    return ::pclose(pipe) == 0 && seconds >= 0.0 ? seconds * 1000.0 : -1.0;
}

} // namespace

int main() {
    pp::log::init(false);
    const fs::path build = buildDir();
    if (!fs::exists(build / "server" / "pairpile-server") || !fs::exists(build / "packs" / "levelPack_181.pak")) {
        std::fprintf(stderr, "bench_download: needs %s/server/pairpile-server and the packs (build `all`)\n",
                     build.string().c_str());
        return 1;
    }
    const fs::path work = fs::temp_directory_path() / ("pairpile-bench-download-" + std::to_string(::getpid()));
    fs::create_directories(work / "server");
    double ratio = 0.0;
    {
        Server server;
        if (!server.start(build, work / "server")) {
            std::fprintf(stderr, "bench_download: the game server did not start\n");
            return 1;
        }
        const std::string root = "http://127.0.0.1:" + std::to_string(server.port) + "/Plindo/";
        const std::string url = pairpile::packUrl(root, kPack);
        auto http = pp::openCurlHttp();

        std::vector<double> game, curl, framed, cached;
        std::size_t bytes = 0;
        gameClientMs(*http, url, {}, bytes);  // warm: the server's file cache, the connection
        curlMs(url);
        for (int i = 0; i < kRounds; ++i) {
            // Interleaved, so that both see the same machine load.
            game.push_back(gameClientMs(*http, url, {}, bytes));
            const double c = curlMs(url);
            if (c < 0.0 || bytes == 0) {
                std::fprintf(stderr, "bench_download: a download failed\n");
                return 1;
            }
            curl.push_back(c);
        }
        for (int i = 0; i < 10; ++i) framed.push_back(gameClientMs(*http, url, std::chrono::microseconds(16'667), bytes));
        for (int i = 0; i < 10; ++i) {
            const fs::path root = work / ("cache-" + std::to_string(i));
            auto cache = pp::openDownloadCache(root, std::string(pairpile::kPackFolderPrefix), *http);
            const auto begin = Clock::now();
            auto download = cache->fetch(kPack, 1, url);
            while (!download->done()) http->poll();
            cached.push_back(ms(Clock::now() - begin));
            if (!download->ok()) {
                std::fprintf(stderr, "bench_download: the cache fetch failed: %s\n", download->error().c_str());
                return 1;
            }
        }

        ratio = median(game) / median(curl);
        std::printf("levelPack_%d.pak, %zu bytes, median of %d on loopback\n", kPack, bytes, kRounds);
        std::printf("  game client, polled as fast as it goes: %.2f ms\n", median(game));
        std::printf("  curl program (its own transfer time):   %.2f ms\n", median(curl));
        std::printf("  game client, polled once per 60 Hz frame: %.2f ms\n", median(framed));
        std::printf("  download cache fetch (write, sync, check): %.2f ms\n", median(cached));
    }
    fs::remove_all(work);
    std::printf("download ratio: %.2f (game client time / curl time, lower is better)\n", ratio);
    return 0;
}
