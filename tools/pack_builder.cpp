// The level packs beyond the built-in levels: levels and object packs planned from the
// catalogue with a seeded generator, written as archives.
//
// [SECTION] Numbers    pairs, twins, pack names, the pack table
// [SECTION] Random     a generator whose output is the same on every standard library
// [SECTION] Colours    the palette and how far two colourings are apart
// [SECTION] Builder    object packs, levels, archives
#include "tools/pack_builder.h"

#include "profile/tunables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <system_error>

namespace pairpile::pack {
namespace {

namespace fs = std::filesystem;

// ---- [SECTION] Numbers

constexpr int kNewestShare = 4;          // objects of the latest pack in each level until the next

const auto& packTable() { return tune::kNewPackLevels; }

// ---- [SECTION] Random

// SplitMix64: small, well mixed, and fully defined here, unlike std::uniform_int_distribution.
std::uint64_t mix(std::uint64_t z)
{
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// One independent stream per purpose and level, so a level's content never depends on what
// else was drawn before it.
std::uint64_t streamSeed(std::uint64_t seed, std::uint64_t purpose, std::uint64_t a, std::uint64_t b = 0)
{
    return mix(mix(mix(seed ^ mix(purpose)) ^ a) ^ b);
}

class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        state_ += 0x9e3779b97f4a7c15ull;
        return mix(state_);
    }
    // Uniform in [0, n), n > 0, without modulo bias.
    std::size_t below(std::size_t n) {
        const std::uint64_t bound = n;
        const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() -
                                    std::numeric_limits<std::uint64_t>::max() % bound;
        std::uint64_t value = next();
        while (value >= limit) value = next();
        return static_cast<std::size_t>(value % bound);
    }
    template <typename T>
    void shuffle(std::vector<T>& items) {
        for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[below(i)]);
    }

private:
    std::uint64_t state_;
};

// ---- [SECTION] Colours

// Toy colours at least 0.33 apart from each other, so a recolouring is never a near miss.
constexpr std::array<pp::Vec3, 14> kPalette{{
    {0.93f, 0.2f, 0.22f},   // red
    {1.0f, 0.56f, 0.1f},    // orange
    {1.0f, 0.88f, 0.2f},    // yellow
    {0.62f, 0.9f, 0.22f},   // lime
    {0.13f, 0.62f, 0.3f},   // green
    {0.08f, 0.7f, 0.68f},   // teal
    {0.45f, 0.8f, 1.0f},    // sky
    {0.18f, 0.32f, 0.88f},  // blue
    {0.55f, 0.28f, 0.88f},  // purple
    {1.0f, 0.55f, 0.78f},   // pink
    {0.82f, 0.12f, 0.58f},  // magenta
    {0.52f, 0.3f, 0.15f},   // brown
    {0.97f, 0.97f, 0.95f},  // white
    {0.17f, 0.17f, 0.21f},  // charcoal
}};

// A later pack's objects are sometimes a little smaller; never larger, so every pile still
// fits the 0.7 grid it is dropped on.
constexpr std::array<float, 4> kScales{0.85f, 0.9f, 0.95f, 1.0f};

float partArea(const TemplatePart& part)
{
    const pp::Vec3& s = part.size;
    return s.x * s.y + s.y * s.z + s.x * s.z;
}

float partVolume(const TemplatePart& part) { return part.size.x * part.size.y * part.size.z; }

TemplatePart toTemplatePart(const ObjectPart& part)
{
    TemplatePart out;
    out.shape = part.shape;
    out.size = part.size;
    out.detail = part.detail;
    out.color = part.color;
    out.offset = part.offset;
    // A whole turn more or less is the same rotation; packs only take (-360, 360).
    for (int i = 0; i < 3; ++i) out.rotation[i] = std::fmod(part.rotation[i], 360.0f);
    return out;
}

bool parsesBack(const TemplateSpec& tpl)
{
    std::string error;
    return parseTemplate(writeTemplate(tpl), error).has_value();
}

} // namespace

// ---- [SECTION] Numbers

int maxLevel() { return packFirstLevel(packTable().back()) + kPackSize - 1; }

