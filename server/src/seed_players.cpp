// The made-up players of the benchmarks' bulk load.
#include "player_records.h"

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

// Expects n of zero or more, as n % 20 indexes the table. For n = 1: level 1 + 919 = 920, star
// 4729, coins 1, country France.
PlayerRecord seedPlayer(std::int64_t n) {
    const auto& [code, country] = countries[static_cast<std::size_t>(n % 20)];
    return {"seed-" + std::to_string(n), "Player " + std::to_string(n), 1 + (n * 7919) % 1000, (n * 104729) % 5000,
            n % 1000, country, code};
}

}  // namespace pairpile::server
