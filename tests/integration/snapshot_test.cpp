// The level snapshot: the key scheme as stored, the presence rule, resuming a level at its
// stored poses, and the clearing operations with their exact pair ranges.
#include "support/game_fixture.h"

#include "level/save_current_level.h"
#include "profile/keys.h"
#include "profile/player.h"
#include "support/game_state.h"

#include <cmath>
#include <map>

using pairpile::SaveCurrentLevel;
using testing_support::GameEngine;

namespace {

// Checks the level snapshot through the prefs it is kept in, as floats under keys built from
// level, pair number, an optional "_clone", then position, scale or rotation and an axis, as in
// 7_12_clone_positionx. Tests work in two directions: some start a level, let SaveCurrentLevel
// write and read the keys back, others plant keys with vec() and look at what is restored, counted
// or cleared. Keys meant to be resumed must be planted before the level starts, since the start
// decides between a stored pile and a fresh one. Each test has its own GameEngine.
struct SnapshotTest : ::testing::Test {
    GameEngine g;
    pp::Prefs& prefs() { return g.engine->prefs(); }
    // Dereferences the search result at once, so the game scene must be loaded before this is
    // called.
    SaveCurrentLevel& snapshot() { return *g.scene().findObjectOfType<SaveCurrentLevel>(); }
    // Takes the key without its axis: "12_3_position" fills 12_3_positionx, 12_3_positiony and
    // 12_3_positionz.
    void vec(const std::string& key, pp::Vec3 v) {
        prefs().setFloat(key + "x", v.x);
        prefs().setFloat(key + "y", v.y);
        prefs().setFloat(key + "z", v.z);
    }
    bool has(const std::string& key) { return prefs().has(key); }
    // A built level with objects named as given added to its pile.
    void pileOf(int level, const std::vector<std::pair<std::string, pp::Vec3>>& objects) {
        g.addLevelsBefore(level);
        g.addLevel(level, 1);
        g.start(level);
        for (const auto& [name, at] : objects) {
            // Each added object is a copy of pair 1's template whatever its name, so only the name
            // given afterwards decides the keys it is stored under.
            auto& o = g.scene().instantiate(*g.engine->resources().load("Levels/" + std::to_string(level) + "/1"), at,
                                            pp::Quat(1, 0, 0, 0));
            o.setName(name);
        }
    }
};

} // namespace

TEST_F(SnapshotTest, SecondObjectIsStoredUnderTheCloneKeysOfItsPair) {
    // The spaces around the 3 must not reach the key: the object belongs under 7_3_, not "7_ 3 _".
    pileOf(7, {{"12 (Clone)", {1.5f, 4.5f, -0.8f}}, {" 3 ", {0.5f, 1.0f, 2.0f}}});
    snapshot().saveResource();
    EXPECT_FLOAT_EQ(prefs().getFloat("7_12_clone_positionx"), 1.5f);
    EXPECT_FLOAT_EQ(prefs().getFloat("7_12_clone_positiony"), 4.5f);
    EXPECT_FLOAT_EQ(prefs().getFloat("7_12_clone_positionz"), -0.8f);
    EXPECT_TRUE(has("7_12_clone_scalex"));
    EXPECT_TRUE(has("7_12_clone_rotationz"));
    EXPECT_FLOAT_EQ(prefs().getFloat("7_3_positiony"), 1.0f);
    EXPECT_FALSE(has("7_ 3 _positionx"));
}

