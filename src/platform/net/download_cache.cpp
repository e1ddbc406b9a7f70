// The level-pack download cache on disk: staged, synced, checked, then renamed into place.
//
// [SECTION] Durable files   writing and syncing with POSIX calls (std::filesystem has no fsync)
// [SECTION] FileCache       fetching, placing, checking and removing packs
//
// Why a staging folder and not a temporary file inside the pack folder: the game counts a pack
// as present as soon as its folder exists, so that folder may only appear, by one rename, with
// a checked archive already in it.
#include "platform/download_cache.h"

#include "platform/engine/off_frame.h"

#include <fcntl.h>             // Required for: open()
#include <spdlog/spdlog.h>     // Required for: one log line per problem
#include <unistd.h>            // Required for: write(), fsync(), close()

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

namespace pp {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStagingPrefix = ".incoming-";
constexpr std::string_view kTrashPrefix = ".trash-";
constexpr std::string_view kTemporaryName = "download.tmp";

std::string versionFolderName(int version)
{
    return "v" + std::to_string(version);
}

// ---- [SECTION] Durable files

// "" on success, else what failed.
std::string writeDurably(const fs::path& file, std::string_view data)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot create " + file.string() + ": " + std::strerror(errno);
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string reason = std::strerror(errno);
            ::close(fd);
            return "cannot write " + file.string() + ": " + reason;
        }
        written += static_cast<std::size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    const std::string reason = synced ? std::string() : std::strerror(errno);
    if (::close(fd) != 0 || !synced) return "cannot sync " + file.string() + ": " + reason;
    return {};
}

