// Object templates as level packs carry them: entries named "<level>_<n>.tpl" (and the new
// packs' "np_..."), JSON laid out in docs/template-format.md. The game turns them into objects
// (level/pack_templates.h); the pack tool writes them.
#pragma once

#include "platform/archive.h"
#include "platform/math.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pairpile {

using pp::Vec3;

inline constexpr std::string_view kTemplateExtension = ".tpl";
// Templates are a few hundred bytes; anything much bigger is not one of ours.
inline constexpr std::size_t kMaxTemplateBytes = 64u << 10;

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

// The template in entry `name` of `archive` (the full name, "21_3.tpl"): none when absent
// (silently), larger than kMaxTemplateBytes, unreadable or not a template (one log line each,
// naming the archive and the entry).
std::optional<TemplateSpec> loadTemplate(const pp::Archive& archive, std::string_view name);

} // namespace pairpile