int pairsFor(int level) { return levels::pairsFor(level); }

int twinsFor(int level)
{
    return std::min(pairsFor(level) / 3, std::max(0, level - kFirstPackLevel) / kPackSize);
}

int packFirstLevel(int level) { return kPackSize * ((level - 1) / kPackSize) + 1; }

std::string packFileName(int first) { return "levelPack_" + std::to_string(first) + std::string(pp::kArchiveExtension); }

bool revealsPack(int level)
{
    const auto& table = packTable();
    return std::binary_search(table.begin(), table.end(), level);
}

// ---- [SECTION] Colours

float colourDistance(const std::vector<TemplatePart>& a, const std::vector<TemplatePart>& b)
{
    if (a.size() != b.size() || a.empty()) return std::numeric_limits<float>::infinity();
    float weighted = 0.0f;
    float total = 0.0f;
    std::size_t widest = 0;
    std::size_t bulkiest = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const float area = partArea(a[i]);
        weighted += area * pp::distance(a[i].color, b[i].color);
        total += area;
        if (area > partArea(a[widest])) widest = i;
        if (partVolume(a[i]) > partVolume(a[bulkiest])) bulkiest = i;
    }
    const float mean = total > 0.0f ? weighted / total : 0.0f;
    return std::min({mean, pp::distance(a[widest].color, b[widest].color),
                     pp::distance(a[bulkiest].color, b[bulkiest].color)});
}

// ---- [SECTION] Builder

std::unique_ptr<PackBuilder> PackBuilder::make(const ObjectCatalogue& catalogue, std::uint64_t seed,
                                               std::string& error)
{
    std::unique_ptr<PackBuilder> builder(new PackBuilder(catalogue, seed));
    error.clear();
    if (builder->originals_.size() < static_cast<std::size_t>(kMaxPairs))
        error = "the catalogue has " + std::to_string(builder->originals_.size()) +
                " kinds a pack can name; a level needs up to " + std::to_string(kMaxPairs);
    else if (builder->paintable_.size() < static_cast<std::size_t>(kPackObjects))
        error = "the catalogue has " + std::to_string(builder->paintable_.size()) +
                " kinds a pack can recolour; an object pack needs " + std::to_string(kPackObjects);
    if (!error.empty()) return nullptr;
    return builder;
}

PackBuilder::PackBuilder(const ObjectCatalogue& catalogue, std::uint64_t seed) : catalogue_(catalogue), seed_(seed)
{
    for (const auto& kind : catalogue_.kinds()) {
        TemplateSpec named;
        named.kind = kind.id;
        if (!parsesBack(named)) continue;
        Look look;
        look.kind = &kind;
        bool carried = true;
        for (const auto& part : kind.parts) {
            carried = carried && part.shape != "model";
            look.parts.push_back(toTemplatePart(part));
        }
        named.parts = look.parts;
        if (carried && parsesBack(named)) paintable_.push_back(&kind);
        originals_.push_back(std::move(look));
    }
}

const std::vector<PackBuilder::GeneratedPack>& PackBuilder::packsBefore(int level) const
{
    const int done = generated_.empty() ? 0 : generated_.back().revealLevel;
    for (const int reveal : packTable()) {
        if (reveal >= level) break;
        // Packs revealed within the built-in levels, or built into the catalogue, are shown
        // from built-in content.
        const bool packed = reveal + 1 >= kFirstPackLevel && !catalogue_.packs().contains(reveal);
        if (packed && reveal > done) generatePack(reveal);
    }
    return generated_;
}

