// Positions and lists over the records and the rank index. An index that is not thread-safe is kept in
// step with the records under a lock, saves exclusive and lists shared; a thread-safe one needs none
// (the records place each player under that player's lock, which a shared store holds across processes).
#include "ranking.h"

#include <algorithm>
#include <stdexcept>

namespace pairpile::server {

Ranking::Ranking(std::unique_ptr<PlayerRecords> records, std::unique_ptr<RankIndex> index, bool refill)
    : records_(std::move(records)), index_(std::move(index)) {
    if (records_->remote() && index_->concurrent()) batches_ = std::make_unique<SaveBatches>(*records_, *index_);
    if (!index_->startRebuild() && !refill) return;
    records_->holdingSaves([this] {
        constexpr std::size_t batchSize = 10000;
        std::vector<std::pair<std::int64_t, Standing>> batch;
        batch.reserve(batchSize);
        records_->forEachStanding([&](std::int64_t key, const Standing& standing) {
            batch.emplace_back(key, standing);
            if (batch.size() < batchSize) return;
            index_->placeAll(batch);
            batch.clear();
        });
        index_->placeAll(batch);
    });
    index_->finishRebuild();
}

std::unique_lock<std::shared_mutex> Ranking::forWriting() {
    return index_->concurrent() ? std::unique_lock<std::shared_mutex>() : std::unique_lock(mutex_);
}

bool Ranking::waits() const { return records_->remote() || index_->remote(); }

std::size_t Ranking::playerCount() {
    const auto lock = forReading();
    return index_->size(allPlayers);
}

std::shared_lock<std::shared_mutex> Ranking::forReading() {
    return index_->concurrent() ? std::shared_lock<std::shared_mutex>() : std::shared_lock(mutex_);
}

std::int64_t Ranking::record(const PlayerRecord& player, const NewPlayerCheck& onNewPlayer) {
    std::optional<std::int64_t> position;
    if (batches_) {
        position = batches_->save(player, onNewPlayer).position;
    } else {
        const auto lock = forWriting();
        records_->save(player, [&](const SavedPlayer& saved) {
            if (!saved.before && onNewPlayer) onNewPlayer();
            position = index_->placeAndFind(saved.key, saved.before, saved.now);
        });
    }
    if (!position) throw std::runtime_error("a player just placed is missing from the rank index");
    return *position;
}

RankingLists Ranking::recordAndList(const PlayerRecord& player, const NewPlayerCheck& onNewPlayer) {
    const auto saved = [&] {
        if (batches_) return batches_->save(player, onNewPlayer).saved;
        const auto lock = forWriting();
        return records_->save(player, [&](const SavedPlayer& s) {
            if (!s.before && onNewPlayer) onNewPlayer();
            index_->place(s.key, s.before, s.now);
        });
    }();
    const auto lock = forReading();
    RankingLists lists;
    lists.global = list(allPlayers, saved.key, saved.now);
    if (!saved.now.countryCode.empty()) lists.local = list(saved.now.countryCode, saved.key, saved.now);
    return lists;
}

std::vector<RankedPlayer> Ranking::list(std::string_view name, std::int64_t key, const Standing& standing) {
    // A slice ends where the list ends: no size to read, none that other saves could make stale.
    auto ranked = index_->slice(name, 0, topCount);
    if (const auto place = index_->placeOf(name, key, standing); place && place->ordinal >= topCount) {
        const auto from = std::max(topCount, place->ordinal - std::min(place->ordinal, neighbours));
        const auto around = index_->slice(name, from, place->ordinal + neighbours + 1 - from);
        ranked.insert(ranked.end(), around.begin(), around.end());
    }

    std::vector<std::int64_t> keys;
    keys.reserve(ranked.size());
    for (const auto& r : ranked) keys.push_back(r.key);
    const auto rows = records_->load(keys);

    std::vector<RankedPlayer> players;
    players.reserve(rows.size());
    for (std::size_t r = 0, k = 0; r < rows.size(); ++r) {
        while (ranked[k].key != rows[r].key) ++k;  // load() keeps the order and only drops unknown keys
        players.push_back({rows[r].record, ranked[k].position});
    }
    return players;
}

}  // namespace pairpile::server