// The snapshot skips what lies still since it last wrote it, but never past entries that went
// meanwhile (a cleared level, a reset profile), a renamed object, or the next level's keys.
TEST_F(SnapshotTest, AStillObjectIsWrittenAgainWhenItsEntriesWentOrItsKeysChanged) {
    pileOf(7, {{"12", {1.5f, 4.5f, -0.8f}}});
    pp::Object& twelve = *g.scene().findAllWithTag("object").back();
    ASSERT_EQ(twelve.name(), "12");
    snapshot().saveResource();
    ASSERT_TRUE(has("7_12_positionx"));

    twelve.setPosition({2.0f, 4.5f, -0.8f});
    snapshot().saveResource();
    EXPECT_FLOAT_EQ(prefs().getFloat("7_12_positionx"), 2.0f) << "a move";

    // This wipes the profile's level as well, so it is set again before saving; the level is the
    // first part of each key.
    prefs().removeAll();
    pairpile::Profile(prefs()).setLevel(7);
    snapshot().saveResource();
    EXPECT_FLOAT_EQ(prefs().getFloat("7_12_positionx"), 2.0f) << "entries gone, the object still";
    EXPECT_TRUE(has("7_12_scalez"));
    EXPECT_TRUE(has("7_12_rotationy"));

    twelve.setName("13 (Clone)");
    snapshot().saveResource();
    EXPECT_FLOAT_EQ(prefs().getFloat("7_13_clone_positionx"), 2.0f) << "a new name";

    // The scene is still the one built for level 7; only the profile's level changes, and the
    // key's prefix follows it.
    pairpile::Profile(prefs()).setLevel(8);
    snapshot().saveResource();
    EXPECT_FLOAT_EQ(prefs().getFloat("8_13_clone_positionx"), 2.0f) << "another level";
}

TEST_F(SnapshotTest, FirstLevelCloneIsWrittenAsTheSecondObjectOfItsPair) {
    g.addLevel(1, 7);
    g.start(1);
    snapshot().saveResource();
    EXPECT_TRUE(has("1_3_clone_positionx"));
    // The pair's two objects stand on opposite sides, x = 1 and x = -1, so swapped keys would show
    // here.
    EXPECT_FLOAT_EQ(prefs().getFloat("1_3_clone_positionx"), -1.0f);
    EXPECT_FLOAT_EQ(prefs().getFloat("1_3_positionx"), 1.0f);
}

TEST_F(SnapshotTest, RotationsAreStoredInZeroTo360AndComeBackTheSame) {
    pileOf(6, {{"2", {0.5f, 1.0f, 1.0f}}});
    pp::Object* o = g.scene().find("2");
    // Two of the angles are negative, so storing them as given would fail the lower bound checked
    // below.
    const pp::Quat turned = pp::eulerDegrees(pp::Vec3(-30.0f, 200.0f, -10.0f));
    o->setRotation(turned);
    snapshot().saveResource();
    for (const char* axis : {"x", "y", "z"}) {
        const float a = prefs().getFloat(std::string("6_2_rotation") + axis);
        EXPECT_GE(a, 0.0f);
        EXPECT_LT(a, 360.0f);
    }
    const pp::Quat back = pp::eulerDegrees(pairpile::Load::loadVector3("6_2_rotation"));
    // A quaternion and its negation are the same rotation, so a dot product of -1 is as good a
    // match as 1.
    EXPECT_NEAR(std::abs(glm::dot(back, turned)), 1.0f, 1e-5f);
}

TEST_F(SnapshotTest, PresenceLooksAtFirstObjectPositionsOfPairsOneTo500Only) {
    struct Case {
        const char* key;
        pp::Vec3 at;
        bool counts;
    };
    // Pair 500 is the last one counted. A clone's position alone, a position of exactly zero and
    // another level's keys do not make a saved level.
    const Case cases[] = {
        {"8_4_position", {1, 2, 3}, true},
        {"8_500_position", {1, 2, 3}, true},
        {"8_501_position", {1, 2, 3}, false},
        {"8_4_clone_position", {1, 2, 3}, false},
        {"8_4_position", {0, 0, 0}, false},
        {"7_4_position", {1, 2, 3}, false},
    };
    for (const auto& c : cases) {
        // A new engine for each case, since a key left by an earlier case could make a later one
        // count.
        GameEngine fresh;
        fresh.addLevelsBefore(8);
        fresh.addLevel(8, 1);
        pairpile::Profile(fresh.engine->prefs()).setLevel(8);
        // No frame is run between loading and checking: a periodic save would store pair 1 and
        // make every case count.
        fresh.engine->loadSceneNow(pairpile::kGameScene);
        auto& p = fresh.engine->prefs();
        p.setFloat(std::string(c.key) + "x", c.at.x);
        p.setFloat(std::string(c.key) + "y", c.at.y);
        p.setFloat(std::string(c.key) + "z", c.at.z);
        EXPECT_EQ(fresh.scene().findObjectOfType<SaveCurrentLevel>()->checkSavedLevelToHas(), c.counts) << c.key;
    }
}

