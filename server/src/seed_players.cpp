// The made-up players of the benchmarks' bulk load.
#include "level_figures.h"
#include "player_records.h"

#include <algorithm>

#include <array>
#include <string>
#include <utility>

namespace pairpile::server {

namespace {

// Derives a made-up player from its number alone, so the same number gives the same record on
// every run.
constexpr std::array<std::pair<const char*, const char*>, 20> countries{{
    {"de", "Germany"}, {"fr", "France"},  {"us", "United States"}, {"br", "Brazil"},  {"in", "India"},
    {"jp", "Japan"},   {"it", "Italy"},   {"es", "Spain"},         {"pl", "Poland"},  {"tr", "Turkey"},
    {"gb", "United Kingdom"}, {"ca", "Canada"}, {"mx", "Mexico"},  {"id", "Indonesia"}, {"ng", "Nigeria"},
    {"eg", "Egypt"},   {"kr", "South Korea"}, {"au", "Australia"}, {"ar", "Argentina"}, {"ua", "Ukraine"},
}};

}  // namespace

PlayerRecord seedPlayer(std::int64_t n) {
    const auto& [code, country] = countries[static_cast<std::size_t>(n % 20)];
    const std::int64_t level = 1 + (n * 7919) % 1000;
    // Within what the levels before it pay, as a real player's record is and the server's bounds require.
    const std::int64_t most = std::min<std::int64_t>(4999, levels::mostStarsOnReaching(level));
    return {"seed-" + std::to_string(n), "Player " + std::to_string(n), level, (n * 104729) % (most + 1),
            n % 1000, country, code};
}

}  // namespace pairpile::server
