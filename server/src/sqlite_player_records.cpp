// Player records held in memory and written behind to SQLite, through prepared statements only.
//
// Finding and updating a row in SQLite under the ranking lock bounded the whole server, so every row
// lives in memory (loaded at open) and requests are answered from there. Each save is queued; a writer
// thread writes the queue in one transaction once its first save has waited `commitWindow`, or sooner
// when it holds `commitBatch`. Closing the store writes the whole queue, so a clean shutdown loses
// nothing; a crash of the process loses what was still queued or being written, the saves of the last
// few milliseconds, which were already answered. A failed write is kept and tried again, and while it
// fails new saves are refused, so that nothing more is answered than memory holds for the retry.
// Passive WAL checkpoints run on a second connection so they never stall the writer; past its limit the
// writer itself copies the log into the database and cuts it back to nothing, which a passive
// checkpoint under steady writes never gets to do. Rows and ids are sharded, each shard with its own
// lock, so saves of different players do not wait for each other.
//
// Players saving at random land on pages of their own: written in place, each save of a write would cost
// a page of log and a page of checkpoint. So a write appends its saves to a table of recent saves, where
// they share pages, and folds into `players` the rows of the next run of keys, taken from memory, one key
// for each save written: a sweep over all keys that rewrites each changed page once a round. A round of
// the sweep ends by emptying the other table of recent saves, whose saves the round has folded, and the
// next round appends to that one. Loading takes each player's row of the highest revision.
#include "player_records.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <optional>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace pairpile::server {

namespace {

// A player's columns after the id, in `players` and in the tables of recent saves.
constexpr const char* recordColumns = R"sql(
  name         TEXT    NOT NULL,
  level        INTEGER NOT NULL,
  star         INTEGER NOT NULL,
  coins        INTEGER NOT NULL,
  country      TEXT    NOT NULL,
  country_code TEXT    NOT NULL,
  reached      INTEGER NOT NULL,
  revision     INTEGER NOT NULL
)sql";
const std::string playersSchema = std::string(R"sql(CREATE TABLE IF NOT EXISTS players (
  id           INTEGER PRIMARY KEY,
  player_id    TEXT    NOT NULL UNIQUE,)sql") + recordColumns + ")";
// Saves not yet folded into `players`, in the order written.
std::string recentSavesSchema(const char* table) {
    return std::string("CREATE TABLE IF NOT EXISTS ") + table + R"sql( (
  seq          INTEGER PRIMARY KEY,
  id           INTEGER NOT NULL,
  player_id    TEXT    NOT NULL,)sql" + recordColumns + ")";
}
constexpr std::array<const char*, 2> recentSaves = {"recent_saves_a", "recent_saves_b"};
constexpr const char* columns = "id, player_id, name, level, star, coins, country, country_code, reached, revision";

constexpr std::size_t checkpointCacheBytes = 2 << 20;

// An open connection with the schema in place.
class Database {
public:
    // `cacheBytes`: the page cache of this connection, on top of the players held in memory.
    Database(const std::string& path, std::int64_t walBytes, std::size_t cacheBytes) {
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw std::runtime_error("cannot open ranking database '" + path + "': " + message);
        }
        sqlite3_busy_timeout(db_, 5000);
        try {
            exec("PRAGMA journal_mode = WAL");
            exec("PRAGMA synchronous = NORMAL");
            // Checkpoints are the writer thread's job; the pages a million players' writes touch stay cached.
            exec("PRAGMA wal_autocheckpoint = 0");
            exec(("PRAGMA journal_size_limit = " + std::to_string(walBytes)).c_str());
            exec(("PRAGMA cache_size = -" + std::to_string(std::max<std::size_t>(cacheBytes / 1024, 64))).c_str());
            exec("PRAGMA mmap_size = 1073741824");
            // Emptying a table of recent saves frees its pages without writing them (some builds zero them).
            exec("PRAGMA secure_delete = FAST");
            exec(playersSchema.c_str());
            for (const char* table : recentSaves) exec(recentSavesSchema(table).c_str());
        } catch (...) {
            sqlite3_close(db_);
            throw;
        }
    }
    ~Database() { sqlite3_close(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : sqlite3_errmsg(db_);
            sqlite3_free(error);
            throw std::runtime_error("ranking database: " + message);
        }
    }

    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(Database& db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v3(db.handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) != SQLITE_OK)
            fail();
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value) {
        if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) fail();
        return *this;
    }
    Statement& bind(int index, const std::string& text) {
        if (sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK)
            fail();
        return *this;
    }
    // True while there is a row to read.
    bool step() {
        const int rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail();
        return false;
    }
    void reset() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    std::string text(int column) const {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                    : std::string();
    }

