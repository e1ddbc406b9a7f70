// Cold start, each a fresh process in turn, the middle of five: the game to its first drawn
// menu in an offscreen window (`pairpile --offscreen --quit-after 0`) against a bare SDL window
// with a GL context, one clear and one swap (this program with --bare); and the headless driver
// to its first frame against `pairpile --help`, which only loads the program.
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

// Wall time of one run of `argv`, its output thrown away; negative when it failed.
double runMs(const std::vector<std::string>& argv) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1.0;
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
    std::ofstream(script) << R"({"steps": [{"frames": 1}]})";
    // The game's own caches (pictures it drew before) are those of a player who played before:
    // one start fills them, as the first start on a machine does.
    setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
    const auto menuRun = [&](int i) {
        const auto data = scratch / ("menu-" + std::to_string(i));
        return runMs({game, "--offscreen", "--quit-after", "0", "--data-dir", data.string()});
    };
    const auto headlessRun = [&](int i) {
        const auto data = scratch / ("headless-" + std::to_string(i));
        return runMs({game, "--headless", "--script", script, "--data-dir", data.string()});
    };
    if (runMs({self, "--bare"}) < 0 || menuRun(-1) < 0) {
        std::printf("cold_start: skipped (no offscreen GL context here)\n");
        std::filesystem::remove_all(scratch);
        return 0;
    }
    std::vector<double> bareMs, menuMs, helpMs, headlessMs;
    for (int i = 0; i < kRounds; ++i) {
        bareMs.push_back(runMs({self, "--bare"}));
        menuMs.push_back(menuRun(i));
        helpMs.push_back(runMs({game, "--help"}));
        headlessMs.push_back(headlessRun(i));
    }
    std::filesystem::remove_all(scratch);
    for (const auto* v : {&bareMs, &menuMs, &helpMs, &headlessMs})
        if (std::any_of(v->begin(), v->end(), [](double ms) { return ms < 0; })) {
            std::printf("cold_start ratio: FAILED (a run did not end well)\n");
            return 1;
        }
    const Spread b = spread(bareMs), m = spread(menuMs), h = spread(helpMs), d = spread(headlessMs);
    std::printf("%-52s %8s %8s %8s\n", "each a fresh process, ms", "median", "lowest", "highest");
    std::printf("%-52s %8.1f %8.1f %8.1f\n", "bare SDL window, GL context, clear, swap", b.median, b.lo, b.hi);
    std::printf("%-52s %8.1f %8.1f %8.1f\n", "pairpile to its first drawn menu, offscreen", m.median, m.lo, m.hi);
    std::printf("%-52s %8.1f %8.1f %8.1f\n", "pairpile --help", h.median, h.lo, h.hi);
    std::printf("%-52s %8.1f %8.1f %8.1f\n", "pairpile --headless to its first frame", d.median, d.lo, d.hi);
    std::printf("cold_start ratio: %.2f (the first drawn menu offscreen / a bare SDL + GL context, clear and swap, %.0f / %.0f ms; goal at most 3)\n",
                m.median / b.median, m.median, b.median);
    std::printf("cold_start ratio: %.2f (headless to the first frame / pairpile --help, %.1f / %.1f ms; goal at most 1.3)\n",
                d.median / h.median, d.median, h.median);
    return 0;
}
