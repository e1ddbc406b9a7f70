// Positions and lists: order, shared positions, arrival order among equals, the two lists, restart.
#include "ranking.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>

namespace pairpile::server {
namespace {

// Every test makes its file anew or opens the one it made.
const SqliteOpening creating{.create = true};

// Checks a Ranking built on SQLite records and a memory index, mostly by recording players and
// comparing the returned position or the listed rows with expected ones. A position is one plus
// the number of players with a strictly better level and star pair, so equals share it and the
// next lower score skips ahead. One test drives the record store alone and another the index
// alone. Tests of a restart let a scope close the store, then open the same path with a fresh
// index, so what they find must come from the stored records. Threaded tests join their threads
// before checking totals.
PlayerRecord player(const std::string& id, std::int64_t level, std::int64_t star, const std::string& code = "de") {
    return {id, "name " + id, level, star, 10, code == "de" ? "Germany" : "Elsewhere", code};
}

std::unique_ptr<Ranking> openRanking(const std::string& path) {
    return std::make_unique<Ranking>(openSqlitePlayerRecords(path, {}, creating), makeMemoryRankIndex());
}

// Keeps the order of the rows, so a comparison also checks how players with the same position are
// listed.
std::vector<std::pair<std::string, std::int64_t>> idsAndPositions(const std::vector<RankedPlayer>& rows) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const auto& r : rows) out.emplace_back(r.player.playerId, r.position);
    return out;
}

using Rows = std::vector<std::pair<std::string, std::int64_t>>;

TEST(Ranking, HigherLevelThenMoreStarsAndEqualScoresSharePositions) {
    auto ranking = openRanking(":memory:");
    EXPECT_EQ(ranking->record(player("b", 5, 100)), 1);
    EXPECT_EQ(ranking->record(player("c", 5, 100)), 1);  // equal: shares the place, listed after b
    EXPECT_EQ(ranking->record(player("a", 9, 0)), 1);    // a higher level beats any star count
    // Three players are ahead, a, b and c, so the place is 4 although only two distinct scores are
    // better.
    EXPECT_EQ(ranking->record(player("d", 5, 99)), 4);
    // 101 stars beat the 100 of b and c but not the level of a, hence 2. In the list below, this
    // pushes b and c to 3 and d to 5.
    EXPECT_EQ(ranking->record(player("e", 5, 101)), 2);
    EXPECT_EQ(idsAndPositions(ranking->recordAndList(player("a", 9, 0)).global),
              (Rows{{"a", 1}, {"e", 2}, {"b", 3}, {"c", 3}, {"d", 5}}));
}

TEST(Ranking, WhoReachedAScoreFirstStaysAheadOfLaterArrivals) {
    auto ranking = openRanking(":memory:");
    ranking->record(player("first", 3, 30));
    ranking->record(player("second", 3, 30));
    ranking->record(player("first", 3, 30));  // sending the same score again keeps the earlier arrival
    EXPECT_EQ(idsAndPositions(ranking->recordAndList(player("second", 3, 30)).global),
              (Rows{{"first", 1}, {"second", 1}}));
    ranking->record(player("first", 3, 29));  // a lower save moves nothing, the arrival included
    EXPECT_EQ(idsAndPositions(ranking->recordAndList(player("second", 3, 30)).global),
              (Rows{{"first", 1}, {"second", 1}}));
    ranking->record(player("second", 3, 31));
    ranking->record(player("first", 3, 31));  // reached the new score later: now behind
    EXPECT_EQ(idsAndPositions(ranking->recordAndList(player("first", 3, 31)).global),
              (Rows{{"second", 1}, {"first", 1}}));
}

// 30 players with distinct scores: p00 is best, p29 last.
std::unique_ptr<Ranking> thirtyPlayers() {
    auto ranking = openRanking(":memory:");
    for (int i = 0; i < 30; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "p%02d", i);
        // Levels run from 100 down to 71, so no two players tie. Every third one is "fr", which
        // gives ten of them and twenty "de".
        ranking->record(player(id, 100 - i, 0, i % 3 == 0 ? "fr" : "de"));
    }
    return ranking;
}

