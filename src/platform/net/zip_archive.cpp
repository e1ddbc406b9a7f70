// Content archives over libzip: entries read by name into memory, the SHA-256 manifest
// checked with OpenSSL, packs written with their manifest.
//
// [SECTION] Hashing     SHA-256 in lower-case hex
// [SECTION] ZipArchive  reading entries under the size cap, the manifest check, templates
// [SECTION] Writing     a pack and its manifest
#include "platform/archive.h"

#ifdef __EMSCRIPTEN__
#include <sha2.h>              // Required for: SHA-256 of entries (libmd: the browser has no OpenSSL)
#else
#include <openssl/evp.h>       // Required for: SHA-256 of entries
#endif
#include <spdlog/spdlog.h>     // Required for: one log line per refused archive or entry
#include <zip.h>               // Required for: the zip container

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <system_error>

namespace pp {
namespace {

namespace fs = std::filesystem;

// A SHA-256 digest is 32 bytes and each byte prints as two digits. parseManifest() uses this width
// to find where the checksum ends and the name begins.
constexpr std::size_t kHexDigits = 64;
// 1980-01-01 00:00, the earliest time a zip entry can carry.
constexpr zip_uint16_t kDosTime = 0;
// The DOS date packs years since 1980 from bit 9, the month from bit 5 and the day below: year 0,
// month 1, day 1 gives 33.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;

// ---- [SECTION] Hashing

std::string toHex(const unsigned char* digest, std::size_t length) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        // High half first, so the byte 0xa5 prints as "a5". The bytes are unsigned, which keeps
        // the shifted value within 0 to 15 as an index.
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0f];
    }
    return out;
}

#ifdef __EMSCRIPTEN__
class Sha256 {
public:
    Sha256() { SHA256Init(&context_); }
    void add(const char* data, std::size_t size) {
        SHA256Update(&context_, reinterpret_cast<const std::uint8_t*>(data), size);
    }
    // Finishes the context, so it is called once, after the last add().
    std::string hex() {
        std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
        SHA256Final(digest.data(), &context_);
        return toHex(digest.data(), digest.size());
    }

private:
    SHA2_CTX context_;
};
#else
// Same interface as the browser's class, but any step may fail here. The first failure stays in
// ok_, later calls then do nothing, and hex() reports it as an empty string.
class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new()) {
        ok_ = context_ && EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) == 1;
    }
    ~Sha256() { EVP_MD_CTX_free(context_); }
    // The object owns its context, so a copy would free the same one twice.
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const char* data, std::size_t size) { ok_ = ok_ && EVP_DigestUpdate(context_, data, size) == 1; }

    // "" when OpenSSL failed.
    std::string hex() {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int length = 0;
        if (!ok_ || EVP_DigestFinal_ex(context_, digest.data(), &length) != 1) return {};
        return toHex(digest.data(), length);
    }

private:
    EVP_MD_CTX* context_;
    bool ok_ = false;
};
#endif

std::string sha256Hex(std::string_view data)
{
    Sha256 hash;
    hash.add(data.data(), data.size());
    return hash.hex();
}

// Upper case is refused because check() compares checksums as plain text against the lower-case
// output of toHex().
bool isLowerHex(std::string_view text)
{
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// "" with `out` filled, or why the manifest text is unusable.
std::string parseManifest(std::string_view text, std::map<std::string, std::string, std::less<>>& out)
{
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const auto end = text.find('\n');
        // Without a final newline `end` is npos and substr() takes the whole rest, so the last
        // line needs no terminator. Blank lines are skipped but still counted, which keeps the
        // reported line number true to the text.
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty()) continue;
        // The length test comes first because substr() throws when it starts past the end. A valid
        // line has at least 67 characters: 64 digits, two spaces and a name of one character or
        // more.
        const bool shaped = line.size() > kHexDigits + 2 && line.substr(kHexDigits, 2) == "  " &&
                            isLowerHex(line.substr(0, kHexDigits));
        if (!shaped) return "manifest line " + std::to_string(lineNumber) + " is not \"<sha256>  <name>\"";
        const std::string name(line.substr(kHexDigits + 2));
        // emplace() leaves an existing key alone and reports it, so a repeated name is an error
        // instead of one checksum silently winning.
        if (!out.emplace(name, std::string(line.substr(0, kHexDigits))).second)
            return "manifest lists " + name + " twice";
    }
    return {};
}

// ---- [SECTION] ZipArchive

class ZipArchive final : public Archive {
public:
    // Takes over `zip`, which close() or the destructor discards.
    ZipArchive(zip_t* zip, std::string source, ArchiveLimits limits)
        : zip_(zip), source_(std::move(source)), limits_(limits) {}
    ~ZipArchive() override { close(); }

    const std::string& source() const override { return source_; }
    bool isOpen() const override { return zip_ != nullptr; }