void PackBuilder::generatePack(int revealLevel) const
{
    GeneratedPack pack;
    pack.revealLevel = revealLevel;
    std::set<const ObjectKind*> used;
    for (int slot = 0; slot < kPackObjects; ++slot) {
        // Bases come round in shuffled cycles through every paintable kind, so each kind is
        // recoloured about as often as any other.
        auto next = std::find_if(baseQueue_.begin(), baseQueue_.end(), [&](const ObjectKind* k) { return !used.contains(k); });
        if (next == baseQueue_.end()) {
            std::vector<const ObjectKind*> cycle = paintable_;
            Rng(streamSeed(seed_, 3, static_cast<std::uint64_t>(baseCycles_++))).shuffle(cycle);
            baseQueue_.insert(baseQueue_.end(), cycle.begin(), cycle.end());
            next = std::find_if(baseQueue_.begin(), baseQueue_.end(), [&](const ObjectKind* k) { return !used.contains(k); });
        }
        const ObjectKind* base = *next;
        baseQueue_.erase(next);
        used.insert(base);
        pack.looks.push_back(recolour(*base, revealLevel, slot));
    }
    generated_.push_back(std::move(pack));
}

PackBuilder::Look PackBuilder::recolour(const ObjectKind& kind, int revealLevel, int slot) const
{
    Rng rng(streamSeed(seed_, 2, static_cast<std::uint64_t>(revealLevel), static_cast<std::uint64_t>(slot)));

    // The colourings this one must stand apart from: the kind itself and its earlier recolourings.
    std::vector<const std::vector<TemplatePart>*> earlier;
    for (const auto& look : originals_)
        if (look.kind == &kind) earlier.push_back(&look.parts);
    for (const auto& pack : generated_)
        for (const auto& look : pack.looks)
            if (look.kind == &kind) earlier.push_back(&look.parts);

    // Parts of one colour keep sharing a colour, so a recoloured kind keeps its design.
    std::vector<pp::Vec3> colours;
    std::vector<std::size_t> colourOf;
    for (const auto& part : kind.parts) {
        auto found = std::find(colours.begin(), colours.end(), part.color);
        if (found == colours.end()) found = colours.insert(colours.end(), part.color);
        colourOf.push_back(static_cast<std::size_t>(found - colours.begin()));
    }

    Look best;
    best.kind = &kind;
    best.recoloured = true;
    best.revealLevel = revealLevel;
    float bestApart = -1.0f;
    constexpr int kAttempts = 64;
    for (int attempt = 0; attempt < kAttempts && bestApart < kLookApart; ++attempt) {
        std::vector<std::size_t> order(kPalette.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        rng.shuffle(order);
        std::vector<TemplatePart> parts;
        for (std::size_t i = 0; i < kind.parts.size(); ++i) {
            TemplatePart part = toTemplatePart(kind.parts[i]);
            part.color = kPalette[order[colourOf[i] % order.size()]];
            parts.push_back(part);
        }
        float apart = std::numeric_limits<float>::infinity();
        for (const auto* other : earlier) apart = std::min(apart, colourDistance(parts, *other));
        if (apart > bestApart) {
            bestApart = apart;
            best.parts = std::move(parts);
        }
    }
    best.scale = kScales[rng.below(kScales.size())];
    return best;
}

std::vector<const PackBuilder::Look*> PackBuilder::planLevel(int level) const
{
    Rng rng(streamSeed(seed_, 1, static_cast<std::uint64_t>(level)));
    const auto& packs = packsBefore(level);
    const auto pairs = static_cast<std::size_t>(pairsFor(level));
    const auto twins = static_cast<std::size_t>(twinsFor(level));

    std::vector<const Look*> chosen;
    std::map<const ObjectKind*, int> perKind;
    const auto taken = [&](const Look* look) { return std::find(chosen.begin(), chosen.end(), look) != chosen.end(); };
    // At most two objects of one kind, and never two that look the same.
    const auto fits = [&](const Look* look, bool twin) {
        const int count = perKind[look->kind];
        if (taken(look) || count >= 2 || (count == 1) != twin) return false;
        for (const Look* other : chosen)
            if (other->kind == look->kind && colourDistance(other->parts, look->parts) < kLookApart) return false;
        return true;
    };
    const auto take = [&](const Look* look) {
        chosen.push_back(look);
        ++perKind[look->kind];
    };

    const GeneratedPack* newest = nullptr;
    for (const auto& pack : packs)
        if (pack.revealLevel < level) newest = &pack;
    if (newest) {
        // The first level after a reveal shows the whole new pack; the next ones some of it.
        std::vector<const Look*> fresh;
        for (const auto& look : newest->looks) fresh.push_back(&look);
        rng.shuffle(fresh);
        const std::size_t share = newest->revealLevel == level - 1 ? fresh.size() : kNewestShare;
        for (std::size_t i = 0; i < fresh.size() && chosen.size() < std::min(share, pairs); ++i)
            if (fits(fresh[i], false)) take(fresh[i]);
    }

    std::vector<const Look*> pool;
    for (const auto& look : originals_) {
        // A kind of a built-in pack shows only after that pack is revealed.
        const auto reveal = catalogue_.packOf(look.kind->id);
        if (!reveal || *reveal < level) pool.push_back(&look);
    }
    for (const auto& pack : packs)
        if (pack.revealLevel < level)
            for (const auto& look : pack.looks) pool.push_back(&look);
    rng.shuffle(pool);

    for (const Look* look : pool)
        if (chosen.size() < pairs - twins && fits(look, false)) take(look);
    for (const Look* look : pool)
        if (chosen.size() < pairs && fits(look, true)) take(look);
    // Too few twins to be had: make up the count with kinds not in the level yet.
    for (const Look* look : pool)
        if (chosen.size() < pairs && fits(look, false)) take(look);

    rng.shuffle(chosen);
    return chosen;
}

TemplateSpec PackBuilder::templateOf(const Look& look, const std::string& name) const
{
    TemplateSpec tpl;
    tpl.name = name;
    tpl.tag = "object";
    tpl.kind = look.kind->id;
    if (look.recoloured) tpl.parts = look.parts;
    tpl.scale = look.scale;
    return tpl;
}

std::vector<TemplateSpec> PackBuilder::level(int level) const
{
    std::vector<TemplateSpec> out;
    const auto looks = planLevel(level);
    for (std::size_t n = 0; n < looks.size(); ++n)
        out.push_back(templateOf(*looks[n], std::to_string(level) + "_" + std::to_string(n + 1)));
    return out;
}

std::vector<TemplateSpec> PackBuilder::newPack(int revealLevel) const
{
    std::vector<TemplateSpec> out;
    for (const auto& pack : packsBefore(revealLevel + 1)) {
        if (pack.revealLevel != revealLevel) continue;
        // The panel opens once `Level` has moved on to the next level.
        const std::string prefix = "np_" + std::to_string(revealLevel + 1) + "_";
        for (std::size_t i = 0; i < pack.looks.size(); ++i)
            out.push_back(templateOf(pack.looks[i], prefix + std::to_string(i + 1)));
    }
    return out;
}

std::vector<pp::ArchiveEntry> PackBuilder::packEntries(int first) const
{
    std::vector<pp::ArchiveEntry> entries;
    const int last = first + kPackSize - 1;
    for (int level = first; level <= last; ++level)
        for (const auto& tpl : this->level(level))
            entries.push_back({tpl.name + std::string(kTemplateExtension), writeTemplate(tpl)});
    for (int shown = first; shown <= last; ++shown)
        for (const auto& tpl : newPack(shown - 1))
            entries.push_back({tpl.name + std::string(kTemplateExtension), writeTemplate(tpl)});
    return entries;
}

std::string PackBuilder::writePack(const fs::path& dir, int first, PackSummary& summary) const
{
    summary = PackSummary{};
    summary.first = first;
    const auto entries = packEntries(first);
    for (const auto& entry : entries) {
        if (entry.name.starts_with("np_")) {
            const int shown = std::stoi(entry.name.substr(3));
            if (summary.newPackLevels.empty() || summary.newPackLevels.back() != shown) summary.newPackLevels.push_back(shown);
        } else {
            ++summary.pileTemplates;
        }
    }
    const fs::path file = dir / packFileName(first);
    if (std::string problem = pp::writeArchive(file, entries); !problem.empty()) return problem;
    std::error_code error;
    summary.bytes = fs::file_size(file, error);
    if (error) return "cannot read back " + file.string() + ": " + error.message();
    return {};
}

} // namespace pairpile::pack
