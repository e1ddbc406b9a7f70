// Positions and lists over the records and the rank index. An index that is not thread-safe is kept in
// step with the records under a lock, saves exclusive and lists shared; a thread-safe one needs none
// (the records place each player under that player's lock, which a shared store holds across processes).
#include "ranking.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace pairpile::server {

Ranking::Ranking(std::unique_ptr<PlayerRecords> records, std::unique_ptr<RankIndex> index, bool refill)
    : records_(std::move(records)), index_(std::move(index)) {
    if (records_->remote() && index_->concurrent()) batches_ = std::make_unique<SaveBatches>(*records_, *index_);
    if (index_->startRebuild() || refill) fill();
    else checkIndex();
    if (index_->remote()) keeper_ = std::thread([this] { keep(); });
}

Ranking::~Ranking() {
    if (!keeper_.joinable()) return;
    {
        const std::lock_guard lock(keeperMutex_);
        stopping_ = true;
    }
    keeperWake_.notify_one();
    keeper_.join();
}

void Ranking::fill() {
    records_->holdingSaves([this] {
        index_->clear();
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
        // Still holding saves: none may find the index unfilled once its lists are in.
        index_->finishRebuild();
    });
}

// In two steps, so that saves wait only for the second: the lists are read beside the records while
// saves go on, and each entry that differs (an entry the records do not hold, a player missing or listed
// with another standing) is a suspect; then, while no save runs, the suspects' rows are read again and
// their entries mended. A save under way when the lists were read makes a suspect that needs no mending.
bool Ranking::checkIndex() {
    struct Row {
        Standing standing;
        bool inAll = false;
        bool inCountry = false;
    };
    std::unordered_map<std::int64_t, Row> rows;
    records_->forEachStanding([&](std::int64_t key, const Standing& s) { rows[key].standing = s; });
    std::vector<RankIndex::Listed> seen;  // entries that differ from their row
    std::unordered_set<std::int64_t> suspects;
    const auto same = [](const Standing& listed, const Standing& stored) {
        return listed.level == stored.level && listed.star == stored.star && listed.reached == stored.reached;
    };
    for (const auto& [list, size] : index_->sizes()) {
        const bool all = list == allPlayers;
        index_->forEachEntry(list, [&](std::int64_t key, const Standing& listed) {
            const auto row = rows.find(key);
            if (row != rows.end() && same(listed, row->second.standing) &&
                (all || row->second.standing.countryCode == list)) {
                (all ? row->second.inAll : row->second.inCountry) = true;
                return;
            }
            seen.push_back({list, key, listed});
            suspects.insert(key);
        });
    }
    for (const auto& [key, row] : rows)
        if (!row.inAll || (!row.standing.countryCode.empty() && !row.inCountry)) suspects.insert(key);
    if (suspects.empty()) return false;

    bool mended = false;
    records_->holdingSaves([&] {
        const auto stored = records_->standings({suspects.begin(), suspects.end()});
        std::unordered_map<std::int64_t, const Standing*> now;
        for (const auto& [key, s] : stored) now[key] = &s;
        std::vector<RankIndex::Listed> drop;
        for (const auto& entry : seen) {
            const auto it = now.find(entry.key);
            if (it == now.end() || !same(entry.standing, *it->second) ||
                (entry.list != allPlayers && entry.list != it->second->countryCode))
                drop.push_back(entry);
        }
        // Suspects that saves under way made change nothing.
        const auto changed = index_->repair(drop, stored);
        if (changed > 0)
            spdlog::warn("ranking: the rank index differed from the store: {} of its entries taken out or added",
                         changed);
        mended = changed > 0;
    });
    return mended;
}

void Ranking::refillSoon() {
    if (refilling_.exchange(true)) return;
    spdlog::warn("ranking: the rank index lost its data; saves are refused until it is filled again");
    { const std::lock_guard lock(keeperMutex_); }  // the keeper is waiting, or sees the flag when it looks
    keeperWake_.notify_one();
}

