// The picture registry: names to PNG files or generated pixels, decoded with SDL_image.
#include "platform/render/pictures.h"

#include "platform/assets.h"
#include "platform/on_demand.h"
#include "platform/render/icons.h"

#include <SDL.h>
#include <SDL_image.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace pp {

namespace {
Picture solid(int size, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    // Four bytes per pixel are appended in RGBA order, so a size of 8 gives 64 pixels in 256
    // bytes.
    Picture p{size, size, {}};
    for (int i = 0; i < size * size; ++i) p.rgba.insert(p.rgba.end(), {r, g, b, a});
    return p;
}

// The error_code overload keeps the lookup from throwing: a path that cannot be examined counts as
// no file.
bool isFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::string lowered(std::string s) {
    // The lambda takes unsigned char because tolower() is undefined for negative values, which a
    // plain char may hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}
} // namespace

Pictures& Pictures::shared() {
    static Pictures registry;
    return registry;
}

// Whatever is in generated_ when the loop below runs is marked as kept, so the built-ins have to
// be registered before it. Generators added later choose for themselves through keepOnDisk.
Pictures::Pictures() : assetDir_((assetRoot() / "pictures").string()) {
    generated_["UI/white_bg"] = [] { return solid(8, 255, 255, 255, 255); };
    addBuiltInIcons(*this);
    // The built-in drawings are the same at every start of one build: kept on disk.
    for (const auto& [name, make] : generated_) kept_.insert(name);
}

// A second call for a name replaces its path. A generator under the same name still wins, because
// load() and exists() look in generated_ before they ask pathOf().
void Pictures::addFile(const std::string& name, std::string pngPath) {
    const std::lock_guard guard(lock_);
    files_[name] = std::move(pngPath);
}

// Registering a name again replaces its generator, and its kept mark has to follow. If a kept name
// is given a new generator without keepOnDisk, the erase stops load() from returning the earlier
// drawing from disk.
void Pictures::addGenerated(const std::string& name, std::function<Picture()> make, bool keepOnDisk) {
    const std::lock_guard guard(lock_);
    generated_[name] = std::move(make);
    if (keepOnDisk) kept_.insert(name);
    else kept_.erase(name);
}

// The prefix is given without a trailing slash: pathOf() expects the slash as the character right
// after it, so "flags" matches "flags/de".
void Pictures::addFolder(const std::string& prefix, std::string dir) {
    const std::lock_guard guard(lock_);
    folders_[prefix] = std::move(dir);
}

bool Pictures::validName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    // Walks the segments between slashes. For "flags/de" (8 characters) the first ends at 5, the
    // second starts at 6 and ends at 8, and start becomes 9, which ends the loop. A double slash
    // gives an empty segment and is refused.
    std::size_t start = 0;
    while (start <= name.size()) {
        const auto end = std::min(name.find('/', start), name.size());
        const std::string segment = name.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        for (const unsigned char c : segment)
            if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
        start = end + 1;
    }
    return true;
}

// A path is returned whether or not its file exists, so callers check that themselves. Names
// registered with addFile() are answered before validName() is applied; the rest must pass it,
// since they become part of a path.
std::optional<std::string> Pictures::pathOf(const std::string& name) const {
    const std::lock_guard guard(lock_);
    if (auto it = files_.find(name); it != files_.end()) return it->second;
    if (!validName(name)) return std::nullopt;
    // Longest matching folder first, so "UI/icons" can override "UI".
    std::string best;
    // The slash test keeps "UI" from claiming "UIx/a". For "UI/icons/gear" both "UI" (2
    // characters) and "UI/icons" (8) match, and the longer one stays in best whatever the map
    // order.
    for (const auto& [prefix, dir] : folders_)
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 && name[prefix.size()] == '/' &&
            prefix.size() > best.size())
            best = prefix;
    if (!best.empty()) {
        const std::string dir = folders_.at(best);
        const std::string rest = name.substr(best.size() + 1);
        const std::string exact = dir + "/" + rest + ".png";
        if (isFile(exact)) return exact;
        const std::string lower = dir + "/" + lowered(rest) + ".png";
        if (isFile(lower)) return lower;
        // Neither spelling exists. The exact path goes back so that load() can name it in its
        // warning.
        return exact;
    }
    return assetDir_ + "/" + name + ".png";
}

