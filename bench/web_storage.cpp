// The page's writes to the browser's storage, in one run: bytes handed to IndexedDB in a minute
// of play on level 190, against what writing the whole profile at each of the same flushes
// would have cost (the way a database file on the browser's file system is stored). The page's
// half is bench/web/storage.js, served and run by tests/web/run; without a browser build,
// chromium or node it says so and skips.
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <cstdio>
#include <string>

int main() {
    const std::string command = std::string("'") + PAIRPILE_SOURCE_DIR + "/tests/web/run' '" + PAIRPILE_BUILD_DIR + "' '" +
                                PAIRPILE_WEB_BUILD + "' '" + PAIRPILE_SOURCE_DIR + "/bench/web/storage.js'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        std::printf("web_storage: skipped (the page's half could not be started)\n");
        return 0;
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
        std::printf("web_storage: skipped (%s)\n", last.c_str());
        return 0;
    }
    const auto figures = nlohmann::json::parse(last, nullptr, false);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || figures.is_discarded()) {
        std::printf("web_storage: the page's half failed: %s\n", last.c_str());
        return 1;
    }
    const double perMinute = figures.value("bytesPerMinute", 0.0);
    const double writes = figures.value("writesPerMinute", 0.0);
    const double whole = figures.value("wholeProfileBytes", 0.0);
    std::printf("level 190, a touch every 2 s: %.0f bytes a minute to IndexedDB in %.1f writes; the whole profile is %.0f bytes\n",
                perMinute, writes, whole);
    std::printf("web_storage figure: %.1f KiB (written to IndexedDB a minute of play on level 190)\n", perMinute / 1024.0);
    if (whole > 0 && writes > 0)
        std::printf("web_storage ratio: %.3f (bytes written / the whole profile written at each of the same writes, %.0f / %.0f a minute)\n",
                    perMinute / (whole * writes), perMinute, whole * writes);
    return 0;
}
