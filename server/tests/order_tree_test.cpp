// The rank index's ordered set against std::set: grown to a few levels of nodes, shrunk to nothing,
// with ties in level and stars as the ranking has them; an insert tells where its score starts.
#include "order_tree.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <random>
#include <set>

namespace pairpile::server {
namespace {

struct Before {
    bool operator()(const OrderKey& a, const OrderKey& b) const { return comesBefore(a, b); }
};
using Model = std::set<OrderKey, Before>;

std::size_t before(const Model& model, const OrderKey& key) {
    return static_cast<std::size_t>(std::distance(model.begin(), model.lower_bound(key)));
}
// Where the keys of `key`'s level and star count start: ahead of any of them.
OrderKey scoreBound(const OrderKey& key) {
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    return {key.level, key.star, lowest, lowest};
}

// The whole order, and the key at and the rank of a few ordinals.
void expectSameOrder(const OrderTree& tree, const Model& model, std::mt19937_64& random) {
    ASSERT_EQ(tree.size(), model.size());
    auto at = tree.at(0);
    for (const auto& key : model) {
        ASSERT_FALSE(at.atEnd());
        ASSERT_EQ(*at, key);
        ++at;
    }
    EXPECT_TRUE(at.atEnd());
    EXPECT_TRUE(tree.at(model.size()).atEnd());
    for (int probe = 0; probe < 5 && !model.empty(); ++probe) {
        const auto ordinal = random() % model.size();
        const auto key = *std::next(model.begin(), static_cast<std::ptrdiff_t>(ordinal));
        EXPECT_EQ(*tree.at(ordinal), key);
        EXPECT_EQ(tree.rank(key), ordinal);
    }
}

TEST(OrderTree, AgreesWithAnOrderedSetWhileGrowingAndShrinking) {
    struct Case {
        const char* name;
        std::int64_t levels;  // few levels: long runs of equal scores
    };
    for (const auto& c : {Case{"spread", 1'000'000}, Case{"ties", 3}}) {
        SCOPED_TRACE(c.name);
        std::mt19937_64 random(17);
        OrderTree tree;
        Model model;
        const auto anyKey = [&] {
            return OrderKey{static_cast<std::int64_t>(random() % c.levels), static_cast<std::int64_t>(random() % 4),
                            static_cast<std::int64_t>(random() % 1000), static_cast<std::int64_t>(random() % 100000)};
        };
        // Near the front of the order, erasing empties whole leaves one after the other.
        const auto storedKey = [&] {
            return *std::next(model.begin(), static_cast<std::ptrdiff_t>(random() % std::min<std::size_t>(model.size(), 64)));
        };
        // Some 34,000 keys at most: three levels of nodes, 64 to a node.
        for (int phase = 0; phase < 4; ++phase) {
            const bool growing = phase % 2 == 0;
            for (int step = 0; step < 25'000; ++step) {
                const auto roll = random() % 10;
                if (roll < (growing ? 8u : 2u)) {
                    const auto key = anyKey();
                    const auto better = tree.insert(key);
                    ASSERT_EQ(better.has_value(), model.insert(key).second);
                    // What the inserting walk found, against a walk of rank() (checked against the model below).
                    if (better) {
                        ASSERT_EQ(*better, tree.rank(scoreBound(key)));
                    }
                } else if (roll < 9 || model.empty()) {
                    const auto key = !model.empty() && random() % 2 ? storedKey() : anyKey();
                    ASSERT_EQ(tree.erase(key), model.erase(key) == 1);
                } else {
                    const auto key = random() % 2 ? storedKey() : anyKey();
                    ASSERT_EQ(tree.contains(key), model.count(key) == 1);
                    ASSERT_EQ(tree.rank(key), before(model, key));
                    ASSERT_EQ(tree.rank(scoreBound(key)), before(model, scoreBound(key)));
                }
            }
            expectSameOrder(tree, model, random);
        }
        while (!model.empty()) {
            const auto key = storedKey();
            ASSERT_TRUE(tree.erase(key));
            model.erase(key);
        }
        expectSameOrder(tree, model, random);
        EXPECT_FALSE(tree.erase(anyKey()));
        tree.insert(anyKey());
        EXPECT_EQ(tree.size(), 1u);
    }
}

}  // namespace
}  // namespace pairpile::server
