// The object catalogue, the built-in levels and the templates made from them: the shipped
// content is sound and playable, broken content is reported and left out, and the loaders
// answer exactly the paths the game asks for.
#include "level/catalogue.h"
#include "level/content_loaders.h"
#include "level/kind_shape.h"
#include "platform/engine/resources.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/render.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>  // getpid

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace pairpile;

namespace {

// Tests content from JSON text to finished objects: a catalogue is parsed first, a level table is
// checked against it, and the loaders turn both into templates reached by path. The shipped files
// are loaded once and shared by the ShippedContent tests, while broken content is written inline
// and parsed afresh. Problems are reported through the log rather than thrown, so these tests
// drain it before the step they examine and then search the lines for the expected text. Geometry
// tests compare colliders with the parts' own outlines, and the last test redirects the asset
// folder through the environment.
int linesContaining(const std::vector<std::string>& lines, const std::string& needle) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(needle) != std::string::npos; }));
}

// Loads the shipped files once for the whole suite, since the tests only read them. The statics
// hold plain pointers owned by the set-up and tear-down pair, so a test must not delete or replace
// them.
struct ShippedContent : ::testing::Test {
    static void SetUpTestSuite() {
        pp::log::init(false);
        // Empties the log first, so that what is drained after loading came from these two files.
        pp::log::drain();
        catalogue = new ObjectCatalogue(ObjectCatalogue::load(assetDir() / "catalogue.json"));
        // The catalogue has to exist first because the level table checks its kind ids against it.
        levels = new LevelTable(LevelTable::load(assetDir() / "levels.json", *catalogue));
        // Kept aside because later tests may drain the shared log before the complaint check runs.
        loadLog = new std::vector<std::string>(pp::log::drain());
    }
    static void TearDownTestSuite() {
        delete catalogue;
        delete levels;
        delete loadLog;
    }
    static ObjectCatalogue* catalogue;
    static LevelTable* levels;
    static std::vector<std::string>* loadLog;
};
ObjectCatalogue* ShippedContent::catalogue = nullptr;
LevelTable* ShippedContent::levels = nullptr;
std::vector<std::string>* ShippedContent::loadLog = nullptr;

} // namespace

// ---- the shipped catalogue

TEST_F(ShippedContent, LoadsAtLeastSixtyKindsWithoutAComplaint) {
    // The streamed text is evaluated only when the check fails, so [0] is never applied to an
    // empty list.
    EXPECT_TRUE(loadLog->empty()) << (*loadLog)[0];
    EXPECT_GE(catalogue->size(), 60u);
    for (const auto& kind : catalogue->kinds()) {
        EXPECT_FALSE(kind.name.empty()) << kind.id;
        EXPECT_GE(kind.parts.size(), 1u) << kind.id;
        EXPECT_LE(kind.parts.size(), 3u) << kind.id;
        EXPECT_GE(kind.mass, 0.5f) << kind.id;
        EXPECT_LE(kind.mass, 2.0f) << kind.id;
    }
}

TEST_F(ShippedContent, EveryKindFitsOnePileSlot) {
    // Slots are 0.7 apart on every axis: a bigger object would start inside its neighbour.
    for (const auto& kind : catalogue->kinds()) {
        // The bounds cover all parts together, with offsets and rotations applied, so the limits
        // concern the assembled object.
        const pp::Vec3 size = kindBounds(kind).size();
        const float largest = std::max({size.x, size.y, size.z});
        EXPECT_GE(largest, 0.4f) << kind.id << " is too small to pick";
        EXPECT_LT(largest, 0.7f) << kind.id << " overlaps its neighbour slot";
    }
}

