// The bounds from the packs folder's names and the level figures.
#include "content_bounds.h"

#include "level_figures.h"
#include "pack_files.h"

#include <charconv>

namespace pairpile::server {

namespace {

constexpr std::size_t loggedDevicesKept = 100000;  // then forgotten all at once: a bounded memory

std::chrono::steady_clock::rep now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

ContentBounds::ContentBounds(std::filesystem::path packs, std::chrono::milliseconds rescanEvery)
    : packs_(std::move(packs)), rescanEvery_(rescanEvery), highestLevel_(scan()), scannedAt_(now()) {}

// The level after the last one of the highest pack in the folder.
std::int64_t ContentBounds::scan() const {
    std::int64_t last = levels::kBuiltInLevels;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(packs_, error)) {
        const auto name = entry.path().filename().string();
        if (!PackFiles::isPackPath("/Plindo/" + name)) continue;
        std::int64_t first = 0;
        const auto digits = name.substr(std::string_view("levelPack_").size());
        std::from_chars(digits.data(), digits.data() + digits.size(), first);
        if (first >= levels::kFirstPackLevel) last = std::max(last, first + levels::kPackSize - 1);
    }
    return last + 1;
}

std::int64_t ContentBounds::highestLevel() {
    const auto seen = scannedAt_.load(std::memory_order_relaxed);
    if (now() - seen >= rescanEvery_.count()) {
        // One request looks again; the others go on with the bound it had.
        if (std::unique_lock lock(scanning_, std::try_to_lock); lock && scannedAt_.load() == seen) {
            highestLevel_ = scan();
            scannedAt_ = now();
        }
    }
    return highestLevel_.load(std::memory_order_relaxed);
}

std::optional<std::string> ContentBounds::refusal(const PlayerRecord& player) {
    const auto level = highestLevel();
    if (player.level > level)
        return "level " + std::to_string(player.level) + " is past the last level this server has (" +
               std::to_string(level) + ")";
    const auto stars = levels::mostStarsOnReaching(player.level);
    if (player.star > stars)
        return "star " + std::to_string(player.star) + " is more than the levels before level " +
               std::to_string(player.level) + " pay (" + std::to_string(stars) + ")";
    return std::nullopt;
}

bool ContentBounds::firstTimeFor(const std::string& device) {
    const std::lock_guard lock(logged_);
    if (loggedDevices_.size() >= loggedDevicesKept) loggedDevices_.clear();
    return loggedDevices_.insert(device).second;
}

}  // namespace pairpile::server