TEST_F(SnapshotTest, ASnapshotOfOnePairResumesExactlyThatPairAtItsPoses) {
    g.addLevelsBefore(12);
    // The level has five pairs but only pair 3 is stored, so a pile of two shows that the others
    // were not built beside it.
    g.addLevel(12, 5);
    vec("12_3_position", {1.0f, 0.5f, 2.0f});
    vec("12_3_scale", {1.2f, 1.2f, 1.2f});
    vec("12_3_rotation", {0.0f, 90.0f, 0.0f});
    vec("12_3_clone_position", {-1.0f, 0.5f, -2.0f});
    vec("12_3_clone_scale", {0.8f, 0.8f, 0.8f});
    vec("12_3_clone_rotation", {10.0f, 0.0f, 350.0f});
    pairpile::Profile(prefs()).setSavedLevelSeconds(333);  // read by the timer
    g.start(12);
    const auto pile = g.scene().findAllWithTag("object");
    ASSERT_EQ(pile.size(), 2u);
    pp::Object* first = g.scene().find("3");
    pp::Object* twin = g.scene().find("3 (Clone)");
    ASSERT_TRUE(first && twin);
    EXPECT_NEAR(glm::distance(first->position(), pp::Vec3(1.0f, 0.5f, 2.0f)), 0.0f, 1e-4f);
    EXPECT_NEAR(glm::distance(twin->localScale(), pp::Vec3(0.8f)), 0.0f, 1e-4f);
    EXPECT_NEAR(std::abs(glm::dot(twin->rotation(), pp::eulerDegrees({10.0f, 0.0f, 350.0f}))), 1.0f, 1e-5f);
    EXPECT_TRUE(testing_support::play().pileReady);
    // The template keeps the pose the level's build gives it: a restart builds the pair afresh.
    const pp::Object* tmpl = g.engine->resources().load("Levels/12/3");
    EXPECT_EQ(tmpl->localScale(), pp::Vec3(1.0f));
    EXPECT_EQ(tmpl->localPosition(), pp::Vec3(0.0f));
    EXPECT_NEAR(std::abs(glm::dot(tmpl->localRotation(), pp::Quat(1.0f, 0.0f, 0.0f, 0.0f))), 1.0f, 1e-6f);
}

TEST_F(SnapshotTest, PairsBeyondTheRangesAreRestoredButNotCountedOrClearedUntilTheNextLevel) {
    g.addLevelsBefore(9);
    g.addLevel(9, 2);
    g.start(9);
    auto& snap = snapshot();
    for (const auto& e : prefs().entries())
        if (e.key.rfind("9_", 0) == 0) prefs().remove(e.key);  // only pair 600 is stored
    // Level 9 was added with two pairs, so pair 600 needs a template of its own to be restored
    // from.
    g.engine->resources().createTemplate("Levels/9/600", "600").setTag("object");
    vec("9_600_position", {1, 1, 1});
    vec("9_600_clone_position", {2, 1, 1});
    // Pair 600 lies past the 500 that the presence check looks at, yet loading below still
    // restores it.
    EXPECT_FALSE(snap.checkSavedLevelToHas());
    snap.loadSavedGameFromResource();
    EXPECT_NE(g.scene().find("600"), nullptr);
    snap.clearCurrentLevel();
    EXPECT_TRUE(has("9_600_positionx"));
    // With the profile on level 10 the previous level is 9, and this clearing reaches pair 600,
    // which clearCurrentLevel left alone.
    pairpile::Profile(g.engine->prefs()).setLevel(10);
    snap.clearPrevLevel();
    EXPECT_FALSE(has("9_600_positionx"));
    EXPECT_FALSE(has("9_600_clone_positionx"));
}