TEST_F(ShippedContent, NoTwoKindsShareShapesAndSizes) {
    // Told apart by form alone, a colour-blind player can still find every pair.
    std::map<std::vector<std::string>, std::string> seen;
    for (const auto& kind : catalogue->kinds()) {
        // One text per part, such as "box0.50x0.50x0.50". Colour, offset and rotation are left
        // out, so kinds differing only in those count as the same. Sizes are rounded to two
        // decimals, so a difference of 0.001 normally does not separate them either.
        std::vector<std::string> signature;
        for (const auto& part : kind.parts)
            signature.push_back(part.shape + fmt::format("{:.2f}x{:.2f}x{:.2f}", part.size.x, part.size.y, part.size.z));
        // Sorting makes the order of parts in the file irrelevant.
        std::sort(signature.begin(), signature.end());
        // emplace leaves an existing entry alone, so on a clash `it` still names the kind that
        // came first.
        const auto [it, fresh] = seen.emplace(signature, kind.id);
        EXPECT_TRUE(fresh) << kind.id << " has the same parts as " << it->second;
    }
}

// ---- the shipped levels

TEST_F(ShippedContent, LevelsGrowFromATutorialToAboutFortyPairs) {
    EXPECT_EQ(levels->levelCount(), 40);
    EXPECT_EQ(levels->templateCount(1), 7);  // template 1 is not placed: six tutorial pairs
    for (int level = 2; level <= 6; ++level) {
        EXPECT_GE(levels->templateCount(level), 3) << "level " << level;
        EXPECT_LE(levels->templateCount(level), 5) << "level " << level;
    }
    // Starts at 3 because level 1 has more templates than level 2: seven against at most five.
    for (int level = 3; level <= 40; ++level)
        EXPECT_GE(levels->templateCount(level), levels->templateCount(level - 1)) << "level " << level;
    // "About forty" means 36 to 44 templates.
    EXPECT_GE(levels->templateCount(40), 36);
    EXPECT_LE(levels->templateCount(40), 44);
}

TEST_F(ShippedContent, PackKindsAppearOnlyAfterTheirRevealAndStarterKindsOpen) {
    ASSERT_EQ(catalogue->packs().size(), 3u);
    // Packs are keyed by the level that reveals them, and each holds kind ids in slot order.
    for (const auto& [reveal, kinds] : catalogue->packs()) {
        EXPECT_EQ(kinds.size(), 8u) << "pack " << reveal;
        for (const auto& id : kinds) EXPECT_NE(catalogue->find(id), nullptr) << id;
    }
    const std::set<std::string> starter(catalogue->starter().begin(), catalogue->starter().end());
    std::set<std::string> played;
    for (int level = 1; level <= levels->levelCount(); ++level)
        for (int n = 1; n <= levels->templateCount(level); ++n) {
            // Template numbers start at 1. Dereferencing is fine here because n stays within
            // templateCount, and a level's templates have no gaps.
            const std::string id = *levels->kindOf(level, n);
            played.insert(id);
            if (level <= 2) {
                EXPECT_TRUE(starter.contains(id)) << id << " on level " << level;
            }
            // packOf is empty for a kind that belongs to no pack; such a kind may appear from the
            // start.
            if (const auto reveal = catalogue->packOf(id)) {
                // Strictly later: a pack revealed at level 12 may be used from level 13 on.
                EXPECT_GT(level, *reveal) << id << " before its reveal";
            }
        }
    // Ids are unique, so equal sizes mean the levels use the whole catalogue.
    EXPECT_EQ(played.size(), catalogue->size()) << "some kinds are never played";
    // A freshly revealed pack shows up at once.
    for (const auto& [reveal, kinds] : catalogue->packs()) {
        // Adds one for each template whose pack is this one. An empty packOf compares unequal to
        // `reveal` and adds nothing.
        int fromPack = 0;
        for (int n = 1; n <= levels->templateCount(reveal + 1); ++n)
            fromPack += catalogue->packOf(*levels->kindOf(reveal + 1, n)) == reveal;
        EXPECT_GE(fromPack, 2) << "level " << reveal + 1;
    }
}

// ---- templates the loaders make

