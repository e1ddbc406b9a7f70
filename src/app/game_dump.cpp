// The game's state as JSON: what the headless driver prints and the browser page returns.
#include "app/game_dump.h"

#include "platform/engine/engine.h"
#include "platform/log.h"
#include "platform/ui.h"
#include "profile/statics_dump.h"

namespace pairpile {

using nlohmann::json;

namespace {
json vec(const pp::Vec3& v) { return json::array({v.x, v.y, v.z}); }
} // namespace

json dumpGame(pp::Engine& engine, const std::string& label) {
    json d;
    d["label"] = label;
    d["frame"] = engine.time().frameCount();
    d["time"] = engine.time().time();
    d["time_scale"] = engine.time().timeScale();
    pp::Scene* scene = engine.scene();
    d["scene"] = scene ? json(scene->number()) : json(nullptr);
    json prefs = json::object();
    for (const auto& e : engine.prefs().entries()) {
        switch (e.value.type) {
        case pp::PrefType::Int: prefs[e.key] = {{"int", e.value.i}}; break;
        case pp::PrefType::Float: prefs[e.key] = {{"float", e.value.f}}; break;
        case pp::PrefType::Text: prefs[e.key] = {{"text", e.value.text}}; break;
        }
    }
    d["prefs"] = prefs;
    json objects = json::array();
    json shown = json::array();
    json texts = json::object();
    if (scene) {
        for (pp::Object* o : scene->objects()) {
            objects.push_back({{"name", o->name()},
                               {"tag", o->tag()},
                               {"active", o->activeInHierarchy()},
                               {"pos", vec(o->position())},
                               {"scale", vec(o->localScale())},
                               {"parent", o->parent() ? json(o->parent()->name()) : json(nullptr)}});
        }
        for (pp::Widget* w : pp::Ui::drawOrder(*scene)) {
            if (!w->object().activeInHierarchy()) continue;
            if (shown.empty() || shown.back() != w->object().name()) shown.push_back(w->object().name());
            if (auto* t = dynamic_cast<pp::Text*>(w)) texts[w->object().name()] = t->text;
        }
    }
    d["objects"] = objects;
    d["statics"] = dumpStatics();
    d["ui"] = {{"shown", shown}, {"texts", texts}};
    d["log"] = pp::log::drain();
    return d;
}

} // namespace pairpile
