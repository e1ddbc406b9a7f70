// The preferences store in an SQLite file: every value cached in memory, changed values queued
// and written in one transaction per flush, unusable files moved aside.
//
// [SECTION] File layout       one table, a typed value per key, an application id and a version
// [SECTION] SQLite helpers    owning handles, one-shot statements
// [SECTION] SqlitePrefs       the store: cache, queue, flush
// [SECTION] Opening           checks a file before trusting it, moves a broken one aside
//
// Durability: WAL with synchronous=NORMAL. A flushed write survives the process being killed at
// any moment; after a power cut the last few flushes since the last checkpoint may be lost, but
// the file stays consistent. A full sync per frame would cost flash wear for little gain.
// The frame's own flush (flushSoon) hands the queue to a writer thread, so no frame waits on the
// disk: a kill loses at most the frame or two still being written.
#include "platform/prefs.h"

#include "platform/http.h"  // Required for: percentEncode()

#include <sqlite3.h>           // Required for: the store's file
#include <spdlog/spdlog.h>     // Required for: one log line per problem

#include <cstring>             // Required for: std::memcpy() (floats kept bit-exact)
#include <climits>             // Required for: INT_MIN, INT_MAX
#include <cstdint>
#include <algorithm>
#include <functional>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>
#ifndef __EMSCRIPTEN__
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace pp {
namespace {

// A float's 32-bit pattern and back (std::bit_cast where every library has it).
std::uint32_t bitsOfFloat(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
float floatFromBits(std::uint32_t bits) {
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

namespace fs = std::filesystem;

// ---- [SECTION] File layout
//
// A float is stored as the integer of its IEEE-754 bits: SQLite's REAL would keep every float
// value exactly but turns a NaN into NULL. A file with another application id or version is
// not ours (there is no older layout to migrate from yet).

constexpr int kApplicationId = 0x70707266;  // "pprf"
constexpr int kSchemaVersion = 1;

constexpr const char* kCreateTable =
    "CREATE TABLE prefs ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " type INTEGER NOT NULL,"           // PrefType: 0 int, 1 float, 2 text
    " value NOT NULL"                   // int, float bits (0 .. 2^32-1) or text
    ") WITHOUT ROWID";
// Pragmas take no bound parameters; these literals must match the two constants above.
constexpr const char* kSetApplicationId = "PRAGMA application_id = 1886417510";
constexpr const char* kSetSchemaVersion = "PRAGMA user_version = 1";
static_assert(kApplicationId == 1886417510);

// Waiting at open lets another instance finish its write; a write waits only briefly, so neither
// the writer thread nor a durable flush hangs on a lock held elsewhere, and the queue is retried at
// the next flush.
constexpr int kOpenBusyMs = 2000;
constexpr int kFlushBusyMs = 100;

// ---- [SECTION] SQLite helpers

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// A failure while opening. Only a file that SQLite itself calls damaged, or one that is not
// ours, is moved aside; a full or failing disk, a read-only file or folder, a lock held by
// someone else pass, and moving the profile aside for them would lose it for good.
struct OpenError {
    bool damaged = false;
    std::string reason;
};

bool isDamage(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

OpenError errorOf(sqlite3* db, int code, std::string_view doing)
{
    std::string reason(doing);
    reason += ": ";
    reason += db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return OpenError{isDamage(code), std::move(reason)};
}

Statement prepare(sqlite3* db, const char* sql, int& code, bool kept = false)
{
    sqlite3_stmt* raw = nullptr;
    code = sqlite3_prepare_v3(db, sql, -1, kept ? SQLITE_PREPARE_PERSISTENT : 0, &raw, nullptr);
    return Statement(raw);
}

// Runs a constant statement to the end; the first column of its first row, if any, lands in
// `text` or `number`.
int runOnce(sqlite3* db, const char* sql, std::string* text = nullptr,
            std::int64_t* number = nullptr)
{
    int code = SQLITE_OK;
    const Statement statement = prepare(db, sql, code);
    if (code != SQLITE_OK) {
        return code;
    }
    bool first = true;
    while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
        if (first && text) {
            const auto* row = sqlite3_column_text(statement.get(), 0);
            *text = row ? reinterpret_cast<const char*>(row) : "";
        }
        if (first && number) {
            *number = sqlite3_column_int64(statement.get(), 0);
        }
        first = false;
    }
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

// One step of a cached statement, left ready for the next use.
int step(sqlite3_stmt* statement)
{
    const int code = sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return code;
}

int bindText(sqlite3_stmt* statement, int index, std::string_view text)
{
    return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC,
                               SQLITE_UTF8);
}

// A row as the cache holds it, or nothing when the row does not hold a valid value.
std::optional<PrefEntry> readRow(sqlite3_stmt* row)
{
    if (sqlite3_column_type(row, 0) != SQLITE_TEXT) {
        return std::nullopt;
    }
    PrefEntry entry;
    entry.key.assign(reinterpret_cast<const char*>(sqlite3_column_text(row, 0)),
                     static_cast<std::size_t>(sqlite3_column_bytes(row, 0)));
    const std::int64_t type = sqlite3_column_int64(row, 1);
    const int storage = sqlite3_column_type(row, 2);
    if (type == static_cast<int>(PrefType::Text) && storage == SQLITE_TEXT) {
        entry.value.type = PrefType::Text;
        entry.value.text.assign(reinterpret_cast<const char*>(sqlite3_column_text(row, 2)),
                                static_cast<std::size_t>(sqlite3_column_bytes(row, 2)));
        return entry;
    }
    if (storage != SQLITE_INTEGER) {
        return std::nullopt;
    }
    const std::int64_t number = sqlite3_column_int64(row, 2);
    if (type == static_cast<int>(PrefType::Int) && number >= INT_MIN && number <= INT_MAX) {
        entry.value.type = PrefType::Int;
        entry.value.i = static_cast<int>(number);
        return entry;
    }
    if (type == static_cast<int>(PrefType::Float) && number >= 0 && number <= UINT32_MAX) {
        entry.value.type = PrefType::Float;
        entry.value.f = floatFromBits(static_cast<std::uint32_t>(number));
        return entry;
    }
    return std::nullopt;
}

// ---- [SECTION] SqlitePrefs

class SqlitePrefs final : public Prefs {
public:
    // Opens and checks the file; on failure `error` says why and nothing is returned.
    static std::unique_ptr<SqlitePrefs> open(const fs::path& file, OpenError& error);

    ~SqlitePrefs() override
    {
        flush();
        if (hasQueue()) {
            spdlog::error("prefs: closing {} with writes it could not save ({} lost)",
                          file_.string(), queueSize());
        }
#ifndef __EMSCRIPTEN__
        if (writer_.joinable()) {
            {
                const std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            wake_.notify_all();
            writer_.join();
        }
#endif
    }

    const PrefValue* value(std::string_view key) const override
    {
        const auto it = slots_.find(key);
        return it == slots_.end() || !it->second.present ? nullptr : &it->second.value;
    }

    // A value equal to the one held is no change: the snapshot rewrites every object each
    // second, and most of a pile lies still.
    void put(std::string_view key, PrefValue value) override
    {
        auto it = slots_.find(key);
        if (it == slots_.end()) {
            it = slots_.emplace(std::string(key), Slot{std::move(value)}).first;
        } else if (it->second.present && same(it->second.value, value)) {
            return;
        } else {
            it->second.value = std::move(value);
            it->second.present = true;
        }
        enqueue(*it);
    }

    void remove(std::string_view key) override
    {
        const auto it = slots_.find(key);
        if (it == slots_.end() || !it->second.present) {
            return;
        }
        it->second.present = false;
        it->second.value = PrefValue{};
        enqueue(*it);
    }

    // The queued changes are void once every row goes; one DELETE at the next flush.
    void removeAll() override
    {
        slots_.clear();
        queue_.clear();
        removeAllQueued_ = true;
    }

    std::vector<PrefEntry> entries() const override
    {
        std::vector<PrefEntry> all;
        all.reserve(slots_.size());
        for (const auto& [key, slot] : slots_) {
            if (slot.present) {
                all.push_back(PrefEntry{key, slot.value});
            }
        }
        std::sort(all.begin(), all.end(),
                  [](const PrefEntry& a, const PrefEntry& b) { return a.key < b.key; });
        return all;
    }

    void flush() override
    {
        settleWriter(true);
        if (!hasQueue()) {
            return;
        }
        Batch batch = takeQueue();
        const std::optional<std::string> problem = write(batch);
        settle(batch, problem);
    }

    // The frame's flush: the writer thread takes the queue; while it still writes the last one,
    // changes wait in the queue for the next frame.
    void flushSoon() override
    {
#ifdef __EMSCRIPTEN__
        flush();
#else
        if (!settleWriter(false) || !hasQueue()) {
            return;
        }
        if (!writer_.joinable()) {
            writer_ = std::thread([this] { writeHanded(); });
        }
        {
            const std::lock_guard lock(mutex_);
            handed_ = takeQueue();
            state_ = Writer::Handed;
        }
        wake_.notify_all();
#endif
    }

private:
    SqlitePrefs(fs::path file, Database db) : file_(std::move(file)), db_(std::move(db)) {}

    std::optional<OpenError> prepareStatements();
    std::optional<OpenError> load();

    // What the store holds for a key: its value, or a delete the next flush still has to write.
    struct Slot {
        PrefValue value;
        bool present = true;
        bool queued = false;
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    using Slots = std::unordered_map<std::string, Slot, KeyHash, std::equal_to<>>;
    using Row = Slots::value_type;

    // What one write takes from the queue: copies, so the cache can change while it is written.
    struct Change {
        std::string key;
        std::optional<PrefValue> value;  // none: a delete
    };
    struct Batch {
        bool removeAll = false;
        std::vector<Change> changes;
    };

    Batch takeQueue()
    {
        Batch batch;
        batch.removeAll = removeAllQueued_;
        batch.changes.reserve(queue_.size());
        for (Row* row : queue_) {
            row->second.queued = false;
            if (row->second.present) {
                batch.changes.push_back(Change{row->first, row->second.value});
            } else {
                batch.changes.push_back(Change{row->first, std::nullopt});
                slots_.erase(row->first);
            }
        }
        queue_.clear();
        removeAllQueued_ = false;
        return batch;
    }

    // After a write: what failed goes back into the queue, unless newer changes replaced it.
    void settle(const Batch& batch, const std::optional<std::string>& problem)
    {
        if (problem) {
            removeAllQueued_ = removeAllQueued_ || batch.removeAll;
            for (const Change& change : batch.changes) {
                // A key the cache no longer holds (deleted, or everything cleared since) is
                // deleted again; one it holds goes with its newest value.
                auto it = slots_.find(change.key);
                if (it == slots_.end()) {
                    Slot gone;
                    gone.present = false;
                    it = slots_.emplace(change.key, std::move(gone)).first;
                }
                enqueue(*it);
            }
            if (!failing_) {
                spdlog::error("prefs: cannot write {} ({}); the next flush retries ({} queued)",
                              file_.string(), *problem, queueSize());
            }
            failing_ = true;
            return;
        }
        if (failing_) {
            spdlog::info("prefs: {} is written again", file_.string());
        }
        failing_ = false;
    }

#ifndef __EMSCRIPTEN__
    // The writer thread: one handed batch at a time, written while the frames go on.
    void writeHanded()
    {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return stopping_ || state_ == Writer::Handed; });
            if (state_ != Writer::Handed) {
                return;
            }
            lock.unlock();
            std::optional<std::string> problem = write(handed_);
            lock.lock();
            problem_ = std::move(problem);
            state_ = Writer::Written;
            wake_.notify_all();
        }
    }
#endif

    // Takes back the writer's last batch once written (waiting for it if asked); false while it
    // still writes.
    bool settleWriter(bool wait)
    {
#ifndef __EMSCRIPTEN__
        std::unique_lock lock(mutex_);
        if (state_ == Writer::Idle) {
            return true;
        }
        if (state_ == Writer::Handed && !wait) {
            return false;
        }
        wake_.wait(lock, [this] { return state_ == Writer::Written; });
        state_ = Writer::Idle;
        const Batch batch = std::move(handed_);
        const std::optional<std::string> problem = std::move(problem_);
        lock.unlock();
        settle(batch, problem);
#else
        (void)wait;
#endif
        return true;
    }

    static bool same(const PrefValue& a, const PrefValue& b)
    {
        if (a.type != b.type) {
            return false;
        }
        switch (a.type) {
        case PrefType::Int: return a.i == b.i;
        case PrefType::Float: return bitsOfFloat(a.f) == bitsOfFloat(b.f);
        case PrefType::Text: return a.text == b.text;
        }
        return false;
    }

    // Rows of a map do not move when it grows, so the queue holds them by address; each row is
    // queued once, with the latest change.
    void enqueue(Row& row)
    {
        if (!row.second.queued) {
            row.second.queued = true;
            queue_.push_back(&row);
        }
    }

    bool hasQueue() const { return removeAllQueued_ || !queue_.empty(); }
    std::size_t queueSize() const { return queue_.size() + (removeAllQueued_ ? 1 : 0); }

    std::optional<std::string> write(const Batch& batch)
    {
        const auto failed = [this]() -> std::optional<std::string> {
            std::string reason = sqlite3_errmsg(db_.get());
            if (!sqlite3_get_autocommit(db_.get())) {
                step(rollback_.get());
            }
            return reason;
        };
        if (step(begin_.get()) != SQLITE_DONE) {
            return failed();
        }
        if (batch.removeAll && step(eraseAll_.get()) != SQLITE_DONE) {
            return failed();
        }
        for (const Change& change : batch.changes) {
            if (!(change.value ? writeValue(change.key, *change.value) : eraseValue(change.key))) {
                return failed();
            }
        }
        if (step(commit_.get()) != SQLITE_DONE) {
            return failed();
        }
        return std::nullopt;
    }

    bool writeValue(const std::string& key, const PrefValue& value)
    {
        sqlite3_stmt* const upsert = upsert_.get();
        int code = bindText(upsert, 1, key);
        code = code ? code : sqlite3_bind_int(upsert, 2, static_cast<int>(value.type));
        switch (value.type) {
        case PrefType::Int:
            code = code ? code : sqlite3_bind_int(upsert, 3, value.i);
            break;
        case PrefType::Float:
            code = code ? code
                        : sqlite3_bind_int64(upsert, 3, bitsOfFloat(value.f));
            break;
        case PrefType::Text:
            code = code ? code : bindText(upsert, 3, value.text);
            break;
        }
        if (code != SQLITE_OK) {
            sqlite3_clear_bindings(upsert);
            return false;
        }
        return step(upsert) == SQLITE_DONE;
    }

    bool eraseValue(const std::string& key)
    {
        if (bindText(erase_.get(), 1, key) != SQLITE_OK) {
            return false;
        }
        return step(erase_.get()) == SQLITE_DONE;
    }

    fs::path file_;
    Database db_;  // declared before the statements, so it closes after they are finalized
    Statement begin_, commit_, rollback_, upsert_, erase_, eraseAll_;
    Slots slots_;
    std::vector<Row*> queue_;
    bool removeAllQueued_ = false;
    bool failing_ = false;  // the failure is logged once, not every frame
#ifndef __EMSCRIPTEN__
    // The writer: the frame hands it a batch, takes the outcome back at a later flush.
    enum class Writer { Idle, Handed, Written };
    std::mutex mutex_;
    std::condition_variable wake_;
    Writer state_ = Writer::Idle;
    Batch handed_;
    std::optional<std::string> problem_;
    bool stopping_ = false;
    std::thread writer_;  // last: it starts and stops while the rest is in place
#endif
};

// ---- [SECTION] Opening
//
// Order matters: the file is only read until it is known to be ours (quick_check, application
// id, version), so a foreign database is moved aside untouched; only then is WAL switched on.

std::optional<OpenError> inspect(sqlite3* db)
{
    std::string check;
    int code = runOnce(db, "PRAGMA quick_check", &check);
    if (code != SQLITE_OK) {
        return errorOf(db, code, "cannot read it");
    }
    if (check != "ok") {
        return OpenError{true, "damaged: " + check};
    }
    std::int64_t objects = 0;
    std::int64_t applicationId = 0;
    std::int64_t version = 0;
    code = runOnce(db, "SELECT count(*) FROM sqlite_master", nullptr, &objects);
    code = code ? code : runOnce(db, "PRAGMA application_id", nullptr, &applicationId);
    code = code ? code : runOnce(db, "PRAGMA user_version", nullptr, &version);
    if (code != SQLITE_OK) {
        return errorOf(db, code, "cannot read it");
    }
    if (objects == 0 && applicationId == 0 && version == 0) {
        code = runOnce(db, "BEGIN IMMEDIATE");
        code = code ? code : runOnce(db, kCreateTable);
        code = code ? code : runOnce(db, kSetApplicationId);
        code = code ? code : runOnce(db, kSetSchemaVersion);
        code = code ? code : runOnce(db, "COMMIT");
        if (code != SQLITE_OK) {
            const OpenError error = errorOf(db, code, "cannot create the table");
            if (!sqlite3_get_autocommit(db)) {
                runOnce(db, "ROLLBACK");
            }
            return error;
        }
        return std::nullopt;
    }
    if (applicationId != kApplicationId || version != kSchemaVersion) {
        return OpenError{true, fmt::format("not a preferences file (application id {}, "
                                            "version {})",
                                            applicationId, version)};
    }
    return std::nullopt;
}

std::optional<OpenError> SqlitePrefs::prepareStatements()
{
    struct Wanted {
        Statement& statement;
        const char* sql;
    };
    const Wanted all[] = {
        {begin_, "BEGIN IMMEDIATE"},
        {commit_, "COMMIT"},
        {rollback_, "ROLLBACK"},
        {upsert_, "INSERT INTO prefs (key, type, value) VALUES (?1, ?2, ?3)"
                  " ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value"},
        {erase_, "DELETE FROM prefs WHERE key = ?1"},
        {eraseAll_, "DELETE FROM prefs"},
    };
    for (const Wanted& wanted : all) {
        int code = SQLITE_OK;
        wanted.statement = prepare(db_.get(), wanted.sql, code, true);
        if (code != SQLITE_OK) {
            OpenError error = errorOf(db_.get(), code, "wrong table");
            error.damaged = error.damaged || (code & 0xff) == SQLITE_ERROR;
            return error;
        }
    }
    return std::nullopt;
}

std::optional<OpenError> SqlitePrefs::load()
{
    int code = SQLITE_OK;
    const Statement rows = prepare(db_.get(), "SELECT key, type, value FROM prefs", code);
    if (code != SQLITE_OK) {
        OpenError error = errorOf(db_.get(), code, "wrong table");
        error.damaged = error.damaged || (code & 0xff) == SQLITE_ERROR;
        return error;
    }
    int skipped = 0;
    while ((code = sqlite3_step(rows.get())) == SQLITE_ROW) {
        std::optional<PrefEntry> entry = readRow(rows.get());
        if (!entry) {
            ++skipped;
            continue;
        }
        slots_.insert_or_assign(std::move(entry->key), Slot{std::move(entry->value)});
    }
    if (code != SQLITE_DONE) {
        return errorOf(db_.get(), code, "cannot read it");
    }
    if (skipped > 0) {
        spdlog::warn("prefs: ignored {} malformed values in {}", skipped, file_.string());
    }
    return std::nullopt;
}

std::unique_ptr<SqlitePrefs> SqlitePrefs::open(const fs::path& file, OpenError& error)
{
    sqlite3* raw = nullptr;
    const int code =
        sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Database db(raw);
    if (code != SQLITE_OK) {
        error = errorOf(db.get(), code, "cannot open it");
        return nullptr;
    }
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), kOpenBusyMs);
    if (sqlite3_db_readonly(db.get(), "main") != 0) {
        error = OpenError{false, "it is read-only"};
        return nullptr;
    }
    if (const auto problem = inspect(db.get())) {
        error = *problem;
        return nullptr;
    }
    std::string journal;
#ifdef __EMSCRIPTEN__
    // The browser's file system has no shared memory for the log's index: one connection
    // holds the file alone, and SQLite keeps the index in its own memory.
    runOnce(db.get(), "PRAGMA locking_mode = EXCLUSIVE");
#endif
    int setup = runOnce(db.get(), "PRAGMA journal_mode = WAL", &journal);
    setup = setup ? setup : runOnce(db.get(), "PRAGMA synchronous = NORMAL");
    if (setup != SQLITE_OK) {
        error = errorOf(db.get(), setup, "cannot set it up");
        return nullptr;
    }
    if (journal != "wal") {
        spdlog::warn("prefs: {} runs without WAL (journal mode {})", file.string(), journal);
    }

    std::unique_ptr<SqlitePrefs> prefs(new SqlitePrefs(file, std::move(db)));
    if (auto problem = prefs->prepareStatements()) {
        error = *problem;
        return nullptr;
    }
    if (auto problem = prefs->load()) {
        error = *problem;
        return nullptr;
    }
    sqlite3_busy_timeout(prefs->db_.get(), kFlushBusyMs);
    return prefs;
}

bool pathExists(const fs::path& path)
{
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

// Renames the file to the first free `<file>.broken-<n>`, with its WAL and journal beside it,
// so the pair stays readable together and the fresh file starts without them.
std::optional<fs::path> moveAside(const fs::path& file, std::error_code& error)
{
    for (int n = 1; n < 100000; ++n) {
        fs::path target = file;
        target += ".broken-" + std::to_string(n);
        if (pathExists(target)) {
            continue;
        }
        fs::rename(file, target, error);
        if (error) {
            return std::nullopt;
        }
        for (const char* suffix : {"-wal", "-shm", "-journal"}) {
            fs::path side = file;
            side += suffix;
            if (!pathExists(side)) {
                continue;
            }
            fs::path sideTarget = target;
            sideTarget += suffix;
            std::error_code sideError;
            fs::rename(side, sideTarget, sideError);
            if (sideError) {
                fs::remove(side, sideError);
            }
        }
        return target;
    }
    error = std::make_error_code(std::errc::file_exists);
    return std::nullopt;
}

// "file:" + the path with every byte outside the URI's plain set written as %XX.
std::string fileUri(const fs::path& file) { return "file:" + percentEncode(file.string(), "/"); }

// What the file holds, read without writing a byte or taking a lock (immutable): the profile
// this run plays with when the file cannot be opened for writing. Writes still in a WAL left
// by a killed game are not seen; the file keeps them for the next run. None when even that
// read fails or the file is not a checked preferences file.
std::unique_ptr<Prefs> readOnlyLook(const fs::path& file, std::string unsavedReason)
{
    sqlite3* raw = nullptr;
    const std::string uri = fileUri(file) + "?immutable=1";
    const int code = sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    const Database db(raw);
    if (code != SQLITE_OK) {
        return nullptr;
    }
    std::string check;
    std::int64_t applicationId = 0;
    if (runOnce(db.get(), "PRAGMA quick_check", &check) != SQLITE_OK || check != "ok" ||
        runOnce(db.get(), "PRAGMA application_id", nullptr, &applicationId) != SQLITE_OK ||
        applicationId != kApplicationId) {
        return nullptr;
    }
    int prepared = SQLITE_OK;
    const Statement rows = prepare(db.get(), "SELECT key, type, value FROM prefs", prepared);
    if (prepared != SQLITE_OK) {
        return nullptr;
    }
    auto prefs = openMemoryPrefs(std::move(unsavedReason));
    int step = SQLITE_OK;
    while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
        const std::optional<PrefEntry> entry = readRow(rows.get());
        if (!entry) {
            continue;
        }
        switch (entry->value.type) {
        case PrefType::Int: prefs->setInt(entry->key, entry->value.i); break;
        case PrefType::Float: prefs->setFloat(entry->key, entry->value.f); break;
        case PrefType::Text: prefs->setText(entry->key, entry->value.text); break;
        }
    }
    return step == SQLITE_DONE ? std::move(prefs) : nullptr;
}

// The file stays as it is; this run plays from memory, from what the file holds if it can be
// read at all.
std::unique_ptr<Prefs> inMemory(const fs::path& file, std::string_view reason)
{
    std::string why(reason);
    if (pathExists(file)) {
        if (auto look = readOnlyLook(file, why)) {
            spdlog::error("prefs: cannot write {} ({}); this run plays from what it holds, kept in memory "
                          "only: nothing of this run is saved, and the file is left as it is",
                          file.string(), reason);
            return look;
        }
    }
    spdlog::error("prefs: cannot use {} ({}); this run keeps preferences in memory only, and the file "
                  "is left as it is",
                  file.string(), reason);
    return openMemoryPrefs(std::move(why));
}

std::unique_ptr<Prefs> moveAsideAndStartEmpty(const fs::path& file, const OpenError& error)
{
    std::error_code moveError;
    const std::optional<fs::path> target = moveAside(file, moveError);
    if (!target) {
        return inMemory(file, error.reason + "; cannot move it aside: " + moveError.message());
    }
    spdlog::warn("prefs: {} is damaged ({}); moved it to {} and starting empty",
                 file.string(), error.reason, target->string());

    OpenError freshError;
    if (auto prefs = SqlitePrefs::open(file, freshError)) {
        return prefs;
    }
    return inMemory(file, freshError.reason);
}

} // namespace

std::unique_ptr<Prefs> openSqlitePrefs(const fs::path& file)
{
    std::error_code dirError;
    if (file.has_parent_path()) {
        fs::create_directories(file.parent_path(), dirError);
    }
    if (dirError) {
        return inMemory(file, "cannot create its folder: " + dirError.message());
    }

    const bool existed = pathExists(file);
    std::error_code kindError;
    // A folder or a FIFO where the file belongs is never a store and would stay in the way.
    if (existed && !fs::is_regular_file(fs::status(file, kindError))) {
        return moveAsideAndStartEmpty(file, OpenError{true, "not a file"});
    }
    std::error_code sizeError;
    if (existed && fs::is_regular_file(file, sizeError) && fs::file_size(file, sizeError) == 0 && !sizeError) {
        spdlog::warn("prefs: {} is empty (0 bytes): no profile was ever written to it or it was cut; "
                     "starting a fresh profile",
                     file.string());
    }
    OpenError error;
    if (auto prefs = SqlitePrefs::open(file, error)) {
        return prefs;
    }
    if (!error.damaged || !existed) {
        return inMemory(file, error.reason);
    }
    return moveAsideAndStartEmpty(file, error);
}

} // namespace pp
