// The soak player's invariants, checked after every frame of the real game: progress is
// always possible, the pile stays on the table, stars are counted and paid once, the profile
// only grows by the rules that pay, and the snapshot on disk rebuilds the pile on the table.
#pragma once

#include "platform/engine/engine.h"
#include "platform/math.h"

#include <map>
#include <optional>
#include <string>

namespace pairpile {

// What the player did in the frame just run, as far as the invariants need it.
struct SoakFrame {
    double straightFor = 0.0;   // game seconds of straight play since the last merge
    bool pressedHint = false;   // the hint was pressed in this game scene
    bool boughtTime = false;    // the buy-time button was pressed in this frame
    int freeCoins = 0;          // the coins of the free-coin button pressed in this frame
};

class SoakChecks {
public:
    static constexpr int kStarsPerPair = 4;     // two by each of the pair's objects
    static constexpr double kMergeWithin = 30.0;
    static constexpr double kHintWithin = 5.0;
    static constexpr double kOffTableFor = 2.0;

    explicit SoakChecks(pp::Engine& engine);

    // Before the first frame: the profile as the run finds it.
    std::optional<std::string> atStart();
    // Before each frame: a scene switch about to happen, and what the store holds then.
    void beforeFrame();
    // After each frame: the first invariant that does not hold, if any.
    std::optional<std::string> afterFrame(const SoakFrame& frame);

    long checks() const { return checks_; }
    int levelsWon() const { return won_; }
    int levelsLost() const { return lost_; }
    int merges() const { return merges_; }

private:
    struct SavedPair {
        pp::Vec3 first{0.0f}, second{0.0f}, firstScale{0.0f}, secondScale{0.0f};
        bool hasSecond = false;
    };
    using Snapshot = std::map<std::string, SavedPair>;

    struct Profile {
        int level = 0, coins = 0, light = 0, stopTime = 0, star = 0, tmpStar = 0, chests = 0;
        int lastBonusLevel = 0, firstStart = 0, videos = 0, savedTime = 0, savedStar = 0;
        std::optional<double> freeCoinStamp;
        int starsEarned() const { return star + tmpStar + 1000 * chests; }
    };

    Profile readProfile() const;
    Snapshot readSnapshot(int level) const;
    int pairsOfLevel(pp::Scene& scene, int level) const;
    bool shown(pp::Scene& scene, const char* name) const;
    int levelTime(pp::Scene& scene) const;

    std::optional<std::string> checkProfile(const SoakFrame& frame, pp::Scene* scene);
    std::optional<std::string> checkCounts(const Profile& now);
    std::optional<std::string> checkGameScene(const SoakFrame& frame, pp::Scene& scene);
    std::optional<std::string> checkRebuild(pp::Scene& scene, const std::vector<pp::Object*>& pile);
    std::optional<std::string> checkPauseSnapshot(pp::Scene& scene, const std::vector<pp::Object*>& pile);
    bool check(bool holds) {
        ++checks_;
        return holds;
    }

    pp::Engine& engine_;
    long checks_ = 0;
    int won_ = 0, lost_ = 0, merges_ = 0;
    Profile last_;
    int coinCap_ = 0, lightCap_ = 0, stopCap_ = 0;

    // The scene in play and what is known about it.
    const pp::Scene* scene_ = nullptr;
    bool switching_ = false;
    std::optional<Snapshot> entrySnapshot_;  // the store's snapshot when this game scene was entered
    int entryLevel_ = 0;
    int lostLevel_ = 0;                      // a level lost and not continued, 0 none
    bool entryLost_ = false;                 // this game scene was entered on a lost level
    bool built_ = false, sawPile_ = false, failShown_ = false, pauseShown_ = false;
    int pairs_ = -1;                          // the level's pairs, -1 unknown
    int pile_ = -1;                           // pile objects after the last frame
    int sceneFrames_ = 0;
    double hintFor_ = 0.0;
    std::map<const pp::Object*, double> offTable_;
};

} // namespace pairpile
