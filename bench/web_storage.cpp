// The page's writes to the browser's storage, in one run: bytes handed to IndexedDB in a minute
// of play on level 190, against what writing the whole profile at each of the same flushes
// would have cost (the way a database file on the browser's file system is stored), and, where
// PAIRPILE_BENCH_WEB_REFERENCE names another browser build (an earlier version's, for a before
// and after), the same minute played by that build. The page's half is bench/web/storage.js,
// served and run by tests/web/run; without a browser build, chromium or node it says so and skips.
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The figures of a minute played by the browser build in `web`, or the line that says why not
// (`skipped` tells a skip from a failure).
std::optional<nlohmann::json> minuteOf(const std::string& web, std::string& why, bool& skipped) {
    const std::string command = std::string("'") + PAIRPILE_SOURCE_DIR + "/tests/web/run' '" + PAIRPILE_BUILD_DIR + "' '" + web +
                                "' '" + PAIRPILE_SOURCE_DIR + "/bench/web/storage.js'";
    skipped = false;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        why = "the page's half could not be started";
        skipped = true;
        return std::nullopt;
    }
    std::string out;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = ::pclose(pipe);
    std::string last;  // the figures are the last line; a skip says so in its only one
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = std::min(out.find('\n', at), out.size());
        if (end > at) last = out.substr(at, end - at);
        at = end + 1;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        why = last;
        skipped = true;
        return std::nullopt;
    }
    auto figures = nlohmann::json::parse(last, nullptr, false);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || figures.is_discarded()) {
        why = "the page's half failed: " + last;
        return std::nullopt;
    }
    return figures;
}

} // namespace

int main() {
    std::string why;
    bool skipped = false;
    const auto figures = minuteOf(PAIRPILE_WEB_BUILD, why, skipped);
    if (!figures) {
        std::printf("web_storage: %s (%s)\n", skipped ? "skipped" : "failed", why.c_str());
        return skipped ? 0 : 1;
    }
    const double perMinute = figures->value("bytesPerMinute", 0.0);
    const double writes = figures->value("writesPerMinute", 0.0);
    const double whole = figures->value("wholeProfileBytes", 0.0);
    std::printf("level 190, a touch every 2 s: %.0f bytes a minute to IndexedDB in %.1f writes; the whole profile is %.0f bytes\n",
                perMinute, writes, whole);
    std::printf("web_storage figure: %.1f KiB (written to IndexedDB a minute of play on level 190; goal at most 64)\n",
                perMinute / 1024.0);
    if (whole > 0 && writes > 0)
        std::printf("web_storage ratio: %.3f (bytes written / the whole profile written at each of the same writes, %.0f / %.0f a minute)\n",
                    perMinute / (whole * writes), perMinute, whole * writes);
    if (const char* reference = std::getenv("PAIRPILE_BENCH_WEB_REFERENCE"); reference && *reference) {
        const auto before = minuteOf(reference, why, skipped);
        if (!before) {
            std::printf("web_storage: the reference build %s measured nothing (%s)\n", reference, why.c_str());
        } else if (const double was = before->value("bytesPerMinute", 0.0); was > 0) {
            std::printf("web_storage ratio: %.3f (this build's bytes a minute / the reference build's in %s, %.0f / %.0f)\n",
                        perMinute / was, reference, perMinute, was);
        }
    }
    return 0;
}
