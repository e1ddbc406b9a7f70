// SaveCurrentLevel: writing, restoring and clearing the level snapshot.
#include "level/save_current_level.h"

#include "level/load_level_asset_by_url.h"
#include "play/pile_object.h"
#include "platform/engine/engine.h"
#include "profile/keys.h"
#include "profile/player.h"
#include "play/play_state.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace pairpile {

namespace {

// Keeps the pile of the level in play in the preferences store and rebuilds it from there.
// saveResource() derives the keys from the level and each object's name, and saveGameEachSecond()
// repeats it once a second. loadLevel() restores a built-in level at once, or has the pack read
// first and goes on in restoreFromArchive(); both ways end in restorePair(), which gives the
// copies the names that saving parses. The clearing methods delete entries by the same keys, and
// GameStaticClass::memoryIsCleared keeps the periodic save from writing a cleared pile back.
std::string key(int level, const std::string& pair, const char* suffix) {
    return std::to_string(level) + "_" + pair + suffix;
}
std::string key(int level, int pair, const char* suffix) { return key(level, std::to_string(pair), suffix); }

// Every entry of one pair.
constexpr const char* kPairSuffixes[] = {"_position",       "_scale",       "_rotation",
                                         "_clone_position", "_clone_scale", "_clone_rotation"};

// Present: the x entry exists and the vector is not (nearly) zero.
bool present(const std::string& vectorKey) {
    // The squared length is compared, so the limit is a length of 0.00001; a position that close
    // to the origin counts as no entry.
    const pp::Vec3 v = Load::loadVector3(vectorKey);
    return glm::dot(v, v) >= 1e-10f;
}

pp::Vec3 anglesIn0To360(const pp::Quat& rotation) {
    pp::Vec3 a = pp::toEulerDegrees(rotation);
    for (int i = 0; i < 3; ++i) {
        // fmod keeps the sign: 725 becomes 5, but -30 stays -30 and needs the next step to become
        // 330.
        a[i] = std::fmod(a[i], 360.0f);
        if (a[i] < 0.0f) a[i] += 360.0f;
        // A tiny negative angle plus 360 can round to exactly 360 in single precision; this brings
        // it back to 0, inside the range.
        if (a[i] >= 360.0f) a[i] -= 360.0f;
    }
    return a;
}

// What a resume could not show: a pile that has come to rest still creeps and trembles by a
// fraction of a millimetre a frame while the physics keeps it awake, and on a phone every pose
// written again is flash worn and battery spent. Closer than this to where it was last written,
// an object's position (or turn) is left as written by the periodic save (a centimetre is under a
// pixel on a phone, three degrees under two at an object's rim).
constexpr float kStillDistance = 0.01f;
constexpr float kStillDegrees = 3.0f;

// Degrees of the turn from one rotation to the other (q and -q are the same turn).
float angleBetween(const pp::Quat& a, const pp::Quat& b) {
    return glm::degrees(2.0f * std::acos(std::min(1.0f, std::abs(glm::dot(a, b)))));
}

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    // A blank string must leave here, because substr() throws when its start is npos.
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

void SaveCurrentLevel::awake() {
    player = scene().findObjectOfType<Player>();
    loadLevelAssetByUrl = scene().findObjectOfType<LoadLevelAssetByUrl>();
}

void SaveCurrentLevel::start() { clearPrevLevel(); }

// ---- saving

void SaveCurrentLevel::saveResource() { write(true); }

void SaveCurrentLevel::write(bool exact) {
    const auto pile = scene().findAllWithTag("object");
    if (pile.empty() || !player) return;
    const int level = player->level();
    ++walks;
    for (pp::Object* o : pile) {
        // A pair that has paid is merged, though it is still shrinking: its entries are gone.
        if (const auto* s = o->get<PileObject>(); s && s->merging()) continue;
        Written& w = written[o];
        const bool known = w.walk != 0 && w.level == level && w.name == o->name();
        if (!known) {
            const std::string name = trim(o->name());
            // The first word, found without a stream.
            const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
            const auto word = std::find_if_not(name.begin(), name.end(), blank);
            if (word == name.end()) {
                written.erase(o);
                continue;
            }
            const bool second = name.find(' ') != std::string::npos;
            const std::string base = second ? std::string(word, std::find_if(word, name.end(), blank)) : name;
            w.name = o->name();
            w.level = level;
            w.position = key(level, base, second ? "_clone_position" : "_position");
            w.scale = key(level, base, second ? "_clone_scale" : "_scale");
            w.rotation = key(level, base, second ? "_clone_rotation" : "_rotation");
            w.positionX = w.position + "x";
        }
        w.walk = walks;
        const pp::Vec3 at = o->position();
        const pp::Vec3 size = o->localScale();
        const pp::Quat turn = o->rotation();
        // A pair's entries go all together (a merge, a new level, a reset): its x tells.
        const bool stored = known && [&] {
            const pp::PrefValue* x = engine().prefs().value(w.positionX);
            return x && x->type == pp::PrefType::Float && x->f == w.at.x;
        }();
        // Each of the three on its own: a move alone does not write the turn again.
        if (!stored || (exact ? at != w.at : glm::distance(at, w.at) > kStillDistance)) {
            Save::saveVector3(w.position, at);
            w.at = at;
        }
        if (!stored || size != w.size) {
            Save::saveVector3(w.scale, size);
            w.size = size;
        }
        if (!stored || (exact ? turn != w.turn : angleBetween(turn, w.turn) > kStillDegrees)) {
            Save::saveVector3(w.rotation, anglesIn0To360(turn));
            w.turn = turn;
        }
    }
    // Objects gone from the pile: forget them.
    if (written.size() > pile.size())
        std::erase_if(written, [this](const auto& entry) { return entry.second.walk != walks; });
}

void SaveCurrentLevel::saveLevel() { write(false); }


void SaveCurrentLevel::startSaveGame() {
    if (!player || player->level() == 1) return;
    startTask(saveGameEachSecond(), "saveGameEachSecond");
}

pp::Task SaveCurrentLevel::saveGameEachSecond() {
    while (true) {
        if (!playState(scene()).snapshotDropped) saveLevel();
        co_await pp::seconds(1.0);
    }
}

bool SaveCurrentLevel::checkSavedLevelToHas() {
    if (!player) return false;
    const int level = player->level();
    for (int n = 1; n <= 500; ++n)
        if (present(key(level, n, "_position"))) return true;
    return false;
}

// ---- restoring

int SaveCurrentLevel::getMaxLevelInResource() {
    auto& resources = engine().resources();
    // Levels count as built in up to the first gap, and only object 1 of each is looked for: with
    // levels 1 to 40 there and 41 missing, the result is 40.
    for (int i = 1; i <= 1000; ++i)
        if (!resources.exists("Levels/" + std::to_string(i) + "/1")) return i - 1;
    return 1000;
}

void SaveCurrentLevel::loadLevel() {
    if (!player) return;
    if (player->level() > getMaxLevelInResource()) {
        // The pack is read off the frame; restoreFromArchive() goes on from there.
        if (loadLevelAssetByUrl && loadLevelAssetByUrl->assetIsExists()) {
            loadLevelAssetByUrl->loadAssetFromFile();
        } else if (loadLevelAssetByUrl) {
            loadLevelAssetByUrl->enableLoadNewLevelsPanel();
        }
        return;
    }
    loadSavedGameFromResource();
    playState(scene()).pileReady = true;
    startSaveGame();
}

void SaveCurrentLevel::restoreFromArchive(const std::map<int, pp::Object*>& templates) {
    // A pack without this level's templates would restore nothing, and an empty pile is a win.
    if (templates.empty()) {
        if (loadLevelAssetByUrl) loadLevelAssetByUrl->showErrorPanel();
        return;
    }
    loadSavedGameFromArchive(templates);
    playState(scene()).pileReady = true;
    startSaveGame();
}

void SaveCurrentLevel::restorePair(int n, pp::Object& source) {
    const int level = player->level();
    // The poses go on the copies: the template stays as the level's build made it.
    pp::Object& first = scene().instantiate(source);
    first.setLocalPosition(Load::loadVector3(key(level, n, "_position")));
    first.setLocalScale(Load::loadVector3(key(level, n, "_scale")));
    first.setLocalRotation(pp::eulerDegrees(Load::loadVector3(key(level, n, "_rotation"))));
    first.setName(std::to_string(n));
    setPairKind(first, n, false);
    pp::Object& twin = scene().instantiate(source);
    twin.setLocalPosition(Load::loadVector3(key(level, n, "_clone_position")));
    twin.setLocalScale(Load::loadVector3(key(level, n, "_clone_scale")));
    twin.setLocalRotation(pp::eulerDegrees(Load::loadVector3(key(level, n, "_clone_rotation"))));
    twin.setName(std::to_string(n) + " (Clone)");
    setPairKind(twin, n, true);
}

void SaveCurrentLevel::loadSavedGameFromResource() {
    if (!player) return;
    const int level = player->level();
    const std::string prefix = "Levels/" + std::to_string(level) + "/";
    for (int n = 1; n <= 1000; ++n) {
        pp::Object* source = engine().resources().load(prefix + std::to_string(n));
        if (!source || !present(key(level, n, "_position"))) continue;
        restorePair(n, *source);
    }
}

void SaveCurrentLevel::loadSavedGameFromArchive(const std::map<int, pp::Object*>& templates) {
    if (!player) return;
    const int level = player->level();
    for (int n = 1; n <= 1000; ++n) {
        auto it = templates.find(n);
        if (it == templates.end() || !it->second || !present(key(level, n, "_position"))) continue;
        restorePair(n, *it->second);
    }
}

// ---- clearing

void SaveCurrentLevel::clearPair(int kind) {
    if (!player) return;
    const int level = player->level();
    for (const char* suffix : kPairSuffixes) Load::deleteVector3(key(level, kind, suffix));
}

void SaveCurrentLevel::clearCurrentObjectsPoses() {
    if (playState(scene()).snapshotDropped || !player) return;
    const int level = player->level();
    for (int n = 1; n <= 199; ++n) {
        if (!present(key(level, n, "_position"))) continue;
        for (const char* suffix : kPairSuffixes) Load::deleteVector3(key(level, n, suffix));
    }
    playState(scene()).snapshotDropped = true;
}

void SaveCurrentLevel::clearCurrentStar() {
    if (player) player->setSavedLevelStars(0);
}

void SaveCurrentLevel::clearCurrentLevelTime() {
    if (player) player->setSavedLevelSeconds(0);
}

void SaveCurrentLevel::clearCurrentLevel() {
    // The early return for cleared memory is inside this call, so the star and time are reset even
    // when the poses were already gone.
    clearCurrentObjectsPoses();
    clearCurrentStar();
    clearCurrentLevelTime();
}

void SaveCurrentLevel::clearPrevLevel() {
    if (!player) return;
    const int previous = player->level() - 1;
    for (int n = 1; n <= 999; ++n) {
        if (!present(key(previous, n, "_position"))) continue;
        for (const char* suffix : kPairSuffixes) Load::deleteVector3(key(previous, n, suffix));
    }
}

} // namespace pairpile
