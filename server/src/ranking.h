// The ranking: stores each request's player record and answers positions and the two lists.
//
// A list is the top ten of its players, then, when the caller is not among them, the rows around the
// caller that are not already listed: up to two above, the caller, up to two below, each with its own
// position. "Global" covers all players, "Local" the players with the caller's country code (empty when
// the caller has none). Thread-safe.
#pragma once

#include "player_record.h"
#include "player_records.h"
#include "rank_index.h"
#include "save_batches.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace pairpile::server {

struct RankedPlayer {
    PlayerRecord player;
    std::int64_t position = 0;
};

struct RankingLists {
    std::vector<RankedPlayer> global;
    std::vector<RankedPlayer> local;
};

class Ranking {
public:
    static constexpr std::size_t topCount = 10;
    static constexpr std::size_t neighbours = 2;

    // How often one of the processes sharing an index compares it with the records.
    static constexpr std::chrono::minutes checkEvery{10};

    // Fills the index from the records when it needs it, or always with `refill` (after a bulk load into
    // the records, which a shared index cannot know about). A shared index already filled is compared
    // with the records (checkIndex()).
    Ranking(std::unique_ptr<PlayerRecords> records, std::unique_ptr<RankIndex> index, bool refill = false);
    ~Ranking();

    // Called before a player not seen before is stored; throws to keep the player out.
    using NewPlayerCheck = std::function<void()>;

    // Stores the player and returns the player's position among all players. Throws SaveRefused when
    // the store takes no save now: it cannot write, a shared store or index cannot be reached, or the
    // index lost its data and is being filled again (which the first save to find out starts).
    std::int64_t record(const PlayerRecord& player, const NewPlayerCheck& onNewPlayer = {});
    // Whether recordLater() gathers saves into batches (a remote store and a shared index): a save then
    // costs its caller no waiting thread.
    bool savesLater() const { return batches_ != nullptr; }
    // record() without waiting: `done` gets the position, or what record() would throw, on a batch thread
    // once the save's batch is committed or refused. Only where savesLater().
    using Recorded = std::function<void(std::int64_t position, std::exception_ptr refused)>;
    void recordLater(PlayerRecord player, NewPlayerCheck onNewPlayer, Recorded done);
    // Stores the player and returns both lists as the player now sees them.
    RankingLists recordAndList(const PlayerRecord& player, const NewPlayerCheck& onNewPlayer = {});

    // Why saves cannot be stored now: the store's (see PlayerRecords), the index's, or its filling.
    // A remote store and index are tried first, at most once a second.
    std::optional<std::string> writeProblem();
    // Runs the saves queued for a batch, then takes no more and stores those answered; returns how many
    // of them could not be stored.
    std::size_t close() {
        batches_.reset();
        return records_->close();
    }

    // Compares every entry of a shared index with the records and mends those that differ (an entry the
    // records do not hold, a player missing or listed with another score), saves held only while the
    // differing players' rows are read again. Returns whether anything was mended.
    bool checkIndex();

    // Players in the rank index's list of all players.
    std::size_t playerCount();

    // Whether the calls above wait on other processes (PostgreSQL, Redis).
    bool waits() const;

private:
    // Empties the index and places every stored player, while no save runs.
    void fill();
    // After a save found the index lost: fills it again (or waits for the process that does) on the
    // keeper thread, saves refused meanwhile.
    void refillSoon();
    // The keeper thread of a shared index: refills when asked, and the periodic check.
    void keep();
    [[noreturn]] void refuse(const IndexUnavailable& e);
    // What record() throws for what kept a save out: SaveRefused for an index that cannot be used now.
    std::exception_ptr refusal(std::exception_ptr why);

    std::vector<RankedPlayer> list(std::string_view name, std::int64_t key, const Standing& standing);
    // Nothing for an index that keeps itself consistent; otherwise the lock of the in-process index.
    std::unique_lock<std::shared_mutex> forWriting();
    std::shared_lock<std::shared_mutex> forReading();

    std::shared_mutex mutex_;
    std::unique_ptr<PlayerRecords> records_;
    std::unique_ptr<RankIndex> index_;
    // For a remote store: saves go in batches.
    std::unique_ptr<SaveBatches> batches_;

    std::mutex keeperMutex_;
    std::condition_variable keeperWake_;
    bool stopping_ = false;
    std::atomic<bool> refilling_{false};
    std::atomic<std::int64_t> lastProbe_{0};  // steady clock, ms
    std::thread keeper_;  // last: it starts once everything it uses is there
};

}  // namespace pairpile::server
