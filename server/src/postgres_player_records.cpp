// Player rows in PostgreSQL, through libpqxx and prepared statements, and for saves through libpq
// itself; rows are locked while a save runs. Each thread takes a connection of its own from a small pool,
// so batches of saves run side by side. A batch is two round trips: BEGIN with one statement that reads
// the old rows and writes the new ones, known players and new alike (sent together in libpq's pipeline
// mode), then COMMIT once the index has the players (a new player alone costs one more).
// A pooled connection the server closed (a restart) is dropped before use; a database that cannot be
// reached is tried again with a growing pause (StoreReachability), saves refused meanwhile.
#include "player_records.h"
#include "store_reachability.h"

#include <libpq-fe.h>
#include <pqxx/pqxx>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace pairpile::server {

namespace {

// Run at each start, so every statement must be harmless when the object exists. BIGSERIAL hands
// out ids from 1, which lets 0 mean "no row yet" in writeRows() and "before the first row" in
// forEachStanding(). A sequence value drawn by a rolled back save is not given back, so `reached`
// can have gaps; only its order counts.
constexpr const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS players (
  id           BIGSERIAL PRIMARY KEY,
  player_id    TEXT   NOT NULL UNIQUE,
  name         TEXT   NOT NULL,
  level        BIGINT NOT NULL,
  star         BIGINT NOT NULL,
  coins        BIGINT NOT NULL,
  country      TEXT   NOT NULL,
  country_code TEXT   NOT NULL,
  reached      BIGINT NOT NULL,
  revision     BIGINT NOT NULL
);
CREATE SEQUENCE IF NOT EXISTS players_reached;
)sql";

// Any number for the advisory lock that keeps two starting servers from creating the schema at once.
constexpr long long schemaLock = 864201;

constexpr const char* storeName = "ranking database (PostgreSQL)";

// A failure of the database refuses the save for now (503): nothing of it was stored.
SaveRefused storeError(const std::exception& e) { return SaveRefused(std::string(storeName) + ": " + e.what()); }

// Reads five neighbouring columns from `first` on: level, star, reached, country_code, revision.
// The save statements (first = 2) and "standings" (first = 1) must keep that order.
Standing standingOf(const pqxx::row& row, int first) {
    return {row[first].as<std::int64_t>(), row[first + 1].as<std::int64_t>(), row[first + 2].as<std::int64_t>(),
            row[first + 3].as<std::string>(), row[first + 4].as<std::int64_t>()};
}