TEST_F(ShippedContent, PileTemplateCarriesTagColliderBodyAndParts) {
    pp::Resources resources;
    std::vector<pp::Object*> decorated;
    // The callback runs when a template is built, not here, so `decorated` has to outlive the
    // loads.
    addContentLoaders(resources, *catalogue, *levels, [&](pp::Object& o) { decorated.push_back(&o); });

    // Reads as level 3, template 2, both counted from 1.
    pp::Object* made = resources.load("Levels/3/2");
    ASSERT_NE(made, nullptr);
    const ObjectKind& kind = *catalogue->find(*levels->kindOf(3, 2));
    // Compares addresses: the lookup must return the catalogue's own entry, not a copy.
    EXPECT_EQ(kindOfTemplate(*catalogue, *levels, "Levels/3/2"), &kind);
    EXPECT_EQ(made->name(), "2");
    EXPECT_EQ(made->tag(), "object");
    ASSERT_NE(made->get<pp::Collider>(), nullptr);
    ASSERT_NE(made->get<pp::Rigidbody>(), nullptr);
    EXPECT_FLOAT_EQ(made->get<pp::Rigidbody>()->mass(), kind.mass);
    // Exactly one call, with the finished template itself and not its children.
    EXPECT_EQ(decorated, std::vector<pp::Object*>{made});

    std::vector<pp::MeshRenderer*> renderers;
    // A part may sit on the object itself instead of on a child. Taking the object's own renderer
    // first keeps the list in the order of kind.parts, which the index comparison below relies on.
    if (auto* own = made->get<pp::MeshRenderer>()) renderers.push_back(own);
    for (auto* child : made->children()) {
        // rfind with position 0 can match only at the start, so this tests for the prefix "part".
        EXPECT_EQ(child->name().rfind("part", 0), 0u) << child->name();
        if (auto* r = child->get<pp::MeshRenderer>()) renderers.push_back(r);
    }
    // Fatal because the loop indexes both lists together.
    ASSERT_EQ(renderers.size(), kind.parts.size());
    for (std::size_t i = 0; i < renderers.size(); ++i) {
        EXPECT_EQ(renderers[i]->mesh.shape, kind.parts[i].shape);
        EXPECT_EQ(renderers[i]->mesh.size, kind.parts[i].size);
        EXPECT_EQ(pp::Vec3(renderers[i]->color), kind.parts[i].color);
    }
    // The same pointer must come back, so a change made to a loaded template is seen by later
    // loads of that path.
    EXPECT_EQ(resources.load("Levels/3/2"), made) << "a template is made once";
}

