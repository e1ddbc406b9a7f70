// Shared object templates: the star burst of a merge and the flying star and coin.
#include "scenes/scenes.h"

#include "platform/engine/engine.h"
#include "platform/particles.h"
#include "platform/render.h"

namespace pairpile {

namespace {

pp::Object* starEffect(pp::Resources& r, const std::string& path) {
    // The full path, prefix included, goes to createTemplate along with a short object name; the
    // returned pointer refers to the object made there, and nothing here frees it.
    pp::Object& o = r.createTemplate(path, "starEffect");
    auto& burst = o.add<pp::ParticleBurst>();
    burst.count = 28;
    burst.color = pp::Vec4(1.0f, 0.84f, 0.2f, 1.0f);
    burst.size = 0.45f;
    burst.speed = 5.0f;
    burst.lifetime = 0.6f;
    burst.gravity = 4.0f;
    burst.shape = pp::ParticleShape::Star;
    return &o;
}

pp::Object* flyStar(pp::Resources& r, const std::string& path) {
    pp::Object& o = r.createTemplate(path, "flyStar");
    // The star is thin along z (0.16 against 0.55), so it already faces along that axis and needs
    // no turn, unlike the coin.
    auto& mesh = o.add<pp::MeshRenderer>(pp::MeshDesc{"star", pp::Vec3(0.55f, 0.55f, 0.16f)},
                                         pp::Vec4(1.0f, 0.82f, 0.16f, 1.0f));
    mesh.gloss = 0.8f;
    mesh.castShadow = false;
    return &o;
}

pp::Object* coin(pp::Resources& r, const std::string& path) {
    pp::Object& o = r.createTemplate(path, "coin");
    // The cylinder is thin along y, so unturned its flat faces would point up and down. A quarter
    // turn about x carries y onto z, and the faces then point along z.
    o.setLocalRotation(glm::angleAxis(glm::radians(90.0f), pp::Vec3(1.0f, 0.0f, 0.0f)));
    auto& mesh = o.add<pp::MeshRenderer>(pp::MeshDesc{"cylinder", pp::Vec3(0.5f, 0.08f, 0.5f)},
                                         pp::Vec4(1.0f, 0.76f, 0.12f, 1.0f));
    mesh.gloss = 0.9f;
    mesh.castShadow = false;
    return &o;
}

} // namespace

void registerTemplates(pp::Resources& resources) {
    resources.addLoader("Templates", [](pp::Resources& r, const std::string& path) -> pp::Object* {
        // Paths are compared whole, so a new template needs its own line here; an unknown name
        // under the prefix yields null.
        if (path == "Templates/starEffect") return starEffect(r, path);
        if (path == "Templates/flyStar") return flyStar(r, path);
        if (path == "Templates/coin") return coin(r, path);
        return nullptr;
    });
}

} // namespace pairpile
