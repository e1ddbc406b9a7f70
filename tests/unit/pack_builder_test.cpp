// pairpile-pack: what the level packs hold, where the new-pack objects go, byte-for-byte
// repeatable archives, growing and sane piles, and the tool's exit status.
#include "tools/pack_builder.h"
#include "tools/pack_cli.h"

#include "level/catalogue.h"
#include "platform/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace pairpile;
using namespace pairpile::pack;

// Owns a temporary folder for one scope. The random suffix keeps tests that run at the same time
// out of each other's files, and the folder goes with everything in it when the scope ends.
// Declare it before any archive opened from it, so that the archive is destroyed first.
struct ScratchDir {
    fs::path path;
    ScratchDir() {
        std::random_device random;
        path = fs::temp_directory_path() / ("pairpile-pack-" + std::to_string(random()));
        fs::create_directories(path);
    }
    ~ScratchDir() {
        std::error_code ignored;
        // The error_code overload reports a failed removal through its argument. The throwing one
        // could end the whole test run from inside a destructor.
        fs::remove_all(path, ignored);
    }
};

const ObjectCatalogue& shippedCatalogue() {
    // Loaded on the first call and shared by later ones, so the returned reference stays good for
    // the rest of the run.
    static const ObjectCatalogue catalogue = ObjectCatalogue::load(fs::path(PAIRPILE_ASSET_DIR) / "catalogue.json");
    return catalogue;
}

// The default seed is part of the tests: two calls without an argument must give builders with the
// same output, which the byte comparisons below rely on.
std::unique_ptr<PackBuilder> makeBuilder(std::uint64_t seed = 1) {
    std::string error;
    auto builder = PackBuilder::make(shippedCatalogue(), seed, error);
    EXPECT_EQ(error, "");
    return builder;
}

