// Content archives: zip files of named entries (level packs), read into memory by name.
//
//   auto pack = pp::openArchive(file);                  // none when it is not a readable zip
//   if (pack && pack->verify().empty())
//       if (auto tpl = pack->loadTemplate("21_3.tpl")) build(*tpl);
//   pack->close();                                       // templates already loaded stay valid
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
// - Template entries (".tpl") are JSON, laid out in docs/template-format.md. One that does not
//   parse is skipped with a log line naming the archive and the entry.
// - Archives are used from one thread. Never throws.
#pragma once

#include "platform/math.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pp {

inline constexpr std::string_view kArchiveExtension = ".pak";
inline constexpr std::string_view kTemplateExtension = ".tpl";
inline constexpr std::string_view kManifestName = "manifest.sha256";

// ---- Object templates, as the pack carries them. Game code turns them into objects.

enum class TemplateCollider { Box, Sphere, Capsule, Hull };

// One generated mesh of a template (the shapes of platform/render.h, except "model").
struct TemplatePart {
    std::string shape;           // "box", "roundedBox", "sphere", "capsule", "cylinder", "cone",
                                 // "torus", "star" or "heart"
    Vec3 size{1.0f};             // full extents, before the template's scale
    float detail = 0.0f;         // roundedBox: corner radius; torus: tube radius / outer radius
    Vec3 color{1.0f};            // RGB, 0..1
    Vec3 offset{0.0f};           // from the template's origin
    Vec3 rotation{0.0f};         // degrees, applied z, then x, then y
};

struct TemplateSpec {
    std::string name;                          // as written in the pack; may be ""
    std::string tag = "object";
    std::string kind;                          // an object-catalogue id, or "" for inline parts
    std::vector<TemplatePart> parts;           // replace the kind's parts when not empty
    std::optional<TemplateCollider> collider;  // none: the kind's, else hull
    std::optional<float> mass;                 // none: the kind's, else 1
    float scale = 1.0f;                        // enlarges parts and collider alike
};

// Reads one template. On failure gives none and sets `error` to what was wrong
// ("parts[1].size: must be three numbers above 0 and at most 10").
std::optional<TemplateSpec> parseTemplate(std::string_view json, std::string& error);
// The JSON that parseTemplate() reads back as `tpl` (the pack tool writes templates with it).
std::string writeTemplate(const TemplateSpec& tpl);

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
    // The template in entry `name` (the full name, "21_3.tpl"): none when absent (silently)
    // or when it does not parse (one log line).
    virtual std::optional<TemplateSpec> loadTemplate(std::string_view name) const = 0;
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
