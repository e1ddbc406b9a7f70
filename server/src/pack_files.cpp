// Pack lookup confined to the packs folder, content-hash ETags, conditional and range replies.
#include "pack_files.h"

#include "byte_range.h"

#include <openssl/evp.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>    // Required for: opendir()
#include <condition_variable>
#include <fcntl.h>     // Required for: open()
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <sys/stat.h>  // Required for: fstat()
#include <thread>
#include <unistd.h>    // Required for: pread()
#include <unordered_map>

namespace pairpile::server {

namespace fs = std::filesystem;

namespace {

// Finds packs by name inside one folder and answers requests for them with ETags, 304s and ranges.
// serve() has Impl::open() resolve the path and open the file, then picks the reply from the
// request's headers. Tags come from a map keyed by resolved path; a file version without an entry
// is queued for the hasher thread and served untagged meanwhile. The map, the queue and the
// wake-up share one mutex, which is not held while a file is read. serve() expects a path that
// isPackPath() has accepted.
constexpr std::string_view packPrefix = "/Plindo/levelPack_";
constexpr std::string_view packSuffix = ".pak";

// Stands for a file's content without reading it: a file moved into place brings another inode,
// and one rewritten in place another time or size. Any difference makes the stored tag stale.
struct FileVersion {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileVersion&) const = default;
};

FileVersion versionOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size,
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Nothing when the file cannot be read to its end, or `stop` was set meanwhile.
std::optional<std::string> hashFile(int fd, std::uint64_t size, const std::atomic<bool>& stop) {
    // The unique_ptr frees the context on each of the early returns below.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    std::array<unsigned char, 64 * 1024> buffer;
    std::uint64_t offset = 0;
    while (offset < size) {
        // Tested once per 64 KiB block, so shutdown need not wait for a large pack to be hashed to
        // its end.
        if (stop) return std::nullopt;
        const auto got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // Zero bytes before `size` is reached means the file shrank while being read; no tag is
        // given rather than one for part of it.
        if (got <= 0) return std::nullopt;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
        offset += static_cast<std::uint64_t>(got);
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
    unsigned int digestLength = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &digestLength) != 1) return std::nullopt;
    static constexpr char hex[] = "0123456789abcdef";
    // The quotes belong to the tag, as HTTP writes a strong ETag. 16 digest bytes make 32 hex
    // digits, 34 characters in all.
    std::string tag = "\"";
    for (unsigned int i = 0; i < 16 && i < digestLength; ++i) {
        tag += hex[digest[i] >> 4];
        tag += hex[digest[i] & 0xf];
    }
    tag += '"';
    return tag;
}

// Compares whole path components, not characters, so /packs2/a is not inside /packs. The root
// itself does not count as inside.
bool isInside(const fs::path& root, const fs::path& candidate) {
    const auto [r, c] = std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
    return r == root.end() && c != candidate.end();
}

// Regular files only. Without O_NONBLOCK, opening a FIFO would wait for a writer.
FileHandle openRegular(const fs::path& path, struct stat& st) {
    // The caller has already resolved symlinks, so O_NOFOLLOW only refuses one put in the file's
    // place since then.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    // Asks the open descriptor, not the path, so type, size and version in `st` belong to the very
    // file that will be read.
    if (!file.isOpen() || ::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return file;
}

}  // namespace

// ETags are computed off the event loops: those of the packs there at start before the server listens,
// those of new or changed files on a thread of their own; until that is done, the file is served
// without one.
class PackFiles::Impl {
public:
    // Existing packs are hashed here, on the constructing thread, so start takes as long as
    // reading them all. A pack that fails to resolve or lies outside the folder is skipped.
    explicit Impl(const fs::path& folder) {
        std::error_code ec;
        root = fs::canonical(folder, ec);
        if (ec || !fs::is_directory(root, ec))
            throw std::runtime_error("packs folder '" + folder.string() + "' is not a folder");
        if (const auto why = problem())
            throw std::runtime_error("packs folder '" + folder.string() + "' cannot be read: " + *why);
        for (const auto& entry : fs::directory_iterator(root, ec)) {
            if (!isPackPath("/Plindo/" + entry.path().filename().string())) continue;
            std::error_code unresolved;
            const auto real = fs::canonical(entry.path(), unresolved);
            if (!unresolved && isInside(root, real)) hash(real.string());
        }
        // Started last: a throw above leaves no running thread behind, and the hasher finds the
        // other members ready.
        hasher = std::thread([this] { hashWhenAsked(); });
    }