std::string readBytes(const fs::path& file) {
    // Binary mode keeps newline translation away from archive bytes. A file that cannot be opened
    // reads as an empty string.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the pack that starts at level first and hands back its bytes for comparison. writePack
// reports failure as text, so an empty string means success.
std::string writePackFile(const PackBuilder& builder, const fs::path& dir, int first) {
    PackSummary summary;
    EXPECT_EQ(builder.writePack(dir, first, summary), "");
    return readBytes(dir / packFileName(first));
}

// The parts a template shows: its own, or its kind's.
std::vector<pairpile::TemplatePart> shownParts(const pairpile::TemplateSpec& tpl) {
    // A template's own parts replace the kind's list as a whole; the two are not merged. An
    // unknown kind without own parts gives an empty list.
    if (!tpl.parts.empty()) return tpl.parts;
    std::vector<pairpile::TemplatePart> parts;
    if (const auto* kind = shippedCatalogue().find(tpl.kind))
        for (const auto& part : kind->parts) parts.push_back({part.shape, part.size, part.detail, part.color, part.offset, part.rotation});
    return parts;
}

// The colour of the part with the largest box: what a player sees of an object in a pile.
pp::Vec3 mainColour(const pairpile::TemplateSpec& tpl) {
    // Needs at least one shown part, because the result of max_element is dereferenced. Box volume
    // decides: a 1 x 1 x 0.5 part (0.5) beats a 0.5 x 0.5 x 1 part (0.25). On a tie the earlier
    // part wins.
    const auto parts = shownParts(tpl);
    const auto volume = [](const pairpile::TemplatePart& p) { return p.size.x * p.size.y * p.size.z; };
    return std::max_element(parts.begin(), parts.end(), [&](const auto& a, const auto& b) {
               return volume(a) < volume(b);
           })->color;
}

// Everything about a template's look, without its name.
std::string lookKey(pairpile::TemplateSpec tpl) {
    // The parameter is a copy, so the caller's template keeps its name. Without this step np_43_1
    // could not match the same object under its level name, such as 43_5.
    tpl.name.clear();
    return pairpile::writeTemplate(tpl);
}

// ---- numbers

TEST(PackNumbers, PilesGrowFromLevelFortyOnAndStopAtTheCap) {
    EXPECT_EQ(pairsFor(41), 40);  // level 40, the last built-in one, has 40 pairs
    EXPECT_EQ(pairsFor(kMaxPairs * 100), kMaxPairs);
    int previous = pairsFor(41);
    for (int level = 42; level <= 2000; ++level) {
        const int pairs = pairsFor(level);
        EXPECT_GE(pairs, previous) << "level " << level;
        EXPECT_LE(pairs, kMaxPairs) << "level " << level;
        previous = pairs;
    }
    // The loop alone would also accept a count that stays at 40; this shows that the cap is really
    // reached by level 2000.
    EXPECT_EQ(previous, kMaxPairs);
    // Three layers of the 56-object grid at most.
    EXPECT_LE(2 * kMaxPairs, 3 * 56);
}

TEST(PackNumbers, PacksAreNamedByTheirFirstLevel) {
    // Packs cover twenty levels and start at 1, 21, 41 and so on. Level 200 gives (200 - 1) / 20 =
    // 9 in whole numbers, and 9 * 20 + 1 = 181. 60 and 61 are the two sides of a boundary.
    const std::vector<std::pair<int, int>> cases{{41, 41}, {60, 41}, {61, 61}, {200, 181}, {39, 21}, {20, 1}};
    for (const auto& [level, first] : cases) EXPECT_EQ(packFirstLevel(level), first) << "level " << level;
    EXPECT_EQ(packFileName(41), "levelPack_41.pak");
    // From 42 on a reveal comes every twenty levels, at the second level of a pack; the earlier
    // ones are irregular, as 22 in the next list shows. 22242 lies in the last pack, 22241 to
    // 22260, while 22262 is past the highest level.
    for (const int reveal : {2, 12, 32, 42, 62, 82, 22242}) EXPECT_TRUE(revealsPack(reveal)) << reveal;
    for (const int other : {1, 22, 40, 41, 43, 61, 22262}) EXPECT_FALSE(revealsPack(other)) << other;
    EXPECT_EQ(maxLevel(), 22260);
}

// ---- one pack on disk

class PackOnDisk : public ::testing::Test {
protected:
    // Builds the pack once for the whole suite, since the tests only read it. That is why the
    // folder and builder are static and held by raw pointers: release() passes ownership here, and
    // TearDownTestSuite deletes both.
    static void SetUpTestSuite() {
        dir = new ScratchDir;
        builder = makeBuilder().release();
        writePackFile(*builder, dir->path, 41);
    }
    static void TearDownTestSuite() {
        delete builder;
        delete dir;
    }
    static ScratchDir* dir;
    static PackBuilder* builder;
};
ScratchDir* PackOnDisk::dir = nullptr;
PackBuilder* PackOnDisk::builder = nullptr;

TEST_F(PackOnDisk, OpensVerifiesAndHoldsExactlyItsTwentyLevelsAndTheNewPack) {
    const auto pack = pp::openArchive(dir->path / "levelPack_41.pak");
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->verify(), "");

    // The manifest is listed among the entries, so it belongs to the expected set. Each level adds
    // one template per pair, not per object: level 41 gives 41_1 to 41_40 for its 80 objects.
    std::set<std::string> expected{"manifest.sha256"};
    for (int level = 41; level <= 60; ++level)
        for (int n = 1; n <= pairsFor(level); ++n) expected.insert(std::to_string(level) + "_" + std::to_string(n) + ".tpl");
    // Winning level 42 reveals the fourth object pack; the panel shows it once Level is 43.
    for (int i = 1; i <= 8; ++i) expected.insert("np_43_" + std::to_string(i) + ".tpl");
    const auto names = pack->entries();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    // The set comparison hides repeats; comparing the counts catches an entry stored twice.
    EXPECT_EQ(names.size(), expected.size());
    EXPECT_TRUE(pack->contains("41_40.tpl"));
    EXPECT_FALSE(pack->contains("41_41.tpl"));
}