TEST_F(ShippedContent, OnlyThePathsOfTheTablesExist) {
    pp::Resources resources;
    int decorations = 0;
    addContentLoaders(resources, *catalogue, *levels, [&](pp::Object&) { ++decorations; });
    // Numbers must be plain: a leading zero, a minus sign, letters, a missing piece or an extra
    // piece make a path unknown. The ends of the ranges are tried too: template 7 exists on level
    // 1 but 8 does not, and slot 8 exists in a pack but 9 does not.
    const struct {
        const char* path;
        bool exists;
    } cases[] = {
        {"Levels/1/1", true},    {"Levels/1/7", true},    {"Levels/1/8", false},  {"Levels/40/1", true},
        {"Levels/41/1", false},  {"Levels/0/1", false},   {"Levels/3/0", false},  {"Levels/03/2", false},
        {"Levels/3/2/1", false}, {"Levels/3", false},     {"Levels/x/1", false},  {"Levels/-3/1", false},
        {"New_Packs/2/1", true}, {"New_Packs/32/8", true}, {"New_Packs/2/9", false}, {"New_Packs/3/1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(resources.exists(c.path), c.exists) << c.path;
    // Asking whether a path exists already builds its template. Three of the Levels paths exist,
    // giving three calls, while the two existing New_Packs paths add none.
    EXPECT_EQ(decorations, 3) << "only pile templates are decorated";
}

TEST_F(ShippedContent, NewPackModelIsShownNotPlayed) {
    pp::Resources resources;
    addContentLoaders(resources, *catalogue, *levels, [](pp::Object&) { FAIL() << "a pack model was decorated"; });
    pp::Object* model = resources.load("New_Packs/12/3");
    ASSERT_NE(model, nullptr);
    // The path counts slots from 1 and the vector from 0, so slot 3 is index 2. at() throws if no
    // pack is revealed at level 12.
    EXPECT_EQ(kindOfTemplate(*catalogue, *levels, "New_Packs/12/3"), catalogue->find(catalogue->packs().at(12)[2]));
    EXPECT_EQ(model->name(), "3");
    EXPECT_NE(model->tag(), "object");  // the win check counts tagged objects
    EXPECT_EQ(model->get<pp::Rigidbody>(), nullptr);
    EXPECT_EQ(model->getInChildren<pp::Collider>(), nullptr);
    EXPECT_NE(model->getInChildren<pp::MeshRenderer>(), nullptr);
}

TEST_F(ShippedContent, TutorialObjectsAreEnlarged) {
    pp::Resources resources;
    // A null callback is accepted and means no decoration.
    addContentLoaders(resources, *catalogue, *levels, nullptr);
    const float scale = levels->scaleOf(1);
    EXPECT_GT(scale, 1.0f);
    const ObjectKind& kind = *kindOfTemplate(*catalogue, *levels, "Levels/1/2");
    const pp::Shape collider = resources.load("Levels/1/2")->get<pp::Collider>()->shape();
    // The scale multiplies the kind's full extent on each axis, so the collider has to grow with
    // the visible parts.
    const pp::Vec3 expected = kindBounds(kind).size() * scale;
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(collider.size[axis], expected[axis], 1e-4f);
    // An enlarged object is also heavier than the mass its kind states.
    EXPECT_GT(resources.load("Levels/1/2")->get<pp::Rigidbody>()->mass(), kind.mass);
}

// ---- colliders

TEST(KindCollider, IsCentredOnTheKindAndFollowsItsParts) {
    // The base spans y 0.9 to 1.1 and the sphere 1.1 to 1.5. Together they are 0.6 wide, 0.6 high
    // and 0.4 deep, centred at y 1.2, well away from the origin.
    ObjectKind kind;
    kind.id = "tower";
    ObjectPart base;
    base.shape = "box";
    base.size = {0.6f, 0.2f, 0.4f};
    base.offset = {0.0f, 1.0f, 0.0f};
    ObjectPart top;
    top.shape = "sphere";
    top.size = pp::Vec3(0.4f);
    top.offset = {0.0f, 1.3f, 0.0f};
    kind.parts = {base, top};

    // Box and hull keep the three extents. The sphere takes the largest, 0.6, as its diameter, and
    // the capsule is as deep as it is wide, so its z is 0.6 and not 0.4.
    const struct {
        KindCollider collider;
        pp::ShapeKind shape;
        pp::Vec3 size;
    } cases[] = {
        {KindCollider::Box, pp::ShapeKind::Box, {0.6f, 0.6f, 0.4f}},
        {KindCollider::Sphere, pp::ShapeKind::Sphere, pp::Vec3(0.6f)},
        {KindCollider::Capsule, pp::ShapeKind::Capsule, {0.6f, 0.6f, 0.6f}},
        {KindCollider::Hull, pp::ShapeKind::ConvexHull, {0.6f, 0.6f, 0.4f}},
    };
    for (const auto& c : cases) {
        kind.collider = c.collider;
        // Scale 2 doubles each size: the box becomes 1.2 by 1.2 by 0.8.
        const pp::Shape shape = kindCollider(kind, 2.0f);
        EXPECT_EQ(shape.kind, c.shape);
        // The centre is zero although the parts sit around y 1.2, because the shape is moved onto
        // the object's origin.
        EXPECT_EQ(shape.center, pp::Vec3(0.0f));
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(shape.size[axis], 2.0f * c.size[axis], 1e-4f);
    }
    kind.collider = KindCollider::Hull;
    // Start beyond any real coordinate, so the first point replaces both.
    pp::Vec3 low(1e9f), high(-1e9f);
    for (const auto& p : kindCollider(kind).points) {
        low = glm::min(low, p);
        high = glm::max(high, p);
    }
    // 0.9 minus the centre 1.2.
    EXPECT_NEAR(low.y, -0.3f, 1e-4f);  // the base's bottom, with the pair centred
    EXPECT_NEAR(high.y, 0.3f, 1e-4f);  // the sphere's top

    pp::Resources resources;
    pp::Object& made = buildKindTemplate(resources, kind, "", "tower");
    ASSERT_EQ(made.children().size(), 2u);
    // The visible parts shift by the same 1.2 as the collider: 1.0 becomes -0.2 and 1.3 becomes
    // 0.1. If only one of the two were centred, objects would be drawn beside their collider.
    EXPECT_NEAR(made.children()[0]->localPosition().y, -0.2f, 1e-4f);
    EXPECT_NEAR(made.children()[1]->localPosition().y, 0.1f, 1e-4f);
}

// A hull collider is the solid of the kind's outline, handed over as its corners: every contact
// scans every point, so a point inside the hull (a ring of one part within another) is wasted.
TEST_F(ShippedContent, HullCollidersAreTheOutlineHullByItsCornersOnly) {
    // Directions spread evenly over the sphere; a corner reaches past the others along some.
    std::vector<pp::Vec3> directions;
    constexpr int kDirections = 4000;
    // Equal steps in y cut the sphere into bands of equal area, and the steady turn by `a` spreads
    // the points around it. The half step keeps y within 0.99975 of zero either way, so r never
    // reaches 0 at a pole.
    for (int i = 0; i < kDirections; ++i) {
        const float y = 1.0f - 2.0f * (float(i) + 0.5f) / kDirections;
        const float r = std::sqrt(1.0f - y * y), a = 2.39996323f * float(i);
        directions.emplace_back(r * std::cos(a), y, r * std::sin(a));
    }
    std::size_t outlinePoints = 0, cornerPoints = 0;
    for (const ObjectKind& kind : catalogue->kinds()) {
        if (kind.collider != KindCollider::Hull) continue;
        // Names the kind in failures from the nested loops, whose own messages mostly do not.
        SCOPED_TRACE(kind.id);
        const std::vector<pp::Vec3> corners = kindCollider(kind).points;
        // The parts' outline points, moved by the same centre that kindCollider subtracts; without
        // that shift the two sets would not line up.
        std::vector<pp::Vec3> outline;
        for (const auto& part : kind.parts)
            for (const auto& p : partOutline(part)) outline.push_back(p - kindBounds(kind).center());
        // Fewer than four points cannot enclose a volume.
        ASSERT_GE(corners.size(), 4u);
        outlinePoints += outline.size();
        cornerPoints += corners.size();
        // The same solid: as far along every direction as the outline, and no farther.
        for (const pp::Vec3& d : directions) {
            // Reach is the largest dot product with the direction, meaning how far the set extends
            // that way. A smaller reach for the corners means some of the solid was cut off, and a
            // larger one means it bulges past the outline.
            float outlineReach = -1e9f, cornerReach = -1e9f;
            for (const auto& p : outline) outlineReach = std::max(outlineReach, glm::dot(d, p));
            for (const auto& p : corners) cornerReach = std::max(cornerReach, glm::dot(d, p));
            ASSERT_NEAR(cornerReach, outlineReach, 1e-5f);
        }
        // No point deeper inside the others' hull than the sampling of directions can miss.
        for (std::size_t i = 0; i < corners.size(); ++i) {
            // The best lead this point has over the rest along any sampled direction. A real
            // corner leads somewhere and gets a positive value; a point inside trails everywhere,
            // and the smallest amount it trails by is its depth. The limit of -0.01 forgives a
            // blunt corner whose narrow range of leading directions falls between samples.
            float margin = -1e9f;
            for (const pp::Vec3& d : directions) {
                float others = -1e9f;
                for (std::size_t j = 0; j < corners.size(); ++j)
                    if (j != i) others = std::max(others, glm::dot(d, corners[j]));
                margin = std::max(margin, glm::dot(d, corners[i]) - others);
            }
            EXPECT_GT(margin, -0.01f) << "point " << i << " lies " << -margin << " inside the hull";
        }
    }
    // Zero would mean that no kind uses a hull and the loop above checked nothing.
    ASSERT_GT(outlinePoints, 0u);
    // Summed over all hull kinds, fewer than 60 percent of the points may remain: out of 1000
    // outline points, at most 599. Multiplying before dividing keeps the integer arithmetic from
    // rounding to zero.
    EXPECT_LT(cornerPoints, outlinePoints * 6 / 10) << "round parts still hand over their inner points";
}

TEST(KindCollider, TurnedPartsTurnTheirOutline) {
    ObjectPart stick;
    stick.shape = "cylinder";
    stick.size = {0.1f, 0.6f, 0.1f};
    stick.rotation = {0.0f, 0.0f, 90.0f};  // lying along x
    ObjectKind kind;
    kind.parts = {stick};
    const pp::Vec3 size = kindBounds(kind).size();
    // A quarter turn about z swaps x and y, so the 0.6 length now lies along x and the 0.1
    // thickness along y.
    EXPECT_NEAR(size.x, 0.6f, 1e-4f);
    EXPECT_NEAR(size.y, 0.1f, 1e-4f);
    pp::Resources resources;
    pp::Object& made = buildKindModel(resources, kind, "", "stick");
    // Even a single part without an offset needs a child when it is turned, because the rotation
    // belongs to the part and the object itself must stay unrotated.
    ASSERT_EQ(made.children().size(), 1u) << "a turned part keeps its own child";
    EXPECT_EQ(made.get<pp::MeshRenderer>(), nullptr);
}

// ---- broken content

namespace {

// The smallest kind that loads: name, mass and collider are left out and must be optional.
const char* kGoodKind = R"({"id": "good", "parts": [{"shape": "box", "size": [0.5, 0.5, 0.5], "color": [1, 0, 0]}]})";

// The good kind comes first, so a test can see that it survives a faulty one after it, and that a
// repeated id is rejected in favour of the first.
ObjectCatalogue catalogueWith(const std::string& kindText) {
    return ObjectCatalogue::parse(std::string(R"({"kinds": [)") + kGoodKind + "," + kindText + "]}", "test.json");
}

} // namespace

TEST(BrokenCatalogue, ABadKindIsSkippedWithOneLineNamingIt) {
    pp::log::init(false);
    // Each entry has one fault, and `field` is the text the log line must contain. Part indexes in
    // the log count from 0, so a fault in the second part reads parts[1].
    const struct {
        const char* what;
        const char* kind;
        const char* field;
    } cases[] = {
        {"unknown shape", R"({"id": "broken", "parts": [{"shape": "blob", "size": [1, 1, 1], "color": [1, 1, 1]}]})",
         "shape"},
        {"missing colour", R"({"id": "broken", "parts": [{"shape": "box", "size": [1, 1, 1]}]})", "color"},
        {"colour out of range", R"({"id": "broken", "parts": [{"shape": "box", "size": [1, 1, 1], "color": [2, 0, 0]}]})",
         "color"},
        {"flat size", R"({"id": "broken", "parts": [{"shape": "box", "size": [1, 0, 1], "color": [1, 1, 1]}]})", "size"},
        {"two-number size", R"({"id": "broken", "parts": [{"shape": "box", "size": [1, 1], "color": [1, 1, 1]}]})",
         "size"},
        {"second part broken",
         R"({"id": "broken", "parts": [{"shape": "box", "size": [1, 1, 1], "color": [1, 1, 1]},
                                        {"shape": "sphere", "color": [1, 1, 1]}]})",
         "parts[1].size"},
        {"no parts", R"({"id": "broken", "parts": []})", "parts"},
        {"bad collider", R"({"id": "broken", "collider": "blob", "parts": [{"shape": "box", "size": [1, 1, 1], "color": [1, 1, 1]}]})",
         "collider"},
        {"negative mass", R"({"id": "broken", "mass": -1, "parts": [{"shape": "box", "size": [1, 1, 1], "color": [1, 1, 1]}]})",
         "mass"},
        {"model outside the assets",
         R"({"id": "broken", "parts": [{"shape": "model", "model": "../../etc/x.gltf", "size": [1, 1, 1], "color": [1, 1, 1]}]})",
         "model"},
        {"same id twice", kGoodKind, "id"},
    };
    for (const auto& c : cases) {
        // Drained for each case, or lines from the previous one would be counted again.
        pp::log::drain();
        // Declared outside EXPECT_NO_THROW because the macro runs its statement in a scope of its
        // own, and the result is needed afterwards.
        ObjectCatalogue catalogue;
        EXPECT_NO_THROW(catalogue = catalogueWith(c.kind)) << c.what;
        const auto log = pp::log::drain();
        EXPECT_EQ(catalogue.size(), 1u) << c.what;
        EXPECT_NE(catalogue.find("good"), nullptr) << c.what;
        // The repeated id is the one case where the faulty kind is itself called 'good'. Comparing
        // through std::string checks the text rather than the pointers.
        const std::string named = std::string(c.kind) == kGoodKind ? "kind 'good'" : "kind 'broken'";
        EXPECT_EQ(linesContaining(log, named), 1) << c.what;
        EXPECT_EQ(linesContaining(log, c.field), 1) << c.what;
    }
}