void Ranking::keep() {
    auto nextCheck = std::chrono::steady_clock::now() + checkEvery;
    std::unique_lock lock(keeperMutex_);
    while (!stopping_) {
        keeperWake_.wait_until(lock, nextCheck, [&] { return stopping_ || refilling_; });
        if (stopping_) return;
        lock.unlock();
        try {
            if (refilling_) {
                const auto start = std::chrono::steady_clock::now();
                if (index_->startRebuild()) {
                    fill();
                    spdlog::info("ranking: the rank index is filled again, in {:.1f} s",
                                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                }
                refilling_ = false;
            } else {
                nextCheck = std::chrono::steady_clock::now() + checkEvery;
                if (index_->takeCheckTurn(std::chrono::duration_cast<std::chrono::milliseconds>(checkEvery)))
                    checkIndex();
            }
        } catch (const std::exception& e) {
            // A store that cannot be reached: tried again in a second.
            spdlog::error("ranking: {}", e.what());
            lock.lock();
            keeperWake_.wait_for(lock, std::chrono::seconds(1), [&] { return stopping_; });
            continue;
        }
        lock.lock();
    }
}

void Ranking::refuse(const IndexUnavailable& e) {
    if (dynamic_cast<const IndexLost*>(&e)) refillSoon();
    throw SaveRefused(e.what());
}

std::optional<std::string> Ranking::writeProblem() {
    if (waits()) {
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
        auto last = lastProbe_.load();
        if (now - last >= 1000 && lastProbe_.compare_exchange_strong(last, now)) {
            records_->probe();
            try {
                index_->probe();
            } catch (const IndexLost&) {
                refillSoon();
            }
        }
    }
    if (auto problem = records_->writeProblem()) return problem;
    if (auto problem = index_->problem()) return problem;
    if (refilling_) return std::string("ranking index (Redis) is being filled again from the database");
    return std::nullopt;
}

std::unique_lock<std::shared_mutex> Ranking::forWriting() {
    return index_->concurrent() ? std::unique_lock<std::shared_mutex>() : std::unique_lock(mutex_);
}

bool Ranking::waits() const { return records_->remote() || index_->remote(); }

std::size_t Ranking::playerCount() {
    const auto lock = forReading();
    try {
        return index_->size(allPlayers);
    } catch (const IndexUnavailable&) {
        return 0;  // a shared index that cannot be reached: /health says why
    }
}

std::shared_lock<std::shared_mutex> Ranking::forReading() {
    return index_->concurrent() ? std::shared_lock<std::shared_mutex>() : std::shared_lock(mutex_);
}

std::exception_ptr Ranking::refusal(std::exception_ptr why) {
    try {
        std::rethrow_exception(why);
    } catch (const IndexUnavailable& e) {
        if (dynamic_cast<const IndexLost*>(&e)) refillSoon();
        return std::make_exception_ptr(SaveRefused(e.what()));
    } catch (...) {
        return std::current_exception();
    }
}

void Ranking::recordLater(PlayerRecord player, NewPlayerCheck onNewPlayer, Recorded done) {
    if (refilling_) {
        done(0, std::make_exception_ptr(SaveRefused("the ranking index is being filled again; try again shortly")));
        return;
    }
    batches_->submit(std::move(player), std::move(onNewPlayer),
                     [this, done = std::move(done)](const SaveBatches::Outcome& outcome, std::exception_ptr refused) {
                         if (!refused && !outcome.position)
                             refused = std::make_exception_ptr(
                                 std::runtime_error("a player just placed is missing from the rank index"));
                         if (refused) return done(0, refusal(refused));
                         done(*outcome.position, nullptr);
                     });
}

std::int64_t Ranking::record(const PlayerRecord& player, const NewPlayerCheck& onNewPlayer) try {
    if (refilling_) throw SaveRefused("the ranking index is being filled again; try again shortly");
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
} catch (const IndexUnavailable& e) {
    refuse(e);
}

RankingLists Ranking::recordAndList(const PlayerRecord& player, const NewPlayerCheck& onNewPlayer) try {
    if (refilling_) throw SaveRefused("the ranking index is being filled again; try again shortly");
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
} catch (const IndexUnavailable& e) {
    refuse(e);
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