bool Pictures::exists(const std::string& name) const {
    {
        // The lock ends with this block because pathOf() takes the same mutex, which is not
        // recursive.
        const std::lock_guard guard(lock_);
        if (generated_.count(name)) return true;
    }
    const auto path = pathOf(name);
    return path && isFile(*path);
}

namespace {

// Pictures drawn on the CPU are kept on disk between starts, for the build that drew them: a
// rebuilt or upgraded game draws them again. None in the browser, which has no lasting disk.
std::filesystem::path drawnCacheDir() {
#ifdef __EMSCRIPTEN__
    return {};
#else
    // An empty value becomes an empty path, for which drawnCacheFile() returns no file, so load()
    // neither reads nor writes.
    if (const char* dir = std::getenv("PAIRPILE_PICTURE_CACHE")) return dir;  // "" turns it off
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) base = std::filesystem::path(home) / ".cache";
    else return {};
    return base / "pairpile" / "pictures";
#endif
}

// The running program's identity: its size and time of change.
std::string buildKey() {
    // Each failure returns an empty key, which also turns the disk cache off: without an identity,
    // old drawings could not be told from current ones.
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const auto size = std::filesystem::file_size(exe, ec);
    if (ec) return {};
    const auto changed = std::filesystem::last_write_time(exe, ec);
    if (ec) return {};
    return fmt::format("{:x}-{:x}", size, static_cast<unsigned long long>(changed.time_since_epoch().count()));
}

std::filesystem::path drawnCacheFile(const std::string& name) {
    const std::filesystem::path dir = drawnCacheDir();
    // Worked out once per process, at the first call.
    static const std::string key = buildKey();
    if (dir.empty() || key.empty()) return {};
    std::string file = name;
    // Slashes become underscores so that all pictures lie in one folder: "UI/gear" is stored as
    // "UI_gear.", the build key and ".rgba".
    std::replace(file.begin(), file.end(), '/', '_');
    return dir / (file + "." + key + ".rgba");
}

std::optional<Picture> readDrawn(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The file is width and height as two 32-bit integers, then the pixels: a 128 x 128 picture
    // takes 8 + 65536 bytes. The sizes are checked before they decide how much memory to allocate.
    std::int32_t size[2] = {0, 0};
    if (!in.read(reinterpret_cast<char*>(size), sizeof size) || size[0] <= 0 || size[1] <= 0 || size[0] > 8192 ||
        size[1] > 8192)
        return std::nullopt;
    Picture p{size[0], size[1], std::vector<std::uint8_t>(std::size_t(size[0]) * size[1] * 4)};
    // Both a short file and one with bytes left over are refused, and load() then draws the
    // picture again.
    if (!in.read(reinterpret_cast<char*>(p.rgba.data()), std::streamsize(p.rgba.size())) || in.peek() != EOF)
        return std::nullopt;
    return p;
}

// Written under a temporary name and renamed, so that another start never reads half of it;
// the same picture of earlier builds goes.
void writeDrawn(const std::filesystem::path& path, const std::string& name, const Picture& p) {
    // Failures here are silent, since the caller already holds the drawn picture and merely loses
    // the saved copy.
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return;
    std::string prefix = name;
    std::replace(prefix.begin(), prefix.end(), '/', '_');
    // The dot closes the name, so that clearing "UI_up." spares the files of "UI_upload".
    prefix += '.';
    for (const auto& old : std::filesystem::directory_iterator(path.parent_path(), ec))
        if (old.path().filename().string().starts_with(prefix) && old.path() != path) std::filesystem::remove(old.path(), ec);
    // The process id keeps two running games from writing to the same partial file.
    const auto partial = path.string() + fmt::format(".{}.part", ::getpid());
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        const std::int32_t size[2] = {p.width, p.height};
        out.write(reinterpret_cast<const char*>(size), sizeof size);
        out.write(reinterpret_cast<const char*>(p.rgba.data()), std::streamsize(p.rgba.size()));
        if (!out.good()) {
            out.close();
            std::filesystem::remove(partial, ec);
            return;
        }
    }
    // The stream was closed at the end of the block above, so its buffered bytes are written out
    // before the file gets its final name.
    std::filesystem::rename(partial, path, ec);
    if (ec) std::filesystem::remove(partial, ec);
}

} // namespace

