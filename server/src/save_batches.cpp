// The event loops only queue a save and go on; a batch thread wakes once for the first save of an empty
// queue and once more when the batch is gathered (the saves in between wake nobody), runs the batch and
// hands each outcome to its Done. No condition variable per save.
#include "save_batches.h"

#include <spdlog/spdlog.h>

#include <algorithm>


namespace pairpile::server {

SaveBatches::SaveBatches(PlayerRecords& records, RankIndex& index, std::size_t runners,
                         std::chrono::microseconds gathering)
    : records_(records), index_(index), gathering_(gathering) {
    for (std::size_t i = 0; i < std::max<std::size_t>(1, runners); ++i) runners_.emplace_back([this] { runner(); });
}

SaveBatches::~SaveBatches() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    full_.notify_all();
    for (auto& t : runners_) t.join();
}

void SaveBatches::submit(PlayerRecord player, std::function<void()> onNewPlayer, Done done) {
    bool first = false;
    bool full = false;
    {
        std::unique_lock lock(mutex_);
        if (stopping_) {
            lock.unlock();
            done({}, std::make_exception_ptr(SaveRefused("the server is stopping")));
            return;
        }
        first = queue_.empty();
        queue_.push_back(
            {std::move(player), std::move(onNewPlayer), std::move(done), std::chrono::steady_clock::now()});
        full = queue_.size() == gatherUpTo_;
    }
    if (first) work_.notify_one();
    if (full) full_.notify_one();
}

SaveBatches::Outcome SaveBatches::save(const PlayerRecord& player, const std::function<void()>& onNewPlayer) {
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    Outcome outcome;
    std::exception_ptr refused;
    submit(player, onNewPlayer, [&](const Outcome& o, std::exception_ptr why) {
        const std::lock_guard lock(mutex);
        outcome = o;
        refused = why;
        done = true;
        wake.notify_one();
    });
    std::unique_lock lock(mutex);
    wake.wait(lock, [&] { return done; });
    if (refused) std::rethrow_exception(refused);
    return outcome;
}

std::size_t SaveBatches::queued() {
    const std::lock_guard lock(mutex_);
    return queue_.size();
}

bool SaveBatches::takeable() const {
    for (const auto& waiting : queue_)
        if (!underWay_.count(waiting.player.playerId)) return true;
    return false;
}

void SaveBatches::runner() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return takeable() || (stopping_ && queue_.empty()); });
        if (!takeable()) return;  // stopping, every save run
        if (!stopping_ && queue_.size() < gatherUpTo_)
            full_.wait_until(lock, queue_.front().since + gathering_,
                             [&] { return stopping_ || queue_.size() >= gatherUpTo_; });
        runBatch(lock);
    }
}

void SaveBatches::runBatch(std::unique_lock<std::mutex>& lock) {
    // A player saved twice at once: the later save waits for a later batch, which then reads the
    // earlier one's row as the old one. Saves keep their order otherwise.
    std::vector<Waiting> batch;
    for (auto it = queue_.begin(); it != queue_.end() && batch.size() < batchLimit;) {
        if (underWay_.insert(it->player.playerId).second) {
            batch.push_back(std::move(*it));
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
    recent_[nextRecent_++ % recent_.size()] = batch.size();
    gatherUpTo_ = std::clamp<std::size_t>(*std::max_element(recent_.begin(), recent_.end()), 1, batchLimit);
    // Saves arrived meanwhile: another batch thread may gather them while this one runs.
    if (takeable()) work_.notify_one();
    lock.unlock();

    std::vector<BatchedSave> saves;
    std::vector<std::optional<std::int64_t>> positions(batch.size());
    // The moves the index made, by save: taken back should the store not keep the save after all.
    std::vector<Move> moves;
    std::vector<std::size_t> of;
    bool placed = false;
    try {
        saves.reserve(batch.size());
        for (const auto& waiting : batch) saves.push_back({waiting.player, {}, nullptr});
        records_.saveAll(saves, [&](std::vector<BatchedSave>& made) {
            moves.clear();
            of.clear();
            for (std::size_t i = 0; i < made.size(); ++i) {
                if (made[i].refused) continue;
                const auto& saved = made[i].saved;
                if (!saved.before && batch[i].onNewPlayer) {
                    try {
                        batch[i].onNewPlayer();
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

    for (std::size_t i = 0; i < batch.size(); ++i) {
        try {
            batch[i].done({saves[i].saved, positions[i]}, saves[i].refused);
        } catch (const std::exception& e) {
            spdlog::error("ranking: a save's answer could not be handed on: {}", e.what());
        }
    }

    lock.lock();
    for (const auto& waiting : batch) underWay_.erase(waiting.player.playerId);
    // Saves of these players held back, or saves that came while every batch thread was busy.
    if (takeable()) work_.notify_one();
}

}  // namespace pairpile::server
