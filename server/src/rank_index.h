// The ordered view of the ranking: where each player stands among all players and within a country.
//
// Order: higher level first, then more stars; on equal level and stars the player who reached that score
// first (smaller `reached`) comes first. Players equal in level and stars share a position, so positions
// read 1, 2, 2, 4. Players are named by their storage key. An index is thread-safe only when it says
// so (concurrent()); Ranking serializes the calls of one process to any other. A shared index stays
// consistent across processes by itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pairpile::server {

// What the order needs to know about one player.
struct Standing {
    std::int64_t level = 0;
    std::int64_t star = 0;
    std::int64_t reached = 0;   // increases each time any player's score changes
    std::string countryCode;    // empty: in no country list
    std::int64_t revision = 0;  // increases with every save of this player; a shared index keeps the newest
    bool operator==(const Standing&) const = default;
};

// The list of all players; any other list name is a country code.
inline constexpr std::string_view allPlayers = "";

struct Place {
    std::size_t ordinal = 0;    // 0-based place in the list order
    std::int64_t position = 0;  // 1-based rank, shared by equal scores
};

struct RankedKey {
    std::int64_t key = 0;
    std::int64_t position = 0;
};

// One player's move of placeAndFindAll().
struct Move {
    std::int64_t key = 0;
    std::optional<Standing> before;
    Standing now;
};

class RankIndex {
public:
    virtual ~RankIndex() = default;

    // Moves a player from `before` (none for a new player) to `now`, in all lists concerned.
    virtual void place(std::int64_t key, const std::optional<Standing>& before, const Standing& now) = 0;
    // place(key, none, standing) for each, as a rebuild does; a shared index sends them in batches.
    virtual void placeAll(const std::vector<std::pair<std::int64_t, Standing>>& players) {
        for (const auto& [key, standing] : players) place(key, std::nullopt, standing);
    }
    // place(), then the player's position among all players: in one round trip where the index is
    // remote. A save is answered with the position alone, so its ordinal is not looked up.
    virtual std::optional<std::int64_t> placeAndFind(std::int64_t key, const std::optional<Standing>& before,
                                                     const Standing& now) {
        place(key, before, now);
        return positionOf(placeOf(allPlayers, key, now));
    }
    // placeAndFind() for each move (one per key), the positions read after every move is made: in one
    // round trip where the index is remote. Throws when the moves cannot all be made.
    virtual std::vector<std::optional<std::int64_t>> placeAndFindAll(const std::vector<Move>& moves) {
        for (const auto& m : moves) place(m.key, m.before, m.now);
        std::vector<std::optional<std::int64_t>> positions;
        for (const auto& m : moves) positions.push_back(positionOf(placeOf(allPlayers, m.key, m.now)));
        return positions;
    }
    virtual std::size_t size(std::string_view list) = 0;
    // Where the player stands with the standing it was last placed with; none when it is not in the list
    // with that standing (another save of the player moved it meanwhile).
    virtual std::optional<Place> placeOf(std::string_view list, std::int64_t key, const Standing& standing) = 0;
    // The players at ordinals [from, from + count) of a list, in order.
    virtual std::vector<RankedKey> slice(std::string_view list, std::size_t from, std::size_t count) = 0;

    // Whether this process must fill the index from the records now (then call finishRebuild() after
    // placing every player). A shared index that is already filled, or being filled by another process
    // that finishes in time, answers false.
    virtual bool startRebuild() = 0;
    virtual void finishRebuild() = 0;

    // Whether any number of threads may call at once.
    virtual bool concurrent() const { return false; }
    // Whether calls wait on another process (a network round trip).
    virtual bool remote() const { return false; }

protected:
    static std::optional<std::int64_t> positionOf(const std::optional<Place>& place) {
        return place ? std::optional(place->position) : std::nullopt;
    }
};

// The in-process index: order-statistic trees, O(log n) per operation.
std::unique_ptr<RankIndex> makeMemoryRankIndex();

// The shared index of the scale-out mode: Redis sorted sets, one for all players and one per country,
// at "redis://[:password@]host[:port][/db]". Throws std::runtime_error when Redis cannot be reached.
std::unique_ptr<RankIndex> makeRedisRankIndex(const std::string& url);

}  // namespace pairpile::server
