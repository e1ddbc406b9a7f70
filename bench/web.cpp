// The browser build against the desktop game on the same machine, in one run: frames per
// second of level 7 in headless Chromium and in the native offscreen window (the same 412 x 732
// drawing buffer, a phone's size, both at full resolution without multisampling), level 41 in
// the page at 412 x 915 at device scale 2.6 with its adaptive resolution, what a first visit to
// the page downloads (brotli or gzip), and the time from the page's load to its first drawn menu, here
// and on a 4G phone's profile. The page's half is bench/web/page.js, served
// and run by tests/web/run; without a browser build, chromium or node it says so and skips.
#include "app/session.h"
#include "app/sparse_renderer.h"
#include "platform/engine/engine.h"
#include "platform/log.h"
#include "platform/render/gl_renderer.h"
#include "platform/window/window.h"
#include "scenes/scenes.h"

#include <epoxy/gl.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace {

constexpr int kLevel = 7;
constexpr int kWidth = 412, kHeight = 732;
constexpr int kBlocks = 5;
constexpr int kFrames = 30;  // per block

// Level 7 as the game draws it in a window of the page's size, frames per second; none
// without a GL context.
std::optional<double> nativeFps(std::string& what) {
    auto window = pp::Window::open({.title = "bench", .width = kWidth, .height = kHeight, .resizable = false,
                                    .vsync = false, .frameCap = 0, .samples = 0, .offscreen = true});
    if (!window) return std::nullopt;
    auto gl = pp::makeGlRenderer(*window);
    if (!gl) return std::nullopt;
    what = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    auto sparse = std::make_unique<pairpile::SparseRenderer>(std::move(gl), 0);  // nothing drawn while it settles
    pairpile::SparseRenderer& drawing = *sparse;
    const auto dir = std::filesystem::temp_directory_path() / "pairpile-bench-web";
    std::filesystem::remove_all(dir);
    double best = 1e30;
    {
        pairpile::SessionOptions session;
        session.dataDir = dir;
        auto device = std::make_unique<pp::ScriptedDevice>();
        device->seed(7);
        session.device = std::move(device);
        session.renderer = std::move(sparse);
        auto engine = pairpile::makeGameEngine(std::move(session));
        engine->setScreenSize(window->drawableSize());
        engine->prefs().setInt("PlayerName", kLevel);
        engine->loadSceneNow(pairpile::kGameScene);
        for (int i = 0; i < 6 * 60; ++i) engine->frame(1.0 / 60);  // as long as the page lets it settle
        // The fastest of a few blocks: other work on the machine only ever slows a block down.
        for (int block = 0; block < kBlocks; ++block) {
            glFinish();
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kFrames; ++i) {
                engine->frame(1.0 / 60);
                drawing.drawLatest();
                window->swap();
            }
            glFinish();
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kFrames);
        }
    }
    std::filesystem::remove_all(dir);
    return 1.0 / best;
}

// The page's figures as bench/web/page.js writes them, or the line that says why not.
std::optional<nlohmann::json> pageFigures(std::string& why) {
    const std::string command = std::string("'") + PAIRPILE_SOURCE_DIR + "/tests/web/run' '" + PAIRPILE_BUILD_DIR +
                                "' '" + PAIRPILE_WEB_BUILD + "' '" + PAIRPILE_SOURCE_DIR + "/bench/web/page.js'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        why = "the page's half could not be started";
        return std::nullopt;
    }
    std::string out;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = ::pclose(pipe);
    std::string last;  // the page's figures are its last line; a skip says so in its only one
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = std::min(out.find('\n', at), out.size());
        if (end > at) last = out.substr(at, end - at);
        at = end + 1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string skipped = "browser tests skipped: ";  // tests/web/run's one line
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
            why = last.starts_with(skipped) ? last.substr(skipped.size()) : last;
        else
            why = "the page's half failed: " + last;
        return std::nullopt;
    }
    auto figures = nlohmann::json::parse(last, nullptr, false);
    if (figures.is_discarded()) {
        why = "the page's half wrote no figures: " + last;
        return std::nullopt;
    }
    return figures;
}

} // namespace

int main() {
    pp::log::init(false);
    std::string why;
    const auto page = pageFigures(why);
    if (!page) {
        std::printf("web: skipped (%s)\n", why.c_str());
        return 0;
    }
    std::string nativeGl;
    const auto native = nativeFps(nativeGl);
    const double fps = page->value("levelFps", 0.0);
    const double megabytes = page->value("firstVisitBytes", 0.0) / 1e6;
    const double menuMs = page->value("firstMenuMs", 0.0);
    const double menu4gMs = page->value("firstMenu4gMs", 0.0);
    const double tallFps = page->value("tallFps", 0.0);
    const auto tallScale = page->contains("tallResolution") ? page->at("tallResolution").value("scale", 1.0) : 1.0;
    std::printf("first visit, bytes sent as Chromium asks (gzip, deflate, br) and with gzip alone:\n");
    for (const auto& [file, sent] : page->at("files").items())
        std::printf("  %-22s %10lld %-8s %10lld gzip\n", file.c_str(), sent.value("sent", 0LL), sent.value("encoding", "").c_str(),
                    sent.value("gzip", 0LL));
    std::printf("level %d, %d x %d, full resolution, no multisampling: %.1f fps in headless Chromium (SwiftShader)", kLevel,
                kWidth, kHeight, fps);
    if (native) std::printf(", %.1f fps in the native offscreen window (%s)\n", *native, nativeGl.c_str());
    else std::printf("; no GL context here for the native window\n");
    if (native)
        std::printf("web ratio: %.2f (level %d frames per second in headless Chromium / the native offscreen window at the same "
                    "%d x %d buffer without multisampling, %.1f / %.1f fps; goal at least 0.8)\n",
                    fps / *native, kLevel, kWidth, kHeight, fps, *native);
    std::printf("web figure: %.1f fps (level 41 in the page at 412 x 915, device scale 2.6, adaptive resolution at %.2f; goal at least 30)\n",
                tallFps, tallScale);
    std::printf("web figure: %.2f MB (what a first visit downloads, the page's files and what its worker keeps, brotli where the "
                "server has it; goal at most 2)\n",
                megabytes);
    std::printf("web figure: %.2f MB (the same first visit with gzip alone)\n", page->value("firstVisitGzipBytes", 0.0) / 1e6);
    std::printf("web figure: %.0f ms (from the page's load to its first drawn menu, a first visit, the middle of three)\n", menuMs);
    std::printf("web figure: %.0f ms (the same on a 4G profile: 40 ms round trip, 9 Mbit/s, CPU x4; goal at most 2500)\n", menu4gMs);
    return 0;
}
