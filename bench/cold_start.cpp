// Cold start, each a fresh process in turn, the middle of five: the game to its first drawn
// menu in an offscreen window (`pairpile --offscreen --quit-after 0`, until it logs that its
// first frame is drawn) against a bare SDL window with a GL context, one clear and one swap
// (this program with --bare, until the same line); and the headless driver to its first frame
// (its first dump, after one frame) against `pairpile --help`, which only loads the program.
// Each start is a returning player's: the data folder and the caches of a start before. A
// player's first start on a machine (its profile made, nothing cached) is printed beside, and
// so is each run's whole life, its shut-down included.
#include "platform/window/window.h"

#include <epoxy/gl.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 5;

// The line both the game and --bare write once their first frame is drawn and finished.
constexpr const char* kFirstFrameLine = "first frame drawn";

struct Run {
    double firstMs = -1.0;  // until a line holding `until` (with none asked for: the whole run)
    double wholeMs = -1.0;  // until the process ended
};

// One run of `argv`, its standard output and error read through one pipe; both times are
// negative when it failed or never wrote the line.
Run run(const std::vector<std::string>& argv, const std::string& until = "") {
    int out[2];
    if (pipe(out) != 0) return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    const auto since = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(); };
    Run result;
    std::string pending;
    char buffer[65536];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        if (until.empty() || result.firstMs >= 0) continue;
        pending.append(buffer, std::size_t(n));
        if (pending.find(until) != std::string::npos) result.firstMs = since();
        else if (pending.size() > until.size()) pending.erase(0, pending.size() - until.size());
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.wholeMs = since();
    if (until.empty()) result.firstMs = result.wholeMs;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return result;
}

struct Spread {
    double median, lo, hi;
};

Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

int bare() {
    auto window = pp::Window::open({.title = "bare", .width = 720, .height = 1280, .resizable = false, .vsync = false,
                                    .frameCap = 0, .offscreen = true});
    if (!window) return 1;
    glClearColor(0.2f, 0.4f, 0.8f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    window->swap();
    window->finishDrawing();
    std::fprintf(stderr, "%s\n", kFirstFrameLine);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--bare") return bare();
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::string game = PAIRPILE_BINARY;
    const auto scratch = std::filesystem::temp_directory_path() / ("pairpile-bench-cold-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    const std::string script = (scratch / "first-frame.json").string();
    std::ofstream(script) << R"({"steps": [{"frames": 1}, {"dump": "first frame"}]})";
    const std::string firstDump = R"("label":"first frame")";
    setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
    const auto menu = [&](const std::filesystem::path& data) {
        return run({game, "--offscreen", "--quit-after", "0", "--data-dir", data.string()}, kFirstFrameLine);
    };
    const auto headless = [&](const std::filesystem::path& data) {
        return run({game, "--headless", "--script", script, "--data-dir", data.string()}, firstDump);
    };
    const auto fresh = [&](const std::string& what) {
        const auto data = scratch / ("fresh-" + what);
        std::filesystem::remove_all(data);
        std::filesystem::remove_all(scratch / "cache");
        return data;
    };
    // The first start on this machine fills the data folders and the caches the others find.
    const Run bareFirst = run({self, "--bare"}, kFirstFrameLine);
    const Run menuFirst = menu(scratch / "menu");
    if (bareFirst.firstMs < 0 || menuFirst.firstMs < 0) {
        std::printf("cold_start: skipped (no offscreen GL context here)\n");
        std::filesystem::remove_all(scratch);
        return 0;
    }
    headless(scratch / "headless");
    std::vector<Run> bareRuns, menuRuns, helpRuns, headlessRuns, menuFresh, headlessFresh;
    for (int i = 0; i < kRounds; ++i) {
        bareRuns.push_back(run({self, "--bare"}, kFirstFrameLine));
        menuRuns.push_back(menu(scratch / "menu"));
        helpRuns.push_back(run({game, "--help"}));
        headlessRuns.push_back(headless(scratch / "headless"));
    }
    for (int i = 0; i < kRounds; ++i) {
        menuFresh.push_back(menu(fresh("menu")));
        headlessFresh.push_back(headless(fresh("headless")));
    }
    std::filesystem::remove_all(scratch);
    for (const auto* v : {&bareRuns, &menuRuns, &helpRuns, &headlessRuns, &menuFresh, &headlessFresh})
        if (std::any_of(v->begin(), v->end(), [](const Run& r) { return r.firstMs < 0; })) {
            std::printf("cold_start ratio: FAILED (a run did not end well or never drew its first frame)\n");
            return 1;
        }
    const auto first = [](const std::vector<Run>& runs) {
        std::vector<double> v;
        for (const Run& r : runs) v.push_back(r.firstMs);
        return spread(v);
    };
    const auto whole = [](const std::vector<Run>& runs) {
        std::vector<double> v;
        for (const Run& r : runs) v.push_back(r.wholeMs);
        return spread(v);
    };
    const auto row = [](const char* what, const Spread& s) {
        std::printf("%-60s %8.1f %8.1f %8.1f\n", what, s.median, s.lo, s.hi);
    };
    const Spread b = first(bareRuns), m = first(menuRuns), h = first(helpRuns), d = first(headlessRuns);
    std::printf("%-60s %8s %8s %8s\n", "each a fresh process, ms", "median", "lowest", "highest");
    row("bare SDL window, GL context, clear, swap, finish", b);
    row("pairpile to its first drawn menu, offscreen", m);
    row("pairpile --help", h);
    row("pairpile --headless to its first frame", d);
    row("  a first start (new profile, no caches): the menu", first(menuFresh));
    row("  a first start (new profile, no caches): headless", first(headlessFresh));
    row("  the whole run, shut-down included: bare", whole(bareRuns));
    row("  the whole run, shut-down included: the menu", whole(menuRuns));
    row("  the whole run, shut-down included: headless", whole(headlessRuns));
    std::printf("cold_start ratio: %.2f (the first drawn menu offscreen / a bare SDL + GL context, clear and swap, %.0f / %.0f ms; goal at most 3)\n",
                m.median / b.median, m.median, b.median);
    std::printf("cold_start ratio: %.2f (headless to the first frame / pairpile --help, %.1f / %.1f ms; goal at most 1.3)\n",
                d.median / h.median, d.median, h.median);
    return 0;
}
