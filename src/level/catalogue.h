// The game's object catalogue and its built-in level table, read from assets/catalogue.json
// and assets/levels.json.
//
// Catalogue file: { "kinds": [kind...], "starter": [id...], "packs": { "2": [id...], ... } }
//   kind: { "id": "mushroom", "name": "Mushroom", "mass": 0.6, "collider": "hull",
//           "friction": 0.6, "restitution": 0.1, "parts": [part...] }
//   part: { "shape": "sphere", "size": [x, y, z], "detail": 0, "color": [r, g, b],
//           "offset": [x, y, z], "rotation": [x, y, z], "model": "path.gltf" }
//   id is lower case letters, digits and "_"; name defaults to the id; mass to 1; collider
//   ("box", "sphere", "capsule" or "hull") to "hull"; offset and rotation to zero. shape is a
//   mesh shape of platform/render.h ("model" needs a relative "model" path). size is the full
//   extent in world units, colour RGB in 0..1, rotation in degrees (z, then x, then y).
//   "packs" maps the level whose win reveals a pack to its eight kinds (New_Packs/v/1..8).
//
// Level file: { "levels": { "1": { "kinds": [id...], "scale": 1.3 }, "2": {...}, ... } }
//   Template n of level L is kinds[n - 1]; scale (default 1) enlarges the level's objects.
//
// Both loaders never throw. A file that cannot be read or parsed logs one error with the
// file (and the parse position) and gives an empty table. A broken kind logs one error
// naming the kind and the field, and is left out. A level entry naming an unknown kind, or a
// kind already in that level, logs one error and ends the level's templates before it.
#pragma once

#include "platform/math.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pairpile {

// The assets folder (pp::assetRoot): $PAIRPILE_ASSETS, the installed folder, or the build's.
std::filesystem::path assetDir();

// A level, template or slot number as content paths and files write it: decimal, from 1,
// no sign and no leading zero ("7", never "07").
std::optional<int> contentNumber(std::string_view text);

struct ObjectPart {
    std::string shape;           // "box", "roundedBox", "sphere", "capsule", "cylinder", "cone",
                                 // "torus", "star", "heart" or "model"
    pp::Vec3 size{1.0f};         // full extents, before the kind's scale
    float detail = 0.0f;         // roundedBox: corner radius; torus: tube radius / outer radius
    pp::Vec3 color{1.0f};        // RGB, 0..1
    pp::Vec3 offset{0.0f};       // from the kind's origin
    pp::Vec3 rotation{0.0f};     // degrees, applied z, then x, then y
    std::string model;           // glTF path, for shape "model"
};

enum class KindCollider { Box, Sphere, Capsule, Hull };

struct ObjectKind {
    std::string id;
    std::string name;
    float mass = 1.0f;
    float friction = 0.6f;
    float restitution = 0.1f;
    KindCollider collider = KindCollider::Hull;
    std::vector<ObjectPart> parts;   // at least one
};

// The kinds of object the game can show, with the starter set and the object packs.
class ObjectCatalogue {
public:
    static ObjectCatalogue load(const std::filesystem::path& file);
    // `source` names the text in log lines.
    static ObjectCatalogue parse(std::string_view text, const std::string& source);

    const std::vector<ObjectKind>& kinds() const { return kinds_; }
    std::size_t size() const { return kinds_.size(); }
    bool empty() const { return kinds_.empty(); }
    const ObjectKind* find(std::string_view id) const;

    // Kinds the first levels are made of.
    const std::vector<std::string>& starter() const { return starter_; }
    // Reveal level → the pack's kinds in slot order; an unknown id leaves its slot "" (empty).
    const std::map<int, std::vector<std::string>>& packs() const { return packs_; }
    // The reveal level of the pack holding `id`, if any.
    std::optional<int> packOf(std::string_view id) const;

private:
    std::vector<ObjectKind> kinds_;
    std::map<std::string, std::size_t, std::less<>> byId_;
    std::vector<std::string> starter_;
    std::map<int, std::vector<std::string>> packs_;
};

// Which kind each built-in level template is.
class LevelTable {
public:
    static LevelTable load(const std::filesystem::path& file, const ObjectCatalogue& catalogue);
    static LevelTable parse(std::string_view text, const std::string& source, const ObjectCatalogue& catalogue);

    // The kind of template n (from 1) of `level`, or none when the template is missing.
    std::optional<std::string> kindOf(int level, int n) const;
    // Templates 1..templateCount(level) exist; 0 for a level not in the table.
    int templateCount(int level) const;
    // How much the level's objects are enlarged (1 for most levels).
    float scaleOf(int level) const;
    // The number of consecutive levels from 1 that have a template 1.
    int levelCount() const;

private:
    struct Level {
        std::vector<std::string> kinds;
        float scale = 1.0f;
    };
    std::map<int, Level> levels_;
};

} // namespace pairpile
