// The level packs beyond the built-in levels: which objects every level and every later object
// pack holds, and the archives that carry them.
//
//   auto builder = pairpile::pack::PackBuilder::make(catalogue, seed, error);
//   for (int first = 41; first <= 200; first += 20) builder->writePack(dir, first);
//
// What a pack holds
// - Pack p (41, 61, 81, ...) is "levelPack_<p>.pak" with the levels p to p + 19. Level L has
//   pairsFor(L) templates "<L>_<n>.tpl", n = 1 .. pairsFor(L), each a different object.
// - Winning a level of `tune::kNewPackLevels` reveals an object pack. The new-pack
//   panel then shows, with `Level` already at the next level L, the templates "np_<L>_<i>.tpl"
//   (i = 1..8) of the pack holding L. Packs the catalogue builds in (its "packs") are shown
//   from built-in content and get no np_ entries.
// - Every later pack is eight kinds of the catalogue, recoloured (and a little smaller at
//   times) so that they read as new. They appear in the levels after their reveal: all eight
//   in the first one, some of them in every level until the next reveal, and at random later.
// - No level holds two objects of the same kind whose colours are close; objects of one kind in
//   one level ("twins") become more frequent as levels go on, which is what keeps the game
//   getting harder once the pile stops growing.
//
// Deterministic: the same catalogue and seed give the same templates and the same bytes, on
// any machine (own random numbers, sorted entries, fixed zip time stamps). A level's content
// does not depend on which other packs are built. Not thread-safe (object packs are made
// lazily, in reveal order).
#pragma once

#include "level/catalogue.h"
#include "level_figures.h"
#include "content/template_format.h"
#include "platform/archive.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace pairpile::pack {

inline constexpr int kPackSize = levels::kPackSize;              // levels per pack
inline constexpr int kFirstPackLevel = levels::kFirstPackLevel;  // the first level after the built-in ones
inline constexpr int kMaxPairs = levels::kMaxPairs;              // a pile of 120 objects: two full layers and a bit
inline constexpr int kPackObjects = 8;          // objects in a revealed object pack

// The last level the game's pack table reaches, rounded up to the end of its pack.
int maxLevel();
// Pairs in `level`: levels::pairsFor().
int pairsFor(int level);
// Same-kind pairs (recoloured twins) a level asks for: one more per pack, at most a third.
int twinsFor(int level);
// The first level of the pack holding `level` (1, 21, 41, ...).
int packFirstLevel(int level);
// "levelPack_41.pak"
std::string packFileName(int first);
// Whether winning `level` reveals an object pack.
bool revealsPack(int level);

// How far apart two colourings of one kind are: the smallest of the area-weighted mean colour
// distance of the parts and the colour distances of the widest and of the bulkiest part (RGB,
// 0 to 1.73), so that neither a large flat part nor a solid one keeps its colour.
float colourDistance(const std::vector<TemplatePart>& a, const std::vector<TemplatePart>& b);
// Two colourings of one kind closer than this look the same in a pile.
inline constexpr float kLookApart = 0.3f;

struct PackSummary {
    int first = 0;
    int pileTemplates = 0;
    std::vector<int> newPackLevels;   // L of each np_<L>_* group in the pack
    std::uintmax_t bytes = 0;
};

class PackBuilder {
public:
    // None, with `error` set, when the catalogue has fewer than kMaxPairs kinds a pack can name.
    static std::unique_ptr<PackBuilder> make(const ObjectCatalogue& catalogue, std::uint64_t seed,
                                             std::string& error);
    PackBuilder(const PackBuilder&) = delete;
    PackBuilder& operator=(const PackBuilder&) = delete;

    // The templates of `level` (>= kFirstPackLevel) in pair order, named "<L>_<n>".
    std::vector<TemplateSpec> level(int level) const;
    // The eight objects that winning `revealLevel` reveals, named "np_<L>_<i>" with L the next
    // level; none when that level reveals no pack or the pack is built in.
    std::vector<TemplateSpec> newPack(int revealLevel) const;
    // Every entry of pack `first` but the manifest: levels in order, then the np_ groups.
    std::vector<pp::ArchiveEntry> packEntries(int first) const;
    // Writes dir/packFileName(first). "" on success (with `summary` filled), else why not.
    std::string writePack(const std::filesystem::path& dir, int first, PackSummary& summary) const;

    const ObjectCatalogue& catalogue() const { return catalogue_; }

private:
    struct Look {
        const ObjectKind* kind = nullptr;
        std::vector<TemplatePart> parts;   // as shown: the kind's, or recoloured
        float scale = 1.0f;
        bool recoloured = false;
        int revealLevel = 0;                   // 0: a catalogue kind
    };
    struct GeneratedPack {
        int revealLevel = 0;
        std::vector<Look> looks;
    };

    PackBuilder(const ObjectCatalogue& catalogue, std::uint64_t seed);

    // Object packs revealed before `level`, made up to there on first use.
    const std::vector<GeneratedPack>& packsBefore(int level) const;
    void generatePack(int revealLevel) const;
    Look recolour(const ObjectKind& kind, int revealLevel, int slot) const;
    std::vector<const Look*> planLevel(int level) const;
    TemplateSpec templateOf(const Look& look, const std::string& name) const;

    ObjectCatalogue catalogue_;
    std::uint64_t seed_;
    std::vector<Look> originals_;            // catalogue kinds a pack can name, catalogue order
    std::vector<const ObjectKind*> paintable_;   // kinds whose parts a pack can carry
    // Made lazily in reveal order; each pack depends on the ones before it.
    mutable std::vector<GeneratedPack> generated_;
    mutable std::deque<const ObjectKind*> baseQueue_;
    mutable int baseCycles_ = 0;
};

} // namespace pairpile::pack