TEST(BrokenCatalogue, AFileThatDoesNotParseGivesAnEmptyCatalogue) {
    pp::log::init(false);
    pp::log::drain();
    ObjectCatalogue catalogue;
    EXPECT_NO_THROW(catalogue = ObjectCatalogue::parse("{\"kinds\": [\n  {\"id\": \"a\",,}\n]}", "cat.json"));
    EXPECT_TRUE(catalogue.empty());
    EXPECT_TRUE(pp::log::contains("cat.json: not valid JSON at line 2")) << pp::log::drain().size();

    // The previous check drains the log only if it fails, so it is emptied here before the next
    // case.
    pp::log::drain();
    EXPECT_NO_THROW(catalogue = ObjectCatalogue::load("/nonexistent/catalogue.json"));
    EXPECT_TRUE(catalogue.empty());
    EXPECT_TRUE(pp::log::contains("/nonexistent/catalogue.json: cannot be read"));

    pp::log::drain();
    // This text is valid JSON, but its top level is a list, so the complaint is about content and
    // not syntax.
    EXPECT_NO_THROW(catalogue = ObjectCatalogue::parse("[1, 2]", "list.json"));
    EXPECT_TRUE(catalogue.empty());
    EXPECT_TRUE(pp::log::contains("list.json: no \"kinds\" list"));
}