    std::vector<std::string> entries() const override {
        std::vector<std::string> names;
        if (!zip_) return names;
        const zip_int64_t count = zip_get_num_entries(zip_, 0);
        for (zip_int64_t i = 0; i < count; ++i)
            if (const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW)) names.emplace_back(name);
        return names;
    }

    bool contains(std::string_view name) const override { return indexOf(name).has_value(); }

    std::optional<std::string> read(std::string_view name) const override {
        const auto index = indexOf(name);
        if (!index) return std::nullopt;
        std::string data;
        // The bytes are gathered as they are inflated. When readIndex() fails partway, `data` may
        // hold the start of the entry, so it is dropped and the caller gets nothing.
        if (!readIndex(*index, limits_.maxEntryBytes, [&data](const char* bytes, std::size_t size) {
                data.append(bytes, size);
            }))
            return std::nullopt;
        return data;
    }

    std::string verify() const override {
        std::string problem = check();
        if (!problem.empty()) spdlog::warn("archive: {}: manifest check failed: {}", source_, problem);
        return problem;
    }

    // May be called repeatedly. The null handle afterwards makes entries() empty, lookups fail and
    // verify() report a closed archive.
    void close() override {
        if (zip_) zip_discard(zip_);  // read-only: nothing to write back
        zip_ = nullptr;
    }

private:
    std::optional<zip_uint64_t> indexOf(std::string_view name) const {
        // A C string cannot hold a NUL, so such a name can never match an entry.
        if (!zip_ || name.find('\0') != std::string_view::npos) return std::nullopt;
        const std::string key(name);
        // Names are matched as the raw bytes stored in the archive, the same form entries() and
        // check() use, so a listed name can be looked up again unchanged.
        const zip_int64_t index = zip_name_locate(zip_, key.c_str(), ZIP_FL_ENC_RAW);
        if (index < 0) return std::nullopt;
        return static_cast<zip_uint64_t>(index);
    }

    // Streams the entry at `index` to `sink`, refusing it once it passes `cap` bytes, whatever
    // its header claims. libzip checks the CRC at the end. False (logged) when refused or broken.
    template <typename Sink>
    bool readIndex(zip_uint64_t index, std::size_t cap, Sink&& sink) const {
        const char* rawName = zip_get_name(zip_, index, ZIP_FL_ENC_RAW);
        const std::string name = rawName ? rawName : "?";
        zip_stat_t stat;
        zip_stat_init(&stat);
        // An early way out that saves inflating an entry that admits to being too large. A missing
        // or understated size passes here and is caught by the running total below.
        if (zip_stat_index(zip_, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) && stat.size > cap) {
            spdlog::warn("archive: {}: entry {} refused: {} bytes is over the cap of {}", source_, name, stat.size, cap);
            return false;
        }
        zip_file_t* file = zip_fopen_index(zip_, index, 0);
        if (!file) {
            spdlog::warn("archive: {}: entry {} cannot be read: {}", source_, name, zip_strerror(zip_));
            return false;
        }
        std::array<char, 64 * 1024> buffer{};
        std::size_t total = 0;
        bool ok = true;
        while (true) {
            const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
            if (got == 0) break;
            if (got < 0) {
                spdlog::warn("archive: {}: entry {} is broken: {}", source_, name, zip_file_strerror(file));
                ok = false;
                break;
            }
            total += static_cast<std::size_t>(got);
            // Tested before the chunk is handed on, so the sink never gets more than `cap` bytes.
            // With a cap of 100000 and full 65536-byte reads, the first chunk is delivered and the
            // second, reaching 131072, is refused. The sink may therefore have seen part of a
            // refused entry.
            if (total > cap) {
                spdlog::warn("archive: {}: entry {} refused: over the cap of {} bytes", source_, name, cap);
                ok = false;
                break;
            }
            sink(buffer.data(), static_cast<std::size_t>(got));
        }
        zip_fclose(file);
        return ok;
    }

    // Compares both ways: each entry but the manifest must be listed with a matching checksum, and
    // each listed name must exist. Returns the first problem found, or "" when there is none.
    std::string check() const {
        if (!zip_) return "the archive is closed";
        const auto manifestText = read(kManifestName);
        if (!manifestText) return "no readable manifest.sha256";
        std::map<std::string, std::string, std::less<>> expected;
        if (std::string problem = parseManifest(*manifestText, expected); !problem.empty()) return problem;

        std::set<std::string, std::less<>> seen;
        // Counts the bytes really inflated, manifest included, rather than the sizes the directory
        // declares.
        std::size_t inflated = manifestText->size();
        const zip_int64_t count = zip_get_num_entries(zip_, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const auto index = static_cast<zip_uint64_t>(i);
            const char* rawName = zip_get_name(zip_, index, ZIP_FL_ENC_RAW);
            if (!rawName) return "an entry has no name";
            const std::string name = rawName;
            // A lookup by name yields a single entry, so with duplicates the content read later
            // could differ from the one checked here.
            if (!seen.insert(name).second) return "entry " + name + " appears twice";
            // The manifest cannot hold its own checksum. It is skipped only after entering `seen`,
            // so a second one is still caught as a duplicate.
            if (name == kManifestName) continue;
            const auto listed = expected.find(name);
            if (listed == expected.end()) return "entry " + name + " is not in the manifest";
            Sha256 hash;
            // The comparison guards the unsigned subtraction from wrapping. With a total of 100
            // and 70 already inflated, 30 remain; once the total is used up the cap is 0 and only
            // empty entries still pass.
            const std::size_t left = limits_.maxTotalBytes > inflated ? limits_.maxTotalBytes - inflated : 0;
            std::size_t entryBytes = 0;
            if (!readIndex(index, std::min(limits_.maxEntryBytes, left), [&](const char* bytes, std::size_t size) {
                    hash.add(bytes, size);
                    entryBytes += size;
                }))
                return "entry " + name + " cannot be read (or the pack inflates past " +
                       std::to_string(limits_.maxTotalBytes) + " bytes)";
            inflated += entryBytes;
            // A failed hash gives "", which never equals the 64 digits parseManifest() insists on,
            // so it counts as a mismatch.
            if (hash.hex() != listed->second) return "entry " + name + " does not match its checksum";
        }
        for (const auto& [name, digest] : expected)
            if (!seen.contains(name)) return "entry " + name + " is missing";
        return {};
    }

    zip_t* zip_;
    std::string source_;
    ArchiveLimits limits_;
};