// Turns the numbers of thirtyPlayers() into rows: 10 becomes {"p10", 11}. This holds only because
// the scores are distinct, so a player's number is also the count of players ahead.
Rows expectedRows(std::initializer_list<int> ordinals) {
    Rows rows;
    for (const int i : ordinals) {
        char id[8];
        std::snprintf(id, sizeof id, "p%02d", i);
        rows.emplace_back(id, i + 1);
    }
    return rows;
}

TEST(Ranking, GlobalListIsTopTenThenTheRowsAroundThePlayer) {
    auto ranking = thirtyPlayers();
    struct Case {
        int player;
        Rows expected;
    };
    // Outside the top ten, two rows on each side of the player are added, without repeating any.
    // For 11 that is 9 to 13, of which 10 to 13 are new; for 20 it is 18 to 22; for 29 it stops at
    // the last player. Number 9 is itself in the top ten, so 10 and 11 are not added.
    for (const auto& c : std::vector<Case>{
             {3, expectedRows({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
             {9, expectedRows({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
             {10, expectedRows({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
             {11, expectedRows({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})},
             {20, expectedRows({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 18, 19, 20, 21, 22})},
             {29, expectedRows({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 27, 28, 29})},
         }) {
        char id[8];
        std::snprintf(id, sizeof id, "p%02d", c.player);
        // Sends the score and country the player already has, so asking for the lists moves nobody
        // and the cases can share one ranking.
        const auto lists = ranking->recordAndList(player(id, 100 - c.player, 0, c.player % 3 == 0 ? "fr" : "de"));
        EXPECT_EQ(idsAndPositions(lists.global), c.expected) << id;
    }
}

TEST(Ranking, LocalListHoldsOnlyTheSameCountryWithLocalPositions) {
    auto ranking = thirtyPlayers();
    // fr players are p00, p03, ..., p27: ten of them. p27 is tenth, so the list is exactly the top ten.
    const auto lists = ranking->recordAndList(player("p27", 73, 0, "fr"));
    // An assertion that stops the test, since the loop and the later steps build on these ten
    // rows.
    ASSERT_EQ(lists.local.size(), 10u);
    for (std::size_t i = 0; i < lists.local.size(); ++i) {
        EXPECT_EQ(lists.local[i].player.countryCode, "fr");
        EXPECT_EQ(lists.local[i].position, static_cast<std::int64_t>(i + 1));
    }
    // Moving to another country takes the player out of the old list.
    const auto moved = ranking->recordAndList(player("p27", 73, 0, "it"));
    EXPECT_EQ(idsAndPositions(moved.local), (Rows{{"p27", 1}}));
    // Nine remain of the ten "fr" players, which shows the move also removed p27 from the list it
    // left.
    EXPECT_EQ(ranking->recordAndList(player("p00", 100, 0, "fr")).local.size(), 9u);
    // No country code: no local list at all.
    EXPECT_TRUE(ranking->recordAndList(player("nowhere", 1, 0, "")).local.empty());
}

// A save never moves a player down: a lower record answers the stored position and keeps the stored
// level and stars, and the rest of what it carries (name, coins, country) is taken. A level that rises
// may bring fewer stars: the game spends stars on a chest.
TEST(Ranking, ASaveNeverMovesAPlayerDown) {
    testing::ScratchDir dir;
    const auto path = (dir.path() / "ranking.db").string();
    const struct {
        std::int64_t level, star, position, keptLevel, keptStar;
    } saves[] = {
        {200, 900, 1, 200, 900},
        {1, 0, 1, 200, 900},        // far below the player behind
        {200, 10, 1, 200, 900},     // fewer stars on the same level
        {149, 5000, 1, 200, 900},   // more stars on a lower level: still below
        {200, 950, 1, 200, 950},
        {201, 0, 1, 201, 0},
    };
    {
        auto ranking = openRanking(path);
        ranking->record(player("behind", 150, 0));
        for (const auto& s : saves) {
            SCOPED_TRACE(s.level);
            EXPECT_EQ(ranking->record({"top", "renamed", s.level, s.star, s.level, "France", "fr"}), s.position);
            const auto lists = ranking->recordAndList(player("behind", 150, 0));
            ASSERT_EQ(idsAndPositions(lists.global), (Rows{{"top", 1}, {"behind", 2}}));
            const auto& top = lists.global[0].player;
            EXPECT_EQ(std::tie(top.level, top.star, top.coins, top.name, top.countryCode),
                      std::tie(s.keptLevel, s.keptStar, s.level, "renamed", "fr"));
        }
    }
    const auto reopened = openRanking(path)->recordAndList(player("behind", 150, 0));
    EXPECT_EQ(std::tie(reopened.global[0].player.level, reopened.global[0].player.star),
              std::tie(saves[5].keptLevel, saves[5].keptStar));
}

TEST(Ranking, StoresTextLiterallyAndKeepsItAcrossARestart) {
    testing::ScratchDir dir;
    const auto path = (dir.path() / "ranking.db").string();
    // Holds quotes, a statement end and a comment mark, which would break or change an SQL
    // statement if the name were pasted into its text.
    const std::string tricky = "\"x'); DROP TABLE players;--";
    {
        auto ranking = openRanking(path);
        ranking->record(player("b", 5, 1));
        ranking->record(player("c", 5, 1));
        ranking->record({"q", tricky, 7, 7, 3, "Côte d'Ivoire \"CI\"", "ci"});
    }
    // The memory index starts empty here, so the order of b and c below can only come from what
    // the file kept.
    auto reopened = openRanking(path);
    const auto lists = reopened->recordAndList(player("d", 1, 0));
    EXPECT_EQ(idsAndPositions(lists.global), (Rows{{"q", 1}, {"b", 2}, {"c", 2}, {"d", 4}}));
    EXPECT_EQ(lists.global[0].player.name, tricky);
    EXPECT_EQ(lists.global[0].player.country, "Côte d'Ivoire \"CI\"");
    EXPECT_EQ(lists.global[0].player.coins, 3);
    // Arrival order among equals survives the restart, and new arrivals queue behind.
    reopened->record(player("e", 5, 1));
    // e ties with b and c, so it takes position 2 and is listed last of the three, while d drops
    // from 4 to 5.
    EXPECT_EQ(idsAndPositions(reopened->recordAndList(player("e", 5, 1)).global),
              (Rows{{"q", 1}, {"b", 2}, {"c", 2}, {"e", 2}, {"d", 5}}));
}

// Saves are committed in groups after they are answered: a failed save must undo only itself, and
// closing the store must keep every answered one.
TEST(Ranking, AFailedSaveUndoesOnlyItselfAndClosingKeepsTheAnsweredOnes) {
    testing::ScratchDir dir;
    const auto path = (dir.path() / "ranking.db").string();
    {
        auto records = openSqlitePlayerRecords(path, {}, creating);
        const auto nothing = [](const SavedPlayer&) {};
        records->save(player("kept-1", 3, 0), nothing);
        EXPECT_THROW(records->save(player("refused", 9, 0),
                                   [](const SavedPlayer&) { throw std::runtime_error("index down"); }),
                     std::runtime_error);
        records->save(player("kept-2", 4, 0), nothing);
        records->save(player("kept-1", 5, 1), nothing);
    }
    auto records = openSqlitePlayerRecords(path, {}, creating);
    std::map<std::int64_t, Standing> standings;
    records->forEachStanding([&](std::int64_t key, const Standing& s) { standings[key] = s; });
    std::vector<std::int64_t> keys;
    for (const auto& [key, s] : standings) keys.push_back(key);
    const auto rows = records->load(keys);
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> scores;
    for (const auto& row : rows) scores[row.record.playerId] = {row.record.level, row.record.star};
    EXPECT_EQ(scores, (std::map<std::string, std::pair<std::int64_t, std::int64_t>>{{"kept-1", {5, 1}},
                                                                                     {"kept-2", {4, 0}}}));
}

TEST(Ranking, PositionsAgreeWithAPlainSortOnRandomScores) {
    auto ranking = openRanking(":memory:");
    std::mt19937 random(7);
    std::map<std::string, std::pair<int, int>> scores;
    for (int step = 0; step < 2000; ++step) {
        const auto id = "r" + std::to_string(random() % 300);
        const int level = static_cast<int>(random() % 20);
        const int star = static_cast<int>(random() % 5);
        // A save never moves a player down: a lower score keeps the stored one.
        auto& kept = scores.try_emplace(id, level, star).first->second;
        kept = std::max(kept, std::pair(level, star));
        const auto position = ranking->record(player(id, level, star));
        std::int64_t better = 0;
        for (const auto& [other, score] : scores) better += score > kept;
        ASSERT_EQ(position, better + 1) << "step " << step;
    }
}

// Saves run side by side, also several for one player at once: afterwards every list must hold each
// player once, where the stored record puts it.
TEST(Ranking, ConcurrentSavesLeaveTheIndexWhereTheRecordsPutEachPlayer) {
    auto ownedRecords = openSqlitePlayerRecords(":memory:");
    auto ownedIndex = makeMemoryRankIndex();
    // Taken before the pointers are moved: a move hands over ownership but leaves the objects
    // where they are, so the test can still inspect them while the ranking holds them.
    auto& records = *ownedRecords;
    auto& index = *ownedIndex;
    Ranking ranking(std::move(ownedRecords), std::move(ownedIndex));
    constexpr int threads = 8;
    constexpr int saves = 1500;
    const std::vector<std::string> codes{"de", "fr", "it", ""};
    std::vector<std::thread> savers;
    for (int t = 0; t < threads; ++t) {
        savers.emplace_back([&, t] {
            // Each thread has its own generator, as one shared between threads would be a data
            // race, and its own seed, so the threads send different saves.
            std::mt19937 random(static_cast<unsigned>(t) + 1);
            for (int i = 0; i < saves; ++i) {
                const auto p = player("r" + std::to_string(random() % 200), random() % 30, random() % 5,
                                      codes[random() % codes.size()]);
                if (i % 5 == 0) ranking.recordAndList(p);
                else ranking.record(p);
            }
        });
    }
    for (auto& s : savers) s.join();

    std::map<std::int64_t, Standing> standings;
    records.forEachStanding([&](std::int64_t key, const Standing& s) { standings[key] = s; });
    // 12000 saves over 200 ids make about 60 for each, so every id is expected to turn up.
    ASSERT_EQ(standings.size(), 200u);
    // An entry left behind by a racing save would make the list longer than the set of stored
    // players.
    EXPECT_EQ(index.size(allPlayers), standings.size());
    std::map<std::string, std::size_t> perCountry;
    for (const auto& [key, s] : standings) ++perCountry[s.countryCode];
    for (const auto& code : {"de", "fr", "it"}) EXPECT_EQ(index.size(code), perCountry[code]) << code;
    for (const auto& [key, s] : standings) {
        std::int64_t better = 0;
        std::int64_t betterHere = 0;
        for (const auto& [other, o] : standings) {
            // Worked out from the stored standings alone, so the check does not depend on how the
            // threads interleaved.
            const bool ahead = std::pair(o.level, o.star) > std::pair(s.level, s.star);
            better += ahead;
            betterHere += ahead && o.countryCode == s.countryCode;
        }
        const auto place = index.placeOf(allPlayers, key, s);
        ASSERT_TRUE(place) << key;
        EXPECT_EQ(place->position, better + 1) << key;
        if (s.countryCode.empty()) continue;
        const auto local = index.placeOf(s.countryCode, key, s);
        ASSERT_TRUE(local) << key;
        EXPECT_EQ(local->position, betterHere + 1) << key;
    }
}

// Country lists are moved behind the saves: whoever reads one must still find every move made before,
// here each thread its own players, at once after each move, while the other threads keep moving theirs.
TEST(Ranking, ACountryListReadAtOnceAfterAMoveHoldsIt) {
    auto index = makeMemoryRankIndex();
    constexpr int threads = 6;
    constexpr int players = 400;
    const std::vector<std::string> codes{"de", "fr", "it"};
    std::atomic<std::int64_t> reached{1};
    std::atomic<int> misses{0};
    std::vector<std::thread> movers;
    for (int t = 0; t < threads; ++t) {
        movers.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t) + 1);
            for (int i = 0; i < players; ++i) {
                // Keys of different threads cannot meet: thread 2 uses 20000 to 20399. No other
                // thread can therefore explain a missing entry.
                const std::int64_t key = t * 10000 + i;
                const auto level = static_cast<std::int64_t>(random() % 50);
                const auto star = static_cast<std::int64_t>(random() % 5);
                // The shared counter gives each standing its own arrival number, even across
                // threads.
                const Standing first{level, star, reached++, codes[random() % 3], 1};
                index->placeAndFind(key, std::nullopt, first);
                if (!index->placeOf(first.countryCode, key, first)) ++misses;
                // Elsewhere, with a new score: gone from the first country's list, in the new one.
                const Standing second{first.level + 1, first.star, reached++, codes[(i + 1) % 3], 2};
                // Passes the earlier standing along with the new one, which tells the index which
                // entry to take out.
                index->place(key, first, second);
                // The new country may equal the first one; the player then stays in that list, so
                // its absence is checked only when they differ.
                if (second.countryCode != first.countryCode && index->placeOf(first.countryCode, key, first)) ++misses;
                if (!index->placeOf(second.countryCode, key, second)) ++misses;
            }
        });
    }
    for (auto& m : movers) m.join();
    EXPECT_EQ(misses, 0);
    std::size_t inCountries = 0;
    for (const auto& code : codes) inCountries += index->size(code);
    // 6 threads with 400 players make 2400. A player left in an old list would raise the sum, and
    // a lost one would lower it.
    EXPECT_EQ(inCountries, static_cast<std::size_t>(threads * players));
    EXPECT_EQ(index->size(allPlayers), static_cast<std::size_t>(threads * players));
}

TEST(Ranking, SeedingFillsOnlyAnEmptyRankingAndLaterArrivalsQueueBehind) {
    testing::ScratchDir dir;
    const auto path = (dir.path() / "seeded.db").string();
    constexpr std::int64_t count = 500;
    {
        auto records = openSqlitePlayerRecords(path, {}, creating);
        ASSERT_EQ(records->seed(count), count);
        EXPECT_EQ(records->seed(count), 0);  // not twice
    }
    auto ranking = std::make_unique<Ranking>(openSqlitePlayerRecords(path, {}, creating), makeMemoryRankIndex(), true);
    const auto someone = seedPlayer(123);
    std::int64_t better = 0;
    for (std::int64_t n = 1; n <= count; ++n) {
        const auto other = seedPlayer(n);
        better += std::pair(other.level, other.star) > std::pair(someone.level, someone.star);
    }
    EXPECT_EQ(ranking->record(someone), better + 1);
    // A newcomer with seed-123's score shares its position and is listed after it.
    auto twin = someone;
    twin.playerId = "newcomer";
    EXPECT_EQ(ranking->record(twin), better + 1);
    const auto lists = ranking->recordAndList(twin);
    ASSERT_GE(lists.global.size(), 2u);
    EXPECT_EQ(lists.global[lists.global.size() - 4].player.playerId, "seed-123");
    EXPECT_EQ(lists.global[lists.global.size() - 3].player.playerId, "newcomer");
}

}  // namespace
}  // namespace pairpile::server
