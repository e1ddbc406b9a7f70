// Download cache: level packs fetched once from the game's server and kept on disk.
//
//   auto cache = pp::openDownloadCache(root, "pack_", http);
//   auto download = cache->fetch(21, 1, url);
//   while (!download->done()) { show(download->progress()); co_await pp::nextFrame(); }
//   if (download->ok()) download->takeArchive()->close(); else log(download->error());
//
// Layout under the root (the app's data folder + the cache subfolder), with the folder prefix
// the cache was opened with:
//   <prefix><p>/v<version>/__data        the archive of pack p at that version
// Folder and file names are made here from numbers; no name from a server or an archive ever
// becomes part of a path.
//
// Rules
// - A pack folder exists only while it holds a checked archive. A download is written to a
//   staging folder beside the packs ("." names), synced, opened as a zip, checked against its
//   manifest, and only then renamed into place, so a broken, partial or corrupt download, or a
//   game killed half way, never leaves anything that looks cached.
// - fetch() downloads only when that version of that pack is not cached; a running download
//   of the same pack and version is shared. Once a version is in place the pack's other
//   versions are removed.
// - A cached archive that fails its check when opened is removed (logged) and reads as not
//   cached from then on, so the next fetch downloads it again. A reader that checks it off
//   the frame hands a failed one to discard(), to the same end.
// - Opening the cache clears staging left by a killed game, and pack folders without an
//   archive (a data file that is a folder or a FIFO counts as none). The game opens its cache
//   when it starts (Engine::downloadCache()), so no level sees such a folder as cached.
// - The transfer runs on the main thread, driven by the Http's poll(). Once it ends, writing
//   the body and checking it (which inflates the whole archive, up to ArchiveLimits) run on a
//   worker thread, and the download reads as done in the first frame after; no frame waits on
//   either. A game that exits meanwhile leaves only staging, swept at the next start.
//   Never throws.
#pragma once

#include "platform/archive.h"
#include "platform/engine/task.h"
#include "platform/http.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pp {

inline constexpr std::string_view kPackDataFile = "__data";

// prefix + pack, the folder of a pack under the cache root.
std::string packFolderName(std::string_view prefix, int pack);

// One fetch: progress while it runs, then the archive or an error text.
class Download {
public:
    bool done() const { return done_.load(std::memory_order_acquire); }
    bool ok() const { return done() && error_.empty(); }
    // Empty unless failed: the HTTP error ("server down", "HTTP 404", "timed out"...),
    // "broken download", "cannot write the download cache" or "bad pack number".
    const std::string& error() const { return error_; }
    // The HTTP status of an answer that refused the pack (404: the server has no such pack);
    // 0 for every other outcome.
    int status() const { return status_; }
    // 0..1; reaches 1 only on success.
    double progress() const;
    // On success, the cached data file, and the archive opened on it (once; then none).
    const std::filesystem::path& file() const { return file_; }
    std::unique_ptr<Archive> takeArchive() { return std::move(archive_); }

    // ---- For DownloadCache implementations
    void track(HttpReply reply) { source_ = std::move(reply); }
    void succeed(std::filesystem::path file, std::unique_ptr<Archive> archive);
    void fail(std::string error, int status = 0);
    // From the worker that wrote and checked the body: ends the download, failed unless
    // `error` is "". The one call made off the main thread.
    void finishChecked(std::string error, std::filesystem::path file, std::unique_ptr<Archive> archive);

private:
    std::atomic<bool> done_{false};
    std::string error_;
    int status_ = 0;
    double finalProgress_ = 0.0;
    HttpReply source_;
    std::filesystem::path file_;
    std::unique_ptr<Archive> archive_;
};

class DownloadCache {
public:
    virtual ~DownloadCache() = default;

    virtual bool ready() const = 0;                           // can take requests
    virtual const std::filesystem::path& root() const = 0;

    // The archive of `pack` at `version`, from the cache or else from `url`.
    virtual std::shared_ptr<Download> fetch(int pack, int version, const std::string& url) = 0;

    virtual bool hasPack(int pack) const = 0;                 // its folder exists
    virtual bool isCached(int pack, int version) const = 0;
    // The data file of the first version folder (in file-system order) that has one.
    virtual std::optional<std::filesystem::path> archivePath(int pack) const = 0;
    // That file opened and checked; a broken one is removed and gives none.
    virtual std::unique_ptr<Archive> openCached(int pack) = 0;
    // The data file `file` of `pack` (as archivePath() gave it) failed its check where it was
    // read (off the frame): removed as openCached() removes a broken one. A file that is not
    // a data file of that pack is left alone.
    virtual void discard(int pack, const std::filesystem::path& file) = 0;
};

// The cache in `root` (made if missing), its packs in folders named `folderPrefix` + number,
// downloading through `http`, which must outlive it.
std::unique_ptr<DownloadCache> openDownloadCache(std::filesystem::path root, std::string folderPrefix, Http& http,
                                                 ArchiveLimits limits = {});

// For tasks: `co_await whenDone(download);` resumes in the first frame the download is done.
inline WaitAwaiter whenDone(std::shared_ptr<Download> download) {
    return until([download = std::move(download)] { return download->done(); });
}

} // namespace pp
