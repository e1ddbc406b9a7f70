// Object templates built from catalogue kinds, and the resource loaders for the built-in paths.
#include "level/content_loaders.h"

#include "level/kind_shape.h"
#include "platform/physics.h"
#include "platform/render.h"

#include <spdlog/spdlog.h>

#include <memory>
#include <optional>
#include <utility>

namespace pairpile {

namespace {

// Turns content paths such as "Levels/7/3" into engine templates built from catalogue kinds. A
// path is split into a prefix and two numbers, the level table or the pack list yields a kind id,
// and the catalogue yields the kind. buildKindModel then lays out its parts, and buildKindTemplate
// adds the physics on top for pile objects. The two loaders registered by addContentLoaders run
// this chain on read-only tables they share, and a path that leads to no kind gives null.
struct ContentPath {
    std::string prefix;   // "Levels" or "New_Packs"
    int first = 0;        // level L, or reveal level v
    int second = 0;       // template n, or slot i
};

// "Levels/7/3" → {Levels, 7, 3}; anything else (extra segments, "07", "x") → none.
std::optional<ContentPath> splitPath(std::string_view path) {
    // For "Levels/7/3" the slashes are at 6 and 8, so the numbers are cut from "7" and "3". The
    // prefix is passed on unchecked; kindOfTemplate refuses one it does not know.
    const auto a = path.find('/');
    if (a == std::string_view::npos) return std::nullopt;
    const auto b = path.find('/', a + 1);
    if (b == std::string_view::npos || path.find('/', b + 1) != std::string_view::npos) return std::nullopt;
    const auto first = contentNumber(path.substr(a + 1, b - a - 1));
    const auto second = contentNumber(path.substr(b + 1));
    if (!first || !second) return std::nullopt;
    return ContentPath{std::string(path.substr(0, a)), *first, *second};
}

pp::MeshRenderer& addRenderer(pp::Object& object, const ObjectPart& part, float scale) {
    pp::MeshDesc mesh;
    mesh.shape = part.shape;
    mesh.size = part.size * scale;
    // The corner radius is a length and follows the scale; the torus ratio does not.
    mesh.detail = part.shape == "roundedBox" ? part.detail * scale : part.detail;
    mesh.model = part.model;
    // Part colours are RGB, so an alpha of 1 is added here.
    return object.add<pp::MeshRenderer>(std::move(mesh), pp::Vec4(part.color, 1.0f));
}

} // namespace

pp::Object& buildKindModel(pp::Resources& resources, const ObjectKind& kind, const std::string& path,
                           const std::string& name, float scale) {
    pp::Object& root = path.empty() ? resources.createTemplate(name) : resources.createTemplate(path, name);
    // Centred on its bounds, so the body's centre of mass sits in the middle of what is seen.
    const pp::Vec3 centre = kindBounds(kind).center();
    // A lone part without rotation is its own bounds, so once centred it sits at the root's origin
    // and needs no child. A rotated one does get a child, which keeps the root's own rotation free
    // for placing the object.
    if (kind.parts.size() == 1 && kind.parts.front().rotation == pp::Vec3(0.0f)) {
        addRenderer(root, kind.parts.front(), scale);
        return root;
    }
    for (std::size_t i = 0; i < kind.parts.size(); ++i) {
        const ObjectPart& part = kind.parts[i];
        pp::Object& child = resources.createTemplate("part" + std::to_string(i), &root);
        // The centre is measured on the unscaled kind, so it is subtracted before scaling. With
        // part offsets 0 and 1 on an axis, centre 0.5 and scale 2, the children land at -1 and +1.
        child.setLocalPosition((part.offset - centre) * scale);
        child.setLocalRotation(pp::eulerDegrees(part.rotation));
        addRenderer(child, part, scale);
    }
    return root;
}

pp::Object& buildKindTemplate(pp::Resources& resources, const ObjectKind& kind, const std::string& path,
                              const std::string& name, float scale) {
    pp::Object& root = buildKindModel(resources, kind, path, name, scale);
    root.setTag("object");
    // The collider is made from the kind, not from the meshes, so it must get the same scale as
    // the model to match it.
    root.add<pp::Collider>(kindCollider(kind, scale));
    auto& body = root.add<pp::Rigidbody>();
    // Mass grows with volume when a level enlarges its objects.
    body.setMass(kind.mass * scale * scale * scale);
    body.setFriction(kind.friction);
    body.setRestitution(kind.restitution);
    return root;
}

const ObjectKind* kindOfTemplate(const ObjectCatalogue& catalogue, const LevelTable& levels, std::string_view path) {
    const auto parts = splitPath(path);
    if (!parts) return nullptr;
    if (parts->prefix == "Levels") {
        const auto id = levels.kindOf(parts->first, parts->second);
        return id ? catalogue.find(*id) : nullptr;
    }
    if (parts->prefix == "New_Packs") {
        const auto pack = catalogue.packs().find(parts->first);
        // Slots count from 1, so a pack of eight reads index 7 for slot 8 and refuses slot 9. The
        // lower end needs no test, because contentNumber gives no number below 1.
        if (pack == catalogue.packs().end() || parts->second > static_cast<int>(pack->second.size())) return nullptr;
        return catalogue.find(pack->second[static_cast<std::size_t>(parts->second - 1)]);
    }
    return nullptr;
}

void addContentLoaders(pp::Resources& resources, const ObjectCatalogue& catalogue, const LevelTable& levels,
                       DecorateTemplate decoratePile) {
    // Loaders outlive the caller's tables: they share one copy of each.
    const auto ownCatalogue = std::make_shared<const ObjectCatalogue>(catalogue);
    const auto ownLevels = std::make_shared<const LevelTable>(levels);
    resources.addLoader("Levels", [ownCatalogue, ownLevels, decoratePile = std::move(decoratePile)](
                                      pp::Resources& r, const std::string& path) -> pp::Object* {
        const ObjectKind* kind = kindOfTemplate(*ownCatalogue, *ownLevels, path);
        if (!kind) return nullptr;
        // A kind was found, so the path has already been split once with success and the result
        // here holds a value.
        const auto parts = splitPath(path);
        pp::Object& made = buildKindTemplate(r, *kind, path, std::to_string(parts->second), ownLevels->scaleOf(parts->first));
        // Runs last, so the decoration finds the tag, collider and body already on the root.
        if (decoratePile) decoratePile(made);
        return &made;
    });
    resources.addLoader("New_Packs", [ownCatalogue, ownLevels](pp::Resources& r, const std::string& path) -> pp::Object* {
        const ObjectKind* kind = kindOfTemplate(*ownCatalogue, *ownLevels, path);
        if (!kind) return nullptr;
        return &buildKindModel(r, *kind, path, std::to_string(splitPath(path)->second));
    });
}

bool addBuiltInContent(pp::Resources& resources, DecorateTemplate decoratePile) {
    const auto dir = assetDir();
    // The catalogue comes first because the level table is checked against its kinds while it is
    // parsed.
    const ObjectCatalogue catalogue = ObjectCatalogue::load(dir / "catalogue.json");
    const LevelTable levels = LevelTable::load(dir / "levels.json", catalogue);
    addContentLoaders(resources, catalogue, levels, std::move(decoratePile));
    // levelCount counts from level 1 without gaps, so a table that holds levels 2 and 3 but no
    // level 1 counts as zero and fails here too.
    if (catalogue.empty() || levels.levelCount() == 0) {
        spdlog::error("built-in content in {}: {} kinds, {} levels", dir.string(), catalogue.size(), levels.levelCount());
        return false;
    }
    return true;
}

} // namespace pairpile
