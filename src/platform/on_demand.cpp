// Files fetched on first use in the browser; plain files on the desktop.
#include "platform/on_demand.h"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <map>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace pp::on_demand {

namespace {
// Rises only when a fetched file is in place, so on the desktop it stays 0.
int arrived = 0;
#ifdef __EMSCRIPTEN__
std::map<std::string, State> asked;  // by path: Coming while the fetch runs, then Ready or Missing

// The download lands under a ".part" name and is renamed once complete, so file() never takes a
// half-written file for a ready one. Frees the path allocated by file().
void onLoad(unsigned, void* arg, const char* written) {
    auto* path = static_cast<std::string*>(arg);
    std::error_code ec;
    std::filesystem::rename(written, *path, ec);
    asked[*path] = ec ? State::Missing : State::Ready;
    if (!ec) ++arrived;
    delete path;
}

void onError(unsigned, void* arg, int status) {
    auto* path = static_cast<std::string*>(arg);
    spdlog::warn("{} could not be fetched (HTTP {}); it is drawn without", *path, status);
    asked[*path] = State::Missing;
    delete path;
}
#endif
} // namespace

State file(const std::string& path, const std::string& url) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // Even a file to be fetched must exist as an empty placeholder; without one no fetch starts.
    if (ec) return State::Missing;
#ifdef __EMSCRIPTEN__
    if (size > 0) return State::Ready;
    // A failed fetch stays Missing here and is not tried again.
    if (auto it = asked.find(path); it != asked.end()) return it->second;
    asked[path] = State::Coming;
    const std::string partial = path + ".part";
    // The callbacks run after this call returns, so they get their own heap copy of the path,
    // freed by whichever one runs.
    emscripten_async_wget2(url.c_str(), partial.c_str(), "GET", "", new std::string(path), onLoad, onError, nullptr);
    return State::Coming;
#else
    (void)url;
    (void)size;
    return State::Ready;
#endif
}

int arrivals() { return arrived; }

} // namespace pp::on_demand
