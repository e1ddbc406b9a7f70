// Object templates from a level pack's template entries (docs/template-format.md): the pile
// object of a level pair, or the display model of a new-pack slot.
//
// A pack names catalogue kinds and may bring its own parts, collider, mass and scale; what it
// leaves out comes from the kind. The templates stay loaded for the run, keyed by the entry's
// name and content, so playing a level again reuses them instead of piling up copies, and a
// pack with other content for the same name still gets its own.
#pragma once

#include "level/catalogue.h"
#include "content/template_format.h"
#include "platform/archive.h"
#include "platform/engine/object.h"
#include "platform/engine/resources.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pairpile {

// The catalogue that packs name their kinds from (assets/catalogue.json), read once a run.
const ObjectCatalogue& packCatalogue();

// The kind `tpl` describes, or none (logged, naming `entry`) when it names a kind the
// catalogue does not have and brings no parts of its own.
std::optional<ObjectKind> packKind(const TemplateSpec& tpl, const ObjectCatalogue& catalogue,
                                   const std::string& entry);

// A pile-object template: tag "object", the collider and the rigid body, the parts. `created`
// is set when it was made now (and so still needs the game's own components). None as above.
pp::Object* pilePackTemplate(pp::Resources& resources, const TemplateSpec& tpl, const std::string& entry,
                             const ObjectCatalogue& catalogue, bool& created);
// A display model: the parts only, no tag and no body, for a panel slot. None as above.
pp::Object* modelPackTemplate(pp::Resources& resources, const TemplateSpec& tpl, const std::string& entry,
                              const ObjectCatalogue& catalogue);

// What a level start needs of a cached pack. readPackLevel() touches only the file, so it can
// run off the frame (it inflates the whole pack, up to pp::ArchiveLimits, for the check).
struct PackLevelRead {
    bool checked = false;   // the pack opened and passed its manifest check
    // (entry name, template) of L_1.tpl, L_2.tpl, ... up to the first missing or unreadable one.
    std::vector<std::pair<std::string, TemplateSpec>> templates;
    // Why the level is over the bounds of level/pack_bounds.h, "" when it is within them; a
    // level over them is not to be built.
    std::string overBounds;
};
PackLevelRead readPackLevel(const std::filesystem::path& file, int level);

// A new-pack panel's model template: slot 0..7 and the entry "np_" + L + "_" + (slot + 1) + ".tpl".
struct PackModel {
    int slot = 0;
    std::string entry;
    TemplateSpec tpl;
};
// Those of level `level` in the pack at `file` that are there and parse; none when the pack
// does not open. Touches only the file, like readPackLevel().
std::optional<std::vector<PackModel>> readPackModels(const std::filesystem::path& file, int level, int slots);

} // namespace pairpile
