// What a ranking record may claim: levels the packs served reach, stars those levels pay.
#include "content_bounds.h"
#include "level_figures.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

namespace pairpile::server::testing {
namespace {

PlayerRecord claiming(std::int64_t level, std::int64_t star) { return {"device", "", level, star, 0, "", ""}; }

// The figures the bound is made of, against a count of every pair by hand.
TEST(ContentBounds, StarsAreWhatEveryPairOfTheLevelsBeforePays) {
    for (const std::int64_t level : {0, 1, 2, 41, 42, 100, 161, 162, 200, 201, 5000}) {
        std::int64_t pairs = 0;
        for (std::int64_t l = 1; l < level; ++l) pairs += l <= 40 ? 40 : levels::pairsFor(static_cast<int>(l));
        EXPECT_EQ(levels::mostStarsOnReaching(level), 4 * pairs) << level;
    }
}

TEST(ContentBounds, ALevelPastThePacksOrStarsPastTheirPayAreRefusedByName) {
    ScratchDir dir;
    dir.write("packs/levelPack_41.pak", "p");
    dir.write("packs/levelPack_61.pak", "p");
    dir.write("packs/levelPack_x.pak", "not a pack");
    ContentBounds bounds(dir.path() / "packs", std::chrono::milliseconds(0));
    const auto stars81 = levels::mostStarsOnReaching(81);
    const struct {
        std::int64_t level, star;
        const char* refusal;  // the start of the reason; empty: taken
    } cases[] = {
        {1, 0, ""},
        {0, 0, ""},
        {41, levels::mostStarsOnReaching(41), ""},
        {41, levels::mostStarsOnReaching(41) + 1, "star "},
        {81, stars81, ""},  // every level of the last pack won
        {82, 0, "level 82 is past the last level this server has (81)"},
        {1000000, 2147483647, "level "},
        {2, 161, "star 161 is more than the levels before level 2 pay (160)"},
    };
    for (const auto& c : cases) {
        const auto refusal = bounds.refusal(claiming(c.level, c.star));
        if (*c.refusal == '\0') {
            EXPECT_FALSE(refusal) << c.level << ": " << *refusal;
        } else {
            ASSERT_TRUE(refusal) << c.level;
            EXPECT_EQ(refusal->rfind(c.refusal, 0), 0u) << *refusal;
        }
    }
    // A new pack moves the bound; without packs, the built-in levels.
    dir.write("packs/levelPack_81.pak", "p");
    EXPECT_EQ(bounds.highestLevel(), 101);
    std::filesystem::remove_all(dir.path() / "packs");
    std::filesystem::create_directories(dir.path() / "packs");
    EXPECT_EQ(bounds.highestLevel(), 41);
}

// Over HTTP: 400 with the field named, nothing stored.
TEST(ContentBounds, TheServerRefusesARecordOverTheBoundAndStoresNothing) {
    ScratchDir dir;
    auto settings = testSettings(dir);
    RunningServer server(settings);
    Client client(server.port());
    const auto refused = postPlayer(client, record("getChangedPosition", "cheat", 1000000, 2147483647));
    EXPECT_EQ(refused.result(), http::status::bad_request);
    EXPECT_EQ(refused.body(), "level 1000000 is past the last level this server has (41)\n");
    EXPECT_EQ(postPlayer(client, record("getChangedPosition", "honest", 41, 6400)).body(), "1");
}

}  // namespace
}  // namespace pairpile::server::testing
