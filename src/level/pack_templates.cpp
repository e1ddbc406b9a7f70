// Pack template entries turned into object templates through the catalogue's builders.
#include "level/pack_templates.h"

#include "level/content_loaders.h"
#include "level/pack_bounds.h"

#include <spdlog/spdlog.h>

namespace pairpile {

namespace {

// Hull leaves the switch by break and shares the final return, so a value outside the four
// enumerators also becomes Hull.
KindCollider colliderOf(TemplateCollider collider) {
    switch (collider) {
    case TemplateCollider::Box: return KindCollider::Box;
    case TemplateCollider::Sphere: return KindCollider::Sphere;
    case TemplateCollider::Capsule: return KindCollider::Capsule;
    case TemplateCollider::Hull: break;
    }
    return KindCollider::Hull;
}

// The key under which a template made from this entry stays loaded. The content is part of
// it: the same name in a pack of other content must not give the old object.
std::string runKey(const char* use, const TemplateSpec& tpl, const std::string& entry) {
    // `use` keeps the pile object and the display model of one entry apart, since they are built
    // differently: entry 12_3.tpl gets one key under Packs/pile/ and another under Packs/model/.
    return std::string("Packs/") + use + "/" + entry + "/" + writeTemplate(tpl);
}

} // namespace

const ObjectCatalogue& packCatalogue() {
    // A function-local static is loaded on the first call, and C++ makes other threads wait for
    // it; readPackLevel() may be that first caller, off the frame.
    static const ObjectCatalogue catalogue = ObjectCatalogue::load(assetDir() / "catalogue.json");
    return catalogue;
}

std::optional<ObjectKind> packKind(const TemplateSpec& tpl, const ObjectCatalogue& catalogue,
                                   const std::string& entry) {
    ObjectKind kind;
    // An empty kind name skips the lookup and is then judged by its parts alone, like an unknown
    // name.
    if (const ObjectKind* known = tpl.kind.empty() ? nullptr : catalogue.find(tpl.kind)) {
        kind = *known;
    } else if (tpl.parts.empty()) {
        spdlog::warn("level pack: template {} names kind '{}', which this game does not have; skipped", entry,
                     tpl.kind);
        return std::nullopt;
    } else {
        kind.id = tpl.kind.empty() ? tpl.name : tpl.kind;
    }
    if (!tpl.parts.empty()) {
        // The pack's parts replace the catalogue's as a whole; without the clear, a known kind
        // would show both sets.
        kind.parts.clear();
        for (const TemplatePart& p : tpl.parts)
            kind.parts.push_back({p.shape, p.size, p.detail, p.color, p.offset, p.rotation, {}});
    }
    if (tpl.collider) kind.collider = colliderOf(*tpl.collider);
    if (tpl.mass) kind.mass = *tpl.mass;
    return kind;
}

pp::Object* pilePackTemplate(pp::Resources& resources, const TemplateSpec& tpl, const std::string& entry,
                             const ObjectCatalogue& catalogue, bool& created) {
    // Set before the early returns, so a reused template or a refused kind never leaves the
    // caller's old value standing.
    created = false;
    const std::string key = runKey("pile", tpl, entry);
    if (pp::Object* loaded = resources.load(key)) return loaded;
    const auto kind = packKind(tpl, catalogue, entry);
    if (!kind) return nullptr;
    created = true;
    return &buildKindTemplate(resources, *kind, key, tpl.name, tpl.scale);
}

pp::Object* modelPackTemplate(pp::Resources& resources, const TemplateSpec& tpl, const std::string& entry,
                              const ObjectCatalogue& catalogue) {
    const std::string key = runKey("model", tpl, entry);
    if (pp::Object* loaded = resources.load(key)) return loaded;
    const auto kind = packKind(tpl, catalogue, entry);
    if (!kind) return nullptr;
    return &buildKindModel(resources, *kind, key, tpl.name, tpl.scale);
}

PackLevelRead readPackLevel(const std::filesystem::path& file, int level) {
    PackLevelRead read;
    const auto archive = pp::openArchive(file);
    // `checked` is still false here, which tells a bad pack from a good one that has no templates
    // for this level.
    if (!archive || !archive->verify().empty()) return read;
    read.checked = true;
    const PackLevelBounds bounds;
    // One template past the bound is enough to refuse the level.
    for (int i = 1; i <= bounds.maxPairs + 1; ++i) {
        std::string entry = std::to_string(level) + "_" + std::to_string(i) + std::string(kTemplateExtension);
        auto tpl = loadTemplate(*archive, entry);
        // Numbering has to be unbroken: with 12_1, 12_2 and 12_4 present, level 12 gets two
        // templates.
        if (!tpl) break;
        read.templates.emplace_back(std::move(entry), std::move(*tpl));
    }
    archive->close();
    read.overBounds = packLevelOverBounds(read.templates, packCatalogue(), bounds);
    // An over-bounds level returns with its reason and no templates, while `checked` stays true
    // because the pack itself passed.
    if (!read.overBounds.empty()) read.templates.clear();
    return read;
}

std::optional<std::vector<PackModel>> readPackModels(const std::filesystem::path& file, int level, int slots) {
    const auto archive = pp::openArchive(file);
    if (!archive) return std::nullopt;
    std::vector<PackModel> models;
    const std::string prefix = "np_" + std::to_string(level) + "_";
    for (int i = 1; i <= slots; ++i) {
        std::string entry = prefix + std::to_string(i) + std::string(kTemplateExtension);
        // A missing entry leaves a gap instead of ending the loop, and the slot number is kept:
        // np_12_1 and np_12_3 alone give slots 0 and 2.
        if (auto tpl = loadTemplate(*archive, entry)) models.push_back({i - 1, std::move(entry), std::move(*tpl)});
    }
    archive->close();
    return models;
}

} // namespace pairpile
