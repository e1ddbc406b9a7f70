// The in-process rank index: an order-statistic B+ tree (order_tree.h) per list.
//
// A save's answer needs the list of all players alone, and the event loops answering saves are what
// bounds the server, so the country lists are moved by a thread of the index's own: a save queues its
// country move, and the thread applies the queue in order, a millisecond's worth at a time. Every read
// of a country list first waits until the moves queued before it are in, so it sees every save
// answered before it asked, as if the moves had been made at once.
//
// Each list (all players, each country) has its own lock, held only for the tree work itself: every
// save passes the list of all players, so what runs under its lock bounds the server's saves. The
// sections are a microsecond or two long, where a mutex that puts a waiter to sleep at once costs more
// in wake-ups than the wait itself; the lock spins a little before it sleeps. Calls for one player must
// not overlap (the records guarantee it: they place a player under that player's lock); calls for
// different players may. A list read while others move may be a moment older in one part than in
// another, as with any shared index.
#include "order_tree.h"
#include "rank_index.h"

#include <spdlog/spdlog.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace pairpile::server {

namespace {

constexpr auto lowest = std::numeric_limits<std::int64_t>::min();

OrderKey orderKey(std::int64_t key, const Standing& s) { return {s.level, s.star, s.reached, key}; }

// Everyone with a strictly better score, plus one.
std::int64_t positionIn(const OrderTree& tree, const OrderKey& k) {
    return static_cast<std::int64_t>(tree.rank({k.level, k.star, lowest, lowest})) + 1;
}

bool sameScore(const OrderKey& a, const OrderKey& b) { return a.level == b.level && a.star == b.star; }

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins for about as long as a tree update takes, then sleeps on the futex until woken. States: 0 free,
// 1 held, 2 held with sleepers (the unlock then wakes one).
class SpinThenSleepLock {
public:
    void lock() {
        for (int spin = 0; spin < 400; ++spin) {
            int free = 0;
            if (state_.load(std::memory_order_relaxed) == 0 &&
                state_.compare_exchange_weak(free, 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            relax();
        }
        while (state_.exchange(2, std::memory_order_acquire) != 0) state_.wait(2, std::memory_order_relaxed);
    }
    void unlock() {
        if (state_.exchange(0, std::memory_order_release) == 2) state_.notify_one();
    }

private:
    std::atomic<int> state_{0};
};

struct List {
    SpinThenSleepLock lock;
    OrderTree tree;
};

// A player's move in the country lists: out of `leaving` (if any), into `joining` (if any).
struct CountryMove {
    OrderKey old;
    OrderKey now;
    List* leaving;
    List* joining;
};

class MemoryRankIndex : public RankIndex {
public:
    MemoryRankIndex() : mover_([this] { moveCountries(); }) {}

    ~MemoryRankIndex() override {
        {
            const std::lock_guard lock(movesMutex_);
            stopping_ = true;
        }
        movesWake_.notify_one();
        mover_.join();
    }

    void place(std::int64_t key, const std::optional<Standing>& before, const Standing& now) override {
        move(key, before, now, false);
    }

    std::optional<std::int64_t> placeAndFind(std::int64_t key, const std::optional<Standing>& before,
                                             const Standing& now) override {
        return move(key, before, now, true);
    }

    void undo(const std::vector<Move>& moves) override {
        for (auto m = moves.rbegin(); m != moves.rend(); ++m) {
            if (m->before) {
                move(m->key, m->now, *m->before, false);
                continue;
            }
            const auto k = orderKey(m->key, m->now);
            {
                const std::lock_guard lock(all_.lock);
                all_.tree.erase(k);
            }
            if (!m->now.countryCode.empty()) queue({k, k, &countryList(m->now.countryCode), nullptr});
        }
    }

    std::map<std::string, std::size_t> sizes() override {
        settle();
        std::map<std::string, std::size_t> sizes;
        {
            const std::lock_guard lock(all_.lock);
            if (all_.tree.size() > 0) sizes[std::string(allPlayers)] = all_.tree.size();
        }
        const std::shared_lock countries(countriesMutex_);
        for (auto& [code, list] : countries_) {
            const std::lock_guard lock(list.lock);
            if (list.tree.size() > 0) sizes[code] = list.tree.size();
        }
        return sizes;
    }

    std::size_t size(std::string_view name) override {
        auto* list = find(name);
        if (!list) return 0;
        if (list != &all_) settle();
        const std::lock_guard lock(list->lock);
        return list->tree.size();
    }

    std::optional<Place> placeOf(std::string_view name, std::int64_t key, const Standing& standing) override {
        auto* list = find(name);
        if (!list) return std::nullopt;
        if (list != &all_) settle();
        const auto k = orderKey(key, standing);
        const std::lock_guard lock(list->lock);
        if (!list->tree.contains(k)) return std::nullopt;
        return Place{list->tree.rank(k), positionIn(list->tree, k)};
    }

    std::vector<RankedKey> slice(std::string_view name, std::size_t from, std::size_t count) override {
        std::vector<RankedKey> keys;
        auto* list = find(name);
        if (!list) return keys;
        if (list != &all_) settle();
        keys.reserve(count);
        const std::lock_guard lock(list->lock);
        const auto& tree = list->tree;
        // After the first, a key with another score than the one before it has only better ones ahead.
        std::size_t ordinal = from;
        const OrderKey* previous = nullptr;
        for (auto at = tree.at(from); !at.atEnd() && keys.size() < count; ++at, ++ordinal) {
            const auto& k = *at;
            const auto position = !previous ? positionIn(tree, k)
                                  : sameScore(*previous, k) ? keys.back().position
                                                            : static_cast<std::int64_t>(ordinal) + 1;
            keys.push_back({k.key, position});
            previous = &k;
        }
        return keys;
    }

    // Before any other call: nothing else runs yet.
    bool startRebuild() override {
        settle();  // no queued move may point at a list about to go
        all_.tree.clear();
        for (auto& slot : slots_) slot.store(nullptr, std::memory_order_relaxed);
        countries_.clear();
        return true;
    }

    void finishRebuild() override { settle(); }

    bool concurrent() const override { return true; }

private:
    // The player's position among all players once moved, when asked for, from the walk that inserts it.
    // A player whose key stays the same (another save of the same score) stays where it is.
    std::int64_t move(std::int64_t key, const std::optional<Standing>& before, const Standing& now,
                      bool wantPosition) {
        const auto k = orderKey(key, now);
        const auto old = before ? orderKey(key, *before) : OrderKey{};
        const bool stays = before && old == k;
        const bool sameCountry = before && before->countryCode == now.countryCode;
        List* joining = now.countryCode.empty() ? nullptr : &countryList(now.countryCode);
        List* leaving = !before || before->countryCode.empty() ? nullptr
                        : sameCountry                          ? joining
                                                               : &countryList(before->countryCode);
        std::int64_t position = 0;
        {
            const std::lock_guard lock(all_.lock);
            std::optional<std::size_t> better;
            if (!stays) {
                if (before) all_.tree.erase(old);
                better = all_.tree.insert(k);
            }
            if (wantPosition) position = better ? static_cast<std::int64_t>(*better) + 1 : positionIn(all_.tree, k);
        }
        if (stays && sameCountry) return position;
        if (leaving || joining) queue({old, k, leaving, joining});
        return position;
    }

    void queue(const CountryMove& move) {
        bool wake = false;
        {
            const std::lock_guard lock(movesMutex_);
            moves_.push_back(move);
            ++queued_;
            wake = moverIdle_ || moves_.size() == moverBatch;
        }
        // Woken per batch, not per save, while saves keep coming: waking a sleeping thread costs the loop
        // more than a move.
        if (wake) movesWake_.notify_one();
    }

    // Until every move queued so far is in the country lists.
    void settle() {
        std::unique_lock lock(movesMutex_);
        const auto target = queued_;
        if (applied_ >= target) return;
        settleWanted_ = true;
        movesWake_.notify_one();
        settled_.wait(lock, [&] { return applied_ >= target; });
    }

    // The mover thread: the queue in order, once it holds a batch, a reader waits, or a millisecond
    // passed; at the end, what is left. With nothing queued it sleeps until the next move.
    void moveCountries() {
        std::vector<CountryMove> taking;
        std::unique_lock lock(movesMutex_);
        for (;;) {
            if (moves_.empty()) {
                moverIdle_ = true;
                movesWake_.wait(lock, [&] { return stopping_ || !moves_.empty(); });
                moverIdle_ = false;
            }
            movesWake_.wait_for(lock, moverPause, [&] {
                return stopping_ || settleWanted_ || moves_.size() >= moverBatch;
            });
            if (stopping_ && moves_.empty()) return;
            settleWanted_ = false;
            if (moves_.empty()) continue;
            taking.swap(moves_);
            lock.unlock();
            for (const auto& m : taking) apply(m);
            const auto done = taking.size();
            taking.clear();
            lock.lock();
            applied_ += done;
            settled_.notify_all();
        }
    }

    static void apply(const CountryMove& m) {
        try {
            if (m.leaving && m.leaving == m.joining) {
                const std::lock_guard lock(m.joining->lock);
                m.joining->tree.erase(m.old);
                m.joining->tree.insert(m.now);
                return;
            }
            if (m.leaving) {
                const std::lock_guard lock(m.leaving->lock);
                m.leaving->tree.erase(m.old);
            }
            if (m.joining) {
                const std::lock_guard lock(m.joining->lock);
                m.joining->tree.insert(m.now);
            }
        } catch (const std::exception& e) {
            spdlog::error("rank index: a country list missed a move: {}", e.what());
        }
    }

    // A country's list, made on first use; lists live as long as the index (an empty one reads as none).
    // Every save looks up its country's list: a code as requests carry it (two ASCII digits or lower-case
    // letters) finds it in a slot of its own, with no lock every thread writes to; any other name in the map.
    List& countryList(const std::string& code) {
        const auto slot = slotOf(code);
        if (slot) {
            if (auto* list = slots_[*slot].load(std::memory_order_acquire)) return *list;
        } else {
            const std::shared_lock lock(countriesMutex_);
            if (const auto it = countries_.find(code); it != countries_.end()) return it->second;
        }
        const std::unique_lock lock(countriesMutex_);
        auto& list = countries_[code];
        if (slot) slots_[*slot].store(&list, std::memory_order_release);
        return list;
    }

    List* find(std::string_view name) {
        if (name == allPlayers) return &all_;
        if (const auto slot = slotOf(name)) return slots_[*slot].load(std::memory_order_acquire);
        const std::shared_lock lock(countriesMutex_);
        const auto it = countries_.find(std::string(name));
        return it == countries_.end() ? nullptr : &it->second;
    }

    static constexpr std::size_t symbols = 36;
    static std::optional<std::size_t> slotOf(std::string_view code) {
        const auto symbol = [](char c) -> std::optional<std::size_t> {
            if (c >= '0' && c <= '9') return static_cast<std::size_t>(c - '0');
            if (c >= 'a' && c <= 'z') return static_cast<std::size_t>(c - 'a' + 10);
            return std::nullopt;
        };
        if (code.size() != 2) return std::nullopt;
        const auto high = symbol(code[0]);
        const auto low = symbol(code[1]);
        if (!high || !low) return std::nullopt;
        return *high * symbols + *low;
    }

    static constexpr std::size_t moverBatch = 256;
    static constexpr auto moverPause = std::chrono::milliseconds(1);

    List all_;
    std::mutex movesMutex_;
    std::condition_variable movesWake_;
    std::condition_variable settled_;
    std::vector<CountryMove> moves_;
    std::uint64_t queued_ = 0;
    std::uint64_t applied_ = 0;
    bool settleWanted_ = false;
    bool moverIdle_ = false;
    bool stopping_ = false;
    std::shared_mutex countriesMutex_;
    std::unordered_map<std::string, List> countries_;  // nodes never move: a List stays where it is
    std::array<std::atomic<List*>, symbols * symbols> slots_{};  // lists of countries_, by slotOf()
    std::thread mover_;  // last: it starts once everything it uses is there
};

}  // namespace

std::unique_ptr<RankIndex> makeMemoryRankIndex() { return std::make_unique<MemoryRankIndex>(); }

}  // namespace pairpile::server