TEST(BrokenCatalogue, PackListsKeepTheirSlotsWhenAnIdIsUnknown) {
    pp::log::init(false);
    pp::log::drain();
    const auto catalogue = ObjectCatalogue::parse(
        std::string(R"({"kinds": [)") + kGoodKind + R"(], "packs": {"2": ["nope", "good"]}, "starter": ["good", "nope"]})",
        "packs.json");
    // Log messages count from 0 while paths count from 1: packs.2[0] is the slot behind
    // New_Packs/2/1.
    EXPECT_TRUE(pp::log::contains("packs.2[0]: unknown kind 'nope'"));
    EXPECT_TRUE(pp::log::contains("starter[1]: unknown kind 'nope'"));
    // The starter list simply drops an unknown id. A pack keeps the empty place, because closing
    // it up would move "good" from slot 2 to slot 1 and change the path that finds it.
    EXPECT_EQ(catalogue.starter(), std::vector<std::string>{"good"});
    // An empty level table is enough here, since pack paths do not depend on levels.
    const LevelTable levels;
    pp::Resources resources;
    addContentLoaders(resources, catalogue, levels, nullptr);
    EXPECT_FALSE(resources.exists("New_Packs/2/1")) << "its slot stays empty";
    EXPECT_TRUE(resources.exists("New_Packs/2/2"));
}