TEST_F(PackOnDisk, EveryTemplateIsAnObjectOfAKnownKindThatFitsThePile) {
    const auto pack = pp::openArchive(dir->path / "levelPack_41.pak");
    ASSERT_NE(pack, nullptr);
    int templates = 0;
    for (const auto& name : pack->entries()) {
        if (name == "manifest.sha256") continue;
        const auto tpl = pairpile::loadTemplate(*pack, name);
        ASSERT_TRUE(tpl.has_value()) << name;
        EXPECT_EQ(tpl->tag, "object") << name;
        // The name inside the template and the entry name must agree, less the extension.
        EXPECT_EQ(tpl->name + ".tpl", name);
        EXPECT_TRUE(shippedCatalogue().find(tpl->kind) != nullptr || !tpl->parts.empty()) << name;
        if (!tpl->parts.empty()) {
            // A template built from its kind alone falls back to the catalogue's parts, so this
            // compares the two part counts. An unknown kind gives zero there, so a template with
            // own parts still needs a catalogue kind to pass.
            EXPECT_EQ(tpl->parts.size(), shownParts({.kind = tpl->kind}).size()) << name;
        }
        // Never larger than the catalogue's own objects, which fit the 0.7 grid.
        EXPECT_GT(tpl->scale, 0.0f) << name;
        EXPECT_LE(tpl->scale, 1.0f) << name;
        ++templates;
    }
    // Twenty levels of at least 40 templates make 800, and the eight new-pack objects push the
    // total above that. It also keeps the loop from passing on an empty archive.
    EXPECT_GT(templates, 20 * 40);
}

TEST_F(PackOnDisk, TheSameInputGivesTheSameBytesAndEveryEntryTheSameDate) {
    ScratchDir again;
    const std::string first = readBytes(dir->path / "levelPack_41.pak");
    // A fresh builder and another folder, so neither the path nor earlier work of the builder may
    // leak into the bytes.
    EXPECT_EQ(writePackFile(*makeBuilder(), again.path, 41), first);

    // Central directory records: the time and the date are at offsets 12 and 14.
    int records = 0;
    int otherDates = 0;
    for (auto at = first.find("PK\x01\x02"); at != std::string::npos; at = first.find("PK\x01\x02", at + 4)) {
        // The furthest read is the second byte of the date, at + 15, so at + 16 bytes must exist.
        ASSERT_LE(at + 16, first.size());
        // Reads a 16-bit little-endian value. The unsigned char cast stops bytes of 0x80 and above
        // from being sign-extended.
        const auto word = [&](std::size_t offset) {
            return static_cast<unsigned>(static_cast<unsigned char>(first[at + offset])) |
                   static_cast<unsigned>(static_cast<unsigned char>(first[at + offset + 1])) << 8;
        };
        // 1980-01-01 00:00:00
        if (word(12) != 0u || word(14) != ((1u << 5) | 1u)) ++otherDates;
        ++records;
    }
    EXPECT_EQ(otherDates, 0);
    // One record per entry shows that the signature search missed none and took no other bytes for
    // a record.
    EXPECT_EQ(records, static_cast<int>(pp::openArchive(dir->path / "levelPack_41.pak")->entries().size()));

    ScratchDir other;
    // Another seed must change the archive; otherwise the equality above would also hold for a
    // builder that ignores its seed.
    EXPECT_NE(writePackFile(*makeBuilder(7), other.path, 41), first);
}

// ---- across packs

TEST(PackContent, APackIsTheSameWhetherOrNotTheOnesBeforeItAreBuilt) {
    ScratchDir all;
    ScratchDir alone;
    const auto sequential = makeBuilder();
    for (const int first : {41, 61, 81}) writePackFile(*sequential, all.path, first);
    // Pack 81 comes once from a builder that has already written 41 and 61, once from a fresh one.
    // Content that depended on state left by earlier calls would differ here.
    EXPECT_EQ(writePackFile(*makeBuilder(), alone.path, 81), readBytes(all.path / "levelPack_81.pak"));
}

