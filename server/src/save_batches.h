// Group commit for a remote store: saves handed over by any connection of the process gather for a short,
// bounded while and go together, one transaction and one index update for all of them, each request then
// told its own place. Round trips and the store's work per call are paid once a batch rather than once a
// save, and a few batch threads do the waiting instead of a thread a request.
//
// Gathering: a batch closes once it holds as many saves as the largest of the last few batches (the
// players answered together come back together), or batchLimit, or at the latest `gathering` after its
// first save was handed over; so a save waits at most that long before its batch starts, and a save
// alone on a quiet server not at all. A save is answered only once its batch is committed (or refused),
// so a crash loses no answered save.
#pragma once

#include "player_records.h"
#include "rank_index.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace pairpile::server {

class SaveBatches {
public:
    // At most this many saves in one batch.
    static constexpr std::size_t batchLimit = 256;
    // By default this many batches under way at once, each on a thread of its own: while one waits on
    // the stores, the next gathers.
    static constexpr std::size_t defaultRunners = 2;
    // By default a batch gathers saves for this long after its first one.
    static constexpr std::chrono::microseconds defaultGathering{500};

    SaveBatches(PlayerRecords& records, RankIndex& index, std::size_t runners = defaultRunners,
                std::chrono::microseconds gathering = defaultGathering);
    // Runs what is queued, then stops the batch threads.
    ~SaveBatches();
    SaveBatches(const SaveBatches&) = delete;
    SaveBatches& operator=(const SaveBatches&) = delete;

    struct Outcome {
        SavedPlayer saved;
        std::optional<std::int64_t> position;  // among all players, after the save
    };
    // Called once, on a batch thread, when the save is stored (`refused` null) or kept out (`refused`
    // says why; the row is then left as it was). It must not wait: it hands the answer on.
    using Done = std::function<void(const Outcome& outcome, std::exception_ptr refused)>;

    // Queues the player's save for the next batch. `onNewPlayer` runs on the batch thread before a
    // player not seen before is stored; it throws to keep the player out.
    void submit(PlayerRecord player, std::function<void()> onNewPlayer, Done done);
    // submit(), waiting for the outcome; throws what kept the save out.
    Outcome save(const PlayerRecord& player, const std::function<void()>& onNewPlayer);
    // How many saves wait for a batch now.
    std::size_t queued();

private:
    struct Waiting {
        PlayerRecord player;
        std::function<void()> onNewPlayer;
        Done done;
        std::chrono::steady_clock::time_point since;
    };

    void runner();
    // Whether a queued save's player is in no batch under way.
    bool takeable() const;
    // Takes the queued saves (one per player and none of a player in a batch under way; the others are
    // left for a later batch) and runs them, the lock let go meanwhile.
    void runBatch(std::unique_lock<std::mutex>& lock);

    PlayerRecords& records_;
    RankIndex& index_;
    const std::chrono::microseconds gathering_;
    std::mutex mutex_;
    std::condition_variable work_;  // a save came to an empty queue, a batch ended, or stopping
    std::condition_variable full_;  // the queue holds gatherUpTo_ saves, or stopping
    std::deque<Waiting> queue_;
    std::unordered_set<std::string> underWay_;  // players in batches under way
    // The sizes of the last batches, and the largest of them: what a batch gathers up to.
    std::array<std::size_t, 16> recent_{};
    std::size_t nextRecent_ = 0;
    std::size_t gatherUpTo_ = 1;
    bool stopping_ = false;
    std::vector<std::thread> runners_;  // last: they start once everything they use is there
};

}  // namespace pairpile::server
