// What a ranking record may claim, by the content the server serves: a level at most one past the last
// level it has packs for (past the built-in levels when it has none), and at most the stars the levels
// before it can pay (levels::mostStarsOnReaching, the pack builder's own figures). Coins are not bounded
// here: free coins come with time and videos with every failed level, so no level bounds them.
//
// The packs folder is looked at again at most every few seconds, so a pack added moves the bound.
#pragma once

#include "player_record.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

namespace pairpile::server {

class ContentBounds {
public:
    explicit ContentBounds(std::filesystem::path packs,
                           std::chrono::milliseconds rescanEvery = std::chrono::seconds(5));

    // The field a record claims too much in and why, or nothing. Thread-safe.
    std::optional<std::string> refusal(const PlayerRecord& player);
    // The highest level a record may claim now.
    std::int64_t highestLevel();

    // True the first time a device is over a bound (of the last many devices), for one log line each.
    bool firstTimeFor(const std::string& device);

private:
    std::int64_t scan() const;

    const std::filesystem::path packs_;
    const std::chrono::steady_clock::duration rescanEvery_;
    std::atomic<std::int64_t> highestLevel_;
    std::atomic<std::chrono::steady_clock::rep> scannedAt_;
    std::mutex scanning_;
    std::mutex logged_;
    std::unordered_set<std::string> loggedDevices_;
};

}  // namespace pairpile::server