    ~Impl() {
        {
            // Setting the flag under the mutex keeps it from falling between the hasher's test and
            // its sleep, where the notification would be lost and join() would wait for good.
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        hasher.join();
    }

    // Lists the folder and opens the first pack in it: a folder without the right to list it, or with
    // packs its user may not read, would answer every pack 404.
    std::optional<std::string> problem() const {
        const auto fail = [](const char* what) { return std::string(what) + ": " + std::strerror(errno); };
        DIR* dir = ::opendir(root.c_str());
        if (!dir) return fail("cannot open the folder");
        std::optional<std::string> found;
        // readdir() returns null both at the end and on an error; only errno tells them apart, so
        // it is cleared first.
        errno = 0;
        while (const auto* entry = ::readdir(dir)) {
            if (!isPackPath(std::string("/Plindo/") + entry->d_name)) continue;
            // One pack is tried and the loop ends. A folder that lists well but holds no packs is
            // no problem.
            const int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0) found = fail((std::string("cannot open ") + entry->d_name).c_str());
            else ::close(fd);
            break;
        }
        if (!found && errno != 0) found = fail("cannot list the folder");
        ::closedir(dir);
        return found;
    }

    // The open file with the size and tag of that same version; `etag` is empty until the version
    // is hashed.
    struct OpenPack {
        FileHandle file;
        std::uint64_t size = 0;
        std::string etag;
    };

    // Resolves symlinks before the inside test, so a link that leads out of the folder is turned
    // away as if missing. The prefix is cut off unchecked, which relies on isPackPath() having
    // passed.
    std::optional<OpenPack> open(std::string_view path) {
        const std::string name(path.substr(std::string_view("/Plindo/").size()));
        std::error_code ec;
        const auto real = fs::canonical(root / name, ec);
        if (ec || !isInside(root, real)) return std::nullopt;
        struct stat st {};
        auto file = openRegular(real, st);
        if (!file.isOpen()) return std::nullopt;
        return OpenPack{std::move(file), static_cast<std::uint64_t>(st.st_size), etagOf(real.string(), versionOf(st))};
    }

    // The known ETag of this version of the file, or none yet: then the file is queued for hashing.
    std::string etagOf(const std::string& path, const FileVersion& version) {
        const std::lock_guard lock(mutex);
        if (const auto it = etags.find(path); it != etags.end() && it->second.version == version) return it->second.etag;
        // insert() succeeds only for a path not already queued, so many requests for one new file
        // cause a single wake-up and a single hash.
        if (queued.insert(path).second) wake.notify_one();
        return {};
    }

    // The version is taken before the content is read. If the file is changed meanwhile, the entry
    // stored does not match its new version, and the next request queues it again.
    void hash(const std::string& path) {
        struct stat st {};
        const auto file = openRegular(path, st);
        if (!file.isOpen()) return;
        const auto etag = hashFile(file.fd(), static_cast<std::uint64_t>(st.st_size), stopping);
        if (!etag) {
            // hashFile() also returns nothing when told to stop, which is no read error.
            if (!stopping) spdlog::error("packs: cannot read {}", path);
            return;
        }
        const std::lock_guard lock(mutex);
        etags[path] = {versionOf(st), *etag};
    }

    // The lock is dropped while hashing so that etagOf() does not hold up requests. The path
    // leaves the queue only afterwards, so requests during the hashing do not queue it again.
    void hashWhenAsked() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || !queued.empty(); });
            if (stopping) return;
            const auto path = *queued.begin();
            lock.unlock();
            hash(path);
            lock.lock();
            queued.erase(path);
        }
    }

    fs::path root;
    struct Known {
        FileVersion version;
        std::string etag;
    };
    std::mutex mutex;
    std::condition_variable wake;
    // Keyed by resolved path, so two names linked to one file share an entry. A new version
    // overwrites the old one.
    std::unordered_map<std::string, Known> etags;
    std::set<std::string> queued;  // paths waiting for the hasher
    // Atomic because hashFile() reads it without holding the mutex.
    std::atomic<bool> stopping{false};
    std::thread hasher;
};