// A statement of a save failed; whether its connection broke, the connection says.
class StatementFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The statements of a save, prepared on every connection that saves.
constexpr const char* saveStatements[][2] = {
    // The old row comes back from the same statement that writes the new one.
    {"save_batch",
     "WITH input AS (SELECT * FROM unnest($1::text[], $2::text[], $3::bigint[], $4::bigint[], "
     "$5::bigint[], $6::text[], $7::text[]) AS t(player_id, name, level, star, coins, country, "
     "country_code)), "
     "old AS (SELECT id, player_id, level, star, reached, country_code, revision, name, coins, country "
     "FROM players WHERE player_id IN (SELECT player_id FROM input) ORDER BY player_id FOR UPDATE), "
     "updated AS (UPDATE players p SET name = i.name, "
     "level = CASE WHEN (old.level, old.star) > (i.level, i.star) THEN old.level ELSE i.level END, "
     "star = CASE WHEN (old.level, old.star) > (i.level, i.star) THEN old.star ELSE i.star END, "
     "coins = i.coins, "
     "country = i.country, country_code = i.country_code, revision = p.revision + 1, "
     "reached = CASE WHEN (old.level, old.star) >= (i.level, i.star) THEN p.reached "
     "ELSE nextval('players_reached') END "
     "FROM old JOIN input i ON i.player_id = old.player_id WHERE p.id = old.id "
     "RETURNING old.player_id, old.id, old.level, old.star, old.reached, old.country_code, "
     "old.revision, old.name, old.coins, old.country, p.reached AS now_reached, "
     "p.revision AS now_revision), "
     "inserted AS (INSERT INTO players (player_id, name, level, star, coins, country, country_code, "
     "reached, revision) SELECT player_id, name, level, star, coins, country, country_code, "
     "nextval('players_reached'), 1 FROM input WHERE player_id NOT IN (SELECT player_id FROM old) "
     "ORDER BY player_id ON CONFLICT (player_id) DO NOTHING RETURNING player_id, id, reached) "
     "SELECT * FROM updated UNION ALL SELECT player_id, id, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
     "NULL, reached, 1 FROM inserted"},
    // The same rows for one save.
    {"save_one",
     "WITH old AS (SELECT id, player_id, level, star, reached, country_code, revision, name, coins, "
     "country FROM players WHERE player_id = $1::text FOR UPDATE) "
     "UPDATE players p SET name = $2::text, "
     "level = CASE WHEN (old.level, old.star) > ($3::bigint, $4::bigint) THEN old.level ELSE $3 END, "
     "star = CASE WHEN (old.level, old.star) > ($3::bigint, $4::bigint) THEN old.star ELSE $4 END, "
     "coins = $5::bigint, "
     "country = $6::text, country_code = $7::text, revision = p.revision + 1, "
     "reached = CASE WHEN (old.level, old.star) >= ($3::bigint, $4::bigint) THEN p.reached "
     "ELSE nextval('players_reached') END "
     "FROM old WHERE p.id = old.id "
     "RETURNING old.player_id, old.id, old.level, old.star, old.reached, old.country_code, "
     "old.revision, old.name, old.coins, old.country, p.reached, p.revision"},
    {"save_new",
     "INSERT INTO players (player_id, name, level, star, coins, country, country_code, "
     "reached, revision) VALUES ($1, $2, $3, $4, $5, $6, $7, nextval('players_reached'), 1) "
     "ON CONFLICT (player_id) DO NOTHING RETURNING player_id, id, NULL::bigint, NULL::bigint, "
     "NULL::bigint, NULL::text, NULL::bigint, NULL::text, NULL::bigint, NULL::text, reached, "
     "1::bigint"},
    {"restore",
     "UPDATE players SET name = $2, level = $3, star = $4, coins = $5, country = $6, "
     "country_code = $7, reached = $8, revision = $9 WHERE id = $1"},
    {"forget", "DELETE FROM players WHERE id = $1"},
};

// A connection that saves, on libpq itself: its BEGIN and first statement go in one round trip
// (pipeline mode), which libpqxx cannot send.
class SaveConnection {
public:
    class Result {
    public:
        Result() = default;
        explicit Result(PGresult* result) : result_(result) {}
        int rows() const { return result_ ? PQntuples(result_.get()) : 0; }
        bool null(int row, int column) const { return PQgetisnull(result_.get(), row, column) == 1; }
        std::string_view text(int row, int column) const {
            return {PQgetvalue(result_.get(), row, column),
                    static_cast<std::size_t>(PQgetlength(result_.get(), row, column))};
        }
        std::int64_t number(int row, int column) const {
            const auto t = text(row, column);
            std::int64_t value = 0;
            const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
            if (ec != std::errc{} || end != t.data() + t.size()) throw StatementFailed("a number expected in a row");
            return value;
        }
        // The command's tag: "COMMIT", "ROLLBACK", "UPDATE 1" ...
        std::string_view status() const { return result_ ? PQcmdStatus(result_.get()) : ""; }
        ExecStatusType kind() const { return result_ ? PQresultStatus(result_.get()) : PGRES_FATAL_ERROR; }
        explicit operator bool() const { return result_ != nullptr; }
        const PGresult* get() const { return result_.get(); }

    private:
        struct Clear {
            void operator()(PGresult* r) const { PQclear(r); }
        };
        std::unique_ptr<PGresult, Clear> result_;
    };

    SaveConnection() = default;

    // Connects and prepares the save statements; throws std::runtime_error with libpq's reason.
    static SaveConnection open(const std::string& url) {
        SaveConnection c;
        c.connection_.reset(PQconnectdb(url.c_str()));
        if (!c.connection_ || PQstatus(c.connection_.get()) != CONNECTION_OK)
            throw std::runtime_error(c.connection_ ? PQerrorMessage(c.connection_.get()) : "out of memory");
        // A custom plan for each batch's arrays costs more to make than the batch takes to run.
        c.exec("SET plan_cache_mode = force_generic_plan");
        for (const auto& [name, sql] : saveStatements) {
            Result prepared(PQprepare(c.connection_.get(), name, sql, 0, nullptr));
            c.check(prepared);
        }
        return c;
    }

