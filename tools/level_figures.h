// The figures of the levels: how many levels a pack holds, how many pairs a level has and what a pair
// pays. The pack builder makes the packs by them, and the game server bounds what a ranking record may
// claim by them, so a change here moves both. Header-only, no game code: the server includes it too.
#pragma once

#include <algorithm>
#include <cstdint>

namespace pairpile::levels {

inline constexpr int kBuiltInLevels = 40;                  // played without any pack
inline constexpr int kPackSize = 20;                        // levels per pack
inline constexpr int kFirstPackLevel = kBuiltInLevels + 1;  // the first level of the first pack
inline constexpr int kPairsAtStart = 40;                    // level 40 has 40 pairs; no built-in level more
inline constexpr int kLevelsPerExtraPair = 6;
inline constexpr int kMaxPairs = 60;                        // a pile of 120 objects: two full layers and a bit
inline constexpr int kStarsPerPair = 4;                     // two by each object of a merged pair

// Pairs in pack level `level` (>= kFirstPackLevel): 40 at level 41, one more every 6 levels, kMaxPairs
// from level 161 on.
constexpr int pairsFor(int level) {
    return std::min(kMaxPairs, kPairsAtStart + std::max(0, level - kFirstPackLevel) / kLevelsPerExtraPair);
}

// The most stars a player can hold on reaching `level` (the level to play next): every pair of every
// level before it merged. A built-in level counts as kPairsAtStart pairs, its most.
constexpr std::int64_t mostStarsOnReaching(std::int64_t level) {
    std::int64_t pairs = 0;
    const auto won = std::max<std::int64_t>(0, level - 1);
    pairs += std::min<std::int64_t>(won, kBuiltInLevels) * kPairsAtStart;
    // Pack levels grow to kMaxPairs and stay there: a sum of the growing part, then a product.
    constexpr std::int64_t fullFrom = kFirstPackLevel + (kMaxPairs - kPairsAtStart) * kLevelsPerExtraPair;
    for (std::int64_t l = kFirstPackLevel; l <= std::min(won, fullFrom - 1); ++l)
        pairs += pairsFor(static_cast<int>(l));
    if (won >= fullFrom) pairs += (won - fullFrom + 1) * kMaxPairs;
    return pairs * kStarsPerPair;
}

}  // namespace pairpile::levels
