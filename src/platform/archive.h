// Content archives: zip files of named entries (level packs), read into memory by name.
//
//   auto pack = pp::openArchive(file);                  // none when it is not a readable zip
//   if (pack && pack->verify().empty())
//       if (auto text = pack->read("21_3.tpl")) use(*text);
//   pack->close();                                       // what was read stays valid
//
// Rules
// - An entry name is only ever a key into the archive: "../x" or "/etc/passwd" is looked up
//   among the entries like any other name, and nothing is extracted to the file system.
// - An entry larger than ArchiveLimits::maxEntryBytes is refused (logged), however the zip
//   describes it. A zip of more than maxEntries entries, or whose entries add up to more than
//   maxTotalBytes inflated (as its directory declares them, or as verify() finds them), does
//   not open or does not verify: a small download that inflates to gigabytes (a zip bomb) is
//   refused before it is read, and never read whole. The figures, beside those of a real pack,
//   are in docs/level-packs.md.
// - Every pack carries a manifest, the text entry "manifest.sha256": one line
//   "<64 lower-case hex digits of SHA-256>  <entry name>" (two spaces) for every other entry,
//   each exactly once. verify() checks it; writeArchive() writes it.
// - Archives are used from one thread. Never throws.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pp {

inline constexpr std::string_view kArchiveExtension = ".pak";
inline constexpr std::string_view kManifestName = "manifest.sha256";

// ---- Archives

struct ArchiveLimits {
    std::size_t maxEntryBytes = 16u << 20;
    std::size_t maxTotalBytes = 16u << 20;
    std::size_t maxEntries = 4096;
};

class Archive {
public:
    virtual ~Archive() = default;

    virtual const std::string& source() const = 0;    // the file, as log lines name it
    virtual bool isOpen() const = 0;                   // false after close()

    virtual std::vector<std::string> entries() const = 0;          // in archive order
    virtual bool contains(std::string_view name) const = 0;
    // The bytes of the entry named exactly `name`; none when absent, over the cap, or broken.
    virtual std::optional<std::string> read(std::string_view name) const = 0;
    // "" when the manifest matches every entry, else why not (also logged).
    virtual std::string verify() const = 0;

    virtual void close() = 0;                          // reads give none from now on
};

// Opens a zip file for reading. None (with a log line) when the file is missing, not a regular
// file, or not a zip.
std::unique_ptr<Archive> openArchive(const std::filesystem::path& file, ArchiveLimits limits = {});

struct ArchiveEntry {
    std::string name;
    std::string data;
};

// Writes `entries` as a zip at `file` (replaced whole, never left half written) and, with
// `addManifest`, the manifest of them. "" on success, else why not.
std::string writeArchive(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries,
                         bool addManifest = true);

} // namespace pp
