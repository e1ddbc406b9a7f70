// Built-in content as resources: the loaders that answer "Levels/L/n" (a pile-object
// template) and "New_Packs/v/i" (a display model for the new-pack panel) from the object
// catalogue and the level table, and the template builders they share with the pack tool.
//
// A pile template is named n and carries the tag "object", the kind's collider and a rigid
// body on its root, its parts as MeshRenderers (on children "part0", "part1", ... unless the
// kind is one plain part), centred on the kind's bounds. The game adds its own components
// through `decoratePile`. A new-pack model is named i and has the parts only: it is shown
// turning on a panel, never played, so it gets no tag, no body and no decoration.
#pragma once

#include "level/catalogue.h"
#include "platform/engine/object.h"
#include "platform/engine/resources.h"

#include <functional>
#include <string>
#include <string_view>

namespace pairpile {

using DecorateTemplate = std::function<void(pp::Object&)>;

// A template with the kind's parts, sizes times `scale`; stored under `path` unless it is "".
pp::Object& buildKindModel(pp::Resources& resources, const ObjectKind& kind, const std::string& path,
                           const std::string& name, float scale = 1.0f);
// The model plus tag "object", the collider and the rigid body: a pile object's template.
pp::Object& buildKindTemplate(pp::Resources& resources, const ObjectKind& kind, const std::string& path,
                              const std::string& name, float scale = 1.0f);

// Registers the "Levels" and "New_Packs" loaders; they keep their own copies of both tables.
void addContentLoaders(pp::Resources& resources, const ObjectCatalogue& catalogue, const LevelTable& levels,
                       DecorateTemplate decoratePile);
// Reads catalogue.json and levels.json from assetDir() and registers the loaders. False (with
// the reasons logged) when either file gave nothing; the loaders are registered all the same.
bool addBuiltInContent(pp::Resources& resources, DecorateTemplate decoratePile);

// The kind behind a "Levels/L/n" or "New_Packs/v/i" path, or none when that template is missing.
const ObjectKind* kindOfTemplate(const ObjectCatalogue& catalogue, const LevelTable& levels, std::string_view path);

} // namespace pairpile