    bool broken() const { return !connection_ || PQstatus(connection_.get()) != CONNECTION_OK; }
    int socket() const { return connection_ ? PQsocket(connection_.get()) : -1; }

    Result exec(const char* sql) {
        Result result(PQexec(connection_.get(), sql));
        check(result);
        return result;
    }

    // A prepared statement, the values as text parameters.
    Result run(const char* statement, const std::vector<std::string>& values) {
        const auto pointers = pointersOf(values);
        Result result(PQexecPrepared(connection_.get(), statement, static_cast<int>(pointers.size()), pointers.data(),
                                     nullptr, nullptr, 0));
        check(result);
        return result;
    }

    // BEGIN and the statement in one round trip; the transaction stays open.
    Result begin(const char* statement, const std::vector<std::string>& values) {
        auto* c = connection_.get();
        const auto pointers = pointersOf(values);
        const auto count = static_cast<int>(pointers.size());
        if (PQenterPipelineMode(c) != 1 ||
            PQsendQueryParams(c, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) != 1 ||
            PQsendQueryPrepared(c, statement, count, pointers.data(), nullptr, nullptr, 0) != 1 ||
            PQpipelineSync(c) != 1)
            fail();
        // Each query's result is followed by a null one; the sync's is last.
        Result began = next(true);
        next(false);
        Result result = next(true);
        next(false);
        Result synced = next(true);
        if (synced.kind() != PGRES_PIPELINE_SYNC || PQexitPipelineMode(c) != 1) fail();
        check(began);
        check(result);
        return result;
    }

    // Ends a transaction that failed; a connection that cannot is closed.
    void rollBack() {
        Result result(PQexec(connection_.get(), "ROLLBACK"));
        if (result.kind() != PGRES_COMMAND_OK) connection_.reset();
    }

private:
    static std::vector<const char*> pointersOf(const std::vector<std::string>& values) {
        std::vector<const char*> pointers;
        pointers.reserve(values.size());
        for (const auto& v : values) pointers.push_back(v.c_str());
        return pointers;
    }

    Result next(bool wanted) {
        Result result(PQgetResult(connection_.get()));
        if (static_cast<bool>(result) != wanted) fail();
        return result;
    }

    void check(const Result& result) {
        const auto kind = result.kind();
        if (kind == PGRES_COMMAND_OK || kind == PGRES_TUPLES_OK) return;
        std::string why = result ? PQresultErrorMessage(result.get()) : "";
        if (why.empty()) why = PQerrorMessage(connection_.get());
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        throw StatementFailed(why.empty() ? "the statement failed" : why);
    }

    // The pipeline's state is unknown: the connection is closed, never given back.
    [[noreturn]] void fail() {
        std::string why = PQerrorMessage(connection_.get());
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        connection_.reset();
        throw StatementFailed(why.empty() ? "the connection failed" : why);
    }

    struct Finish {
        void operator()(PGconn* c) const { PQfinish(c); }
    };
    std::unique_ptr<PGconn, Finish> connection_;
};

class PostgresPlayerRecords : public PlayerRecords {
public:
    explicit PostgresPlayerRecords(const std::string& url) try : url_(url) {
        auto first = connect();
        {
            // The inner block ends this transaction object before prepare() opens its own: libpqxx
            // allows one at a time on a connection.
            pqxx::work setup(*first);
            // IF NOT EXISTS alone does not stop two sessions from colliding while both create the
            // table. The lock is held until the transaction ends, so the second server waits and
            // then finds everything in place.
            setup.exec("SELECT pg_advisory_xact_lock(" + std::to_string(schemaLock) + ")");
            setup.exec(schema);
            setup.commit();
        }
        // Must follow the commit of the schema: PostgreSQL resolves table names when it prepares,
        // so on an empty database these statements would fail any earlier.
        prepare(*first);
        idle_.push_back(std::move(first));
    } catch (const std::exception& e) {
        throw storeError(e);
    }