std::optional<Picture> Pictures::load(const std::string& name) {
    std::function<Picture()> make;
    bool keep = false;
    {
        // The generator is copied out and run after the lock is released, so a slow drawing does
        // not hold up other threads and may itself use the registry.
        const std::lock_guard guard(lock_);
        if (auto it = generated_.find(name); it != generated_.end()) make = it->second;
        keep = kept_.count(name) > 0;
    }
    if (make) {
        const auto cached = keep ? drawnCacheFile(name) : std::filesystem::path{};
        if (!cached.empty())
            if (auto p = readDrawn(cached)) return p;
        Picture p = make();
        // An empty picture is not stored, because readDrawn() refuses sizes of zero.
        if (!cached.empty() && p.width > 0 && p.height > 0) writeDrawn(cached, name, p);
        return p;
    }
    const auto path = pathOf(name);
    if (!path) {
        warnOnce(name, fmt::format("picture name '{}' refused: only letters, digits, '_', '-', '.' between slashes", name));
        return std::nullopt;
    }
    if (!isFile(*path)) {
        warnOnce(name, fmt::format("picture '{}' not found at {}", name, *path));
        return std::nullopt;
    }
    // A folder's file left out of the browser's first download comes from the page's server,
    // under the folder's own name ("flags/de.png").
    const auto slash = name.rfind('/');
    // The file name comes from the resolved path, not from the name asked for: "flags/DE" found as
    // de.png gives "flags/de.png".
    const std::string url = slash == std::string::npos ? name : name.substr(0, slash + 1) + std::filesystem::path(*path).filename().string();
    const auto state = on_demand::file(*path, url);
    {
        // Updated at every load that gets this far, so coming() reflects the latest attempt and
        // clears once the file is ready or missing.
        const std::lock_guard guard(lock_);
        if (state == on_demand::State::Coming) coming_.insert(name);
        else coming_.erase(name);
    }
    // No warning while waiting: warnOnce() writes one line per name, and a later real failure
    // would then go unlogged.
    if (state == on_demand::State::Coming) return std::nullopt;
    if (state == on_demand::State::Missing) {
        warnOnce(name, fmt::format("picture '{}' could not be fetched", name));
        return std::nullopt;
    }
    auto picture = loadPng(*path);
    if (!picture) warnOnce(name, fmt::format("picture '{}' could not be read", name));
    return picture;
}

std::optional<Picture> Pictures::loadPng(const std::string& path) {
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded) {
        spdlog::warn("cannot read picture {}: {}", path, IMG_GetError());
        return std::nullopt;
    }
    // RGBA32 means the bytes R, G, B, A in memory on any byte order, as Picture expects. The
    // conversion makes a new surface, so the loaded one is freed at once, whether or not it
    // succeeded.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!rgba) {
        spdlog::warn("cannot convert picture {}: {}", path, SDL_GetError());
        return std::nullopt;
    }
    Picture p{rgba->w, rgba->h, std::vector<std::uint8_t>(std::size_t(rgba->w) * rgba->h * 4)};
    SDL_LockSurface(rgba);
    // Copied row by row because a surface's pitch may exceed width * 4, while Picture has no
    // padding between rows.
    for (int y = 0; y < rgba->h; ++y)
        std::memcpy(p.rgba.data() + std::size_t(y) * rgba->w * 4, static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch,
                    std::size_t(rgba->w) * 4);
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return p;
}

bool Pictures::coming(const std::string& name) const {
    const std::lock_guard guard(lock_);
    return coming_.count(name) > 0;
}

// Takes the lock itself, so callers must not hold it. The name alone is remembered: a second
// problem with the same name is not logged, even if the reason differs.
void Pictures::warnOnce(const std::string& name, const std::string& line) {
    {
        const std::lock_guard guard(lock_);
        if (!warned_.insert(name).second) return;
    }
    spdlog::warn("{}", line);
}

} // namespace pp
