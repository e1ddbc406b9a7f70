// Player rows in PostgreSQL through libpqxx and prepared statements; rows are locked while a save runs.
// Each thread takes a connection of its own from a small pool, so saves run side by side. A save of a
// known player is two round trips: BEGIN and the update in one (which reads the old row and writes the
// new one in one statement), then COMMIT once the index has the player; a new player costs one more.
#include "player_records.h"

#include <pqxx/pqxx>
#include <spdlog/spdlog.h>

#include <mutex>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace pairpile::server {

namespace {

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

Standing standingOf(const pqxx::row& row, int first) {
    return {row[first].as<std::int64_t>(), row[first + 1].as<std::int64_t>(), row[first + 2].as<std::int64_t>(),
            row[first + 3].as<std::string>(), row[first + 4].as<std::int64_t>()};
}

class PostgresPlayerRecords : public PlayerRecords {
public:
    explicit PostgresPlayerRecords(const std::string& url) try : url_(url) {
        auto first = connect();
        {
            pqxx::work setup(*first);
            setup.exec("SELECT pg_advisory_xact_lock(" + std::to_string(schemaLock) + ")");
            setup.exec(schema);
            setup.commit();
        }
        prepare(*first);
        idle_.push_back(std::move(first));
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("ranking database (PostgreSQL): ") + e.what());
    }

    SavedPlayer save(const PlayerRecord& p, const std::function<void(const SavedPlayer&)>& beforeCommit) override {
        Lease connection(*this);
        bool open = false;
        try {
            pqxx::nontransaction session(*connection.connection);
            // Values travel as parameters of the prepared statements, never inside SQL text.
            const auto update = [&] {
                return session.exec_prepared("save_update", p.playerId, p.name, p.level, p.star, p.coins, p.country,
                                             p.countryCode);
            };
            SavedPlayer saved;
            session.exec("BEGIN");
            open = true;
            auto updated = update();
            // Two servers meeting a new player at once: the loser of the insert finds the winner's row.
            for (int attempt = 0; attempt < 2 && saved.key == 0; ++attempt) {
                if (attempt > 0) updated = update();
                if (!updated.empty()) {
                    saved.key = updated[0][0].as<std::int64_t>();
                    saved.before = standingOf(updated[0], 1);
                    saved.now = {p.level, p.star, updated[0][6].as<std::int64_t>(), p.countryCode,
                                 updated[0][7].as<std::int64_t>()};
                    break;
                }
                const auto inserted = session.exec_prepared("save_insert", p.playerId, p.name, p.level, p.star, p.coins,
                                                            p.country, p.countryCode);
                if (inserted.empty()) continue;
                saved.key = inserted[0][0].as<std::int64_t>();
                saved.now = {p.level, p.star, inserted[0][1].as<std::int64_t>(), p.countryCode, 1};
            }
            if (saved.key == 0) throw std::runtime_error("player row neither found nor inserted");
            beforeCommit(saved);
            open = false;
            session.exec("COMMIT");
            return saved;
        } catch (const pqxx::broken_connection& e) {
            connection.connection.reset();
            throw std::runtime_error(std::string("ranking database (PostgreSQL): ") + e.what());
        } catch (const pqxx::failure& e) {
            if (open) rollBack(connection);
            throw std::runtime_error(std::string("ranking database (PostgreSQL): ") + e.what());
        } catch (...) {
            if (open) rollBack(connection);  // the index refused the player: the row stays as it was
            throw;
        }
    }

    std::vector<StoredPlayer> load(const std::vector<std::int64_t>& keys) override {
        Lease connection(*this);
        try {
            std::string array = "{";
            for (std::size_t i = 0; i < keys.size(); ++i) array += (i ? "," : "") + std::to_string(keys[i]);
            array += "}";
            pqxx::read_transaction read(*connection.connection);
            const auto result = read.exec_prepared("by_key", array);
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
            throw std::runtime_error(std::string("ranking database (PostgreSQL): ") + e.what());
        }
    }

    void forEachStanding(const std::function<void(std::int64_t, const Standing&)>& visit) override {
        Lease connection(*this);
        try {
            std::int64_t after = 0;
            for (;;) {
                pqxx::read_transaction read(*connection.connection);
                const auto page = read.exec_prepared("standings", after);
                read.commit();
                if (page.empty()) return;
                for (const auto& row : page) {
                    after = row[0].as<std::int64_t>();
                    visit(after, standingOf(row, 1));
                }
            }
        } catch (const pqxx::failure& e) {
            throw std::runtime_error(std::string("ranking database (PostgreSQL): ") + e.what());
        }
    }

