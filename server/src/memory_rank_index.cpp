// Rank index on the order-statistic red-black trees of libstdc++'s policy-based containers.
#include "rank_index.h"

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include <limits>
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

class MemoryRankIndex : public RankIndex {
public:
    void place(std::int64_t key, const std::optional<Standing>& before, const Standing& now) override {
        if (before) {
            all_.erase(orderKey(key, *before));
            if (!before->countryCode.empty()) {
                auto it = countries_.find(before->countryCode);
                if (it != countries_.end()) {
                    it->second.erase(orderKey(key, *before));
                    if (it->second.empty()) countries_.erase(it);
                }
            }
        }
        all_.insert(orderKey(key, now));
        if (!now.countryCode.empty()) countries_[now.countryCode].insert(orderKey(key, now));
        standings_[key] = now;
    }

    std::size_t size(std::string_view list) override {
        const auto* tree = find(list);
        return tree ? tree->size() : 0;
    }

    std::optional<Place> placeOf(std::string_view list, std::int64_t key) override {
        const auto* tree = find(list);
        const auto standing = standings_.find(key);
        if (!tree || standing == standings_.end()) return std::nullopt;
        const auto k = orderKey(key, standing->second);
        if (tree->find(k) == tree->end()) return std::nullopt;
        return Place{tree->order_of_key(k), positionIn(*tree, k)};
    }

    std::vector<RankedKey> slice(std::string_view list, std::size_t from, std::size_t count) override {
        std::vector<RankedKey> keys;
        const auto* tree = find(list);
        if (!tree) return keys;
        for (auto it = tree->find_by_order(from); it != tree->end() && keys.size() < count; ++it)
            keys.push_back({it->key, positionIn(*tree, *it)});
        return keys;
    }

    bool startRebuild() override {
        all_.clear();
        countries_.clear();
        standings_.clear();
        return true;
    }

    void finishRebuild() override {}

private:
    const Tree* find(std::string_view list) const {
        if (list == allPlayers) return &all_;
        const auto it = countries_.find(std::string(list));
        return it == countries_.end() ? nullptr : &it->second;
    }

    Tree all_;
    std::unordered_map<std::string, Tree> countries_;
    std::unordered_map<std::int64_t, Standing> standings_;
};

}  // namespace

std::unique_ptr<RankIndex> makeMemoryRankIndex() { return std::make_unique<MemoryRankIndex>(); }

}  // namespace pairpile::server