TEST_F(SnapshotTest, ClearingAPairRemovesEveryOneOfItsEntries) {
    g.addLevelsBefore(9);
    g.addLevel(9, 5);
    g.start(9);
    // Six stems with three axes each plant all 18 entries of the pair, so none can pass the check
    // below merely by never having been there.
    for (const char* k : {"9_5_position", "9_5_scale", "9_5_rotation", "9_5_clone_position", "9_5_clone_scale",
                          "9_5_clone_rotation"})
        vec(k, {1, 2, 3});
    snapshot().clearPair(5);
    // The closing underscore takes in the clone's keys too, but would not match another pair such
    // as 50.
    for (const auto& e : prefs().entries()) EXPECT_NE(e.key.rfind("9_5_", 0), 0u) << e.key;
    EXPECT_TRUE(has("9_4_rotationx"));
}

TEST_F(SnapshotTest, ClearingTheLevelTwiceRemovesEntriesOnceButZeroesTheCompanionsBothTimes) {
    g.addLevelsBefore(9);
    g.addLevel(9, 3);
    g.start(9);
    auto& snap = snapshot();
    auto* player = g.scene().findObjectOfType<pairpile::Player>();
    snap.clearCurrentLevel();
    EXPECT_TRUE(testing_support::play().snapshotDropped);
    // Planted after the first clearing, so that its survival shows the second one skipped the
    // entries while still zeroing stars and seconds.
    vec("9_2_position", {1, 2, 3});
    player->setSavedLevelStars(6);
    player->setSavedLevelSeconds(100);
    snap.clearCurrentLevel();
    EXPECT_TRUE(has("9_2_positionx"));
    EXPECT_EQ(player->savedLevelStars(), 0);
    EXPECT_EQ(player->savedLevelSeconds(), 0);
}

TEST_F(SnapshotTest, PeriodicSaveTicksInGameTimeUnlessClearedOrOnTheFirstLevel) {
    g.addLevelsBefore(5);
    g.addLevel(5, 3);
    g.start(5);
    ASSERT_TRUE(has("5_1_positionx"));  // the first write comes at once
    pp::Object* o = g.scene().find("1");
    o->setPosition(pp::Vec3(0.25f, 2.0f, 0.5f));
    // Frames here are 20 ms, so 51 of them make 1.02 s, just enough for a save that comes once a
    // second.
    g.frames(51);
    EXPECT_FLOAT_EQ(prefs().getFloat("5_1_positionx"), 0.25f);
    g.engine->time().setTimeScale(0.0f);
    o->setPosition(pp::Vec3(0.75f, 2.0f, 0.5f));
    // Four seconds of frames at time scale 0 add no game time, so the move to 0.75 stays
    // unwritten.
    g.frames(200);
    EXPECT_FLOAT_EQ(prefs().getFloat("5_1_positionx"), 0.25f);
    g.engine->time().setTimeScale(1.0f);
    testing_support::play().snapshotDropped = true;
    // Time runs again and the move to 0.75 is still waiting, so only the dropped flag holds the
    // save back for these two seconds.
    g.frames(100);
    EXPECT_FLOAT_EQ(prefs().getFloat("5_1_positionx"), 0.25f);
    testing_support::play().snapshotDropped = false;
}

TEST_F(SnapshotTest, TheFirstLevelHasNoPeriodicSave) {
    g.addLevel(1, 7);
    g.start(1);
    // Two seconds, although on level 5 the first write comes at once.
    g.frames(100);
    for (const auto& e : prefs().entries()) EXPECT_NE(e.key.rfind("1_", 0), 0u) << e.key;
}