TEST(BrokenLevels, AnUnknownOrRepeatedKindEndsTheLevelThere) {
    pp::log::init(false);
    const auto catalogue = ObjectCatalogue::parse(
        R"({"kinds": [{"id": "a", "parts": [{"shape": "box", "size": [0.5, 0.5, 0.5], "color": [1, 0, 0]}]},
                      {"id": "b", "parts": [{"shape": "sphere", "size": [0.5, 0.5, 0.5], "color": [0, 1, 0]}]}]})",
        "kinds.json");
    pp::log::drain();
    const auto levels = LevelTable::parse(R"({"levels": {
        "1": {"kinds": ["a", "b"]},
        "2": {"kinds": ["a", "ghost", "b"]},
        "3": {"kinds": ["b", "b", "a"]},
        "5": {"kinds": ["a"]},
        "07": {"kinds": ["a"]},
        "6": {"kinds": ["b"], "scale": -2}}})",
                                          "levels.json", catalogue);
    const auto log = pp::log::drain();
    EXPECT_EQ(levels.templateCount(1), 2);
    // The unknown id in second place ends the level, so the valid "b" after it is lost as well.
    EXPECT_EQ(levels.templateCount(2), 1);
    EXPECT_EQ(levels.kindOf(2, 2), std::nullopt);
    EXPECT_EQ(levels.kindOf(2, 3), std::nullopt) << "nothing after the gap";
    EXPECT_EQ(linesContaining(log, "level 2, template 2: unknown kind 'ghost'"), 1);
    // The first "b" stays, and the repeat in second place cuts off everything from there on.
    EXPECT_EQ(levels.templateCount(3), 1);
    EXPECT_EQ(linesContaining(log, "level 3, template 2: repeated kind 'b'"), 1);
    EXPECT_EQ(linesContaining(log, "'07' is not a level number"), 1);
    // A negative scale is reported and replaced by 1.
    EXPECT_EQ(levels.scaleOf(6), 1.0f);
    EXPECT_EQ(linesContaining(log, "level 6: scale"), 1);
    // Levels are counted from 1 up to the first missing number, so the entries 5 and 6 do not add
    // to the count.
    EXPECT_EQ(levels.levelCount(), 3) << "level 4 is missing, so the count stops at 3";

    pp::log::drain();
    LevelTable broken;
    // The text breaks off in the middle of a value; parsing must log that and return an empty
    // table.
    EXPECT_NO_THROW(broken = LevelTable::parse("{\"levels\": {\"1\": ", "cut.json", catalogue));
    EXPECT_EQ(broken.levelCount(), 0);
    EXPECT_TRUE(pp::log::contains("cut.json: not valid JSON"));
}