private:
    [[noreturn]] void fail() {
        const std::string message = sqlite3_errmsg(db_.handle());
        sqlite3_reset(statement_);
        throw std::runtime_error("ranking database: " + message);
    }

    Database& db_;
    sqlite3_stmt* statement_ = nullptr;
};

// Resets a statement when the scope ends, whatever happened.
struct Using {
    explicit Using(Statement& s) : statement(s) {}
    ~Using() { statement.reset(); }
    Statement& statement;
};

// How long an answered save may wait for its write, and how many saves make a write due at once.
constexpr auto commitWindow = std::chrono::milliseconds(5);
constexpr std::size_t commitBatch = 4096;
// The pause before a failed write is tried again, and how often it is tried when the store closes.
constexpr auto retryPause = std::chrono::seconds(1);
constexpr unsigned triesAtClose = 3;
constexpr std::int64_t pageBytes = 4096;  // SQLite's default page size, which the store keeps

// Copies the WAL into the database file on its own thread and connection, whenever told the WAL has
// grown past half its limit. A passive checkpoint never waits for the writer nor holds it up.
class Checkpointer {
public:
    Checkpointer(const std::string& path, int walPages)
        // A checkpoint copies pages from the log into the file; it needs no cache of its own to speak of.
        : db_(path, walPages * pageBytes, checkpointCacheBytes), checkpointPages_(walPages / 2),
          thread_([this] { run(); }) {}
    ~Checkpointer() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // Held while no checkpoint of this thread runs: SQLite refuses a second checkpoint at once.
    std::unique_lock<std::mutex> hold() { return std::unique_lock(running_); }

    void walHas(int pages) {
        if (pages < checkpointPages_) return;
        {
            const std::lock_guard lock(mutex_);
            due_ = true;
        }
        wake_.notify_one();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || due_; });
            if (stopping_) return;
            due_ = false;
            lock.unlock();
            {
                const std::lock_guard running(running_);
                if (sqlite3_wal_checkpoint_v2(db_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) !=
                    SQLITE_OK)
                    spdlog::warn("ranking database: checkpoint failed: {}", sqlite3_errmsg(db_.handle()));
            }
            lock.lock();
        }
    }

    Database db_;
    const int checkpointPages_;
    std::mutex running_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool due_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// A player's row as memory holds it.
struct Row {
    PlayerRecord record;
    std::int64_t reached = 0;
    std::int64_t revision = 0;

    Standing standing() const { return {record.level, record.star, reached, record.countryCode, revision}; }
    // Everything but the id: the id shard looks at its characters.
    void update(const PlayerRecord& p, std::int64_t reachedNow, std::int64_t revisionNow) {
        record.name = p.name;
        record.level = p.level;
        record.star = p.star;
        record.coins = p.coins;
        record.country = p.country;
        record.countryCode = p.countryCode;
        reached = reachedNow;
        revision = revisionNow;
    }
};

// A save waiting for its write.
struct Pending {
    std::int64_t key = 0;
    Row row;
};