PackFiles::PackFiles(const fs::path& folder) : impl_(std::make_unique<Impl>(folder)) {}
PackFiles::~PackFiles() = default;

std::optional<std::string> PackFiles::problem() const { return impl_->problem(); }

// The length test leaves room for at least one digit and keeps prefix and suffix from overlapping:
// "/Plindo/levelPack_12.pak" has 24 characters, 18 + 4 fixed, which leaves "12". Up to 10 digits
// pass, and as nothing else does, no slash or ".." can reach the file lookup.
bool PackFiles::isPackPath(std::string_view path) {
    if (path.size() <= packPrefix.size() + packSuffix.size()) return false;
    if (path.substr(0, packPrefix.size()) != packPrefix) return false;
    if (path.substr(path.size() - packSuffix.size()) != packSuffix) return false;
    const auto number = path.substr(packPrefix.size(), path.size() - packPrefix.size() - packSuffix.size());
    if (number.size() > 10) return false;
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The order of the tests matters: method, then file, then If-None-Match, then range, so a client
// whose copy is current gets 304 even when it asks for a part.
Reply PackFiles::serve(const Request& request) {
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        auto reply = textReply(request, http::status::method_not_allowed, "method not allowed\n");
        reply.set(http::field::allow, "GET, HEAD");
        return reply;
    }
    auto pack = impl_->open(targetPath(request.target()));
    if (!pack) return textReply(request, http::status::not_found, "not found\n");

    // Without an ETag yet, no validator can match: the whole file is sent.
    const bool tagged = !pack->etag.empty();
    const auto withHeaders = [&](auto& reply) {
        if (tagged) reply.set(http::field::etag, pack->etag);
        reply.set(http::field::accept_ranges, "bytes");
        reply.set(http::field::cache_control, "no-cache");
    };

    if (const auto noneMatch = request[http::field::if_none_match];
        tagged && !noneMatch.empty() && noneMatchHits(noneMatch, pack->etag)) {
        TextReply reply{http::status::not_modified, request.version()};
        withHeaders(reply);
        return reply;
    }

    RangeRequest range;
    const auto ifRange = request[http::field::if_range];
    // If-Range names the version the client holds part of. When it differs, or no tag is known
    // yet, the Range header is not read and the whole file goes out, so parts of two versions are
    // not joined.
    if (ifRange.empty() || (tagged && trim(ifRange) == pack->etag)) range = parseRange(request[http::field::range], pack->size);

    if (range.kind == RangeRequest::Kind::unsatisfiable) {
        auto reply = textReply(request, http::status::range_not_satisfiable, "range not satisfiable\n");
        withHeaders(reply);
        // Tells the client the real size, so that it can ask again with a range that fits.
        reply.set(http::field::content_range, "bytes */" + std::to_string(pack->size));
        return reply;
    }

    const bool partial = range.kind == RangeRequest::Kind::part;
    const ByteRange sent = partial ? range.range : ByteRange{0, pack->size};
    const auto status = partial ? http::status::partial_content : http::status::ok;
    const auto finish = [&](auto& reply) {
        withHeaders(reply);
        reply.set(http::field::content_type, "application/octet-stream");
        // The end is inclusive: 50 bytes from 100 of a 1000-byte pack give "bytes 100-149/1000".
        if (partial)
            reply.set(http::field::content_range, "bytes " + std::to_string(sent.first) + "-" +
                                                      std::to_string(sent.first + sent.length - 1) + "/" +
                                                      std::to_string(pack->size));
        reply.content_length(sent.length);
    };

    // HEAD carries the status and headers of the matching GET, the length included, but no body.
    if (request.method() == http::verb::head) {
        TextReply reply{status, request.version()};
        finish(reply);
        return reply;
    }
    FileReply reply{status, request.version()};
    // Moves the file out of `pack`; finish() may still run after it, as it uses only the tag and
    // size.
    reply.body() = {std::move(pack->file), sent.first, sent.length};
    finish(reply);
    return reply;
}

}  // namespace pairpile::server