    // A batch of one. An exception from beforeCommit is caught in saveAll(), which rolls back and
    // stores it in `refused`; it is thrown again here, so the caller sees the original exception.
    SavedPlayer save(const PlayerRecord& p, const std::function<void(const SavedPlayer&)>& beforeCommit) override {
        std::vector<BatchedSave> one{{p, {}, nullptr}};
        saveAll(one, [&](std::vector<BatchedSave>& saves) { beforeCommit(saves[0].saved); });
        if (one[0].refused) std::rethrow_exception(one[0].refused);
        return one[0].saved;
    }

    void saveAll(std::vector<BatchedSave>& saves, const BatchCommit& beforeCommit) override {
        if (saves.empty()) return;
        const auto failAll = [&](std::exception_ptr why) {
            for (auto& s : saves)
                if (!s.refused) s.refused = why;
        };
        SaveConnection connection;
        try {
            connection = takeForSaves();
        } catch (...) {
            return failAll(std::current_exception());
        }
        bool open = false;
        try {
            std::vector<Previous> previous(saves.size());
            writeRows(connection, saves, previous, open);
            beforeCommit(saves);
            if (std::all_of(saves.begin(), saves.end(), [](const BatchedSave& s) { return s.refused != nullptr; })) {
                open = false;
                connection.exec("ROLLBACK");
                return releaseForSaves(std::move(connection));
            }
            for (std::size_t i = 0; i < saves.size(); ++i) {
                if (!saves[i].refused) continue;
                const auto& s = saves[i].saved;
                if (!s.before) {
                    connection.run("forget", {std::to_string(s.key)});
                    continue;
                }
                const auto& b = *s.before;
                const auto& was = previous[i];
                connection.run("restore", {std::to_string(s.key), was.name, std::to_string(b.level),
                                           std::to_string(b.star), std::to_string(was.coins), was.country,
                                           b.countryCode, std::to_string(b.reached), std::to_string(b.revision)});
            }
            open = false;
            // A transaction that failed on the way answers COMMIT with ROLLBACK.
            if (connection.exec("COMMIT").status() != "COMMIT")
                throw SaveRefused(std::string(storeName) + ": the batch was rolled back");
            releaseForSaves(std::move(connection));
        } catch (const StatementFailed& e) {
            if (!connection.broken() && open) connection.rollBack();
            if (!connection.broken()) releaseForSaves(std::move(connection));
            failAll(std::make_exception_ptr(SaveRefused(std::string(storeName) + ": " + e.what())));
        } catch (...) {
            // The index refused the players: the rows stay as they were.
            if (!connection.broken() && open) connection.rollBack();
            if (!connection.broken()) releaseForSaves(std::move(connection));
            failAll(std::current_exception());
        }
    }

    std::optional<std::string> writeProblem() override { return reach_.problem(); }

    void probe() override {
        try {
            Lease connection(*this);
            try {
                pqxx::nontransaction(*connection.connection).exec("SELECT 1");
            } catch (const pqxx::broken_connection&) {
                connection.connection.reset();
            }
        } catch (const std::exception&) {
            // reach_ holds the reason.
        }
    }

    std::vector<std::pair<std::int64_t, Standing>> standings(const std::vector<std::int64_t>& keys) override {
        Lease connection(*this);
        try {
            std::string array = "{";
            for (std::size_t i = 0; i < keys.size(); ++i) array += (i ? "," : "") + std::to_string(keys[i]);
            array += "}";
            pqxx::read_transaction read(*connection.connection);
            std::vector<std::pair<std::int64_t, Standing>> found;
            for (const auto& row : read.exec_params("SELECT id, level, star, reached, country_code, revision FROM players "
                                                    "WHERE id = ANY($1::bigint[])",
                                                    array))
                found.emplace_back(row[0].as<std::int64_t>(), standingOf(row, 1));
            return found;
        } catch (const pqxx::failure& e) {
            throw storeError(e);
        }
    }