// ---- where the content comes from

TEST(BuiltInContent, TheAssetsFolderCanBeMovedByTheEnvironment) {
    pp::log::init(false);
    // The process id keeps test runs going on at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("pairpile-assets-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is read.
    std::ofstream(dir / "catalogue.json") << R"({"kinds": [)" << kGoodKind << "]}";
    std::ofstream(dir / "levels.json") << R"({"levels": {"1": {"kinds": ["good"]}}})";

    ::setenv("PAIRPILE_ASSETS", dir.c_str(), 1);
    // The variable is read when assetDir() is called and not remembered, as the check after
    // unsetenv also needs.
    EXPECT_EQ(assetDir(), dir);
    pp::Resources moved;
    EXPECT_TRUE(addBuiltInContent(moved, nullptr));
    EXPECT_TRUE(moved.exists("Levels/1/1"));
    EXPECT_FALSE(moved.exists("Levels/2/1"));

    // The catalogue stays in place, so the failure below comes from the missing level file alone.
    std::filesystem::remove(dir / "levels.json");
    pp::log::drain();
    // A fresh Resources, because `moved` already has working loaders attached.
    pp::Resources withoutLevels;
    EXPECT_FALSE(addBuiltInContent(withoutLevels, nullptr));
    EXPECT_TRUE(pp::log::contains("levels.json: cannot be read"));

    ::unsetenv("PAIRPILE_ASSETS");
    // The checks above do not end the test when they fail, so the variable and the folder are
    // cleared in that case too.
    std::filesystem::remove_all(dir);
    EXPECT_EQ(assetDir(), std::filesystem::path(PAIRPILE_ASSET_DIR));
    pp::Resources shipped;
    EXPECT_TRUE(addBuiltInContent(shipped, nullptr));
    // The temporary content had one level, so finding level 40 shows that the shipped files are in
    // use again.
    EXPECT_TRUE(shipped.exists("Levels/40/1"));
}
