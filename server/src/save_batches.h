// Group commit for a remote store: the saves of requests arriving while the store is busy with as many
// batches as it may have under way wait and go together as the next one, one transaction and one index
// update for all of them, each request then told its own place. Round trips and the store's work per
// call are paid once a batch rather than once a save.
#pragma once

#include "player_records.h"
#include "rank_index.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace pairpile::server {

class SaveBatches {
public:
    // At most this many saves in one batch.
    static constexpr std::size_t batchLimit = 256;
    // By default at most this many batches under way at once: saves beyond them wait and go together.
    static constexpr std::size_t parallelBatches = 8;

    SaveBatches(PlayerRecords& records, RankIndex& index, std::size_t parallel = parallelBatches)
        : records_(records), index_(index), parallel_(parallel) {}

    struct Outcome {
        SavedPlayer saved;
        std::optional<std::int64_t> position;  // among all players, after the save
    };
    // Stores the player with the saves of the same batch and places it in the index. `onNewPlayer` runs
    // before a player not seen before is stored; it throws to keep the player out. Throws what kept the
    // save out; the row is then left as it was.
    Outcome save(const PlayerRecord& player, const std::function<void()>& onNewPlayer);
    // How many saves wait for a batch now.
    std::size_t queued();

private:
    struct Waiting {
        const PlayerRecord& player;
        const std::function<void()>& onNewPlayer;
        std::condition_variable wake;
        bool taken = false;  // in a batch under way
        bool done = false;
        Outcome outcome;
        std::exception_ptr refused;
    };

    // Takes the queued saves (one per player, the others left for the next batch) and runs them.
    void runBatch(std::unique_lock<std::mutex>& lock);

    PlayerRecords& records_;
    RankIndex& index_;
    const std::size_t parallel_;
    std::mutex mutex_;
    std::vector<Waiting*> queue_;
    std::size_t running_ = 0;
};

}  // namespace pairpile::server
