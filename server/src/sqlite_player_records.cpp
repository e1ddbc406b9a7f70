// Player rows in SQLite, through prepared statements only, committed in groups.
//
// A commit per request made every request wait for the WAL write under the one write lock. Instead
// saves go into a transaction that stays open, each inside its own savepoint, and a writer thread
// commits it every few milliseconds. Reads on the same connection see the saves at once. Closing the
// store commits whatever is pending, so a clean shutdown loses nothing; a crash of the process loses the
// saves of the last commit window (at most `commitWindow`), which were already answered. WAL
// checkpoints run on a second connection, outside the lock, so they never stall a save.
#include "player_records.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace pairpile::server {

namespace {

constexpr const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS players (
  id           INTEGER PRIMARY KEY,
  player_id    TEXT    NOT NULL UNIQUE,
  name         TEXT    NOT NULL,
  level        INTEGER NOT NULL,
  star         INTEGER NOT NULL,
  coins        INTEGER NOT NULL,
  country      TEXT    NOT NULL,
  country_code TEXT    NOT NULL,
  reached      INTEGER NOT NULL,
  revision     INTEGER NOT NULL
);
)sql";

// An open connection with the schema in place.
class Database {
public:
    explicit Database(const std::string& path) {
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
            // Checkpoints are the writer thread's job; rows of a million players stay in memory.
            exec("PRAGMA wal_autocheckpoint = 0");
            exec("PRAGMA cache_size = -262144");
            exec("PRAGMA mmap_size = 1073741824");
            exec(schema);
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

// How long an answered save may wait for its commit, and how many saves one commit takes at most.
constexpr auto commitWindow = std::chrono::milliseconds(5);
constexpr std::size_t commitBatch = 4096;
// WAL pages after which they are copied into the database file.
constexpr int checkpointPages = 8192;

// Copies the WAL into the database file on its own thread and connection, whenever told the WAL has
// grown past checkpointPages. A passive checkpoint never waits for the writer nor holds it up.
class Checkpointer {
public:
    explicit Checkpointer(const std::string& path) : db_(path), thread_([this] { run(); }) {}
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

    void walHas(int pages) {
        if (pages < checkpointPages) return;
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
            int walPages = 0;
            int copied = 0;
            if (sqlite3_wal_checkpoint_v2(db_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &walPages, &copied) !=
                SQLITE_OK)
                spdlog::warn("ranking database: checkpoint failed: {}", sqlite3_errmsg(db_.handle()));
            lock.lock();
        }
    }

    Database db_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool due_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

class SqlitePlayerRecords : public PlayerRecords {
public:
    explicit SqlitePlayerRecords(const std::string& path)
        : db_(path),
          begin_(db_, "BEGIN IMMEDIATE"),
          commit_(db_, "COMMIT"),
          rollback_(db_, "ROLLBACK"),
          savepoint_(db_, "SAVEPOINT save"),
          release_(db_, "RELEASE save"),
          rollbackTo_(db_, "ROLLBACK TO save"),
          find_(db_, "SELECT id, level, star, reached, country_code, revision FROM players WHERE player_id = ?1"),
          insert_(db_,
                  "INSERT INTO players (player_id, name, level, star, coins, country, country_code, reached, revision) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) RETURNING id"),
          update_(db_,
                  "UPDATE players SET name = ?2, level = ?3, star = ?4, coins = ?5, country = ?6, "
                  "country_code = ?7, reached = ?8, revision = ?9 WHERE id = ?1"),
          byKey_(db_,
                 "SELECT id, player_id, name, level, star, coins, country, country_code FROM players WHERE id = ?1"),
          standings_(db_, "SELECT id, level, star, reached, country_code, revision FROM players"),
          lastReached_(db_, "SELECT COALESCE(MAX(reached), 0) FROM players"),
          any_(db_, "SELECT EXISTS (SELECT 1 FROM players)"),
          seedInsert_(db_,
                      "INSERT INTO players (player_id, name, level, star, coins, country, country_code, reached, "
                      "revision) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1)") {
        {
            Using use(lastReached_);
            lastReached_.step();
            nextReached_ = lastReached_.integer(0) + 1;
        }
        // An in-memory database has no file for a second connection, and no WAL to copy.
        if (const char* file = sqlite3_db_filename(db_.handle(), "main"); file && *file) {
            checkpointer_ = std::make_unique<Checkpointer>(file);
            sqlite3_wal_hook(db_.handle(), &SqlitePlayerRecords::onWal, checkpointer_.get());
        }
        writer_ = std::thread([this] { writeLoop(); });
    }

    ~SqlitePlayerRecords() override {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        writer_.join();  // its last round commits what is pending
    }

    SavedPlayer save(const PlayerRecord& p, const std::function<void(const SavedPlayer&)>& beforeCommit) override {
        const std::lock_guard lock(mutex_);
        if (sqlite3_get_autocommit(db_.handle())) run(begin_);
        run(savepoint_);
        try {
            SavedPlayer saved;
            {
                Using use(find_);
                find_.bind(1, p.playerId);
                if (find_.step()) {
                    saved.key = find_.integer(0);
                    saved.before = Standing{find_.integer(1), find_.integer(2), find_.integer(3), find_.text(4),
                                            find_.integer(5)};
                }
            }
            const bool sameScore = saved.before && saved.before->level == p.level && saved.before->star == p.star;
            const auto reached = sameScore ? saved.before->reached : nextReached_;
            saved.now = Standing{p.level, p.star, reached, p.countryCode,
                                 saved.before ? saved.before->revision + 1 : 1};
            auto& write = saved.before ? update_ : insert_;
            {
                Using use(write);
                if (saved.before) write.bind(1, saved.key);
                else write.bind(1, p.playerId);
                write.bind(2, p.name).bind(3, p.level).bind(4, p.star).bind(5, p.coins);
                write.bind(6, p.country).bind(7, p.countryCode).bind(8, reached).bind(9, saved.now.revision);
                if (write.step() && !saved.before) saved.key = write.integer(0);
            }
            beforeCommit(saved);
            run(release_);
            if (!sameScore) ++nextReached_;
            if (pending_++ == 0) {
                firstPending_ = std::chrono::steady_clock::now();
                wake_.notify_one();
            } else if (pending_ >= commitBatch) {
                wake_.notify_one();
            }
            return saved;
        } catch (...) {
            // Only this save is undone: the others in the open transaction are answered already.
            try {
                run(rollbackTo_);
                run(release_);
            } catch (const std::exception&) {
                // The first error is the one worth reporting.
            }
            throw;
        }
    }

    std::vector<StoredPlayer> load(const std::vector<std::int64_t>& keys) override {
        const std::lock_guard lock(mutex_);
        std::vector<StoredPlayer> rows;
        rows.reserve(keys.size());
        for (const auto key : keys) {
            Using use(byKey_);
            byKey_.bind(1, key);
            if (!byKey_.step()) continue;
            rows.push_back({byKey_.integer(0),
                            {byKey_.text(1), byKey_.text(2), byKey_.integer(3), byKey_.integer(4), byKey_.integer(5),
                             byKey_.text(6), byKey_.text(7)}});
        }
        return rows;
    }

    void forEachStanding(const std::function<void(std::int64_t, const Standing&)>& visit) override {
        const std::lock_guard lock(mutex_);
        Using use(standings_);
        while (standings_.step())
            visit(standings_.integer(0),
                  Standing{standings_.integer(1), standings_.integer(2), standings_.integer(3), standings_.text(4),
                           standings_.integer(5)});
    }

    std::int64_t seed(std::int64_t count) override {
        const std::lock_guard lock(mutex_);
        commitPending();
        if (!sqlite3_get_autocommit(db_.handle())) throw std::runtime_error("ranking database: cannot commit");
        run(begin_);
        try {
            bool empty = false;
            {
                Using use(any_);
                any_.step();
                empty = any_.integer(0) == 0;
            }
            if (!empty || count <= 0) {
                run(rollback_);
                return 0;
            }
            for (std::int64_t n = 1; n <= count; ++n) {
                const auto p = seedPlayer(n);
                Using use(seedInsert_);
                seedInsert_.bind(1, p.playerId).bind(2, p.name).bind(3, p.level).bind(4, p.star).bind(5, p.coins);
                seedInsert_.bind(6, p.country).bind(7, p.countryCode).bind(8, n);
                seedInsert_.step();
            }
            run(commit_);
            nextReached_ = count + 1;
            return count;
        } catch (...) {
            try {
                run(rollback_);
            } catch (const std::exception&) {
            }
            throw;
        }
    }

private:
    static void run(Statement& statement) {
        Using use(statement);
        statement.step();
    }

    static int onWal(void* checkpointer, sqlite3*, const char*, int pages) {
        static_cast<Checkpointer*>(checkpointer)->walHas(pages);
        return SQLITE_OK;
    }

    // The writer thread: commits the open transaction once its first save has waited commitWindow, or
    // sooner when it holds commitBatch saves or the store closes.
    void writeLoop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || pending_ > 0; });
            wake_.wait_until(lock, firstPending_ + commitWindow,
                             [&] { return stopping_ || pending_ >= commitBatch; });
            commitPending();
            if (!stopping_) continue;
            if (pending_ == 0) return;
            if (failedCommits_ >= 3) {
                spdlog::error("ranking database: closing with {} answered update(s) not stored", pending_);
                return;
            }
        }
    }

    // Called with mutex_ held.
    void commitPending() {
        if (pending_ == 0) return;
        try {
            run(commit_);
            pending_ = 0;
            failedCommits_ = 0;
        } catch (const std::exception& e) {
            ++failedCommits_;
            if (sqlite3_get_autocommit(db_.handle())) {
                spdlog::error("ranking database: commit failed, {} answered update(s) lost: {}", pending_, e.what());
                pending_ = 0;
                return;
            }
            // Still open: the next round tries again, after a pause instead of a flood of errors.
            spdlog::error("ranking database: commit of {} update(s) failed, trying again: {}", pending_, e.what());
            firstPending_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        }
    }

    std::mutex mutex_;
    Database db_;
    Statement begin_, commit_, rollback_, savepoint_, release_, rollbackTo_, find_, insert_, update_, byKey_,
        standings_, lastReached_, any_, seedInsert_;
    std::int64_t nextReached_ = 1;
    std::unique_ptr<Checkpointer> checkpointer_;

    std::condition_variable wake_;
    std::size_t pending_ = 0;  // saves in the open transaction
    std::chrono::steady_clock::time_point firstPending_;
    unsigned failedCommits_ = 0;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace

std::unique_ptr<PlayerRecords> openSqlitePlayerRecords(const std::string& path) {
    return std::make_unique<SqlitePlayerRecords>(path);
}

}  // namespace pairpile::server