// ---- [SECTION] Writing

struct ZipWriter {
    // Discards the unfinished archive on every early return of writeArchive(). It must be null
    // once zip_close() has succeeded, since that call frees the handle.
    zip_t* zip = nullptr;
    ~ZipWriter() {
        if (zip) zip_discard(zip);
    }
};

} // namespace

std::unique_ptr<Archive> openArchive(const std::filesystem::path& file, ArchiveLimits limits)
{
    std::error_code error;
    // A FIFO or a device would block or never end; only plain files are archives.
    if (!fs::is_regular_file(file, error)) {
        spdlog::warn("archive: {}: not a file", file.string());
        return nullptr;
    }
    int code = 0;
    // ZIP_CHECKCONS makes libzip run stricter consistency checks on the archive's structure and
    // fail the open when they do not hold.
    zip_t* zip = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!zip) {
        zip_error_t reason;
        zip_error_init_with_code(&reason, code);
        spdlog::warn("archive: {}: cannot be opened: {}", file.string(), zip_error_strerror(&reason));
        zip_error_fini(&reason);
        return nullptr;
    }
    // The directory alone tells a zip bomb: refused before a byte is inflated.
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    std::uint64_t declared = 0;
    // The entry limit is part of the condition, so an oversized directory is refused below without
    // being walked.
    for (zip_int64_t i = 0; i >= 0 && i < count && static_cast<std::uint64_t>(count) <= limits.maxEntries; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
            declared += stat.size;
    }
    if (count < 0 || static_cast<std::uint64_t>(count) > limits.maxEntries || declared > limits.maxTotalBytes) {
        spdlog::warn("archive: {}: refused: {} entries inflating to {} bytes (at most {} entries and {} bytes)",
                     file.string(), count, declared, limits.maxEntries, limits.maxTotalBytes);
        zip_discard(zip);
        return nullptr;
    }
    return std::make_unique<ZipArchive>(zip, file.string(), limits);
}

std::string writeArchive(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries,
                         bool addManifest)
{
    // libzip reads the entry data only at zip_close(), so this copy has to stay alive and
    // unchanged until then. Declared before `writer`, it also outlives the discard on an error
    // return.
    std::vector<ArchiveEntry> all = entries;
    if (addManifest) {
        std::string manifest;
        // Writes the line form parseManifest() reads: digest, two spaces, name, newline.
        for (const auto& entry : entries) manifest += sha256Hex(entry.data) + "  " + entry.name + "\n";
        all.push_back({std::string(kManifestName), std::move(manifest)});
    }

    // libzip writes to a temporary file beside `file` and renames it at zip_close().
    int code = 0;
    ZipWriter writer{zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code)};
    if (!writer.zip) return "cannot create " + file.string();
    for (const auto& entry : all) {
        // The final 0 leaves the buffer owned by `all`; libzip must not free it.
        zip_source_t* source = zip_source_buffer(writer.zip, entry.data.data(), entry.data.size(), 0);
        if (!source) return "out of memory";
        // On success the archive owns `source`; on failure it is still ours to free. Without the
        // overwrite flag a repeated name fails here, including a caller's own manifest entry when
        // one is added.
        const zip_int64_t index = zip_file_add(writer.zip, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return "cannot add " + entry.name + ": " + zip_strerror(writer.zip);
        }
        // A fixed time stamp, set in DOS form so no time zone enters it: the same entries
        // always give the same bytes.
        if (zip_file_set_dostime(writer.zip, static_cast<zip_uint64_t>(index), kDosTime, kDosDate, 0) < 0)
            return "cannot date " + entry.name + ": " + zip_strerror(writer.zip);
    }
    // The file is written here, so most disk errors surface only now. A failed close leaves the
    // handle open, and `writer` then discards it.
    if (zip_close(writer.zip) != 0) return "cannot write " + file.string() + ": " + zip_strerror(writer.zip);
    writer.zip = nullptr;
    return {};
}

} // namespace pp