// A rename is only durable once the folder holding the new name is synced.
bool syncFolder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool holdsData(const fs::path& versionFolder)
{
    std::error_code error;
    return fs::is_regular_file(versionFolder / kPackDataFile, error);
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The prefix followed by digits only: the folders this cache makes.
bool isPackFolderName(std::string_view prefix, std::string_view name)
{
    if (!startsWith(name, prefix) || name.size() == prefix.size()) return false;
    for (const char c : name.substr(prefix.size()))
        if (c < '0' || c > '9') return false;
    return true;
}

// ---- [SECTION] Placing a download (on a worker thread)
//
// Everything here reads only its arguments and the disk, so it can run off the main thread:
// writing the body, the full manifest check (which inflates the whole pack) and the renames.

std::atomic<int> gTrashCount{0};

fs::path packFolderOf(const fs::path& root, std::string_view prefix, int pack) { return root / packFolderName(prefix, pack); }

// One rename takes `path` out of sight at once; deleting its contents can then fail half
// way without harm (the sweep at the next start finishes it).
void trashPath(const fs::path& root, const fs::path& path)
{
    std::error_code error;
    fs::path bin;
    do {
        bin = root / (std::string(kTrashPrefix) + std::to_string(++gTrashCount));
    } while (fs::exists(bin, error));
    fs::rename(path, bin, error);
    if (!error) syncFolder(path.parent_path());
    fs::remove_all(error ? path : bin, error);
    if (error) spdlog::warn("download cache: cannot remove {}: {}", path.string(), error.message());
}

// staging/v<n>/download.tmp becomes <prefix><p>/v<n>/__data, each step synced.
std::string moveIntoPlace(const fs::path& root, std::string_view prefix, int pack, int version, const fs::path& staging)
{
    const std::string versionName = versionFolderName(version);
    const fs::path stagedVersion = staging / versionName;
    std::error_code error;
    fs::rename(stagedVersion / kTemporaryName, stagedVersion / kPackDataFile, error);
    if (error) return "cannot rename the download: " + error.message();
    if (!syncFolder(stagedVersion)) return "cannot sync " + stagedVersion.string();

    const fs::path target = packFolderOf(root, prefix, pack);
    if (!fs::exists(target, error)) {
        fs::rename(staging, target, error);
        if (error) return "cannot move the pack into place: " + error.message();
        if (!syncFolder(root)) return "cannot sync " + root.string();
        return {};
    }
    const fs::path targetVersion = target / versionName;
    if (fs::exists(targetVersion, error)) trashPath(root, targetVersion);
    fs::rename(stagedVersion, targetVersion, error);
    if (error) return "cannot move the version into place: " + error.message();
    if (!syncFolder(target)) return "cannot sync " + target.string();
    fs::remove_all(staging, error);
    return {};
}

void removeOtherVersions(const fs::path& root, std::string_view prefix, int pack, const std::string& keep)
{
    std::error_code error;
    std::vector<fs::path> others;
    for (fs::directory_iterator it(packFolderOf(root, prefix, pack), error), end; !error && it != end; it.increment(error))
        if (it->path().filename() != keep) others.push_back(it->path());
    for (const auto& other : others) trashPath(root, other);
}

bool checkDownload(const fs::path& file, ArchiveLimits limits)
{
    auto archive = openArchive(file, limits);
    return archive && archive->verify().empty();
}

// Stage, check, rename into place; nothing is left on failure. Ends `download` either way.
void placeOnDisk(const fs::path& root, std::string_view prefix, ArchiveLimits limits, const HttpRequest& reply, int pack, int version,
                 Download& download)
{
    const std::string folder = packFolderName(prefix, pack);
    const std::string versionName = versionFolderName(version);
    const fs::path staging = root / (std::string(kStagingPrefix) + folder + "-" + versionName);
    const fs::path stagedVersion = staging / versionName;
    const fs::path temporary = stagedVersion / kTemporaryName;
    std::error_code error;
    fs::remove_all(staging, error);
    fs::create_directories(stagedVersion, error);

    std::string problem = error ? "cannot make " + stagedVersion.string() + ": " + error.message()
                                : writeDurably(temporary, reply.body());
    if (!problem.empty()) {
        spdlog::error("download cache: {}", problem);
        fs::remove_all(staging, error);
        download.finishChecked("cannot write the download cache", {}, nullptr);
        return;
    }

    if (!checkDownload(temporary, limits)) {
        spdlog::warn("download cache: {} version {} from {} is broken; nothing kept", folder, version,
                     reply.url().substr(0, reply.url().find('?')));
        fs::remove_all(staging, error);
        download.finishChecked("broken download", {}, nullptr);
        return;
    }

    problem = moveIntoPlace(root, prefix, pack, version, staging);
    if (!problem.empty()) {
        spdlog::error("download cache: {} version {}: {}", folder, version, problem);
        fs::remove_all(staging, error);
        download.finishChecked("cannot write the download cache", {}, nullptr);
        return;
    }
    removeOtherVersions(root, prefix, pack, versionName);
    const fs::path file = packFolderOf(root, prefix, pack) / versionName / kPackDataFile;
    download.finishChecked({}, file, openArchive(file, limits));
}

// ---- [SECTION] FileCache

class FileCache final : public DownloadCache {
public:
    FileCache(fs::path root, std::string prefix, Http& http, ArchiveLimits limits)
        : root_(std::move(root)), prefix_(std::move(prefix)), http_(http), limits_(limits), alive_(std::make_shared<bool>(true)) {
        std::error_code error;
        moveAsideStrayRoot();
        fs::create_directories(root_, error);
        if (error) {
            spdlog::error("download cache: cannot make {}: {}", root_.string(), error.message());
            return;
        }
        sweep();
    }

    bool ready() const override { return true; }
    const fs::path& root() const override { return root_; }

    std::shared_ptr<Download> fetch(int pack, int version, const std::string& url) override {
        auto download = std::make_shared<Download>();
        if (pack < 1) {
            download->fail("bad pack number");
            return download;
        }
        const Key key{pack, version};
        if (const auto running = running_.find(key); running != running_.end()) {
            if (auto shared = running->second.lock(); shared && !shared->done()) return shared;
        }
        if (isCached(pack, version)) {
            const fs::path file = dataFile(pack, version);
            if (auto archive = openOrRemove(pack, file)) {
                download->succeed(file, std::move(archive));
                return download;
            }
        }

        auto reply = http_.get(url);
        download->track(reply);
        running_[key] = download;
        std::weak_ptr<bool> alive = alive_;
        reply->setOnDone([this, alive, download, reply = std::weak_ptr<HttpRequest>(reply), pack, version](
                             const HttpRequest&) {
            if (alive.expired()) return;
            if (const HttpReply done = reply.lock()) place(download, done, pack, version);
        });
        return download;
    }

    bool hasPack(int pack) const override {
        std::error_code error;
        return pack >= 1 && fs::is_directory(packFolder(pack), error);
    }

    bool isCached(int pack, int version) const override {
        return pack >= 1 && holdsData(packFolder(pack) / versionFolderName(version));
    }

    std::optional<fs::path> archivePath(int pack) const override {
        if (!hasPack(pack)) return std::nullopt;
        std::error_code error;
        for (fs::directory_iterator it(packFolder(pack), error), end; !error && it != end; it.increment(error)) {
            if (holdsData(it->path())) return it->path() / kPackDataFile;
        }
        spdlog::warn("download cache: {} holds no archive", packFolderName(prefix_, pack));
        return std::nullopt;
    }

    std::unique_ptr<Archive> openCached(int pack) override {
        const auto file = archivePath(pack);
        return file ? openOrRemove(pack, *file) : nullptr;
    }

    void discard(int pack, const fs::path& file) override {
        const fs::path versionFolder = file.parent_path();
        if (pack < 1 || file.filename() != kPackDataFile || versionFolder.parent_path() != packFolder(pack)) {
            spdlog::warn("download cache: {} is no data file of {}; not removed", file.string(), packFolderName(prefix_, pack));
            return;
        }
        spdlog::warn("download cache: {} failed its check; removed", file.string());
        removeVersion(pack, versionFolder);
    }

private:
    using Key = std::pair<int, int>;

    fs::path packFolder(int pack) const { return root_ / packFolderName(prefix_, pack); }
    fs::path dataFile(int pack, int version) const {
        return packFolder(pack) / versionFolderName(version) / kPackDataFile;
    }

    std::unique_ptr<Archive> openOrRemove(int pack, const fs::path& file) {
        auto archive = openArchive(file, limits_);
        if (archive && archive->verify().empty()) return archive;
        if (archive) archive->close();
        discard(pack, file);
        return nullptr;
    }

    // Runs on the main thread when the request ends; the disk work and the check, which may
    // inflate up to the archive cap, go to a worker so no frame waits on them.
    void place(const std::shared_ptr<Download>& download, const HttpReply& reply, int pack, int version) {
        if (!reply->ok()) {
            download->fail(reply->error(), reply->status() >= 400 ? reply->status() : 0);
            return;
        }
        // In the browser build, which has no threads, this runs in the frame the reply arrives.
        runOffFrame([root = root_, prefix = prefix_, limits = limits_, reply, pack, version, download] {
            placeOnDisk(root, prefix, limits, *reply, pack, version, *download);
        });
    }

    // Removes a broken version; the whole pack folder when nothing usable is left in it, so the
    // pack reads as not cached.
    void removeVersion(int pack, const fs::path& versionFolder) {
        std::error_code error;
        bool othersUsable = false;
        for (fs::directory_iterator it(packFolder(pack), error), end; !error && it != end; it.increment(error))
            othersUsable = othersUsable || (it->path() != versionFolder && holdsData(it->path()));
        trash(othersUsable ? versionFolder : packFolder(pack));
    }

    void trash(const fs::path& path) { trashPath(root_, path); }

    // A file (or anything but a folder) where the cache folder belongs would fail every
    // download; it is kept beside it for a look, and the cache starts empty.
    void moveAsideStrayRoot() {
        std::error_code error;
        const fs::path bare = root_.has_filename() ? root_ : root_.parent_path();
        if (!fs::exists(fs::symlink_status(bare, error)) || fs::is_directory(bare, error)) return;
        for (int n = 1; n < 1000; ++n) {
            fs::path target = bare;
            target += ".broken-" + std::to_string(n);
            if (fs::exists(fs::symlink_status(target, error))) continue;
            fs::rename(bare, target, error);
            if (error) break;
            spdlog::warn("download cache: {} is not a folder; moved it to {}", bare.string(), target.string());
            return;
        }
        spdlog::error("download cache: {} is not a folder and cannot be moved aside: {}", bare.string(),
                      error.message());
    }

    // Leftovers of a killed game or a damaged disk: staging and trash folders, anything but a
    // folder under a pack's name, archives that do not open (truncated, garbage), pack folders
    // with no archive left.
    void sweep() {
        std::error_code error;
        std::vector<fs::path> stale;
        for (fs::directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (startsWith(name, kStagingPrefix) || startsWith(name, kTrashPrefix)) {
                stale.push_back(it->path());
                continue;
            }
            if (!isPackFolderName(prefix_, name)) continue;
            std::error_code kind;
            if (!it->is_directory(kind)) {
                spdlog::warn("download cache: {} is not a folder; removed", it->path().string());
                stale.push_back(it->path());
                continue;
            }
            bool usable = false;
            std::vector<fs::path> broken;
            std::error_code inner;
            for (fs::directory_iterator v(it->path(), inner), vEnd; !inner && v != vEnd; v.increment(inner)) {
                if (!holdsData(v->path())) continue;
                // Opening reads the zip's directory only; the full check runs when it is used.
                if (auto archive = openArchive(v->path() / kPackDataFile, limits_)) {
                    archive->close();
                    usable = true;
                    continue;
                }
                spdlog::warn("download cache: {} is not a readable pack (truncated or garbage); removed",
                             (v->path() / kPackDataFile).string());
                broken.push_back(v->path());
            }
            for (const auto& version : broken) fs::remove_all(version, inner);
            if (!usable) {
                spdlog::warn("download cache: {} holds no archive; removed", name);
                stale.push_back(it->path());
            }
        }
        for (const auto& path : stale) fs::remove_all(path, error);
    }

    fs::path root_;
    std::string prefix_;
    Http& http_;
    ArchiveLimits limits_;
    std::shared_ptr<bool> alive_;      // callbacks of requests that outlive the cache check it
    std::map<Key, std::weak_ptr<Download>> running_;
};

} // namespace

