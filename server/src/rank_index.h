// The ordered view of the ranking: where each player stands among all players and within a country.
//
// Order: higher level first, then more stars; on equal level and stars the player who reached that score
// first (smaller `reached`) comes first. Players equal in level and stars share a position, so positions
// read 1, 2, 2, 4. Players are named by their storage key. An index is thread-safe only when it says
// so (concurrent()); Ranking serializes the calls of one process to any other. A shared index stays
// consistent across processes by itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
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

// Thrown by a shared index that cannot be used now: it cannot be reached, or it lost its data.
class IndexUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// The index no longer holds what it was filled with (restarted empty, flushed): it must be filled again.
class IndexLost : public IndexUnavailable {
public:
    using IndexUnavailable::IndexUnavailable;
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
    // Takes back moves made whose saves were not stored after all (their commit failed): each player
    // back where `before` has it, a new player out of every list.
    virtual void undo(const std::vector<Move>& moves) = 0;
    virtual std::size_t size(std::string_view list) = 0;
    // Every list that holds someone and its size, the list of all players under allPlayers.
    virtual std::map<std::string, std::size_t> sizes() = 0;
    // Every entry of a list as it stands (level, star and reached; no country or revision), in no
    // particular order; entries moved meanwhile may be missed or seen twice. For the check of a shared
    // index against the records; an in-process index, filled from them at start, lists none.
    virtual void forEachEntry(std::string_view list, const std::function<void(std::int64_t key, const Standing&)>& visit) {
        (void)list;
        (void)visit;
    }
    // Takes the entries out of the lists they are in (list, key, standing as listed), then puts each player
    // of `players` in the lists its standing names. Returns how many entries it took out or added.
    struct Listed {
        std::string list;
        std::int64_t key = 0;
        Standing standing;
    };
    virtual std::size_t repair(const std::vector<Listed>& drop,
                               const std::vector<std::pair<std::int64_t, Standing>>& players) {
        (void)drop;
        placeAll(players);
        return players.size();
    }
    // Where the player stands with the standing it was last placed with; none when it is not in the list
    // with that standing (another save of the player moved it meanwhile).
    virtual std::optional<Place> placeOf(std::string_view list, std::int64_t key, const Standing& standing) = 0;
    // The players at ordinals [from, from + count) of a list, in order.
    virtual std::vector<RankedKey> slice(std::string_view list, std::size_t from, std::size_t count) = 0;

    // Whether this process must fill the index from the records now (then call finishRebuild() after
    // placing every player). A shared index that is already filled, or being filled by another process
    // that finishes in time, answers false.
    // A shared index waits meanwhile, as long as the process filling it is alive. The filling runs while
    // no save can: clear(), placeAll() for every player, finishRebuild().
    virtual bool startRebuild() = 0;
    virtual void clear() {}
    virtual void finishRebuild() = 0;

    // Why the index cannot be used now, from the last call or probe(); none while it can.
    virtual std::optional<std::string> problem() { return std::nullopt; }
    // Tries the index now (a round trip where it is remote), for problem(); throws IndexLost when it
    // lost its data.
    virtual void probe() {}
    // Whether this process is the one to compare a shared index with the records now, which one process
    // of those sharing it does once in `every`.
    virtual bool takeCheckTurn(std::chrono::milliseconds every) {
        (void)every;
        return true;
    }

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
