// Hostile level packs against an ordinary one, each played by the real game (its scenes, the
// Bullet world, the pack read and build) in a child process of its own: the child's peak
// resident memory and its longest frame over five seconds of game time from the level's
// start. A hostile pack is refused before it is built, so it should cost what an ordinary
// level costs, or less.
#include "app/session.h"
#include "platform/archive.h"
#include "platform/log.h"
#include "profile/scene_numbers.h"
#include "profile/profile.h"

#include <fmt/format.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string tpl(const std::string& parts, float scale, const char* collider) {
    return fmt::format(R"({{"format": 1, "parts": [{}], "collider": "{}", "scale": {}}})", parts, collider, scale);
}

std::string tori(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += fmt::format(R"({}{{"shape": "torus", "size": [0.05, 0.05, 0.05], "detail": 0.3}})", i ? ", " : "");
    return out;
}

// The child: level 41 from the cached pack, five seconds of frames; the longest frame in ms on
// its standard output.
[[noreturn]] void play(const fs::path& data) {
    pp::log::init(false);
    pairpile::SessionOptions options;
    options.dataDir = data;
    std::string error;
    options.settings.set("server", "http://127.0.0.1:9/", error);
    options.settings.set("geolocation", "http://127.0.0.1:9/country", error);
    options.offFrameInline = true;
    auto engine = pairpile::makeGameEngine(std::move(options));
    pairpile::Profile(engine->prefs()).setLevel(41);
    pairpile::Profile(engine->prefs()).setStartingGoodsGiven(true);
    engine->loadSceneNow(pairpile::kGameScene);
    double longest = 0.0;
    for (int i = 0; i < 300; ++i) {
        const auto start = std::chrono::steady_clock::now();
        engine->frame(1.0 / 60.0);
        longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("longest %.3f\n", longest);
    std::fflush(stdout);
    std::_Exit(0);
}

struct Figures {
    bool ok = false;
    double longestMs = 0.0;
    double peakMb = 0.0;
};

// Runs the child on `data` under an address-space cap, so a pack that would take the machine's
// memory ends the child instead.
Figures measure(const fs::path& data) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        ::dup2(out[1], 1);
        const rlimit cap{4ull << 30, 4ull << 30};
        ::setrlimit(RLIMIT_AS, &cap);
        play(data);
    }
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Figures f;
    const auto at = text.rfind("longest ");
    f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && at != std::string::npos;
    if (f.ok) f.longestMs = std::stod(text.substr(at + 8));
    f.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return f;
}

} // namespace

int main() {
    const fs::path built = fs::path(PAIRPILE_BUILD_DIR) / "packs" / "levelPack_41.pak";
    const auto ordinary = pp::openArchive(built);
    if (!ordinary) {
        std::fprintf(stderr, "hostile_pack: %s is missing; build the packs first\n", built.string().c_str());
        return 1;
    }
    std::vector<pp::ArchiveEntry> real;
    for (const auto& name : ordinary->entries())
        if (name != "manifest.sha256") real.push_back({name, *ordinary->read(name)});
    ordinary->close();

    const auto pairsOf = [](const std::string& entry, int pairs) {
        std::vector<pp::ArchiveEntry> entries;
        for (int i = 1; i <= pairs; ++i) entries.push_back({fmt::format("41_{}.tpl", i), entry});
        return entries;
    };
    const std::string bigBox = tpl(R"({"shape": "box", "size": [10, 10, 10]})", 10.0f, "box");
    const struct {
        const char* name;
        std::vector<pp::ArchiveEntry> entries;
    } cases[] = {
        {"ordinary", real},
        {"boxes_1000", pairsOf(bigBox, 1000)},
        {"boxes_90", pairsOf(bigBox, 90)},
        {"tori_1000", pairsOf(tpl(tori(32), 1.0f, "hull"), 1000)},
        {"tori_90", pairsOf(tpl(tori(32), 1.0f, "hull"), 90)},
    };
    const fs::path dir = fs::temp_directory_path() / fmt::format("pairpile-bench-hostile-{}", ::getpid());
    Figures base;
    int status = 0;
    for (const auto& c : cases) {
        const fs::path data = dir / c.name;
        fs::remove_all(data);
        const fs::path cached = data / "pairpile-cache" / "levelPack_41" / "v1" / "__data";
        fs::create_directories(cached.parent_path());
        if (const std::string why = pp::writeArchive(cached, c.entries); !why.empty()) {
            std::fprintf(stderr, "hostile_pack: %s\n", why.c_str());
            return 1;
        }
        const Figures f = measure(data);
        if (!f.ok) {
            std::printf("hostile_pack ratio: FAILED (%s: the game did not play its five seconds)\n", c.name);
            status = 1;
            continue;
        }
        std::printf("%-12s peak %.1f MB, longest frame %.2f ms\n", c.name, f.peakMb, f.longestMs);
        if (std::string(c.name) == "ordinary") {
            base = f;
            continue;
        }
        std::printf("hostile_pack ratio: %.2f (%s: peak memory against an ordinary level's %.0f MB)\n",
                    f.peakMb / base.peakMb, c.name, base.peakMb);
        std::printf("hostile_pack ratio: %.2f (%s: longest frame against an ordinary level's %.1f ms)\n",
                    f.longestMs / base.longestMs, c.name, base.longestMs);
    }
    fs::remove_all(dir);
    return status;
}
