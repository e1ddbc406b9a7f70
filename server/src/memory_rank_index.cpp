// Rank index on the order-statistic red-black trees of libstdc++'s policy-based containers.
//
// One lock for the whole index made every save wait for every other save's tree work, so each list
// (all players, each country) has its own lock and the standings are sharded. Calls for one player
// must not overlap (the records guarantee it: they place a player under that player's lock); calls
// for different players may. A list read while others move may be a moment older in one part than in
// another, as with any shared index.
#include "rank_index.h"

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include <array>
#include <functional>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <tuple>
#include <unordered_map>

namespace pairpile::server {

namespace {

struct OrderKey {
    std::int64_t level;
    std::int64_t star;
    std::int64_t reached;
    std::int64_t key;
};

struct Better {
    bool operator()(const OrderKey& a, const OrderKey& b) const {
        return std::tuple(-a.level, -a.star, a.reached, a.key) < std::tuple(-b.level, -b.star, b.reached, b.key);
    }
};

using Tree = __gnu_pbds::tree<OrderKey, __gnu_pbds::null_type, Better, __gnu_pbds::rb_tree_tag,
                              __gnu_pbds::tree_order_statistics_node_update>;

constexpr auto lowest = std::numeric_limits<std::int64_t>::min();

OrderKey orderKey(std::int64_t key, const Standing& s) { return {s.level, s.star, s.reached, key}; }

// Everyone with a strictly better score, plus one.
std::int64_t positionIn(const Tree& tree, const OrderKey& k) {
    return static_cast<std::int64_t>(tree.order_of_key({k.level, k.star, lowest, lowest})) + 1;
}

struct List {
    std::mutex mutex;
    Tree tree;
};

class MemoryRankIndex : public RankIndex {
public:
    void place(std::int64_t key, const std::optional<Standing>& before, const Standing& now) override {
        move(key, before, now);
    }

    std::optional<Place> placeAndFind(std::int64_t key, const std::optional<Standing>& before,
                                      const Standing& now) override {
        return move(key, before, now);
    }

    std::size_t size(std::string_view name) override {
        auto* list = find(name);
        if (!list) return 0;
        const std::lock_guard lock(list->mutex);
        return list->tree.size();
    }

    std::optional<Place> placeOf(std::string_view name, std::int64_t key) override {
        auto* list = find(name);
        const auto standing = standingOf(key);
        if (!list || !standing) return std::nullopt;
        const auto k = orderKey(key, *standing);
        const std::lock_guard lock(list->mutex);
        if (list->tree.find(k) == list->tree.end()) return std::nullopt;
        return Place{list->tree.order_of_key(k), positionIn(list->tree, k)};
    }

    std::vector<RankedKey> slice(std::string_view name, std::size_t from, std::size_t count) override {
        std::vector<RankedKey> keys;
        auto* list = find(name);
        if (!list) return keys;
        const std::lock_guard lock(list->mutex);
        const auto& tree = list->tree;
        for (auto it = tree.find_by_order(from); it != tree.end() && keys.size() < count; ++it)
            keys.push_back({it->key, positionIn(tree, *it)});
        return keys;
    }

    // Before any other call: nothing else runs yet.
    bool startRebuild() override {
        all_.tree.clear();
        countries_.clear();
        for (auto& shard : standings_) shard.map.clear();
        return true;
    }

    void finishRebuild() override {}

    bool concurrent() const override { return true; }

private:
    struct StandingShard {
        std::mutex mutex;
        std::unordered_map<std::int64_t, Standing> map;
    };
    static constexpr std::size_t shardCount = 64;

    // The player's place among all players once moved.
    Place move(std::int64_t key, const std::optional<Standing>& before, const Standing& now) {
        const auto k = orderKey(key, now);
        Place place;
        {
            const std::lock_guard lock(all_.mutex);
            if (before) all_.tree.erase(orderKey(key, *before));
            all_.tree.insert(k);
            place = {all_.tree.order_of_key(k), positionIn(all_.tree, k)};
        }
        if (before && !before->countryCode.empty()) {
            auto& country = countryList(before->countryCode);
            const std::lock_guard lock(country.mutex);
            country.tree.erase(orderKey(key, *before));
        }
        if (!now.countryCode.empty()) {
            auto& country = countryList(now.countryCode);
            const std::lock_guard lock(country.mutex);
            country.tree.insert(k);
        }
        auto& shard = shardOf(key);
        const std::lock_guard lock(shard.mutex);
        shard.map[key] = now;
        return place;
    }

    std::optional<Standing> standingOf(std::int64_t key) {
        auto& shard = shardOf(key);
        const std::lock_guard lock(shard.mutex);
        const auto it = shard.map.find(key);
        if (it == shard.map.end()) return std::nullopt;
        return it->second;
    }

    StandingShard& shardOf(std::int64_t key) {
        return standings_[std::hash<std::int64_t>{}(key) % shardCount];
    }

    // A country's list, made on first use; lists live as long as the index (an empty one reads as none).
    List& countryList(const std::string& code) {
        {
            const std::shared_lock lock(countriesMutex_);
            if (const auto it = countries_.find(code); it != countries_.end()) return it->second;
        }
        const std::unique_lock lock(countriesMutex_);
        return countries_[code];
    }

    List* find(std::string_view name) {
        if (name == allPlayers) return &all_;
        const std::shared_lock lock(countriesMutex_);
        const auto it = countries_.find(std::string(name));
        return it == countries_.end() ? nullptr : &it->second;
    }

    List all_;
    std::shared_mutex countriesMutex_;
    std::unordered_map<std::string, List> countries_;  // nodes never move: a List stays where it is
    std::array<StandingShard, shardCount> standings_;
};

}  // namespace

std::unique_ptr<RankIndex> makeMemoryRankIndex() { return std::make_unique<MemoryRankIndex>(); }

}  // namespace pairpile::server
