// A thread whose save finds fewer batches under way than the limit runs one itself, with every save
// queued by then; the others sleep until theirs is done. No thread of the store's own: a save alone on a
// quiet server costs no hand-over.
#include "save_batches.h"

#include <spdlog/spdlog.h>

#include <string_view>
#include <unordered_set>

namespace pairpile::server {

SaveBatches::Outcome SaveBatches::save(const PlayerRecord& player, const std::function<void()>& onNewPlayer) {
    Waiting mine{player, onNewPlayer};
    std::unique_lock lock(mutex_);
    queue_.push_back(&mine);
    while (!mine.done) {
        // A save taken into another thread's batch only waits: running one of what is left
        // (nothing, often) would spin until that batch ends.
        if (mine.taken || running_ >= parallel_) mine.wake.wait(lock);
        else runBatch(lock);
    }
    if (mine.refused) std::rethrow_exception(mine.refused);
    return mine.outcome;
}

std::size_t SaveBatches::queued() {
    const std::lock_guard lock(mutex_);
    return queue_.size();
}

void SaveBatches::runBatch(std::unique_lock<std::mutex>& lock) {
    ++running_;
    // A player saved twice at once: the later save waits for the next batch, which then reads the
    // earlier one's row as the old one.
    std::vector<Waiting*> batch;
    std::unordered_set<std::string_view> players;
    std::size_t kept = 0;
    for (auto* waiting : queue_) {
        if (batch.size() < batchLimit && players.insert(waiting->player.playerId).second) {
            waiting->taken = true;
            batch.push_back(waiting);
        } else {
            queue_[kept++] = waiting;
        }
    }
    queue_.resize(kept);
    lock.unlock();

    std::vector<BatchedSave> saves;
    std::vector<std::optional<std::int64_t>> positions(batch.size());
    // The moves the index made, by save: taken back should the store not keep the save after all.
    std::vector<Move> moves;
    std::vector<std::size_t> of;
    bool placed = false;
    try {
        saves.reserve(batch.size());
        for (const auto* waiting : batch) saves.push_back({waiting->player, {}, nullptr});
        records_.saveAll(saves, [&](std::vector<BatchedSave>& made) {
            moves.clear();
            of.clear();
            for (std::size_t i = 0; i < made.size(); ++i) {
                if (made[i].refused) continue;
                const auto& saved = made[i].saved;
                if (!saved.before && batch[i]->onNewPlayer) {
                    try {
                        batch[i]->onNewPlayer();
                    } catch (...) {
                        made[i].refused = std::current_exception();
                        continue;
                    }
                }
                moves.push_back({saved.key, saved.before, saved.now});
                of.push_back(i);
            }
            const auto found = index_.placeAndFindAll(moves);
            placed = true;
            for (std::size_t m = 0; m < of.size(); ++m) positions[of[m]] = found[m];
        });
    } catch (...) {
        saves.resize(batch.size());
        for (auto& s : saves)
            if (!s.refused) s.refused = std::current_exception();
    }
    // The commit failed after the index had the players (the database went away, say): the index must
    // not list what the store does not hold.
    if (placed) {
        std::vector<Move> lost;
        for (std::size_t m = 0; m < of.size(); ++m)
            if (saves[of[m]].refused) lost.push_back(moves[m]);
        if (!lost.empty()) {
            try {
                index_.undo(lost);
            } catch (const std::exception& e) {
                spdlog::error("ranking: {} moves of saves not stored stay in the rank index: {}", lost.size(),
                              e.what());
            }
        }
    }

    lock.lock();
    for (std::size_t i = 0; i < batch.size(); ++i) {
        batch[i]->outcome = {saves[i].saved, positions[i]};
        batch[i]->refused = saves[i].refused;
        batch[i]->done = true;
        batch[i]->wake.notify_one();
    }
    --running_;
    if (!queue_.empty()) queue_.front()->wake.notify_one();  // the next batch's runner
}

}  // namespace pairpile::server