class SqlitePlayerRecords : public PlayerRecords {
public:
    SqlitePlayerRecords(const std::string& path, SqliteLimits limits)
        : limits_(limits),
          db_(path, limits.walPages * pageBytes, limits.cacheBytes),
          begin_(db_, "BEGIN IMMEDIATE"),
          commit_(db_, "COMMIT"),
          rollback_(db_, "ROLLBACK"),
          upsert_(db_,
                  "INSERT INTO players (id, player_id, name, level, star, coins, country, country_code, reached, "
                  "revision) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
                  "ON CONFLICT (id) DO UPDATE SET name = excluded.name, level = excluded.level, "
                  "star = excluded.star, coins = excluded.coins, country = excluded.country, "
                  "country_code = excluded.country_code, reached = excluded.reached, revision = excluded.revision"),
          append_{Statement(db_, appendSql(recentSaves[0]).c_str()), Statement(db_, appendSql(recentSaves[1]).c_str())},
          empty_{Statement(db_, emptySql(recentSaves[0]).c_str()), Statement(db_, emptySql(recentSaves[1]).c_str())} {
        loadAll();
        // An in-memory database has no file for a second connection, and no WAL to copy.
        if (const char* file = sqlite3_db_filename(db_.handle(), "main"); file && *file) {
            checkpointer_ = std::make_unique<Checkpointer>(file, limits_.walPages);
            sqlite3_wal_hook(db_.handle(), &SqlitePlayerRecords::onWal, this);
        }
        writer_ = std::thread([this] { writeLoop(); });
    }

    ~SqlitePlayerRecords() override { close(); }