TEST(PackContent, EachLaterRevealHasItsNewPackInThePackOfTheLevelAfterIt) {
    const auto builder = makeBuilder();
    for (int first = 41; first <= 381; first += 20) {
        std::set<std::string> groups;
        for (const auto& entry : builder->packEntries(first))
            if (entry.name.starts_with("np_")) groups.insert(entry.name.substr(0, entry.name.rfind('_')));
        // Cutting at the last underscore turns np_43_1 into np_43, so a pack passes only with
        // exactly one group. Pack 41 reveals after level 42 and names its group after level 43.
        EXPECT_EQ(groups, std::set<std::string>{"np_" + std::to_string(first + 2)}) << "pack " << first;
    }
    // Packs revealed within the built-in levels come from built-in content.
    for (const int builtIn : {2, 12, 32}) EXPECT_TRUE(builder->newPack(builtIn).empty()) << builtIn;
    // newPack takes the level whose win reveals the objects, 42, not the level in their names, 43.
    EXPECT_TRUE(builder->newPack(43).empty());
    const auto pack = builder->newPack(42);
    ASSERT_EQ(pack.size(), 8u);
    EXPECT_EQ(pack.front().name, "np_43_1");
    EXPECT_EQ(pack.back().name, "np_43_8");
}

TEST(PackContent, NewObjectsReadAsNewAndAppearOnlyAfterTheirReveal) {
    const auto builder = makeBuilder();
    std::map<int, std::vector<std::string>> levelLooks;
    // Covers the level after the last reveal tested, 103, as well as those before it.
    for (int level = 41; level <= 120; ++level)
        for (const auto& tpl : builder->level(level)) levelLooks[level].push_back(lookKey(tpl));

    for (const int reveal : {42, 62, 82, 102}) {
        std::set<std::string> kinds;
        for (const auto& tpl : builder->newPack(reveal)) {
            kinds.insert(tpl.kind);
            // Recoloured: its main colour is not the catalogue's.
            EXPECT_GT(pp::distance(mainColour(tpl), mainColour({.kind = tpl.kind})), 0.15f) << tpl.name << " " << tpl.kind;
            const std::string look = lookKey(tpl);
            const auto& next = levelLooks[reveal + 1];
            EXPECT_NE(std::find(next.begin(), next.end(), look), next.end()) << tpl.name << " missing from level " << reveal + 1;
            // The revealing level itself is included: an object revealed by winning level 42 must
            // not have been in level 42.
            for (int before = 41; before <= reveal; ++before) {
                const auto& earlier = levelLooks[before];
                EXPECT_EQ(std::find(earlier.begin(), earlier.end(), look), earlier.end())
                    << tpl.name << " already in level " << before;
            }
        }
        // Repeated kinds collapse in the set, and an empty new pack would give 0, so the loop
        // above cannot pass without checking anything.
        EXPECT_EQ(kinds.size(), 8u) << "eight different kinds revealed after level " << reveal;
    }
}

// Every level of [from, to] is full and holds no two objects of one kind in nearly one colour;
// gives how many same-kind pairs it looked at.
int checkLevels(const PackBuilder& builder, int from, int to) {
    int sameKindPairs = 0;
    for (int level = from; level <= to; ++level) {
        const auto templates = builder.level(level);
        EXPECT_EQ(static_cast<int>(templates.size()), pairsFor(level)) << "level " << level;
        for (std::size_t a = 0; a < templates.size(); ++a) {
            EXPECT_EQ(templates[a].name, std::to_string(level) + "_" + std::to_string(a + 1));
            // Starting at a + 1 compares each pair once; 40 templates make 780 comparisons.
            // Different kinds may share a colour, so they are skipped.
            for (std::size_t b = a + 1; b < templates.size(); ++b) {
                if (templates[a].kind != templates[b].kind) continue;
                ++sameKindPairs;
                EXPECT_GT(pp::distance(mainColour(templates[a]), mainColour(templates[b])), 0.15f)
                    << "level " << level << ": " << templates[a].name << " and " << templates[b].name << " are both "
                    << templates[a].kind << " in nearly one colour";
            }
        }
    }
    return sameKindPairs;
}

TEST(PackContent, LevelsAreFullAndNeverHoldTwoLookAlikes) {
    const auto builder = makeBuilder();
    // Same-kind twins in other colours are part of the later levels, so the check bites.
    EXPECT_GT(checkLevels(*builder, 41, 400), 100);
    // Far on, every kind has been recoloured a hundred times and colourings repeat.
    EXPECT_GT(checkLevels(*builder, maxLevel() - 39, maxLevel()), 500);
}

// ---- the command line

