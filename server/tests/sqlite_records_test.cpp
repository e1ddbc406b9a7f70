// The embedded store answers from memory and writes behind: what the file holds after a close or a crash.
#include "player_records.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <tuple>

namespace pairpile::server {
namespace {

PlayerRecord player(const std::string& id, std::int64_t level, std::int64_t star = 0) {
    return {id, "name " + id, level, star, level % 7, "Germany", "de"};
}

struct Held {
    std::int64_t key = 0;
    PlayerRecord record;
    Standing standing;
};

bool operator==(const Held& a, const Held& b) {
    const auto tie = [](const Held& h) {
        const auto& r = h.record;
        return std::tie(h.key, r.playerId, r.name, r.level, r.star, r.coins, r.country, r.countryCode, h.standing);
    };
    return tie(a) == tie(b);
}

// Every row the store holds, by player id.
std::map<std::string, Held> everything(PlayerRecords& records) {
    std::map<std::int64_t, Standing> standings;
    records.forEachStanding([&](std::int64_t key, const Standing& s) { standings[key] = s; });
    std::vector<std::int64_t> keys;
    for (const auto& [key, s] : standings) keys.push_back(key);
    std::map<std::string, Held> rows;
    for (auto& row : records.load(keys)) rows[row.record.playerId] = {row.key, row.record, standings[row.key]};
    return rows;
}

std::map<std::string, Held> inFile(const std::string& path) { return everything(*openSqlitePlayerRecords(path)); }

const auto nothing = [](const SavedPlayer&) {};

// Several threads saving the same players over and over, across many write batches: after a clean
// close the file holds exactly what memory held, each player's last save.
TEST(SqliteRecords, ABurstOfSavesLeavesEachPlayersLastOneInTheFile) {
    testing::ScratchDir dir;
    const auto path = (dir.path() / "ranking.db").string();
    constexpr int threads = 4;
    constexpr int saves = 3000;
    std::map<std::string, Held> held;
    {
        auto records = openSqlitePlayerRecords(path);
        std::vector<std::thread> savers;
        for (int t = 0; t < threads; ++t) {
            savers.emplace_back([&, t] {
                for (int i = 0; i < saves; ++i) {
                    records->save(player("own-" + std::to_string(t), i, i % 3), nothing);
                    records->save(player("shared", t * saves + i), nothing);
                }
            });
        }
        for (auto& s : savers) s.join();
        held = everything(*records);
    }
    ASSERT_EQ(held.size(), threads + 1u);
    EXPECT_EQ(held["own-2"].record.level, saves - 1);
    EXPECT_EQ(held["own-2"].standing.revision, saves);
    EXPECT_EQ(held["shared"].standing.revision, threads * saves);
    EXPECT_EQ(inFile(path), held);
}

// Keys are handed out in memory: players added after a reopen must get rows of their own, not
// overwrite the rows of players from before.
TEST(SqliteRecords, PlayersAddedAfterAReopenGetRowsOfTheirOwn) {
    testing::ScratchDir dir;
    const auto path = (dir.path() / "ranking.db").string();
    {
        auto records = openSqlitePlayerRecords(path);
        records->save(player("a", 1), nothing);
        records->save(player("b", 2), nothing);
    }
    {
        auto records = openSqlitePlayerRecords(path);
        records->save(player("c", 3), nothing);
        records->save(player("a", 4), nothing);
    }
    const auto rows = inFile(path);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.at("a").record.level, 4);
    EXPECT_EQ(rows.at("b").record.level, 2);
    EXPECT_EQ(rows.at("c").record.level, 3);
    const std::set<std::int64_t> keys{rows.at("a").key, rows.at("b").key, rows.at("c").key};
    EXPECT_EQ(keys.size(), 3u);
    // Arrival order goes on from where the file left it.
    EXPECT_LT(rows.at("c").standing.reached, rows.at("a").standing.reached);
}

// A process that dies without closing the store loses only the saves of its last milliseconds.
TEST(SqliteRecords, ACrashKeepsTheSavesAnsweredMoreThanAMomentBefore) {
    testing::ScratchDir dir;
    const auto path = (dir.path() / "ranking.db").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            auto records = openSqlitePlayerRecords(path);
            for (int n = 0; n < 50; ++n) records->save(player("early-" + std::to_string(n), n), nothing);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            records->save(player("late", 1), nothing);
            ::_exit(0);  // no destructor runs: as if the process had been killed
        } catch (...) {
            ::_exit(1);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto rows = inFile(path);
    for (int n = 0; n < 50; ++n) {
        const auto it = rows.find("early-" + std::to_string(n));
        ASSERT_NE(it, rows.end()) << n;
        EXPECT_EQ(it->second.record.level, n);
    }
}

TEST(SqliteRecords, HoldsAtMostItsPlayerCapAndSaysSo) {
    testing::ScratchDir dir;
    const auto path = (dir.path() / "ranking.db").string();
    {
        auto records = openSqlitePlayerRecords(path, SqliteLimits{.maxPlayers = 2});
        records->save(player("a", 1), nothing);
        records->save(player("b", 1), nothing);
        EXPECT_THROW(records->save(player("c", 1), nothing), SaveRefused);
        records->save(player("a", 2), nothing);  // those it holds go on
        // A new player kept out by the caller leaves room for the next one.
        auto spare = openSqlitePlayerRecords(":memory:", SqliteLimits{.maxPlayers = 1});
        EXPECT_THROW(spare->save(player("x", 1), [](const SavedPlayer&) { throw std::runtime_error("no"); }),
                     std::runtime_error);
        EXPECT_NO_THROW(spare->save(player("y", 1), nothing));
    }
    // The players already in the file count at the next start.
    auto reopened = openSqlitePlayerRecords(path, SqliteLimits{.maxPlayers = 2});
    EXPECT_THROW(reopened->save(player("c", 1), nothing), SaveRefused);
    EXPECT_EQ(everything(*reopened).at("a").record.level, 2);
}

// Saves without a pause, as under load: the write-ahead log never holds more than its limit and one
// write, and is back within its limit once the saves stop.
TEST(SqliteRecords, TheWriteAheadLogStaysWithinItsLimit) {
    testing::ScratchDir dir;
    const auto path = (dir.path() / "ranking.db").string();
    const auto wal = std::filesystem::path(path + "-wal");
    constexpr int walPages = 64;
    constexpr std::int64_t frame = 4096 + 24;
    constexpr int players = 2000;
    auto records = openSqlitePlayerRecords(path, SqliteLimits{.walPages = walPages});
    std::atomic<bool> done{false};
    std::uintmax_t largest = 0;
    std::thread watcher([&] {
        while (!done) {
            std::error_code ec;
            largest = std::max(largest, std::filesystem::file_size(wal, ec) * !ec);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::vector<std::thread> savers;
    for (int t = 0; t < 4; ++t)
        savers.emplace_back([&, t] {
            for (int n = 0; n < 20000; ++n) {
                records->save(player("p" + std::to_string((n * 7 + t * 13) % players), n), nothing);
                if (n % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // many writes, not one
            }
        });
    for (auto& s : savers) s.join();
    // One write can touch at most every page of the database once.
    const auto databasePages = static_cast<std::int64_t>(std::filesystem::file_size(path) / 4096) + 16;
    const auto bound = static_cast<std::uintmax_t>((walPages + databasePages) * frame + 32);
    bool within = false;
    for (int tries = 0; tries < 200 && !within; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::error_code ec;
        within = std::filesystem::file_size(wal, ec) * !ec <= static_cast<std::uintmax_t>(walPages * frame + 32);
    }
    done = true;
    watcher.join();
    EXPECT_LE(largest, bound);
    EXPECT_TRUE(within) << std::filesystem::file_size(wal);
}

}  // namespace
}  // namespace pairpile::server
