// The game's state as JSON: what the headless driver prints and the browser page returns.
#include "app/game_dump.h"

#include "platform/animator.h"
#include "platform/engine/engine.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "app/statics_dump.h"
#include "flow/game.h"

#include <algorithm>

namespace pairpile {

using nlohmann::json;

namespace {
// Gathers the clock, preferences, objects, widgets, doors, statics and start path into one JSON
// record, with null or empty values where there is no scene. The widgets are walked in draw order,
// and the doors' state is worked out from their animators' rules and the leaves' present
// positions. Taking a record has a side effect: it drains the log, so the lines in one dump are
// not repeated in the next. The log is read last so that lines written while the rest is gathered
// are included.
json vec(const pp::Vec3& v) { return json::array({v.x, v.y, v.z}); }

// A door's leaves: what the game last told its animator, and how far the leaves have slid
// from their resting pose toward the one "close" 1 asks for (0 open, 1 shut).
json doorLeaves(const pp::Object& door) {
    const auto* animator = door.get<pp::Animator>();
    if (!animator) return nullptr;
    float moved = 0.0f;
    int leaves = 0;
    // Each rule for "close" 1 gives a leaf's shut pose; the rule with no parameter for the same
    // child gives its resting pose. A leaf counts only when both exist and the child is found.
    for (const auto& shut : animator->rules) {
        if (shut.parameter != "close" || shut.value != 1) continue;
        const pp::Object* leaf = door.child(shut.child);
        for (const auto& rest : animator->rules) {
            if (!rest.parameter.empty() || rest.child != shut.child || !leaf) continue;
            const float span = glm::distance(rest.localPosition, shut.localPosition);
            // A leaf whose two poses coincide has no way to travel, and would divide by zero
            // below.
            if (span <= 0.0f) continue;
            // With rest at 0, shut at 2 and the leaf at 0.5, this adds 0.25. The clamp keeps a
            // leaf beyond its shut pose at 1.
            moved += std::clamp(glm::distance(leaf->localPosition(), rest.localPosition) / span, 0.0f, 1.0f);
            ++leaves;
        }
    }
    // "close" and "open" are the values last set, while "shut" is the average over the leaves, so
    // it lags while they slide. Leaves at 0.25 and 0.75 give 0.5, and a door with no counted leaf
    // reads 0.
    return {{"close", animator->getInteger("close")},
            {"open", animator->getInteger("open")},
            {"shut", leaves > 0 ? moved / static_cast<float>(leaves) : 0.0f}};
}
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
        // The type is kept beside the value in the same form writePrefs takes, so dumped
        // preferences can be fed back in by a script.
        switch (e.value.type) {
        case pp::PrefType::Int: prefs[e.key] = {{"int", e.value.i}}; break;
        case pp::PrefType::Float: prefs[e.key] = {{"float", e.value.f}}; break;
        case pp::PrefType::Text: prefs[e.key] = {{"text", e.value.text}}; break;
        }
    }
    d["prefs"] = prefs;
    d["screen"] = json::array({engine.screenSize().x, engine.screenSize().y});
    json objects = json::array();
    json shown = json::array();
    json texts = json::object();
    json rects = json::object();
    if (scene) {
        const pp::Camera* camera = pp::Camera::main(*scene);
        // Inactive objects are listed too, with "active" false; the widget lists further down
        // leave them out.
        for (pp::Object* o : scene->objects()) {
            json entry = {{"name", o->name()},
                          {"tag", o->tag()},
                          {"active", o->activeInHierarchy()},
                          {"pos", vec(o->position())},
                          {"scale", vec(o->localScale())},
                          {"parent", o->parent() ? json(o->parent()->name()) : json(nullptr)}};
            // Without a main camera the entry has no "screen" key at all.
            if (camera) {
                const pp::Vec3 s = camera->worldToScreen(o->position());
                entry["screen"] = json::array({s.x, s.y});
            }
            // Rows made from one template share their names: what each one shows tells them apart.
            if (const auto* t = o->get<pp::Text>()) entry["text"] = t->text;
            if (const auto* i = o->get<pp::Image>(); i && !i->picture.empty()) entry["picture"] = i->picture;
            objects.push_back(std::move(entry));
        }
        for (pp::Widget* w : pp::Ui::drawOrder(*scene)) {
            if (!w->object().activeInHierarchy()) continue;
            // Merges only neighbours, as when one object carries several widgets: A, A, B, A
            // becomes A, B, A, which keeps the stacking order readable.
            if (shown.empty() || shown.back() != w->object().name()) shown.push_back(w->object().name());
            // Among widgets of one name the last drawn gives the text, while the first drawn gives
            // the rectangle below. The object entries hold the text of each.
            if (auto* t = dynamic_cast<pp::Text*>(w)) texts[w->object().name()] = t->text;
            if (!rects.contains(w->object().name())) {
                const pp::Rect r = w->screenRect();
                rects[w->object().name()] = json::array({r.min.x, r.min.y, r.max.x, r.max.y});
            }
        }
    }
    // A door missing from the scene has no key here; one without an animator is null.
    json doors = json::object();
    if (scene)
        for (const char* tag : {"leftDoor", "rightDoor"})
            if (const pp::Object* door = scene->findWithTag(tag)) doors[tag] = doorLeaves(*door);
    d["objects"] = objects;
    d["doors"] = doors;
    d["statics"] = dumpStatics(engine);
    const Game* game = scene ? scene->findObjectOfType<Game>() : nullptr;
    d["start_path"] = game ? json(startPathName(game->startPath())) : json(nullptr);
    d["ui"] = {{"shown", shown}, {"texts", texts}, {"rects", rects}};
    d["log"] = pp::log::drain();
    return d;
}

} // namespace pairpile