std::string packFolderName(std::string_view prefix, int pack)
{
    return std::string(prefix) + std::to_string(pack);
}

double Download::progress() const
{
    if (done()) return finalProgress_;
    return source_ ? std::min(source_->progress(), 0.999) : 0.0;
}

void Download::succeed(std::filesystem::path file, std::unique_ptr<Archive> archive)
{
    if (done()) return;
    finalProgress_ = 1.0;
    file_ = std::move(file);
    archive_ = std::move(archive);
    source_.reset();  // frees the body held in the reply
    done_.store(true, std::memory_order_release);
}

void Download::fail(std::string error, int status)
{
    if (done()) return;
    finalProgress_ = progress();
    status_ = status;
    error_ = error.empty() ? std::string("download failed") : std::move(error);
    source_.reset();
    done_.store(true, std::memory_order_release);
}

void Download::finishChecked(std::string error, std::filesystem::path file, std::unique_ptr<Archive> archive)
{
    // The main thread may read source_ until done_ is set: it is left alone here, and goes
    // with the Download.
    finalProgress_ = error.empty() ? 1.0 : (source_ ? std::min(source_->progress(), 0.999) : 0.0);
    error_ = std::move(error);
    file_ = std::move(file);
    archive_ = std::move(archive);
    done_.store(true, std::memory_order_release);
}

std::unique_ptr<DownloadCache> openDownloadCache(std::filesystem::path root, std::string folderPrefix, Http& http,
                                                 ArchiveLimits limits)
{
    return std::make_unique<FileCache>(std::move(root), std::move(folderPrefix), http, limits);
}

} // namespace pp