    std::size_t close() override {
        {
            const std::lock_guard lock(queueMutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (writer_.joinable()) writer_.join();  // its last rounds write what is queued
        return notStored_;
    }

    std::optional<std::string> writeProblem() override {
        if (!failing_) return std::nullopt;
        const std::lock_guard lock(queueMutex_);
        return problem_;
    }

    SavedPlayer save(const PlayerRecord& p, const std::function<void(const SavedPlayer&)>& beforeCommit) override {
        if (failing_) throw SaveRefused("the ranking cannot store saves now");
        // The player's own lock, held to the end: saves of one player reach the index and the queue in order.
        auto& ids = idShardOf(p.playerId);
        const std::lock_guard idLock(ids.mutex);
        const auto found = ids.keys.find(p.playerId);
        Row* known = found != ids.keys.end() ? found->second.row : nullptr;
        SavedPlayer saved;
        std::int64_t reached = 0;
        bool sameScore = false;
        if (known) {
            // Read without the row lock: only saves of this player write the row, and they hold its id lock.
            saved.key = found->second.key;
            saved.before = known->standing();
            sameScore = known->record.level == p.level && known->record.star == p.star;
            reached = known->reached;
        } else {
            if (players_.fetch_add(1) >= limits_.maxPlayers) {
                players_.fetch_sub(1);
                throw SaveRefused("the ranking holds as many players as it may");
            }
            saved.key = nextKey_++;
        }
        if (!sameScore) reached = nextReached_++;
        saved.now = Standing{p.level, p.star, reached, p.countryCode, saved.before ? saved.before->revision + 1 : 1};
        try {
            beforeCommit(saved);  // when it throws, nothing has changed but two counters
        } catch (...) {
            if (!saved.before) players_.fetch_sub(1);
            throw;
        }

        Pending pending{saved.key, Row{}};
        {
            auto& rows = rowShardOf(saved.key);
            const std::unique_lock lock(rows.mutex);
            if (known) {
                known->update(p, reached, saved.now.revision);
                pending.row = *known;
            } else {
                auto& row = rows.rows.emplace(saved.key, Row{p, reached, 1}).first->second;
                ids.keys.emplace(row.record.playerId, Known{saved.key, &row});  // nodes never move
                pending.row = row;
            }
        }
        queue(std::move(pending));
        return saved;
    }

    std::vector<StoredPlayer> load(const std::vector<std::int64_t>& keys) override {
        std::vector<StoredPlayer> found;
        found.reserve(keys.size());
        for (const auto key : keys) {
            auto& rows = rowShardOf(key);
            const std::shared_lock lock(rows.mutex);
            if (const auto it = rows.rows.find(key); it != rows.rows.end()) found.push_back({key, it->second.record});
        }
        return found;
    }

    void forEachStanding(const std::function<void(std::int64_t, const Standing&)>& visit) override {
        for (auto& rows : rows_) {
            const std::shared_lock lock(rows.mutex);
            for (const auto& [key, row] : rows.rows) visit(key, row.standing());
        }
    }

    // Before any request: takes every lock all the same.
    std::int64_t seed(std::int64_t count) override {
        std::vector<std::unique_lock<std::mutex>> idLocks;
        std::vector<std::unique_lock<std::shared_mutex>> rowLocks;
        for (auto& ids : ids_) idLocks.emplace_back(ids.mutex);
        for (auto& rows : rows_) rowLocks.emplace_back(rows.mutex);
        const bool empty = std::all_of(rows_.begin(), rows_.end(), [](const RowShard& r) { return r.rows.empty(); });
        if (!empty || count <= 0) return 0;
        std::vector<Pending> seeded;
        seeded.reserve(static_cast<std::size_t>(count));
        for (std::int64_t n = 1; n <= count; ++n) seeded.push_back({n, Row{seedPlayer(n), n, 1}});
        if (write({}, seeded, false)) throw std::runtime_error("ranking database: cannot store the seeded players");
        storedRevision_.assign(static_cast<std::size_t>(count) + 1, 1);
        limitWal();
        for (auto& rows : rows_) rows.rows.reserve(seeded.size() / shardCount + 1);
        for (auto& ids : ids_) ids.keys.reserve(seeded.size() / shardCount + 1);
        for (auto& r : seeded) add(r.key, std::move(r.row));
        players_ = static_cast<std::size_t>(count);
        nextKey_ = count + 1;
        nextReached_ = count + 1;
        return count;
    }

private:
    static std::string appendSql(const char* table) {
        return std::string("INSERT INTO ") + table + " (" + columns +
               ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
    }
    static std::string emptySql(const char* table) { return std::string("DELETE FROM ") + table; }

    static void run(Statement& statement) {
        Using use(statement);
        statement.step();
    }

    static int onWal(void* store, sqlite3*, const char*, int pages) {
        auto& self = *static_cast<SqlitePlayerRecords*>(store);
        self.walPages_ = pages;
        self.checkpointer_->walHas(pages);
        return SQLITE_OK;
    }

    // Between writes (the writer thread's, or seed()'s): the log past its limit is copied and cut back to
    // nothing.
    // This waits for a passive checkpoint under way; the saves queue meanwhile.
    void limitWal() {
        if (walPages_ < limits_.walPages) return;
        const auto passive = checkpointer_->hold();
        const std::lock_guard lock(dbMutex_);
        if (sqlite3_wal_checkpoint_v2(db_.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK)
            walPages_ = 0;
        else
            spdlog::warn("ranking database: cutting back the write-ahead log failed: {}", sqlite3_errmsg(db_.handle()));
    }

    static constexpr std::size_t shardCount = 64;
    // A player's key and row: rows are never dropped and their nodes never move.
    struct Known {
        std::int64_t key;
        Row* row;
    };
    struct IdShard {
        std::mutex mutex;
        std::unordered_map<std::string_view, Known> keys;  // views of the ids in the rows
    };
    struct RowShard {
        std::shared_mutex mutex;
        std::unordered_map<std::int64_t, Row> rows;
    };

    IdShard& idShardOf(std::string_view id) { return ids_[std::hash<std::string_view>{}(id) % shardCount]; }
    RowShard& rowShardOf(std::int64_t key) { return rows_[static_cast<std::uint64_t>(key) % shardCount]; }

    // Called alone, or with every lock held.
    void add(std::int64_t key, Row row) {
        auto& added = rowShardOf(key).rows.emplace(key, std::move(row)).first->second;
        idShardOf(added.record.playerId).keys.emplace(added.record.playerId, Known{key, &added});
    }

    // The players' rows, then the recent saves not folded into them: each player's highest revision.
    void loadAll() {
        for (const char* table : {"players", recentSaves[0], recentSaves[1]}) {
            const bool folded = std::string_view(table) == "players";
            Statement all(db_, (std::string("SELECT ") + columns + " FROM " + table).c_str());
            Using use(all);
            while (all.step()) {
                const auto key = all.integer(0);
                Row row{{all.text(1), all.text(2), all.integer(3), all.integer(4), all.integer(5), all.text(6),
                         all.text(7)},
                        all.integer(8), all.integer(9)};
                nextKey_ = std::max(nextKey_.load(), key + 1);
                nextReached_ = std::max(nextReached_.load(), row.reached + 1);
                if (folded) {
                    if (storedRevision_.size() <= static_cast<std::size_t>(key))
                        storedRevision_.resize(static_cast<std::size_t>(key) + 1);
                    storedRevision_[static_cast<std::size_t>(key)] = row.revision;
                }
                auto& rows = rowShardOf(key).rows;
                if (const auto found = rows.find(key); found != rows.end()) {
                    if (row.revision > found->second.revision)
                        found->second.update(row.record, row.reached, row.revision);
                    continue;
                }
                add(key, std::move(row));
                ++players_;
            }
        }
    }

    void queue(Pending pending) {
        {
            const std::lock_guard lock(queueMutex_);
            queued_.push_back(std::move(pending));
            if (queued_.size() == 1) firstQueued_ = std::chrono::steady_clock::now();
            else if (queued_.size() < commitBatch) return;
        }
        wake_.notify_one();
    }

    // The writer thread: writes the queue once its first save has waited commitWindow, or sooner when
    // it holds commitBatch saves or the store closes; commitBatch saves a write at most. A batch that
    // failed goes first in the next write, so a player's saves reach the file in order.
    void writeLoop() {
        std::vector<Pending> batch;
        std::vector<Pending> waiting;  // taken from the queue in one swap, not yet in a batch; older than the queue
        unsigned failures = 0;
        std::chrono::steady_clock::time_point retryAt;
        std::unique_lock lock(queueMutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !queued_.empty() || !batch.empty() || !waiting.empty(); });
            if (!batch.empty() || waiting.empty()) {  // what waits already is due at once
                const auto due = batch.empty() ? firstQueued_ + commitWindow : retryAt;
                wake_.wait_until(lock, due, [&] { return stopping_ || queued_.size() >= commitBatch; });
            }
            // The savers' lock is held for a swap only: the saves are moved into the batch outside it.
            if (waiting.empty()) waiting.swap(queued_);
            lock.unlock();
            // commitBatch at most, so that one write adds a bounded run of pages to the log.
            const auto room = commitBatch - std::min(commitBatch, batch.size());
            if (batch.empty() && waiting.size() <= room) {
                batch.swap(waiting);
            } else {
                const auto take = static_cast<std::ptrdiff_t>(std::min(waiting.size(), room));
                batch.insert(batch.end(), std::make_move_iterator(waiting.begin()),
                             std::make_move_iterator(waiting.begin() + take));
                waiting.erase(waiting.begin(), waiting.begin() + take);
            }
            if (batch.empty()) return;  // stopping, nothing left
            const auto sweep = nextSweep(batch.size());
            const auto failure = write(batch, sweep.rows, sweep.endsRound);
            if (!failure) {
                sweepDone(sweep);
                limitWal();
            }
            lock.lock();
            if (!failure) {
                if (failing_) spdlog::info("ranking database: writing again, saves are taken again");
                failing_ = false;
                batch.clear();
                failures = 0;
                continue;
            }
            problem_ = *failure;
            failing_ = true;
            retryAt = std::chrono::steady_clock::now() + retryPause;
            if (stopping_ && ++failures >= triesAtClose) {
                notStored_ = batch.size() + waiting.size() + queued_.size();
                spdlog::error("ranking database: closing with {} answered update(s) not stored", notStored_);
                return;
            }
        }
    }

    // The sweep's part of the next write: the rows changed since they were folded among the keys that
    // follow, one key for each save written.
    struct Sweep {
        std::vector<Pending> rows;
        std::int64_t next = 1;  // where the sweep goes on after this write
        bool endsRound = false;
    };
    Sweep nextSweep(std::size_t saves) {
        Sweep sweep;
        const std::int64_t end = nextKey_;
        const std::int64_t last = std::min(end, sweepAt_ + static_cast<std::int64_t>(saves));
        for (std::int64_t key = sweepAt_; key < last; ++key) {
            auto& rows = rowShardOf(key);
            const std::shared_lock lock(rows.mutex);
            const auto found = rows.rows.find(key);
            if (found != rows.rows.end() && found->second.revision > storedRevisionOf(key))
                sweep.rows.push_back({key, found->second});
        }
        sweep.endsRound = last >= end;
        sweep.next = sweep.endsRound ? 1 : last;
        return sweep;
    }
    void sweepDone(const Sweep& sweep) {
        for (const auto& [key, row] : sweep.rows) {
            if (storedRevision_.size() <= static_cast<std::size_t>(key))
                storedRevision_.resize(static_cast<std::size_t>(key) + 1);
            storedRevision_[static_cast<std::size_t>(key)] = row.revision;
        }
        sweepAt_ = sweep.next;
        if (sweep.endsRound) appendingTo_ = 1 - appendingTo_;  // the table the write emptied
    }
    std::int64_t storedRevisionOf(std::int64_t key) const {
        return static_cast<std::size_t>(key) < storedRevision_.size() ? storedRevision_[static_cast<std::size_t>(key)]
                                                                      : 0;
    }

    static void bindRow(Statement& statement, const Pending& pending) {
        const auto& [key, row] = pending;
        const auto& p = row.record;
        statement.bind(1, key).bind(2, p.playerId).bind(3, p.name).bind(4, p.level).bind(5, p.star);
        statement.bind(6, p.coins).bind(7, p.country).bind(8, p.countryCode).bind(9, row.reached);
        statement.bind(10, row.revision);
    }

    // Writes in one transaction the saves to the recent ones, the folded rows to `players`, and at the end
    // of a round of the sweep empties the table it appends to next; what went wrong, after one log line,
    // when that failed.
    std::optional<std::string> write(const std::vector<Pending>& saves, const std::vector<Pending>& folded,
                                     bool endsRound) {
        const std::lock_guard lock(dbMutex_);
        auto& append = append_[static_cast<std::size_t>(appendingTo_)];
        try {
            run(begin_);
            for (const auto& pending : saves) {
                Using use(append);
                bindRow(append, pending);
                append.step();
            }
            for (const auto& pending : folded) {
                Using use(upsert_);
                bindRow(upsert_, pending);
                upsert_.step();
            }
            if (endsRound) run(empty_[static_cast<std::size_t>(1 - appendingTo_)]);
            run(commit_);
            return std::nullopt;
        } catch (const std::exception& e) {
            if (!sqlite3_get_autocommit(db_.handle())) {
                try {
                    run(rollback_);
                } catch (const std::exception&) {
                    // The first error is the one worth reporting.
                }
            }
            spdlog::error("ranking database: writing {} update(s) failed, kept to try again: {}",
                          saves.size() + folded.size(), e.what());
            return std::string(e.what());
        }
    }

    const SqliteLimits limits_;
    Database db_;
    std::mutex dbMutex_;  // the writer thread's, and seed()'s before it runs
    Statement begin_, commit_, rollback_, upsert_;
    std::array<Statement, 2> append_, empty_;  // by table of recent saves
    // The writer thread's (seed()'s and loadAll()'s before it runs): each key's revision in `players`,
    // the next key the sweep folds, and the table of recent saves written to.
    std::vector<std::int64_t> storedRevision_;
    std::int64_t sweepAt_ = 1;
    int appendingTo_ = 0;
    std::unique_ptr<Checkpointer> checkpointer_;
    std::atomic<int> walPages_{0};  // as the last commit left the log

    // Lock order: an id shard, then a row shard.
    std::array<IdShard, shardCount> ids_;
    std::array<RowShard, shardCount> rows_;
    std::atomic<std::int64_t> nextKey_{1};
    std::atomic<std::int64_t> nextReached_{1};
    std::atomic<std::size_t> players_{0};

    std::mutex queueMutex_;
    std::condition_variable wake_;
    std::vector<Pending> queued_;
    std::chrono::steady_clock::time_point firstQueued_;
    bool stopping_ = false;
    std::atomic<bool> failing_{false};  // the last write failed; problem_ says why
    std::string problem_;
    std::size_t notStored_ = 0;  // answered saves the store closed without
    std::thread writer_;
};

}  // namespace

std::unique_ptr<PlayerRecords> openSqlitePlayerRecords(const std::string& path, SqliteLimits limits) {
    return std::make_unique<SqlitePlayerRecords>(path, limits);
}

}  // namespace pairpile::server
