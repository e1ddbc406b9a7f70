// Object templates in packs: JSON to TemplateSpec and back, every value range-checked since
// the text comes from the network.
#include "content/template_format.h"

#include <nlohmann/json.hpp>   // Required for: the template text

#include <array>
#include <cmath>
#include <string>

#include <spdlog/spdlog.h>

namespace pairpile {
namespace {

using nlohmann::json;

constexpr int kFormat = 1;
// The messages in text() and readTemplate() spell out 64 and 32, so they change with these limits.
constexpr std::size_t kMaxParts = 32;
constexpr std::size_t kMaxTextBytes = 64;

// "model" is left out on purpose: a pack must never name a file on the player's device.
constexpr std::array<std::string_view, 9> kShapes{"box",      "roundedBox", "sphere", "capsule", "cylinder",
                                                  "cone",     "torus",      "star",   "heart"};

// Used both ways: parsing turns the name into the value, writing turns the value into the name. A
// collider without an entry here would be left out of the written text.
constexpr std::array<std::pair<std::string_view, TemplateCollider>, 4> kColliders{{
    {"box", TemplateCollider::Box},
    {"sphere", TemplateCollider::Sphere},
    {"capsule", TemplateCollider::Capsule},
    {"hull", TemplateCollider::Hull},
}};

// The first problem found, with the path of the field it is in.
struct Problem {
    // Thrown by the readers below; parseTemplate catches it and hands the text on as its error.
    std::string text;
};

bool validKindId(const std::string& id)
{
    if (id.empty() || id.size() > kMaxTextBytes) return false;
    for (const char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// The words end the error message, so they have to say the same as the bounds.
struct Range {
    float low;
    float high;
    bool lowOpen;  // true: the value must be above `low`
    const char* words;
    // Judged as a double, before the value is narrowed: 10.0000001 is refused for a size although
    // it would round to 10 as a float.
    bool holds(double v) const { return std::isfinite(v) && (lowOpen ? v > low : v >= low) && v <= high; }
};

constexpr Range kSizeRange{0.0f, 10.0f, true, "above 0 and at most 10"};
constexpr Range kDetailRange{0.0f, 10.0f, false, "from 0 to 10"};
constexpr Range kColorRange{0.0f, 1.0f, false, "from 0 to 1"};
constexpr Range kOffsetRange{-10.0f, 10.0f, false, "from -10 to 10"};
constexpr Range kRotationRange{-360.0f, 360.0f, false, "from -360 to 360"};
constexpr Range kMassRange{0.0f, 1000.0f, true, "above 0 and at most 1000"};
constexpr Range kScaleRange{0.0f, 10.0f, true, "above 0 and at most 10"};

// A missing key gives the fallback, unchecked; a null or a text in its place is an error. The key
// is put right after where, which brings its own dot: "parts[2]." and "detail" give
// "parts[2].detail: must be a number from 0 to 10".
float number(const json& object, const char* key, const std::string& where, float fallback, const Range& range)
{
    const auto found = object.find(key);
    if (found == object.end()) return fallback;
    if (!found->is_number() || !range.holds(found->get<double>()))
        throw Problem{where + key + ": must be a number " + range.words};
    return found->get<float>();
}

Vec3 vector3(const json& object, const char* key, const std::string& where, Vec3 fallback, const Range& range)
{
    const auto found = object.find(key);
    if (found == object.end()) return fallback;
    const auto bad = [&] { return Problem{where + key + ": must be three numbers " + range.words}; };
    // The length is settled before the loop, since indexing a const json array past its end is
    // undefined.
    if (!found->is_array() || found->size() != 3) throw bad();
    Vec3 out{};
    for (int i = 0; i < 3; ++i) {
        const json& v = (*found)[static_cast<std::size_t>(i)];
        if (!v.is_number() || !range.holds(v.get<double>())) throw bad();
        out[i] = v.get<float>();
    }
    return out;
}

std::string text(const json& object, const char* key, const std::string& fallback)
{
    const auto found = object.find(key);
    if (found == object.end()) return fallback;
    // is_string comes first because get_ref throws on another type. The limit counts UTF-8 bytes,
    // not letters.
    if (!found->is_string() || found->get_ref<const std::string&>().size() > kMaxTextBytes)
        throw Problem{std::string(key) + ": must be a text of at most 64 bytes"};
    return found->get<std::string>();
}

TemplatePart readPart(const json& value, const std::string& where)
{
    if (!value.is_object()) throw Problem{where + ": must be an object"};
    TemplatePart part;
    const auto shape = value.find("shape");
    if (shape == value.end() || !shape->is_string()) throw Problem{where + ".shape: missing"};
    part.shape = shape->get<std::string>();
    bool known = false;
    for (const auto name : kShapes) known = known || part.shape == name;
    if (!known) throw Problem{where + ".shape: unknown shape \"" + part.shape + "\""};

    const std::string prefix = where + ".";
    part.size = vector3(value, "size", prefix, part.size, kSizeRange);
    part.detail = number(value, "detail", prefix, part.detail, kDetailRange);
    part.color = vector3(value, "color", prefix, part.color, kColorRange);
    part.offset = vector3(value, "offset", prefix, part.offset, kOffsetRange);
    part.rotation = vector3(value, "rotation", prefix, part.rotation, kRotationRange);
    return part;
}

// Fields are checked in a fixed order and the first bad one throws, so one error is reported and
// no half-read template gets out. Keys it does not know are ignored.
TemplateSpec readTemplate(const json& root)
{
    if (!root.is_object()) throw Problem{"the template must be a JSON object"};
    if (const auto format = root.find("format"); format != root.end()) {
        // A missing format is accepted like 1, but 1.0 is refused, since nlohmann reads it as a
        // floating-point number.
        if (!format->is_number_integer() || format->get<long long>() != kFormat)
            throw Problem{"format: only format 1 is known"};
    }

    TemplateSpec tpl;
    tpl.name = text(root, "name", tpl.name);
    tpl.tag = text(root, "tag", tpl.tag);
    tpl.kind = text(root, "kind", tpl.kind);
    if (!tpl.kind.empty() && !validKindId(tpl.kind))
        throw Problem{"kind: must be lower-case letters, digits and \"_\""};

    if (const auto parts = root.find("parts"); parts != root.end()) {
        // An empty list is refused even beside a kind; a template without parts leaves the key
        // out.
        if (!parts->is_array() || parts->empty() || parts->size() > kMaxParts)
            throw Problem{"parts: must be a list of 1 to 32 parts"};
        for (std::size_t i = 0; i < parts->size(); ++i)
            tpl.parts.push_back(readPart((*parts)[i], "parts[" + std::to_string(i) + "]"));
    }
    if (tpl.kind.empty() && tpl.parts.empty()) throw Problem{"needs a kind or parts"};

    if (const auto collider = root.find("collider"); collider != root.end()) {
        for (const auto& [name, value] : kColliders)
            if (collider->is_string() && collider->get_ref<const std::string&>() == name) tpl.collider = value;
        // Still unset when the value was no string or matched no name.
        if (!tpl.collider) throw Problem{"collider: must be \"box\", \"sphere\", \"capsule\" or \"hull\""};
    }
    // The mass stays unset when the key is missing, so the 1.0 fallback is never used; the scale
    // gets a value either way.
    if (root.contains("mass")) tpl.mass = number(root, "mass", "", 1.0f, kMassRange);
    tpl.scale = number(root, "scale", "", tpl.scale, kScaleRange);
    return tpl;
}

json toJson(const Vec3& v)
{
    return json::array({v.x, v.y, v.z});
}

} // namespace

std::optional<TemplateSpec> parseTemplate(std::string_view text, std::string& error)
{
    error.clear();
    try {
        return readTemplate(json::parse(text));
    } catch (const json::parse_error& e) {
        error = "not JSON (at byte " + std::to_string(e.byte) + ")";
    } catch (const json::exception&) {
        // Well-formed JSON can still end here: 1e999 is too large for a double, and nlohmann
        // throws out_of_range. parse_error derives from the same base, so its handler must stay
        // above this one.
        error = "unreadable value";
    } catch (const Problem& problem) {
        error = problem.text;
    }
    return std::nullopt;
}

// The counterpart of parseTemplate, but it checks no ranges: a value out of bounds is written here
// and refused on reading. An unset collider or mass is left out, so it reads back as unset.
std::string writeTemplate(const TemplateSpec& tpl)
{
    json out = json::object();
    out["format"] = kFormat;
    if (!tpl.name.empty()) out["name"] = tpl.name;
    // Written even when empty, since a missing tag would read back as TemplateSpec's default.
    out["tag"] = tpl.tag;
    if (!tpl.kind.empty()) out["kind"] = tpl.kind;
    if (!tpl.parts.empty()) {
        json parts = json::array();
        for (const auto& part : tpl.parts) {
            parts.push_back({{"shape", part.shape},
                             {"size", toJson(part.size)},
                             {"detail", part.detail},
                             {"color", toJson(part.color)},
                             {"offset", toJson(part.offset)},
                             {"rotation", toJson(part.rotation)}});
        }
        out["parts"] = std::move(parts);
    }
    if (tpl.collider) {
        for (const auto& [name, value] : kColliders)
            if (value == *tpl.collider) out["collider"] = name;
    }
    // A float goes in as a double, so 0.1 is written as 0.10000000149011612 and reads back as the
    // same float.
    if (tpl.mass) out["mass"] = *tpl.mass;
    out["scale"] = tpl.scale;
    return out.dump(2);
}

// An absent template gives nothing and no message; one that is there but cannot be used gives
// nothing too, with the reason logged.
std::optional<TemplateSpec> loadTemplate(const pp::Archive& archive, std::string_view name)
{
    if (!archive.contains(name)) return std::nullopt;
    const auto text = archive.read(name);
    if (!text) {
        spdlog::warn("archive: {}: template {} skipped: unreadable", archive.source(), name);
        return std::nullopt;
    }
    // Checked before parsing, so an oversized text does not reach the parser.
    if (text->size() > kMaxTemplateBytes) {
        spdlog::warn("archive: {}: template {} skipped: larger than 64 KiB", archive.source(), name);
        return std::nullopt;
    }
    std::string error;
    auto tpl = parseTemplate(*text, error);
    if (!tpl) spdlog::warn("archive: {}: template {} skipped: {}", archive.source(), name, error);
    return tpl;
}

} // namespace pairpile
