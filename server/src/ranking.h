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

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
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

    // Fills the index from the records when it needs it, or always with `refill` (after a bulk load into
    // the records, which a shared index cannot know about).
    Ranking(std::unique_ptr<PlayerRecords> records, std::unique_ptr<RankIndex> index, bool refill = false);

    // Called before a player not seen before is stored; throws to keep the player out.
    using NewPlayerCheck = std::function<void()>;

    // Stores the player and returns the player's position among all players. Throws SaveRefused when
    // the store takes no save now.
    std::int64_t record(const PlayerRecord& player, const NewPlayerCheck& onNewPlayer = {});
    // Stores the player and returns both lists as the player now sees them.
    RankingLists recordAndList(const PlayerRecord& player, const NewPlayerCheck& onNewPlayer = {});

    // The store's, see PlayerRecords.
    std::optional<std::string> writeProblem() { return records_->writeProblem(); }
    std::size_t close() { return records_->close(); }

    // Players in the rank index's list of all players.
    std::size_t playerCount();

    // Whether the calls above wait on other processes (PostgreSQL, Redis).
    bool waits() const;

private:
    std::vector<RankedPlayer> list(std::string_view name, std::int64_t key, const Standing& standing);
    // Nothing for an index that keeps itself consistent; otherwise the lock of the in-process index.
    std::unique_lock<std::shared_mutex> forWriting();
    std::shared_lock<std::shared_mutex> forReading();

    std::shared_mutex mutex_;
    std::unique_ptr<PlayerRecords> records_;
    std::unique_ptr<RankIndex> index_;
    // For a remote store: saves go in batches.
    std::unique_ptr<SaveBatches> batches_;
};

}  // namespace pairpile::server
