// Packs within every format limit of a template and an archive, but hostile together: the
// real game, under a memory cap, refuses each one before it builds a thing, drops it from the
// cache, says so on the error panel (whose MENU leads out), and starts clean the next time.
// Every pack the build makes passes the same bounds.
#include "level/load_level_asset_by_url.h"
#include "level/pack_bounds.h"
#include "level/pack_templates.h"
#include "platform/archive.h"
#include "profile/keys.h"
#include "profile/scene_numbers.h"
#include "support/game_server.h"
#include "support/run_driver.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using nlohmann::json;
using pairpile::Field;
using testing_support::GameServer;

namespace {

std::string key(Field id) { return std::string(pairpile::storedKey(id)); }

std::string part(const char* shape, float size, float detail = 0.0f, float offset = 0.0f) {
    return fmt::format(R"({{"shape": "{}", "size": [{}, {}, {}], "detail": {}, "offset": [{}, 0, 0]}})", shape, size,
                       size, size, detail, offset);
}
std::string tpl(const std::string& parts, float scale = 1.0f, const char* collider = "hull") {
    return fmt::format(R"({{"format": 1, "parts": [{}], "collider": "{}", "scale": {}}})", parts, collider, scale);
}
std::string many(const std::string& one, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? ", " : "") + one;
    return out;
}

// `n` small spheres on a ring of 1.2 across: a hull of many corners, within the side bound.
std::string ring(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
        out += fmt::format(R"({}{{"shape": "sphere", "size": [0.2, 0.2, 0.2], "offset": [{}, 0, {}]}})", i ? ", " : "",
                           0.6f * std::cos(a), 0.6f * std::sin(a));
    }
    return out;
}

struct Hostile {
    const char* what;
    std::string entry;  // the template of every pair
    int pairs;
    const char* reason;  // what the log line names
};

const Hostile kHostile[] = {
    {"a thousand boxes of side ten at scale ten", tpl(part("box", 10.0f), 10.0f, "box"), 1000, "pairs in the level"},
    {"ninety boxes of side ten at scale ten", tpl(part("box", 10.0f), 10.0f, "box"), 90, "an object of side"},
    {"a thousand pairs of 32 tori", tpl(many(part("torus", 0.05f, 0.3f), 32)), 1000, "pairs in the level"},
    {"ninety pairs of 32 tori", tpl(many(part("torus", 0.04f, 0.3f), 32)), 90, "outline points"},
    {"a hull of more corners than any real object", tpl(ring(16)), 2, "corners (at most"},
    {"ninety pairs of hulls of many corners", tpl(ring(12)), 90, "collision work"},
};

} // namespace

struct HostilePack : ::testing::Test {
    fs::path dir = testing_support::freshDataDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir);
    }
};

TEST_F(HostilePack, EachIsRefusedBeforeItIsBuiltDroppedFromTheCacheAndLeadsToTheMenu) {
    constexpr long kMemoryCapKiB = 3L << 20;  // 3 GiB of address space; the builds of these took 5 to 13 GB
    int run = 0;
    for (const Hostile& h : kHostile) {
        SCOPED_TRACE(h.what);
        const fs::path data = dir / ("data-" + std::to_string(++run));
        std::vector<pp::ArchiveEntry> entries;
        for (int i = 1; i <= h.pairs; ++i) entries.push_back({fmt::format("41_{}.tpl", i), h.entry});
        const fs::path cached = data / "pairpile-cache" / "levelPack_41" / "v1" / "__data";
        fs::create_directories(cached.parent_path());
        ASSERT_EQ(pp::writeArchive(cached, entries), "");

        const std::vector<std::string> args = {"--set", "server=http://127.0.0.1:9/", "--set",
                                               "geolocation=http://127.0.0.1:9/country"};
        const json script = {
            {"prefs", {{key(Field::Level), {{"int", 41}}}, {key(Field::StartingGoodsGiven), {{"int", 1}}}}},
            {"steps", json::array({{{"scene", 2}}, {{"frames", 5}}, {{"dump", "refused"}}, {{"key", "Escape"}},
                                   {{"frames", 3}}, {{"dump", "menu"}}})}};
        const auto r = testing_support::runDriver(data, script, args, kMemoryCapKiB);
        ASSERT_EQ(r.status, 0) << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
        ASSERT_EQ(r.dumps.size(), 2u);
        const json& refused = r.dumps[0];
        EXPECT_TRUE(testing_support::shown(refused, "ErroPanel"));
        EXPECT_EQ(testing_support::pileCount(refused), 0) << "nothing of it was built";
        EXPECT_FALSE(testing_support::shown(refused, "PanelFinishLevel")) << "a refused level is no win";
        EXPECT_EQ(refused["ui"]["texts"]["Note"], pairpile::LoadLevelAssetByUrl::kRefusedNote);
        EXPECT_NE(r.err.find("level 41 refused, over the game's bounds"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(h.reason), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(cached)) << "the pack stayed in the cache";
        EXPECT_EQ(r.dumps[1]["scene"], pairpile::kMenuScene) << "Esc (Back) leads to the menu";
        EXPECT_EQ(r.dumps[1]["prefs"][key(Field::Level)]["int"], 41);

        // The next start has nothing cached to crash on: it offers the download again.
        const json again = {{"steps", json::array({{{"scene", 2}}, {{"seconds", 2}}, {{"dump", "again"}}})}};
        const auto next = testing_support::runDriver(data, again, args, kMemoryCapKiB);
        ASSERT_EQ(next.status, 0) << next.err;
        ASSERT_EQ(next.dumps.size(), 1u);
        EXPECT_TRUE(testing_support::shown(next.dumps[0], "PanelNewLevelPack"));
        EXPECT_FALSE(testing_support::shown(next.dumps[0], "ErroPanel"));
    }
}

// The bounds leave room over what real levels ask: every level of every pack the build makes.
TEST(PackBounds, EveryLevelOfTheBuiltPacksIsWithinThem) {
    if (const auto why = GameServer::missing(); !why.empty()) GTEST_SKIP() << why;
    const pairpile::PackLevelBounds bounds;
    int levels = 0;
    for (const auto& file : fs::directory_iterator(GameServer::builtPacks())) {
        if (file.path().extension() != ".pak") continue;
        const int first = std::stoi(file.path().stem().string().substr(std::string("levelPack_").size()));
        for (int level = first; level < first + 20; ++level) {
            const auto read = pairpile::readPackLevel(file.path(), level);
            ASSERT_TRUE(read.checked) << file.path();
            if (read.templates.empty() && read.overBounds.empty()) continue;
            ++levels;
            EXPECT_EQ(read.overBounds, "") << file.path() << " level " << level;
            EXPECT_LE(static_cast<int>(read.templates.size()) * 3 / 2, bounds.maxPairs) << "level " << level;
        }
    }
    EXPECT_GT(levels, 0);
}