    // Returns the rows in the order of `keys` and leaves out keys without a row; Ranking::list()
    // relies on both to match rows with positions.
    std::vector<StoredPlayer> load(const std::vector<std::int64_t>& keys) override {
        Lease connection(*this);
        try {
            std::string array = "{";
            // Keys 7, 3 and 12 become "{7,3,12}", one parameter for any number of keys; no keys
            // give "{}", which matches no row.
            for (std::size_t i = 0; i < keys.size(); ++i) array += (i ? "," : "") + std::to_string(keys[i]);
            array += "}";
            pqxx::read_transaction read(*connection.connection);
            const auto result = read.exec_prepared("by_key", array);
            // The query promises no order, so the rows are collected by key first and then read
            // out in the order asked for.
            std::unordered_map<std::int64_t, StoredPlayer> byKey;
            for (const auto& row : result) {
                const auto key = row[0].as<std::int64_t>();
                byKey[key] = {key,
                              {row[1].as<std::string>(), row[2].as<std::string>(), row[3].as<std::int64_t>(),
                               row[4].as<std::int64_t>(), row[5].as<std::int64_t>(), row[6].as<std::string>(),
                               row[7].as<std::string>()}};
            }
            std::vector<StoredPlayer> rows;
            for (const auto key : keys)
                if (const auto it = byKey.find(key); it != byKey.end()) rows.push_back(it->second);
            return rows;
        } catch (const pqxx::failure& e) {
            throw storeError(e);
        }
    }

    // Walks the table in id order, a page at a time, each page starting after the last id seen.
    // With ids 1 to 25000 the pages hold 10000, 10000 and 5000 rows, and a fourth, empty one ends
    // the loop. Gaps in the ids do no harm.
    void forEachStanding(const std::function<void(std::int64_t, const Standing&)>& visit) override {
        Lease connection(*this);
        try {
            std::int64_t after = 0;
            for (;;) {
                pqxx::read_transaction read(*connection.connection);
                const auto page = read.exec_prepared("standings", after);
                // Ends the transaction before the visits, so a slow visitor does not keep it open
                // on the server. The result is already in memory and stays valid.
                read.commit();
                if (page.empty()) return;
                for (const auto& row : page) {
                    after = row[0].as<std::int64_t>();
                    visit(after, standingOf(row, 1));
                }
            }
        } catch (const pqxx::failure& e) {
            throw storeError(e);
        }
    }

    // Saves take ROW EXCLUSIVE on the table, which SHARE holds back; reads go on. Preparing the save
    // statements takes it too: the connection `work` reads on is made before the lock.
    void holdingSaves(const std::function<void()>& work) override {
        // Taken first and released only after the second connection is leased, so the lease cannot
        // pick this one. Released last, it is on top of idle_, where the next take() inside `work`
        // finds it already prepared. A connection made at that point would wait in prepare() for
        // the lock held here.
        auto reader = take();
        Lease connection(*this);
        release(std::move(reader));
        try {
            // The lock lasts as long as this transaction: commit() releases it, and when `work`
            // throws, the destructor rolls back and releases it too.
            pqxx::work hold(*connection.connection);
            hold.exec("LOCK TABLE players IN SHARE MODE");
            work();
            hold.commit();
        } catch (const pqxx::failure& e) {
            throw storeError(e);
        }
    }

    bool remote() const override { return true; }

