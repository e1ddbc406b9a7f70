// Reading and checking the object catalogue and the level table.
#include "level/catalogue.h"

#include "platform/assets.h"

#include <nlohmann/json.hpp>  // the data files' format
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace pairpile {

using nlohmann::json;

namespace {

// Turns two JSON texts, the object kinds and the levels, into lookup tables, checking entries on
// the way in. Both take the same path: readFile, parseJson, then one pass over the entries, where
// a bad entry is logged with its source and place and left out, while the others still load. An
// unreadable or malformed file gives an empty table, not an exception. The catalogue has to be
// parsed first, because the level table checks its kind ids against it.
constexpr std::size_t kMaxParts = 16;
constexpr float kMaxExtent = 10.0f;      // world units; anything bigger is a typo
constexpr std::size_t kPackSlots = 8;

const std::set<std::string, std::less<>> kShapes{"box",      "roundedBox", "sphere", "capsule", "cylinder",
                                                  "cone",     "torus",      "star",   "heart",   "model"};

// Binary mode keeps the bytes as they are on disk, so the offsets in parse errors match the file.
// An empty file gives an empty text, not none, and is reported later as invalid JSON.
std::optional<std::string> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

// Line and column (from 1) of a byte offset, for parse errors a person can find.
std::pair<std::size_t, std::size_t> lineAndColumn(std::string_view text, std::size_t byte) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

// Parses `text`, or logs where it broke and gives none.
std::optional<json> parseJson(std::string_view text, const std::string& source) {
    try {
        return json::parse(text);
    } catch (const json::parse_error& e) {
        // The parser counts bytes from 1 while lineAndColumn takes an offset from 0; the test
        // keeps a reported 0 from wrapping round to a huge unsigned value.
        const auto [line, column] = lineAndColumn(text, e.byte > 0 ? e.byte - 1 : 0);
        spdlog::error("{}: not valid JSON at line {}, column {} (byte {}): {}", source, line, column, e.byte, e.what());
    } catch (const std::exception& e) {
        spdlog::error("{}: not valid JSON: {}", source, e.what());
    }
    return std::nullopt;
}

// Accepts 1 to 64 characters. Because the empty id is refused here, an empty string can later mark
// a gap in a pack without being mistaken for a kind.
bool validId(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (const char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// The type is tested first because get<double> throws on a value that is not a number.
bool finiteNumber(const json& v) { return v.is_number() && std::isfinite(v.get<double>()); }

// Reads a three-number array; `problem` says why it could not.
std::optional<pp::Vec3> vec3(const json& v, std::string& problem) {
    if (!v.is_array() || v.size() != 3) {
        problem = "must be an array of three numbers";
        return std::nullopt;
    }
    pp::Vec3 out;
    for (int i = 0; i < 3; ++i) {
        if (!finiteNumber(v[i])) {
            problem = "must be an array of three numbers";
            return std::nullopt;
        }
        out[i] = v[i].get<float>();
    }
    return out;
}

// Each check returns the field and what is wrong with it, or "" when the part is sound.
std::string readPart(const json& p, ObjectPart& part) {
    // Stops at the first problem, so a part with several faults reports them one at a time. By
    // then the part may be half filled, and the caller must drop it.
    if (!p.is_object()) return "must be an object";
    std::string problem;

    const auto shape = p.find("shape");
    if (shape == p.end()) return "shape: missing";
    if (!shape->is_string()) return "shape: must be a text";
    part.shape = shape->get<std::string>();
    if (!kShapes.contains(part.shape)) return "shape: unknown shape '" + part.shape + "'";

    const auto size = p.find("size");
    if (size == p.end()) return "size: missing";
    const auto sizeValue = vec3(*size, problem);
    if (!sizeValue) return "size: " + problem;
    // The test is written as "not inside the range", so a value that compares false with
    // everything is refused too. Zero is refused as well: each extent must be above 0 and at most
    // 10.
    for (int i = 0; i < 3; ++i)
        if (!((*sizeValue)[i] > 0.0f && (*sizeValue)[i] <= kMaxExtent)) return "size: each extent must be in (0, 10]";
    part.size = *sizeValue;

    const auto color = p.find("color");
    if (color == p.end()) return "color: missing";
    const auto colorValue = vec3(*color, problem);
    if (!colorValue) return "color: " + problem;
    for (int i = 0; i < 3; ++i)
        if (!((*colorValue)[i] >= 0.0f && (*colorValue)[i] <= 1.0f)) return "color: each channel must be in [0, 1]";
    part.color = *colorValue;

    // Detail, offset and rotation are optional: when the key is absent, the part keeps the value
    // it was created with. A key that is present but malformed still rejects the part.
    if (const auto detail = p.find("detail"); detail != p.end()) {
        if (!finiteNumber(*detail) || detail->get<float>() < 0.0f) return "detail: must be a number of at least 0";
        part.detail = detail->get<float>();
    }
    if (const auto offset = p.find("offset"); offset != p.end()) {
        const auto value = vec3(*offset, problem);
        if (!value) return "offset: " + problem;
        for (int i = 0; i < 3; ++i)
            if (std::abs((*value)[i]) > kMaxExtent) return "offset: each coordinate must be within 10";
        part.offset = *value;
    }
    // Unlike size and offset, rotation has no limit on its values beyond being three finite
    // numbers.
    if (const auto rotation = p.find("rotation"); rotation != p.end()) {
        const auto value = vec3(*rotation, problem);
        if (!value) return "rotation: " + problem;
        part.rotation = *value;
    }
    // Only the "model" shape reads this key; on other shapes it is ignored without a report.
    if (part.shape == "model") {
        const auto model = p.find("model");
        if (model == p.end() || !model->is_string() || model->get<std::string>().empty()) return "model: missing";
        const std::filesystem::path path(model->get<std::string>());
        // Content names a file inside the assets folder, never one elsewhere.
        bool escapes = path.is_absolute() || path.has_root_name();
        // One ".." anywhere is enough to refuse the path, even in "a/../b", which would end up
        // inside the folder again.
        for (const auto& segment : path)
            if (segment == "..") escapes = true;
        if (escapes) return "model: must be a path inside the assets folder";
        // The generic form uses forward slashes on every platform.
        part.model = path.generic_string();
    }
    return {};
}

// Returns an empty text on success, otherwise the first problem with its field name in front. The
// caller must have checked that k is an object and must have set kind.id, which the name falls
// back to. On failure the kind may be partly filled and must not be kept.
std::string readKind(const json& k, ObjectKind& kind) {
    if (const auto name = k.find("name"); name != k.end()) {
        if (!name->is_string()) return "name: must be a text";
        kind.name = name->get<std::string>();
    }
    // Covers both a missing name and one given as an empty text.
    if (kind.name.empty()) kind.name = kind.id;
    if (const auto mass = k.find("mass"); mass != k.end()) {
        if (!finiteNumber(*mass) || !(mass->get<float>() > 0.0f && mass->get<float>() <= 1000.0f))
            return "mass: must be a number in (0, 1000]";
        kind.mass = mass->get<float>();
    }
    if (const auto friction = k.find("friction"); friction != k.end()) {
        if (!finiteNumber(*friction) || !(friction->get<float>() >= 0.0f && friction->get<float>() <= 10.0f))
            return "friction: must be a number in [0, 10]";
        kind.friction = friction->get<float>();
    }
    if (const auto restitution = k.find("restitution"); restitution != k.end()) {
        if (!finiteNumber(*restitution) || !(restitution->get<float>() >= 0.0f && restitution->get<float>() <= 1.0f))
            return "restitution: must be a number in [0, 1]";
        kind.restitution = restitution->get<float>();
    }
    if (const auto collider = k.find("collider"); collider != k.end()) {
        // A value that is not a text becomes "", which matches none of the choices and so ends in
        // the same error as a misspelt one.
        const std::string value = collider->is_string() ? collider->get<std::string>() : "";
        if (value == "box") kind.collider = KindCollider::Box;
        else if (value == "sphere") kind.collider = KindCollider::Sphere;
        else if (value == "capsule") kind.collider = KindCollider::Capsule;
        else if (value == "hull") kind.collider = KindCollider::Hull;
        else return "collider: must be \"box\", \"sphere\", \"capsule\" or \"hull\"";
    }
    const auto parts = k.find("parts");
    if (parts == k.end()) return "parts: missing";
    if (!parts->is_array() || parts->empty() || parts->size() > kMaxParts) return "parts: must be a list of 1 to 16 parts";
    // One bad part rejects the whole kind, so a kind is never shown with pieces absent. The index
    // in the message counts from 0: a third part without a size gives "parts[2].size: missing".
    for (std::size_t i = 0; i < parts->size(); ++i) {
        ObjectPart part;
        if (auto problem = readPart((*parts)[i], part); !problem.empty())
            return "parts[" + std::to_string(i) + "]." + problem;
        kind.parts.push_back(std::move(part));
    }
    return {};
}

} // namespace

// Reads a whole number from 1 to 999999999; nine digits at most means the int cannot overflow.
// "12" is built as 1, then 1 * 10 + 2. A leading zero is refused, which rules out 0 itself and
// leaves each number a single spelling, so "7" and "07" cannot both name level 7.
std::optional<int> contentNumber(std::string_view text) {
    if (text.empty() || text.size() > 9 || text.front() == '0') return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::filesystem::path assetDir() {
    return pp::assetRoot();
}

// ---- ObjectCatalogue

ObjectCatalogue ObjectCatalogue::load(const std::filesystem::path& file) {
    const auto text = readFile(file);
    if (!text) {
        spdlog::error("object catalogue {}: cannot be read", file.string());
        return {};
    }
    return parse(*text, file.string());
}

// Works in two stages that must keep their order: first the kinds, then the starter and pack
// lists, whose ids are looked up among the kinds already accepted.
ObjectCatalogue ObjectCatalogue::parse(std::string_view text, const std::string& source) {
    ObjectCatalogue out;
    const auto doc = parseJson(text, source);
    if (!doc) return out;
    // When the document is not an object, end() stands for "not found", and the test below gives
    // the same report for a wrong type, a missing key and a value that is not a list.
    const auto kinds = doc->is_object() ? doc->find("kinds") : doc->end();
    if (!doc->is_object() || kinds == doc->end() || !kinds->is_array()) {
        spdlog::error("{}: no \"kinds\" list; the catalogue is empty", source);
        return out;
    }

    for (std::size_t i = 0; i < kinds->size(); ++i) {
        const json& k = (*kinds)[i];
        const auto id = k.is_object() ? k.find("id") : k.end();
        if (!k.is_object() || id == k.end() || !id->is_string() || !validId(id->get<std::string>())) {
            spdlog::error("{}: kinds[{}]: id: missing or not lower case letters, digits and '_'; skipped", source, i);
            continue;
        }
        ObjectKind kind;
        kind.id = id->get<std::string>();
        // Only accepted kinds are in byId_, so a definition that was skipped as faulty does not
        // reserve its id, and a later sound one with the same id is taken.
        if (out.byId_.contains(kind.id)) {
            spdlog::error("{}: kind '{}': id: used twice; the later one is skipped", source, kind.id);
            continue;
        }
        if (const auto problem = readKind(k, kind); !problem.empty()) {
            spdlog::error("{}: kind '{}': {}; skipped", source, kind.id, problem);
            continue;
        }
        // The size before the push is the position the kind is about to get. The id must be copied
        // into the index before the next line moves the kind away. Positions stay right when the
        // vector grows, where pointers would not.
        out.byId_.emplace(kind.id, out.kinds_.size());
        out.kinds_.push_back(std::move(kind));
    }

    // Lists of ids: a name the catalogue lacks is reported and leaves a gap.
    auto idList = [&](const json& list, const std::string& where) {
        std::vector<std::string> ids;
        if (!list.is_array()) {
            spdlog::error("{}: {}: must be a list of kind ids", source, where);
            return ids;
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string id = list[i].is_string() ? list[i].get<std::string>() : "";
            // An entry that is not a text has become "", which no kind can be called, so it is
            // reported as unknown like any other bad id.
            if (!out.find(id)) {
                spdlog::error("{}: {}[{}]: unknown kind '{}'", source, where, i, id);
                ids.emplace_back();
            } else {
                ids.push_back(id);
            }
        }
        return ids;
    };
    if (const auto starter = doc->find("starter"); starter != doc->end()) {
        // The starter list closes its gaps, while a pack keeps them as empty ids so that later
        // members hold their slots. With "zz" unknown, a, zz, b becomes a, b here but a, "", b in
        // a pack.
        for (auto& id : idList(*starter, "starter"))
            if (!id.empty()) out.starter_.push_back(std::move(id));
    }
    if (const auto packs = doc->find("packs"); packs != doc->end()) {
        if (!packs->is_object()) spdlog::error("{}: packs: must map reveal levels to kind lists", source);
        else
            for (const auto& [key, list] : packs->items()) {
                const auto level = contentNumber(key);
                if (!level) {
                    spdlog::error("{}: packs: '{}' is not a level number; skipped", source, key);
                    continue;
                }
                auto ids = idList(list, "packs." + key);
                // Gaps count towards the 8 slots. A shorter list is not padded, and a value that
                // is not a list is reported and leaves the pack with no members.
                if (ids.size() > kPackSlots) {
                    spdlog::error("{}: packs.{}: a pack holds 8 kinds; the rest are left out", source, key);
                    ids.resize(kPackSlots);
                }
                out.packs_[*level] = std::move(ids);
            }
    }
    return out;
}

// Gives null for an unknown id. The pointer leads into the catalogue's own storage, so it must not
// be used after the catalogue is gone.
const ObjectKind* ObjectCatalogue::find(std::string_view id) const {
    const auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : &kinds_[it->second];
}

// Searches the packs one member at a time and gives the reveal level of the first that holds the
// id. None means that no pack lists it, as with a kind found only in the starter list.
std::optional<int> ObjectCatalogue::packOf(std::string_view id) const {
    for (const auto& [level, ids] : packs_)
        for (const auto& member : ids)
            if (member == id) return level;
    return std::nullopt;
}

// ---- LevelTable

LevelTable LevelTable::load(const std::filesystem::path& file, const ObjectCatalogue& catalogue) {
    const auto text = readFile(file);
    if (!text) {
        spdlog::error("level table {}: cannot be read", file.string());
        return {};
    }
    return parse(*text, file.string(), catalogue);
}

// The catalogue is used only during the call, to check ids; the table keeps the ids as text, and
// looking up the kinds themselves is left to its users.
LevelTable LevelTable::parse(std::string_view text, const std::string& source, const ObjectCatalogue& catalogue) {
    LevelTable out;
    const auto doc = parseJson(text, source);
    if (!doc) return out;
    const auto levels = doc->is_object() ? doc->find("levels") : doc->end();
    if (!doc->is_object() || levels == doc->end() || !levels->is_object()) {
        spdlog::error("{}: no \"levels\" map; there are no built-in levels", source);
        return out;
    }
    for (const auto& [key, entry] : levels->items()) {
        const auto number = contentNumber(key);
        if (!number) {
            spdlog::error("{}: levels: '{}' is not a level number; skipped", source, key);
            continue;
        }
        const auto kinds = entry.is_object() ? entry.find("kinds") : entry.end();
        if (!entry.is_object() || kinds == entry.end() || !kinds->is_array()) {
            spdlog::error("{}: level {}: kinds: missing; the level has no templates", source, *number);
            continue;
        }
        Level level;
        // A bad scale is reported but does not cost the level its templates; the level keeps its
        // default scale.
        if (const auto scale = entry.find("scale"); scale != entry.end()) {
            if (finiteNumber(*scale) && scale->get<float>() >= 0.25f && scale->get<float>() <= 4.0f)
                level.scale = scale->get<float>();
            else
                spdlog::error("{}: level {}: scale: must be a number in [0.25, 4]; 1 is used", source, *number);
        }
        // The list is cut at its first unknown or repeated kind, even if sound ones follow. With
        // five entries and the third unknown, the message names template 3, says the level ends at
        // template 2, and two kinds are kept.
        for (std::size_t i = 0; i < kinds->size(); ++i) {
            const std::string id = (*kinds)[i].is_string() ? (*kinds)[i].get<std::string>() : "";
            const bool twice = std::find(level.kinds.begin(), level.kinds.end(), id) != level.kinds.end();
            if (!catalogue.find(id) || twice) {
                // Templates are numbered without gaps, so the level's set ends here.
                spdlog::error("{}: level {}, template {}: {} kind '{}'; the level ends at template {}", source, *number,
                              i + 1, twice ? "repeated" : "unknown", id, i);
                break;
            }
            level.kinds.push_back(id);
        }
        // A level cut at its very first template is stored all the same: it has a scale but a
        // template count of 0, and levelCount treats it as absent.
        out.levels_[*number] = std::move(level);
    }
    return out;
}

// Templates are numbered from 1, so n = 1 reads index 0. An unknown level, an n below 1 and an n
// past the last template all give none.
std::optional<std::string> LevelTable::kindOf(int level, int n) const {
    const auto it = levels_.find(level);
    if (it == levels_.end() || n < 1 || n > static_cast<int>(it->second.kinds.size())) return std::nullopt;
    return it->second.kinds[static_cast<std::size_t>(n - 1)];
}

int LevelTable::templateCount(int level) const {
    const auto it = levels_.find(level);
    return it == levels_.end() ? 0 : static_cast<int>(it->second.kinds.size());
}

float LevelTable::scaleOf(int level) const {
    const auto it = levels_.find(level);
    return it == levels_.end() ? 1.0f : it->second.scale;
}

int LevelTable::levelCount() const {
    // Counts the unbroken run from level 1 and stops at the first level without templates: with
    // levels 1, 2 and 4 the answer is 2, although level 4 can still be looked up by its number.
    int count = 0;
    while (templateCount(count + 1) > 0) ++count;
    return count;
}

} // namespace pairpile