    // Saves take ROW EXCLUSIVE on the table, which SHARE holds back; reads go on. Preparing the save
    // statements takes it too: the connection `work` reads on is made before the lock.
    void holdingSaves(const std::function<void()>& work) override {
        auto reader = take();
        Lease connection(*this);
        release(std::move(reader));
        try {
            pqxx::work hold(*connection.connection);
            hold.exec("LOCK TABLE players IN SHARE MODE");
            work();
            hold.commit();
        } catch (const pqxx::failure& e) {
            throw std::runtime_error(std::string("ranking database (PostgreSQL): ") + e.what());
        }
    }

    bool remote() const override { return true; }

    std::int64_t seed(std::int64_t count) override {
        if (count <= 0) return 0;
        Lease connection(*this);
        try {
            pqxx::work work(*connection.connection);
            work.exec("SELECT pg_advisory_xact_lock(" + std::to_string(schemaLock) + ")");
            if (work.exec("SELECT EXISTS (SELECT 1 FROM players)")[0][0].as<bool>()) return 0;
            {
                // COPY: a million rows in seconds rather than minutes.
                pqxx::stream_to copy(work, "players",
                                     std::vector<std::string>{"player_id", "name", "level", "star", "coins", "country",
                                                              "country_code", "reached", "revision"});
                for (std::int64_t n = 1; n <= count; ++n) {
                    const auto p = seedPlayer(n);
                    copy << std::make_tuple(p.playerId, p.name, p.level, p.star, p.coins, p.country, p.countryCode, n,
                                            std::int64_t{1});
                }
                copy.complete();
            }
            work.exec_params("SELECT setval('players_reached', $1)", count);
            work.commit();
            return count;
        } catch (const pqxx::failure& e) {
            throw std::runtime_error(std::string("ranking database (PostgreSQL): ") + e.what());
        }
    }

private:
    using Connection = std::unique_ptr<pqxx::connection>;

    // A connection taken from the pool for one call; a broken one (reset) is not given back.
    struct Lease {
        explicit Lease(PostgresPlayerRecords& records) : records(records), connection(records.take()) {}
        ~Lease() { records.release(std::move(connection)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        PostgresPlayerRecords& records;
        Connection connection;
    };

    Connection connect() const { return std::make_unique<pqxx::connection>(url_); }

    static void prepare(pqxx::connection& connection) {
        connection.prepare("save_update",
                   "WITH old AS (SELECT id, level, star, reached, country_code, revision FROM players "
                   "WHERE player_id = $1::text FOR UPDATE) "
                   "UPDATE players p SET name = $2::text, level = $3::bigint, star = $4::bigint, coins = $5::bigint, "
                   "country = $6::text, country_code = $7::text, revision = p.revision + 1, "
                   "reached = CASE WHEN old.level = $3::bigint AND old.star = $4::bigint THEN p.reached "
                   "ELSE nextval('players_reached') END "
                   "FROM old WHERE p.id = old.id "
                   "RETURNING old.id, old.level, old.star, old.reached, old.country_code, old.revision, "
                   "p.reached, p.revision");
        connection.prepare("save_insert",
                   "INSERT INTO players (player_id, name, level, star, coins, country, country_code, "
                   "reached, revision) VALUES ($1, $2, $3, $4, $5, $6, $7, nextval('players_reached'), 1) "
                   "ON CONFLICT (player_id) DO NOTHING RETURNING id, reached");
        connection.prepare("by_key",
                           "SELECT id, player_id, name, level, star, coins, country, country_code FROM players "
                           "WHERE id = ANY($1::bigint[])");
        connection.prepare("standings",
                           "SELECT id, level, star, reached, country_code, revision FROM players "
                           "WHERE id > $1 ORDER BY id LIMIT 10000");
    }

    // After a failed save: the connection is given back outside any transaction, or not at all.
    static void rollBack(Lease& connection) {
        if (!connection.connection) return;
        try {
            pqxx::nontransaction session(*connection.connection);
            session.exec("ROLLBACK");
        } catch (const std::exception&) {
            connection.connection.reset();
        }
    }

    Connection take() {
        {
            const std::lock_guard lock(poolMutex_);
            if (!idle_.empty()) {
                auto connection = std::move(idle_.back());
                idle_.pop_back();
                return connection;
            }
        }
        try {
            auto connection = connect();
            prepare(*connection);
            return connection;
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("ranking database (PostgreSQL): ") + e.what());
        }
    }

    void release(Connection connection) {
        if (!connection || !connection->is_open()) return;
        const std::lock_guard lock(poolMutex_);
        idle_.push_back(std::move(connection));
    }

    const std::string url_;
    std::mutex poolMutex_;
    std::vector<Connection> idle_;
};

}  // namespace

std::unique_ptr<PlayerRecords> openPostgresPlayerRecords(const std::string& url) {
    return std::make_unique<PostgresPlayerRecords>(url);
}

}  // namespace pairpile::server