    // Returns how many players were added: `count`, or 0 when the table already has a row.
    std::int64_t seed(std::int64_t count) override {
        if (count <= 0) return 0;
        Lease connection(*this);
        try {
            pqxx::work work(*connection.connection);
            // The lock that also guards the schema. A second server seeding at the same time waits
            // here until the first commits, then sees its rows and adds none.
            work.exec("SELECT pg_advisory_xact_lock(" + std::to_string(schemaLock) + ")");
            if (work.exec("SELECT EXISTS (SELECT 1 FROM players)")[0][0].as<bool>()) return 0;
            {
                // COPY: a million rows in seconds rather than minutes.
                pqxx::stream_to copy(work, "players",
                                     std::vector<std::string>{"player_id", "name", "level", "star", "coins", "country",
                                                              "country_code", "reached", "revision"});
                for (std::int64_t n = 1; n <= count; ++n) {
                    const auto p = seedPlayer(n);
                    // The values follow the column list above, with n as `reached` and 1 as the
                    // revision. The id is not listed, so the table's own sequence supplies it.
                    copy << std::make_tuple(p.playerId, p.name, p.level, p.star, p.coins, p.country, p.countryCode, n,
                                            std::int64_t{1});
                }
                // Ends the COPY and reports its errors; the connection can take no other statement
                // until then.
                copy.complete();
            }
            // Seeded rows use 1 to count as `reached`, so the sequence moves past them: after 1000
            // players the next score change gets 1001 and ranks behind equal scores from the seed.
            work.exec_params("SELECT setval('players_reached', $1)", count);
            work.commit();
            return count;
        } catch (const pqxx::failure& e) {
            throw storeError(e);
        }
    }

private:
    using Connection = std::unique_ptr<pqxx::connection>;

    // What a save replaced besides its standing, to put back a row the index refused.
    struct Previous {
        std::string name;
        std::int64_t coins = 0;
        std::string country;
    };

    // Updates the known players and inserts the new ones, one statement for the batch (the players' rows
    // locked in the order of their ids, so that batches meeting on some players wait rather than
    // deadlock); values travel as parameters, never inside SQL text. The first statement goes in one round
    // trip with the transaction's BEGIN (`open` is then set). Two servers meeting a new player at once: the
    // loser of the insert finds the winner's row in a second round.
    static void writeRows(SaveConnection& connection, std::vector<BatchedSave>& saves, std::vector<Previous>& previous,
                          bool& open) {
        std::unordered_map<std::string_view, std::size_t> byId;
        for (std::size_t i = 0; i < saves.size(); ++i) byId.emplace(saves[i].player.playerId, i);
        std::vector<std::size_t> pending(saves.size());
        for (std::size_t i = 0; i < saves.size(); ++i) pending[i] = i;
        for (int attempt = 0; attempt < 2 && !pending.empty(); ++attempt) {
            const auto run = [&](const char* statement, std::vector<std::string> values) {
                if (open) return connection.run(statement, values);
                open = true;
                return connection.begin(statement, values);
            };
            SaveConnection::Result rows;
            if (pending.size() == 1) {
                // One save alone: plain statements, a third of the batch statement's work.
                const auto& p = saves[pending[0]].player;
                std::vector<std::string> values{p.playerId, p.name, std::to_string(p.level), std::to_string(p.star),
                                                std::to_string(p.coins), p.country, p.countryCode};
                rows = run("save_one", values);
                if (rows.rows() == 0) rows = connection.run("save_new", values);
            } else {
                ArrayText ids, names, levels, stars, coins, countries, codes;
                for (const auto i : pending) {
                    const auto& p = saves[i].player;
                    ids.add(p.playerId);
                    names.add(p.name);
                    levels.add(p.level);
                    stars.add(p.star);
                    coins.add(p.coins);
                    countries.add(p.country);
                    codes.add(p.countryCode);
                }
                rows = run("save_batch", {ids.done(), names.done(), levels.done(), stars.done(), coins.done(),
                                          countries.done(), codes.done()});
            }
            for (int r = 0; r < rows.rows(); ++r) {
                const auto it = byId.find(rows.text(r, 0));
                if (it == byId.end()) continue;
                const auto i = it->second;
                const auto& p = saves[i].player;
                auto& saved = saves[i].saved;
                saved.key = rows.number(r, 1);
                if (!rows.null(r, 2)) {
                    saved.before = Standing{rows.number(r, 2), rows.number(r, 3), rows.number(r, 4),
                                            std::string(rows.text(r, 5)), rows.number(r, 6)};
                    previous[i] = {std::string(rows.text(r, 7)), rows.number(r, 8), std::string(rows.text(r, 9))};
                }
                // The level and stars the statement kept (the CASEs below): neverLower() of the embedded store.
                const auto kept = neverLower(p, saved.before);
                saved.now = {kept.level, kept.star, rows.number(r, 10), p.countryCode, rows.number(r, 11)};
            }
            std::erase_if(pending, [&](std::size_t i) { return saves[i].saved.key != 0; });
        }
        if (!pending.empty()) throw std::runtime_error("player row neither found nor inserted");
    }

