// The level snapshot's three-float vectors in the preferences store.
#include "profile/keys.h"

#include "platform/engine/engine.h"

namespace pairpile {

namespace {

// Forwards typed reads and writes to the current engine's preferences store, which is looked up
// again on every call, so no reference to it outlives a call. Loads and deletions test for the key
// before touching it. A vector has no entry of its own: it is spread over three suffixed keys, and
// the x entry alone decides whether it exists.
pp::Prefs& store() { return pp::Engine::current().prefs(); }

std::string suffixed(std::string_view key, char axis) {
    std::string out(key);
    out += axis;
    return out;
}

} // namespace

void Save::saveVector3(std::string_view key, const pp::Vec3& value) {
    pp::Prefs& prefs = store();
    // One key for the three axes: the snapshot writes this for every object every second.
    std::string axisKey = suffixed(key, 'x');
    prefs.setFloat(axisKey, value.x);
    // Swapping the last character is enough because suffixed() appends exactly one: "pos" gives
    // "posx", then "posy", then "posz".
    axisKey.back() = 'y';
    prefs.setFloat(axisKey, value.y);
    axisKey.back() = 'z';
    prefs.setFloat(axisKey, value.z);
}

pp::Vec3 Load::loadVector3(std::string_view key) {
    const pp::Prefs& prefs = store();
    const std::string x = suffixed(key, 'x');
    if (!prefs.has(x)) return pp::Vec3{0.0f};
    return {prefs.getFloat(x), prefs.getFloat(suffixed(key, 'y')), prefs.getFloat(suffixed(key, 'z'))};
}

void Load::deleteVector3(std::string_view key) {
    pp::Prefs& prefs = store();
    const std::string x = suffixed(key, 'x');
    if (!prefs.has(x)) return;
    // Once x is gone, loadVector3 gives the zero vector whatever y and z hold.
    prefs.remove(x);
    prefs.remove(suffixed(key, 'y'));
    prefs.remove(suffixed(key, 'z'));
}

} // namespace pairpile
