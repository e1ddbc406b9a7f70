// The in-process rank index: an order-statistic B+ tree (order_tree.h) per list.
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

#include <array>
#include <atomic>
#include <limits>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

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

class MemoryRankIndex : public RankIndex {
public:
    void place(std::int64_t key, const std::optional<Standing>& before, const Standing& now) override {
        move(key, before, now, false);
    }

    std::optional<std::int64_t> placeAndFind(std::int64_t key, const std::optional<Standing>& before,
                                             const Standing& now) override {
        return move(key, before, now, true);
    }

    std::size_t size(std::string_view name) override {
        auto* list = find(name);
        if (!list) return 0;
        const std::lock_guard lock(list->lock);
        return list->tree.size();
    }

    std::optional<Place> placeOf(std::string_view name, std::int64_t key, const Standing& standing) override {
        auto* list = find(name);
        if (!list) return std::nullopt;
        const auto k = orderKey(key, standing);
        const std::lock_guard lock(list->lock);
        if (!list->tree.contains(k)) return std::nullopt;
        return Place{list->tree.rank(k), positionIn(list->tree, k)};
    }

    std::vector<RankedKey> slice(std::string_view name, std::size_t from, std::size_t count) override {
        std::vector<RankedKey> keys;
        auto* list = find(name);
        if (!list) return keys;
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
        all_.tree.clear();
        for (auto& slot : slots_) slot.store(nullptr, std::memory_order_relaxed);
        countries_.clear();
        return true;
    }

    void finishRebuild() override {}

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
        if (leaving && leaving == joining) {
            const std::lock_guard lock(joining->lock);
            joining->tree.erase(old);
            joining->tree.insert(k);
            return position;
        }
        if (leaving) {
            const std::lock_guard lock(leaving->lock);
            leaving->tree.erase(old);
        }
        if (joining) {
            const std::lock_guard lock(joining->lock);
            joining->tree.insert(k);
        }
        return position;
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

    List all_;
    std::shared_mutex countriesMutex_;
    std::unordered_map<std::string, List> countries_;  // nodes never move: a List stays where it is
    std::array<std::atomic<List*>, symbols * symbols> slots_{};  // lists of countries_, by slotOf()
};

}  // namespace

std::unique_ptr<RankIndex> makeMemoryRankIndex() { return std::make_unique<MemoryRankIndex>(); }

}  // namespace pairpile::server
