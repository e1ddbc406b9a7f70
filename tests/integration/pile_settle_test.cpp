// Built-in piles under real physics: every object of a level, dropped on the pile grid of the
// game scene's table, comes to rest on the table inside its edges, so the pile fits and stays
// playable from the tutorial to the largest level.
#include "level/catalogue.h"
#include "level/content_loaders.h"
#include "level/kind_shape.h"
#include "level/pile_grid.h"
#include "platform/engine/engine.h"
#include "platform/log.h"
#include "platform/physics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace pairpile;

namespace {

constexpr int kScene = 7;
constexpr float kEdgeX = 3.0f, kEdgeZ = 5.0f, kEdgeThickness = 0.4f, kEdgeHeight = 16.0f;
// Inner faces of the edges.
constexpr float kInsideX = kEdgeX - kEdgeThickness / 2, kInsideZ = kEdgeZ - kEdgeThickness / 2;

void staticBox(pp::Scene& s, const char* name, pp::Vec3 position, pp::Vec3 size) {
    pp::Object& o = s.create(name);
    o.setPosition(position);
    pp::Shape box;
    box.kind = pp::ShapeKind::Box;
    box.size = size;
    o.add<pp::Collider>(box);
}

// The game scene's table: top at y = 0, edges tall enough that nothing leaves over them.
void buildTable(pp::Scene& s) {
    staticBox(s, "Table", {0.0f, -0.3f, 0.0f}, {6.0f, 0.6f, 10.4f});
    const float y = kEdgeHeight / 2 - 1.0f;
    staticBox(s, "leftBorder", {-kEdgeX, y, 0.0f}, {kEdgeThickness, kEdgeHeight, 10.4f});
    staticBox(s, "rightBorder", {kEdgeX, y, 0.0f}, {kEdgeThickness, kEdgeHeight, 10.4f});
    staticBox(s, "topBorder", {0.0f, y, kEdgeZ}, {6.4f, kEdgeHeight, kEdgeThickness});
    staticBox(s, "bottomBorder", {0.0f, y, -kEdgeZ}, {6.4f, kEdgeHeight, kEdgeThickness});
}

struct PileSettle : ::testing::TestWithParam<int> {
    static void SetUpTestSuite() {
        pp::log::init(false);
        catalogue = new ObjectCatalogue(ObjectCatalogue::load(assetDir() / "catalogue.json"));
        levels = new LevelTable(LevelTable::load(assetDir() / "levels.json", *catalogue));
    }
    static void TearDownTestSuite() {
        delete catalogue;
        delete levels;
    }
    static ObjectCatalogue* catalogue;
    static LevelTable* levels;
};
ObjectCatalogue* PileSettle::catalogue = nullptr;
LevelTable* PileSettle::levels = nullptr;

// The level's whole pile dropped on the pile grid (the tutorial's in its two columns).
std::vector<pp::Object*> dropPile(pp::Engine& engine, const LevelTable& levels, int level) {
    pp::Scene& scene = *engine.scene();
    std::vector<pp::Object*> pile;
    const std::string prefix = "Levels/" + std::to_string(level) + "/";
    if (level == 1) {
        // The tutorial's two columns of six, templates 2 to 7.
        for (const float x : {1.0f, -1.0f})
            for (int i = 1; i <= 6; ++i)
                pile.push_back(&scene.instantiate(*engine.resources().load(prefix + std::to_string(i + 1)),
                                                  pp::Vec3(x, 4.5f, 4.0f - float(i)), pp::Quat(1, 0, 0, 0)));
    } else {
        const int count = levels.templateCount(level);
        pp::Vec3 cursor = pileGridStart();
        for (int pass = 0; pass < 2; ++pass)
            for (int n = 1; n <= count; ++n) {
                pile.push_back(&scene.instantiate(*engine.resources().load(prefix + std::to_string(n)), cursor,
                                                  pp::Quat(1, 0, 0, 0)));
                advancePileCursor(cursor);
            }
    }
    return pile;
}

TEST_P(PileSettle, EveryObjectComesToRestOnTheTable) {
    const int level = GetParam();
    pp::Engine engine{pp::Services{}};  // Bullet physics
    addContentLoaders(engine.resources(), *catalogue, *levels, nullptr);
    engine.addScene(kScene, buildTable);
    engine.loadSceneNow(kScene);
    const std::string prefix = "Levels/" + std::to_string(level) + "/";
    const std::vector<pp::Object*> pile = dropPile(engine, *levels, level);
    ASSERT_EQ(pile.size(), level == 1 ? 12u : 2u * static_cast<std::size_t>(levels->templateCount(level)));

    for (int frame = 0; frame < 250; ++frame) engine.frame(0.02);  // five seconds
    std::vector<float> speeds;
    for (const pp::Object* o : pile) {
        const pp::Vec3 p = o->position();
        const std::string path = prefix + o->name().substr(0, o->name().find('('));
        const std::string what = o->name() + " (" + kindOfTemplate(*catalogue, *levels, path)->id + ")";
        EXPECT_GT(p.y, 0.0f) << what << " fell through the table";
        EXPECT_LT(p.y, 1.5f) << what << " is stacked too high or still falling";
        // What the player sees stays above the table and inside the edges.
        const ObjectKind& kind = *kindOfTemplate(*catalogue, *levels, path);
        const pp::Vec3 centre = kindBounds(kind).center();
        pp::Vec3 low(1e9f), high(-1e9f);
        for (const auto& part : kind.parts)
            for (const auto& q : partOutline(part)) {
                const pp::Vec3 world = p + o->rotation() * ((q - centre) * levels->scaleOf(level));
                low = glm::min(low, world);
                high = glm::max(high, world);
            }
        EXPECT_GT(low.y, -0.03f) << what << " sinks into the table";
        EXPECT_GT(low.x, -kInsideX - 0.03f) << what;
        EXPECT_LT(high.x, kInsideX + 0.03f) << what;
        EXPECT_GT(low.z, -kInsideZ - 0.03f) << what;
        EXPECT_LT(high.z, kInsideZ + 0.03f) << what;
        // Round things may still roll slowly; nothing may still fall, bounce or fly.
        speeds.push_back(glm::length(o->get<pp::Rigidbody>()->velocity()));
        EXPECT_LT(speeds.back(), 0.5f) << what << " is still flying";
    }
    std::nth_element(speeds.begin(), speeds.begin() + speeds.size() / 2, speeds.end());
    EXPECT_LT(speeds[speeds.size() / 2], 0.05f) << "most of the pile is still moving";
}

// A settled pile costs nothing once every body sleeps: no body may keep rocking (and with it
// keep awake every body it touches) long after the pile came to rest.
TEST_F(PileSettle, ASettledPileFallsAsleep) {
    pp::Engine engine{pp::Services{}};
    addContentLoaders(engine.resources(), *catalogue, *levels, nullptr);
    engine.addScene(kScene, buildTable);
    engine.loadSceneNow(kScene);
    const std::vector<pp::Object*> pile = dropPile(engine, *levels, 40);
    ASSERT_EQ(pile.size(), 2u * static_cast<std::size_t>(levels->templateCount(40)));
    // A settled pile costs next to nothing only once asleep: it gets there within seconds,
    // though some body in it twitches every second or two while it settles.
    for (int frame = 0; frame < 400; ++frame) engine.frame(0.02);  // eight seconds
    int awake = 0;
    for (const pp::Object* o : pile) awake += o->get<pp::Rigidbody>()->isSleeping() ? 0 : 1;
    EXPECT_EQ(awake, 0) << awake << " of " << pile.size() << " objects still move after 8 s";
}

INSTANTIATE_TEST_SUITE_P(BuiltInLevels, PileSettle, ::testing::Values(1, 6, 20, 40),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

} // namespace
