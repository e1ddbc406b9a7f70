// The embedded store answers from memory and writes behind: what the file holds after a close or a crash.
#include "player_records.h"
#include "server_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <tuple>

namespace pairpile::server {
namespace {

// Every test makes its file anew or opens the one it made.
const SqliteOpening creating{.create = true};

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

std::map<std::string, Held> inFile(const std::string& path) {
    return everything(*openSqlitePlayerRecords(path, {}, creating));
}

const auto nothing = [](const SavedPlayer&) {};

// Runs `work` in a child process that then dies without closing anything, as if it had been killed.
void inAProcessThatDies(const std::function<void()>& work) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            work();
            ::_exit(0);  // no destructor runs
        } catch (...) {
            ::_exit(1);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Several threads saving the same players over and over, across many write batches: after a clean
// close the file holds exactly what memory held, each player's last save.
TEST(SqliteRecords, ABurstOfSavesLeavesEachPlayersLastOneInTheFile) {
    testing::ScratchDir dir;
    const auto path = (dir.path() / "ranking.db").string();
    constexpr int threads = 4;
    constexpr int saves = 3000;
    std::map<std::string, Held> held;
    {
        auto records = openSqlitePlayerRecords(path, {}, creating);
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
        auto records = openSqlitePlayerRecords(path, {}, creating);
        records->save(player("a", 1), nothing);
        records->save(player("b", 2), nothing);
    }
    {
        auto records = openSqlitePlayerRecords(path, {}, creating);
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
    inAProcessThatDies([&] {
        auto records = openSqlitePlayerRecords(path, {}, creating).release();  // never closed
        for (int n = 0; n < 50; ++n) records->save(player("early-" + std::to_string(n), n), nothing);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        records->save(player("late", 1), nothing);
    });
    if (HasFatalFailure()) return;
    const auto rows = inFile(path);
    for (int n = 0; n < 50; ++n) {
        const auto it = rows.find("early-" + std::to_string(n));
        ASSERT_NE(it, rows.end()) << n;
        EXPECT_EQ(it->second.record.level, n);
    }
}

// Saves of players all over the file, written as they come in a few writes, then killed: what the file
// gives back is each player's last save, whether the sweep had folded it into its row or not.
TEST(SqliteRecords, ACrashAmidTheFoldingKeepsEachPlayersLastSave) {
    testing::ScratchDir dir;
    const auto path = (dir.path() / "ranking.db").string();
    constexpr int seeded = 3000;
    constexpr int writes = 10;
    constexpr int savesAWrite = 400;  // past a whole round of the sweep over the keys, not two
    const auto saveAt = [](int write, int i) {
        std::mt19937 random(static_cast<unsigned>(write * savesAWrite + i));
        const int n = 1 + static_cast<int>(random() % seeded);
        return std::pair(n, player("seed-" + std::to_string(n), write * 1000 + i, i % 5));
    };
    inAProcessThatDies([&] {
        auto records = openSqlitePlayerRecords(path, {}, creating).release();  // never closed
        records->seed(seeded);
        for (int w = 0; w < writes; ++w) {
            for (int i = 0; i < savesAWrite; ++i) records->save(saveAt(w, i).second, nothing);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    if (HasFatalFailure()) return;
    std::map<std::string, std::pair<PlayerRecord, std::int64_t>> expected;  // the last save and the revision
    for (int n = 1; n <= seeded; ++n) expected["seed-" + std::to_string(n)] = {seedPlayer(n), 1};
    for (int w = 0; w < writes; ++w)
        for (int i = 0; i < savesAWrite; ++i) {
            auto& [record, revision] = expected["seed-" + std::to_string(saveAt(w, i).first)];
            const auto& sent = saveAt(w, i).second;
            const bool lower = std::pair(sent.level, sent.star) < std::pair(record.level, record.star);
            record = {sent.playerId, sent.name, lower ? record.level : sent.level, lower ? record.star : sent.star,
                      sent.coins, sent.country, sent.countryCode};  // a save never moves a player down
            ++revision;
        }
    const auto rows = inFile(path);
    ASSERT_EQ(rows.size(), expected.size());
    for (const auto& [id, last] : expected) {
        const auto& held = rows.at(id);
        EXPECT_EQ(std::tie(held.record.name, held.record.level, held.record.star, held.standing.revision),
                  std::tie(last.first.name, last.first.level, last.first.star, last.second))
            << id;
    }
}

// What the process has handed to write() and its kind so far.
std::optional<long long> bytesWritten() {
    std::ifstream io("/proc/self/io");
    for (std::string line; std::getline(io, line);)
        if (line.rfind("wchar:", 0) == 0) return std::stoll(line.substr(6));
    return std::nullopt;
}

// Saves of random players among many land on pages of their own in the players' table: written behind
// in batches they must still share pages, log and checkpoint included, well under a page a save.
TEST(SqliteRecords, SavesOfPlayersAllOverTheFileShareTheirPages) {
    testing::ScratchDir dir;
    const auto path = (dir.path() / "ranking.db").string();
    constexpr int seeded = 100'000;
    constexpr int saves = 4000;
    openSqlitePlayerRecords(path, {}, creating)->seed(seeded);  // closed: the log copied into the file
    auto records = openSqlitePlayerRecords(path, {}, creating);
    const auto before = bytesWritten();
    if (!before) GTEST_SKIP() << "no /proc/self/io";
    std::mt19937 random(7);
    for (int i = 0; i < saves; ++i)
        records->save(player("seed-" + std::to_string(1 + random() % seeded), i, i % 5), nothing);
    records.reset();  // every save written, the log copied into the file
    const auto perSave = static_cast<double>(*bytesWritten() - *before) / saves;
    // About 250 bytes when the saves share pages, past 3 KB when each lands on its own; room left for a
    // slow machine that writes them in many small writes.
    EXPECT_LT(perSave, 1500.0);
    EXPECT_EQ(everything(*openSqlitePlayerRecords(path, {}, creating)).size(), static_cast<std::size_t>(seeded));
}

// A file written before the recent saves had tables of their own opens with its players, and takes saves.
TEST(SqliteRecords, OpensAFileOfTheEarlierLayout) {
    testing::ScratchDir dir;
    const auto path = (dir.path() / "ranking.db").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE players (id INTEGER PRIMARY KEY, player_id TEXT NOT NULL UNIQUE, "
                           "name TEXT NOT NULL, level INTEGER NOT NULL, star INTEGER NOT NULL, "
                           "coins INTEGER NOT NULL, country TEXT NOT NULL, country_code TEXT NOT NULL, "
                           "reached INTEGER NOT NULL, revision INTEGER NOT NULL);"
                           "INSERT INTO players VALUES (1, 'a', 'name a', 5, 2, 3, 'Germany', 'de', 1, 4);"
                           "INSERT INTO players VALUES (2, 'b', 'name b', 7, 0, 0, 'Germany', 'de', 2, 1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    {
        auto records = openSqlitePlayerRecords(path, {}, creating);
        const auto rows = everything(*records);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows.at("a").record.level, 5);
        EXPECT_EQ(rows.at("a").standing.revision, 4);
        records->save(player("b", 8), nothing);
    }
    const auto rows = inFile(path);
    EXPECT_EQ(rows.at("a").record.level, 5);
    EXPECT_EQ(rows.at("b").record.level, 8);
    EXPECT_EQ(rows.at("b").standing.revision, 2);
}

TEST(SqliteRecords, HoldsAtMostItsPlayerCapAndSaysSo) {
    testing::ScratchDir dir;
    const auto path = (dir.path() / "ranking.db").string();
    {
        auto records = openSqlitePlayerRecords(path, SqliteLimits{.maxPlayers = 2}, creating);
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
    auto reopened = openSqlitePlayerRecords(path, SqliteLimits{.maxPlayers = 2}, creating);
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
    auto records = openSqlitePlayerRecords(path, SqliteLimits{.walPages = walPages}, creating);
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

// The message of what openSqlitePlayerRecords() threw, empty when it opened the file.
std::string refusalOf(const std::string& path, SqliteOpening opening) {
    try {
        openSqlitePlayerRecords(path, {}, opening);
        return "";
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

// A ranking file's first page: where the players' table starts (the rest of the tree hangs below it).
std::int64_t rootPageOf(const std::string& path, const std::string& tree) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = ?1", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, tree.c_str(), -1, SQLITE_TRANSIENT);
    const auto page = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return page;
}

// Only a path where no file is yet becomes a new ranking, and only when asked: a file that is empty,
// holds something else or is damaged is refused with its reason, and left as it was found.
TEST(SqliteRecords, MakesANewRankingOnlyWhereNoFileIsAndRefusesFilesThatHoldNone) {
    testing::ScratchDir dir;
    const auto ranking = (dir.path() / "ranking.db").string();
    {
        auto records = openSqlitePlayerRecords(ranking, {}, creating);
        for (int n = 0; n < 3000; ++n) records->save(player("p" + std::to_string(n), n % 50), nothing);
    }
    // A copy of the file alone, taken while its store runs: its rows are still in the write-ahead log.
    const auto copied = dir.path() / "copied.db";
    {
        const auto running = dir.path() / "running.db";
        auto records = openSqlitePlayerRecords(running.string(), {}, creating);
        records->save(player("a", 1), nothing);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::filesystem::copy_file(running, copied);
    }
    const auto empty = dir.write("empty.db", "");
    const auto text = dir.write("notes.db", std::string(8192, 'x'));
    const auto other = dir.path() / "other.db";
    {
        sqlite3* db = nullptr;
        sqlite3_open(other.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE notes (line TEXT); INSERT INTO notes VALUES ('hello')", nullptr, nullptr,
                     nullptr);
        sqlite3_close(db);
    }
    // The players' table with a broken page: the first byte of a page says what kind it is.
    const auto damaged = dir.path() / "damaged.db";
    std::filesystem::copy_file(ranking, damaged);
    {
        const auto page = rootPageOf(damaged.string(), "players");
        ASSERT_GT(page, 1);
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp((page - 1) * 4096);
        file.put('\x7f');
    }

    const struct {
        std::string path;
        bool create;
        std::string refusal;  // a part of the message; empty: opened
    } cases[] = {
        {(dir.path() / "missing.db").string(), false, "does not exist; start with --create"},
        {(dir.path() / "new.db").string(), true, ""},
        {ranking, false, ""},
        {ranking, true, ""},
        {empty.string(), false, "holds no ranking"},
        {empty.string(), true, "holds no ranking"},
        {copied.string(), true, "holds no ranking"},
        {other.string(), true, "holds no ranking"},
        {text.string(), true, "not a database"},
        {damaged.string(), true, "damaged"},
    };
    for (const auto& c : cases) {
        const auto size = std::filesystem::exists(c.path) ? std::filesystem::file_size(c.path) : 0;
        const auto refusal = refusalOf(c.path, {.create = c.create});
        if (c.refusal.empty()) {
            EXPECT_EQ(refusal, "") << c.path;
        } else {
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.path << ": " << refusal;
            EXPECT_NE(refusal.find(c.path), std::string::npos) << refusal;
            if (std::filesystem::exists(c.path)) {
                EXPECT_EQ(std::filesystem::file_size(c.path), size) << c.path;
            }
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing.db"));
    EXPECT_EQ(inFile(ranking).size(), 3000u);  // opened with --create, never emptied
}

// One store at a time on a file: the next one is refused at once, or waits for the first to close (a
// restart whose old server is still draining) and then sees every save the first one answered.
TEST(SqliteRecords, OneStoreAtATimeHoldsAFile) {
    testing::ScratchDir dir;
    const auto path = (dir.path() / "ranking.db").string();
    auto first = openSqlitePlayerRecords(path, {}, creating);
    first->save(player("a", 7), nothing);

    const auto refusal = refusalOf(path, {.create = true});
    EXPECT_NE(refusal.find("in use by another server (process " + std::to_string(::getpid()) + ")"),
              std::string::npos)
        << refusal;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_NE(refusalOf(path, {.create = true, .lockWait = std::chrono::milliseconds(300)}), "");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));

    std::unique_ptr<PlayerRecords> second;
    std::atomic<bool> opened{false};
    std::thread restart([&] {
        second = openSqlitePlayerRecords(path, {}, {.create = true, .lockWait = std::chrono::seconds(30)});
        opened = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(opened);  // still waiting
    first->save(player("b", 3), nothing);
    first.reset();
    restart.join();
    ASSERT_NE(second, nullptr);
    const auto rows = everything(*second);
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.at("b").record.level, 3);
}

}  // namespace
}  // namespace pairpile::server
