// The typed reads and writes every store shares, over its value() and put().
#include "platform/prefs.h"

#include <utility>

namespace pp {
namespace {

// Layers the typed calls over a store's value() and put(). Reads pass through one check that turns
// a missing key and a value of another type into null, which each getter maps to its default.
// After setInt("a", 5), getFloat("a") gives 0.0f, not 5.0f. Setters fill only the field matching
// the type tag.
const PrefValue* typed(const Prefs& prefs, std::string_view key, PrefType type) {
    const PrefValue* value = prefs.value(key);
    return value && value->type == type ? value : nullptr;
}

} // namespace

int Prefs::getInt(std::string_view key) const {
    const PrefValue* value = typed(*this, key, PrefType::Int);
    return value ? value->i : 0;
}

float Prefs::getFloat(std::string_view key) const {
    const PrefValue* value = typed(*this, key, PrefType::Float);
    return value ? value->f : 0.0f;
}

std::string Prefs::getText(std::string_view key) const {
    const PrefValue* value = typed(*this, key, PrefType::Text);
    return value ? value->text : std::string();
}

void Prefs::setInt(std::string_view key, int value) {
    PrefValue stored;
    stored.type = PrefType::Int;
    stored.i = value;
    put(key, std::move(stored));
}

void Prefs::setFloat(std::string_view key, float value) {
    PrefValue stored;
    stored.type = PrefType::Float;
    stored.f = value;
    put(key, std::move(stored));
}

void Prefs::setText(std::string_view key, std::string_view value) {
    PrefValue stored;
    stored.type = PrefType::Text;
    // Copies the characters, so the caller's view need not outlive the call.
    stored.text = value;
    put(key, std::move(stored));
}

} // namespace pp
