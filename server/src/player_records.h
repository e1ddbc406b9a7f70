// Durable storage of the players' latest records, one row per `playerId`.
//
// Each row has a storage key (stable for the player) and a `reached` counter that changes only when the
// player's level or star count changes, so that among equal scores the earlier arrival stays ahead.
// Implementations are thread-safe and call `beforeCommit` under the player's own lock, which keeps a
// thread-safe index in step with them; Ranking adds a lock only for an index that is not.
#pragma once

#include "player_record.h"
#include "rank_index.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace pairpile::server {

// Thrown by save() when the store takes no save now: it cannot write, or it holds as many players as it
// may. The row is left as it was; the caller is told to come back later.
class SaveRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SavedPlayer {
    std::int64_t key = 0;
    Standing now;
    std::optional<Standing> before;  // none for a player seen for the first time
};

// One save of saveAll(): the store fills in `saved`; `refused` says why the row was left as it was.
struct BatchedSave {
    PlayerRecord player;
    SavedPlayer saved;
    std::exception_ptr refused;
};

struct StoredPlayer {
    std::int64_t key = 0;
    PlayerRecord record;
};

class PlayerRecords {
public:
    virtual ~PlayerRecords() = default;

    // Inserts or replaces the player's row and calls `beforeCommit` while the row is still locked, so
    // that index updates of one player happen in the order of its saves. Throws std::runtime_error when
    // the store or `beforeCommit` fails (SaveRefused when the store takes no save now); the row is left
    // as it was then.
    virtual SavedPlayer save(const PlayerRecord& player,
                             const std::function<void(const SavedPlayer&)>& beforeCommit) = 0;
    // save() for several players at once, each at most once: `beforeCommit` is called one time, the rows
    // still locked, with every save made; it sets `refused` on those it keeps out, or throws to keep out
    // all. Throws nothing: what kept a save out is in its `refused`. Without a store of its own, one save()
    // after the other.
    using BatchCommit = std::function<void(std::vector<BatchedSave>&)>;
    virtual void saveAll(std::vector<BatchedSave>& saves, const BatchCommit& beforeCommit) {
        for (auto& s : saves) {
            try {
                s.saved = save(s.player, [&](const SavedPlayer& saved) {
                    std::vector<BatchedSave> one{{s.player, saved, nullptr}};
                    beforeCommit(one);
                    if (one[0].refused) std::rethrow_exception(one[0].refused);
                });
            } catch (...) {
                s.refused = std::current_exception();
            }
        }
    }
    // Why answered saves cannot reach storage now, while that lasts (for a remote store: why it cannot
    // be reached, from the last call or probe()).
    virtual std::optional<std::string> writeProblem() { return std::nullopt; }
    // Tries the store now (a round trip where it is remote), for writeProblem().
    virtual void probe() {}
    // The standings of the given keys, those stored (in no particular order).
    virtual std::vector<std::pair<std::int64_t, Standing>> standings(const std::vector<std::int64_t>& keys) {
        std::vector<std::pair<std::int64_t, Standing>> found;
        const std::unordered_set<std::int64_t> wanted(keys.begin(), keys.end());
        forEachStanding([&](std::int64_t key, const Standing& s) {
            if (wanted.count(key)) found.emplace_back(key, s);
        });
        return found;
    }
    // Takes no more saves and stores those answered; returns how many of them could not be stored.
    virtual std::size_t close() { return 0; }
    // The rows of the given keys, in the same order; unknown keys are left out.
    virtual std::vector<StoredPlayer> load(const std::vector<std::int64_t>& keys) = 0;
    // Every player's standing, to rebuild a rank index.
    virtual void forEachStanding(const std::function<void(std::int64_t key, const Standing&)>& visit) = 0;
    // Runs `work` while no save can run, in any process sharing the store: a rebuild of a shared index
    // then reads the standings no save is moving meanwhile.
    virtual void holdingSaves(const std::function<void()>& work) { work(); }
    // Whether calls wait on another process (a network round trip).
    virtual bool remote() const { return false; }

    // For benchmarks: when the store holds no player, adds `count` made-up ones in one go and returns
    // `count`; otherwise adds none and returns 0. Player n (1-based) is seedPlayer(n).
    virtual std::int64_t seed(std::int64_t count) = 0;
};

// The made-up player n of seed(): id "seed-<n>", name "Player <n>", level 1 + (n * 7919) % 1000,
// star (n * 104729) % 5000, coins n % 1000, one of 20 countries by n % 20.
PlayerRecord seedPlayer(std::int64_t n);

// The embedded store: one SQLite file (":memory:" for a throw-away one). Every row is held in memory
// and answered from there, `limits.maxPlayers` rows at most (a new player beyond them is refused); saves reach
// the file a few milliseconds after they return, all of them by close() unless the file cannot be
// written. While a write fails, new saves are refused. Throws std::runtime_error when the file cannot be
// opened or set up.
struct SqliteLimits {
    std::size_t maxPlayers = std::size_t(-1);
    // Write-ahead log pages after which the log is copied into the database and cut back to nothing, so
    // that the file stays within them and one write.
    int walPages = 8192;
    // SQLite's page cache of the store's connection: the resident size is the players held plus this
    // plus the mapped file pages the kernel keeps (--sqlite-cache).
    std::size_t cacheBytes = std::size_t{256} << 20;
};
std::unique_ptr<PlayerRecords> openSqlitePlayerRecords(const std::string& path, SqliteLimits limits = {});

// The shared store of the scale-out mode, at a "postgresql://" address. Throws std::runtime_error when
// the database cannot be reached or set up.
std::unique_ptr<PlayerRecords> openPostgresPlayerRecords(const std::string& url);

}  // namespace pairpile::server