// A pile at rest still trembles and creeps while the physics keeps it awake. The periodic save
// writes an object again only once a resume would show it elsewhere (a centimetre, three
// degrees from where it was written), so a minute of trembling writes nothing; what creeps is
// never left further than that; pausing stores the pile exactly as it lies.
TEST_F(SnapshotTest, ThePeriodicSaveLeavesATremblingPileAsWrittenAndKeepsUpWithWhatCreeps) {
    g.addLevelsBefore(7);
    g.addLevel(7, 3);
    g.start(7);
    struct Rest {
        pp::Object* object;
        std::string key;  // its position's
        pp::Vec3 at;
        pp::Quat turn;
    };
    std::vector<Rest> pile;
    for (pp::Object* o : g.scene().findAllWithTag("object")) {
        // Builds the position key from the name: "2 (Clone)" becomes 7_2_clone_position and "2"
        // becomes 7_2_position.
        const bool twin = o->name().find(' ') != std::string::npos;
        pile.push_back({o, "7_" + o->name().substr(0, o->name().find(' ')) + (twin ? "_clone" : "") + "_position",
                        o->position(), o->rotation()});
    }
    ASSERT_EQ(pile.size(), 6u);
    const auto stored = [&] {
        std::map<std::string, float> all;
        for (const auto& e : prefs().entries())
            if (e.key.rfind("7_", 0) == 0) all[e.key] = e.value.f;
        return all;
    };
    const auto before = stored();
    // Six objects with position, scale and rotation on three axes: 54 entries, all written by the
    // save at the start.
    ASSERT_EQ(before.size(), 6u * 9u);

    // Every object trembles around its rest, by up to 4 mm and 1.5 degrees, every frame.
    for (int frame = 1; frame <= 60 * 50; ++frame) {
        for (std::size_t i = 0; i < pile.size(); ++i) {
            // The index shifts the phase, so the objects do not tremble in step.
            const float phase = 0.37f * float(frame) + float(i);
            // With all three axes at their peak the offset is 0.004 times the square root of 3,
            // about 6.9 mm, still inside the centimetre. It is added to the rest pose, not the
            // current one, so it cannot build up.
            pile[i].object->setPosition(pile[i].at + 0.004f * pp::Vec3(std::sin(phase), std::cos(1.3f * phase), std::sin(0.7f * phase)));
            pile[i].object->setRotation(pile[i].turn * pp::eulerDegrees(1.5f * pp::Vec3(std::sin(phase), 0.0f, std::cos(phase))));
        }
        g.frames(1);
    }
    EXPECT_EQ(stored(), before) << "a minute of trembling wrote poses again";

    // One creeps 1 mm a second: its stored pose follows, never more than a centimetre behind.
    Rest& creeping = pile[0];
    float furthest = 0.0f;
    for (int second = 1; second <= 30; ++second) {
        creeping.object->setPosition(creeping.at + pp::Vec3(0.001f * float(second), 0.0f, 0.0f));
        g.frames(50);
        const pp::Vec3 written = pairpile::Load::loadVector3(creeping.key);
        furthest = std::max(furthest, glm::distance(written, creeping.object->position()));
    }
    // The small excess over 0.01 leaves room for float rounding.
    EXPECT_LE(furthest, 0.0101f);
    // After 30 seconds the object is 30 mm out, and a stored pose at most 10 mm behind is at 20 mm
    // or more; 19 allows for rounding.
    EXPECT_GT(pairpile::Load::loadVector3(creeping.key).x, creeping.at.x + 0.019f) << "the creep was never written";
    // Leaves out the creeping object's own keys. If its stem is "7_1_", its twin's keys start the
    // same way, so the search for "clone" after the stem brings them back into the check.
    for (const auto& [key, value] : stored())
        if (const std::string stem = creeping.key.substr(0, creeping.key.size() - 8);  // less "position"
            key.rfind(stem, 0) != 0 || key.find("clone", stem.size()) != std::string::npos) {
            EXPECT_EQ(value, before.at(key)) << key << " only trembled";
        }

    // Pausing writes the pile as it lies, to the last bit.
    snapshot().saveResource();
    // The others still lie where their last tremble left them, off the stored rest pose but within
    // the tolerance, so exact equality shows that saveResource does not apply it.
    for (const Rest& r : pile) EXPECT_EQ(pairpile::Load::loadVector3(r.key), r.object->position()) << r.object->name();
}