TEST(PackTool, ExitStatusSaysWhatWentWrong) {
    ScratchDir scratch;
    const std::string out = (scratch.path / "packs").string();
    const std::string blocked = (scratch.path / "a-file").string();
    std::ofstream(blocked) << "in the way";
    const std::string small = (scratch.path / "small.json").string();
    std::ofstream(small) << R"({"kinds": [{"id": "ball", "parts": [{"shape": "sphere", "size": [0.5, 0.5, 0.5], "color": [1, 0, 0]}]}]})";
    // A folder sits where the archive should go, so making the output folder succeeds and writing
    // the pack fails.
    fs::create_directories(scratch.path / "taken" / "levelPack_41.pak");
    const std::string taken = (scratch.path / "taken").string();

    // One run of the tool: its arguments without the program name, the expected status, and text
    // that must appear in either stream. An empty text matches any output.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    // Status 2 is for arguments the tool refuses, 1 for a run that fails on files or the
    // catalogue. 50 lies inside a pack, whereas 21 does start one but belongs to the built-in
    // levels.
    const std::vector<Case> cases{
        {{"--help"}, 0, ""},
        {{}, 2, "--out"},
        {{"--out", out, "--bogus"}, 2, "bogus"},
        {{"--out", out, "--first", "50"}, 2, "does not start a pack"},
        {{"--out", out, "--first", "21"}, 2, "--first"},
        {{"--out", out, "--first", "81", "--last", "61"}, 2, "comes before"},
        {{"--out", out, "--last", "x"}, 2, "--last"},
        {{"--out", blocked}, 1, "cannot make the folder"},
        {{"--out", out, "--catalogue", "/nonexistent/catalogue.json"}, 1, "cannot read the catalogue"},
        {{"--out", out, "--catalogue", small}, 1, "a level needs up to 60"},
        {{"--out", taken}, 1, "levelPack_41.pak"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"pairpile-pack"};
        // The pointers borrow from the case's strings, which outlive the call.
        for (const auto& arg : c.args) argv.push_back(arg.c_str());
        std::ostringstream stdoutText;
        std::ostringstream stderrText;
        const int status = runPackTool(static_cast<int>(argv.size()), argv.data(), stdoutText, stderrText);
        const std::string shown = c.args.empty() ? "(none)" : c.args.back();
        EXPECT_EQ(status, c.status) << shown << ": " << stderrText.str();
        EXPECT_NE((stdoutText.str() + stderrText.str()).find(c.says), std::string::npos) << shown << ": " << stderrText.str();
    }
    // The refused runs, and those that failed on the catalogue, must not leave an output folder
    // behind, so the catalogue has to be checked before the folder is made.
    EXPECT_FALSE(fs::exists(out));
}

TEST(PackTool, WritesThePacksFromFirstToTheOneHoldingLastWithAProgressLineEach) {
    ScratchDir scratch;
    // Neither made nor packs exists yet, so the tool has to create both levels.
    const std::string out = (scratch.path / "made" / "packs").string();
    const std::vector<const char*> argv{"pairpile-pack", "--out", out.c_str(), "--first", "61", "--last", "85"};
    std::ostringstream stdoutText;
    std::ostringstream stderrText;
    // Stops here on failure, because directory_iterator would throw if the folder had not been
    // made.
    ASSERT_EQ(runPackTool(static_cast<int>(argv.size()), argv.data(), stdoutText, stderrText), 0) << stderrText.str();

    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(out)) files.insert(entry.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"levelPack_61.pak", "levelPack_81.pak"}));
    const std::string progress = stderrText.str();
    EXPECT_NE(progress.find("levelPack_61.pak: levels 61-80"), std::string::npos) << progress;
    EXPECT_NE(progress.find("levelPack_81.pak: levels 81-100"), std::string::npos) << progress;
    EXPECT_NE(progress.find("np_83"), std::string::npos) << progress;
    EXPECT_EQ(stdoutText.str(), "");
    const auto pack = pp::openArchive(fs::path(out) / "levelPack_81.pak");
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->verify(), "");
    // Level 85 lies in pack 81, which is written whole, up to level 100, rather than cut off at
    // --last.
    EXPECT_TRUE(pack->contains("100_1.tpl"));
}

} // namespace