    // A PostgreSQL array literal, sent as one parameter: every element quoted, `"` and `\` escaped.
    class ArrayText {
    public:
        void add(std::string_view text) {
            // A size above 1 means an element follows the opening brace, so a comma is due. Adding
            // a and then b"c gives {"a","b\"c". The quotes also keep an empty text, or the word
            // NULL, an ordinary string.
            text_ += text_.size() > 1 ? ",\"" : "\"";
            for (const char c : text) {
                if (c == '"' || c == '\\') text_ += '\\';
                text_ += c;
            }
            text_ += '"';
        }
        void add(std::int64_t number) { add(std::string_view(std::to_string(number))); }
        // Closes the literal, so call it once and after the last add(). The reference points into
        // this object, which must outlive its use.
        const std::string& done() {
            text_ += '}';
            return text_;
        }

    private:
        std::string text_ = "{";
    };

    // A connection taken from the pool for one call; a broken one (reset) is not given back.
    struct Lease {
        explicit Lease(PostgresPlayerRecords& records) : records(records), connection(records.take()) {}
        ~Lease() { records.release(std::move(connection)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        PostgresPlayerRecords& records;
        Connection connection;
    };

    // Gives a bare connection: the caller must run prepare() before handing it on.
    Connection connect() const { return std::make_unique<pqxx::connection>(url_); }

    static void prepare(pqxx::connection& connection) {
        connection.prepare("by_key",
                           "SELECT id, player_id, name, level, star, coins, country, country_code FROM players "
                           "WHERE id = ANY($1::bigint[])");
        connection.prepare("standings",
                           "SELECT id, level, star, reached, country_code, revision FROM players "
                           "WHERE id > $1 ORDER BY id LIMIT 10000");
    }

    Connection take() {
        for (;;) {
            Connection connection;
            {
                const std::lock_guard lock(poolMutex_);
                if (idle_.empty()) break;
                connection = std::move(idle_.back());
                idle_.pop_back();
            }
            if (StoreReachability::stillOpen(connection->sock())) return connection;
        }
        if (const auto refused = reach_.refusal()) throw SaveRefused(*refused);
        try {
            auto connection = connect();
            prepare(*connection);
            reach_.reached();
            return connection;
        } catch (const std::exception& e) {
            reach_.failed(e.what());
            throw SaveRefused(*reach_.problem());
        }
    }

    // The connections that save, a pool of their own like the others.
    SaveConnection takeForSaves() {
        for (;;) {
            SaveConnection connection;
            {
                const std::lock_guard lock(poolMutex_);
                if (idleSavers_.empty()) break;
                connection = std::move(idleSavers_.back());
                idleSavers_.pop_back();
            }
            if (StoreReachability::stillOpen(connection.socket())) return connection;
        }
        if (const auto refused = reach_.refusal()) throw SaveRefused(*refused);
        try {
            auto connection = SaveConnection::open(url_);
            reach_.reached();
            return connection;
        } catch (const std::exception& e) {
            reach_.failed(e.what());
            throw SaveRefused(*reach_.problem());
        }
    }

    void releaseForSaves(SaveConnection connection) {
        if (connection.broken()) return;
        const std::lock_guard lock(poolMutex_);
        idleSavers_.push_back(std::move(connection));
    }

    // An empty or closed connection is destroyed here, and a later take() makes a new one when it
    // finds none idle.
    void release(Connection connection) {
        if (!connection || !connection->is_open()) return;
        const std::lock_guard lock(poolMutex_);
        idle_.push_back(std::move(connection));
    }

    const std::string url_;
    StoreReachability reach_{storeName};
    std::mutex poolMutex_;
    std::vector<Connection> idle_;
    std::vector<SaveConnection> idleSavers_;
};

}  // namespace

// Connects and creates the schema before returning, so an unreachable database shows up here as a
// std::runtime_error.
std::unique_ptr<PlayerRecords> openPostgresPlayerRecords(const std::string& url) {
    return std::make_unique<PostgresPlayerRecords>(url);
}

}  // namespace pairpile::server
