// The soak player's invariants.
#include "app/soak_checks.h"

#include "flow/level_times.h"
#include "level/load_level_asset_by_url.h"
#include "platform/ui.h"
#include "profile/keys.h"
#include "profile/player.h"
#include "play/doors.h"
#include "play/play_state.h"
#include "rewards/chests.h"
#include "scenes/scenes.h"

#include <fmt/format.h>

#include <cmath>
#include <set>

namespace pairpile {

namespace {

// Height of the table's surface in the pile test of checkGameScene: an object whose centre is
// lower than this counts as off the table.
constexpr float kTableTop = 0.0f;
constexpr float kEdgeX = 3.0f, kEdgeZ = 5.0f;   // the edge markers
constexpr float kPoseTolerance = 0.15f;          // what one frame of physics moves a resting object

// Pile objects are named by kind, and the second of a pair has a space and a suffix after it.
// kindOf cuts at the first space, so "7" and a name starting with "7 " both give "7"; a name
// without a space comes back whole, since substr takes npos as the rest.
std::string kindOf(const std::string& name) { return name.substr(0, name.find(' ')); }
bool second(const std::string& name) { return name.find(' ') != std::string::npos; }

std::string vec(const pp::Vec3& v) { return fmt::format("({:.2f}, {:.2f}, {:.2f})", v.x, v.y, v.z); }

// Exact equality would be too strict for floats that have been animated, so each axis may differ
// from 1 by just under 0.001.
bool unitScale(const pp::Vec3& s) {
    return std::abs(s.x - 1.0f) < 1e-3f && std::abs(s.y - 1.0f) < 1e-3f && std::abs(s.z - 1.0f) < 1e-3f;
}

// A vector shorter than about 0.00001 counts as not stored. A position at the exact origin would
// therefore read as absent too.
bool present(const pp::Vec3& v) { return glm::dot(v, v) >= 1e-10f; }

} // namespace

SoakChecks::SoakChecks(pp::Engine& engine) : engine_(engine) {}

// Copies the stored values into a plain struct, so that checkProfile can compare this frame's
// profile with the one kept in last_.
SoakChecks::Profile SoakChecks::readProfile() const {
    Player p;
    Profile r;
    r.level = p.level();
    r.coins = p.coins();
    r.light = p.hints();
    r.stopTime = p.freezes();
    r.star = p.stars();
    r.tmpStar = p.pendingStars();
    r.chests = p.starChestsOpened();
    r.lastBonusLevel = p.lastChestLevel();
    r.firstStart = p.startingGoodsGiven();
    r.videos = p.videosLeft();
    r.savedTime = p.savedLevelSeconds();
    r.savedStar = p.savedLevelStars();
    r.freeCoinStamp = p.freeCoinTakenAtMs();
    return r;
}

// Rebuilds the saved pile from single keys: level 12, kind 3 is read from "12_3_position" and
// "12_3_clone_position", with the scales beside them. The result is keyed by "3", the same text
// kindOf gives for the objects on the table.
SoakChecks::Snapshot SoakChecks::readSnapshot(int level) const {
    Snapshot s;
    // The loop runs through the whole range instead of stopping at the first absent kind, because
    // merged pairs leave gaps in the numbering.
    for (int n = 1; n <= 999; ++n) {
        const std::string base = std::to_string(level) + "_" + std::to_string(n);
        const pp::Vec3 first = Load::loadVector3(base + "_position");
        const pp::Vec3 twin = Load::loadVector3(base + "_clone_position");
        // One stored half is enough for an entry; the absent half then keeps its near-zero
        // position, and the pose checks report it.
        if (!present(first) && !present(twin)) continue;
        SavedPair& pair = s[std::to_string(n)];
        pair.first = first;
        pair.firstScale = Load::loadVector3(base + "_scale");
        pair.second = twin;
        pair.secondScale = Load::loadVector3(base + "_clone_scale");
        pair.hasSecond = present(twin);
    }
    return s;
}

// Gives the number of pairs a full pile has, or -1 when neither the resources nor a loader can
// tell. Callers skip the checks that need the number when it is negative.
int SoakChecks::pairsOfLevel(pp::Scene& scene, int level) const {
    if (level == 1) return 6;  // the tutorial lays out six of its kinds
    auto& resources = engine_.resources();
    const std::string prefix = "Levels/" + std::to_string(level) + "/";
    // Built-in levels number their kinds from 1 without gaps: with "1", "2" and "3" there and "4"
    // not, n stops at 3.
    if (resources.exists(prefix + "1")) {
        int n = 0;
        while (resources.exists(prefix + std::to_string(n + 1))) ++n;
        return n;
    }
    if (auto* loader = scene.findObjectOfType<LoadLevelAssetByUrl>(); loader && !loader->levelObjects().empty())
        return static_cast<int>(loader->levelObjects().size());
    return -1;
}

// An object that is not in the scene counts as hidden, so callers need no null test of their own.
bool SoakChecks::shown(pp::Scene& scene, const char* name) const {
    pp::Object* o = scene.find(name);
    return o && o->activeInHierarchy();
}

// The -1 for a scene without a clock fails the test for time left in checkGameScene, so a loss is
// not taken as continued there.
int SoakChecks::levelTime(pp::Scene& scene) const {
    auto* times = scene.findObjectOfType<LevelTimes>();
    return times ? times->levelTime : -1;
}

// Runs before the engine's frame because the switch happens inside it: afterwards the request is
// gone, and the new scene may already have changed the store. The snapshot is taken here for
// checkRebuild to compare with.
void SoakChecks::beforeFrame() {
    switching_ = engine_.pendingScene().has_value();
    if (engine_.pendingScene() == kGameScene) {
        entryLevel_ = Player{}.level();
        entrySnapshot_ = readSnapshot(entryLevel_);
    }
}

// Starts the per-scene state over after a switch, then checks the profile and, in the game scene,
// the pile. The profile goes first because a win is judged by built_, sawPile_ and pairs_ as
// earlier frames left them.
std::optional<std::string> SoakChecks::afterFrame(const SoakFrame& frame) {
    pp::Scene* scene = engine_.scene();
    // The pointer alone is not enough: a reloaded scene can be allocated at the address of the old
    // one, so a switch seen by beforeFrame also counts as a new scene.
    if (scene != scene_ || switching_) {
        scene_ = scene;
        built_ = sawPile_ = failShown_ = pauseShown_ = false;
        pairs_ = pile_ = -1;
        sceneFrames_ = 0;
        hintFor_ = 0.0;
        offTable_.clear();
        // Must be worked out on entry, while lostLevel_ still tells of the earlier scene. It holds
        // only if the player is still on the level that was lost.
        entryLost_ = scene && scene->number() == kGameScene && lostLevel_ != 0 && lostLevel_ == Player{}.level();
        if (!scene || scene->number() != kGameScene) entrySnapshot_.reset();
    }
    ++sceneFrames_;
    if (auto failure = checkProfile(frame, scene)) return failure;
    if (scene && scene->number() == kGameScene) return checkGameScene(frame, *scene);
    return std::nullopt;
}

// The caps start at what the profile already holds, so only later gains need a paying rule.
// Without this call the first frame would be compared with an all-zero profile.
std::optional<std::string> SoakChecks::atStart() {
    last_ = readProfile();
    coinCap_ = last_.coins;
    lightCap_ = last_.light;
    stopCap_ = last_.stopTime;
    return checkCounts(last_);
}

std::optional<std::string> SoakChecks::checkCounts(const Profile& now) {
    for (const auto& [value, what] : {std::pair{now.coins, "Coins"}, {now.light, "Light"}, {now.stopTime, "StopTime"},
                                       {now.star, "Star"}, {now.tmpStar, "TmpStar"}, {now.videos, "CountVideoAds"},
                                       {now.savedTime, "SavedGameTime"}, {now.savedStar, "SavedGameStar"},
                                       {currentPlayState(engine_).stars, "tmpStar"}})
        if (!check(value >= 0)) return fmt::format("{} is negative: {}", what, value);
    return std::nullopt;
}

// Compares the profile with that of the frame before. last_ is replaced before the first check, so
// each change is judged once, in the frame it shows up.
std::optional<std::string> SoakChecks::checkProfile(const SoakFrame& frame, pp::Scene* scene) {
    const Profile now = readProfile();
    const Profile before = last_;
    last_ = now;
    if (auto failure = checkCounts(now)) return failure;

    // Level: never down, up by one and only on a win.
    if (!check(now.level >= before.level)) return fmt::format("Level went down from {} to {}", before.level, now.level);
    const bool win = now.level > before.level;
    if (win) {
        const bool inPlay = scene && scene->number() == kGameScene;
        // Outside the game scene the count is set to 1, so a rise of the level there can never
        // look like an emptied table.
        const std::size_t left = inPlay ? scene->findAllWithTag("object").size() : 1;
        if (!check(now.level == before.level + 1 && inPlay && built_ && sawPile_ && left == 0))
            return fmt::format("Level rose from {} to {} without a win (pile built {}, had objects {}, objects left {})",
                               before.level, now.level, built_, sawPile_, left);
        // A level of 10 pairs must end with 40 stars. The test is skipped when the number of pairs
        // is unknown.
        if (pairs_ > 0 && !check(currentPlayState(engine_).stars == kStarsPerPair * pairs_))
            return fmt::format("level {} won with {} stars for {} pairs ({} a pair)", before.level,
                               currentPlayState(engine_).stars, pairs_, kStarsPerPair);
        ++won_;
        if (lostLevel_ == before.level) lostLevel_ = 0;
    }

    // Stars: earned only by a win, by the stars of that level.
    const int gained = now.starsEarned() - before.starsEarned();
    // starsEarned counts an opened star chest as 1000 stars. Going from 1040 stars to 40 with one
    // more chest therefore gains 40 + 1000 - 1040 = 0, and opening a chest passes as no new stars.
    if (win) {
        if (!check(gained == currentPlayState(engine_).stars))
            return fmt::format("the win of level {} added {} stars to the profile, the level earned {}", before.level,
                               gained, currentPlayState(engine_).stars);
    } else if (!check(gained == 0)) {
        return fmt::format("{} stars appeared in the profile without a win (Star {} -> {}, TmpStar {} -> {}, chests {} -> {})",
                           gained, before.star, now.star, before.tmpStar, now.tmpStar, before.chests, now.chests);
    }

    // Coins and stocks: at most what the paying rules paid, less what was spent.
    if (now.firstStart == 1 && before.firstStart == 0) coinCap_ = std::max(coinCap_, 20);
    // Raises the caps by what the chest of that level pays: the first number of the bonus goes to
    // the hints, the second to the coins.
    if (now.lastBonusLevel != before.lastBonusLevel) {
        const Bonus b = Chest::level().pay(now.lastBonusLevel);
        coinCap_ += b[1];
        lightCap_ += b[0];
    }
    // The star chest pays coins the same way, but its first number goes to the time stops.
    if (now.chests > before.chests) {
        const Bonus b = Chest::star().pay(now.chests);
        coinCap_ += b[1];
        stopCap_ += b[0];
    }
    // The amount comes from the button pressed in this frame; 15 is allowed when the frame names
    // none.
    if (now.freeCoinStamp != before.freeCoinStamp) coinCap_ += frame.freeCoins > 0 ? frame.freeCoins : 15;
    if (now.videos == before.videos - 1) coinCap_ += 10;
    // The cap falls only when the button was pressed and exactly 100 coins left the profile, so a
    // press that bought nothing leaves it alone.
    if (frame.boughtTime && now.coins == before.coins - 100) coinCap_ -= 100;
    // Using stock lowers its cap by the same amount. With 3 hints and a cap of 3, using one leaves
    // 2 and 2, so the used hint cannot come back unpaid.
    if (now.light < before.light) lightCap_ -= before.light - now.light;
    if (now.stopTime < before.stopTime) stopCap_ -= before.stopTime - now.stopTime;
    if (!check(now.coins <= coinCap_))
        return fmt::format("Coins {} (was {}) beyond what the rules paid ({})", now.coins, before.coins, coinCap_);
    if (!check(now.light <= lightCap_))
        return fmt::format("Light {} (was {}) beyond what the chests paid ({})", now.light, before.light, lightCap_);
    if (!check(now.stopTime <= stopCap_))
        return fmt::format("StopTime {} (was {}) beyond what the chests paid ({})", now.stopTime, before.stopTime, stopCap_);
    return std::nullopt;
}

// Checks the doors, the hint and the fail panel from the scene's first frame, the pile once it is
// ready, and the stars and the pause only while no switch is pending.
std::optional<std::string> SoakChecks::checkGameScene(const SoakFrame& frame, pp::Scene& scene) {
    const double dt = engine_.time().deltaTime();
    const auto pile = scene.findAllWithTag("object");
    const int level = Player{}.level();
    pp::Object* left = currentDoorSlots(engine_).left;
    pp::Object* right = currentDoorSlots(engine_).right;
    // Both doors full means a pair is merging; scale, star count and snapshot make an exception
    // for it below.
    const bool joining = left && right;

    // The door slots hold objects of this pile.
    for (pp::Object* slot : {left, right})
        if (slot && !check(std::find(pile.begin(), pile.end(), slot) != pile.end()))
            return fmt::format("a door slot holds '{}', which is not on the table", slot->name());

    // A hint ends within its time; a scene never starts with one running.
    if (currentPlayState(engine_).hintFlying) {
        // The scene's first frame is let through; from the second on, a running hint needs a press
        // in this scene.
        if (!check(frame.pressedHint || sceneFrames_ <= 1))
            return "clickedLightBtn is set in a game scene where no hint was pressed";
        hintFor_ += dt;
        if (!check(hintFor_ <= kHintWithin)) return fmt::format("a hint has not ended after {:.1f} s", hintFor_);
    } else {
        hintFor_ = 0.0;
    }

    // Only the frame in which the panel appears counts as a loss, however long it stays up. While
    // it is up the store is read on every 15th frame of the scene, since one readSnapshot makes
    // about two thousand loads.
    const bool failUp = shown(scene, "PanelFail");
    if (failUp && !failShown_) {
        ++lost_;
        lostLevel_ = level;
    }
    // The panel closing with no time on the clock leaves the level marked as lost, which is what
    // entryLost_ picks up at the next entry.
    if (!failUp && failShown_ && levelTime(scene) > 0) lostLevel_ = 0;  // continued
    failShown_ = failUp;
    // A lost level leaves no snapshot to resume.
    if (failUp && lostLevel_ == level && sceneFrames_ % 15 == 0 && !check(readSnapshot(level).empty()))
        return fmt::format("level {} is lost (fail panel up) and its snapshot is still in the store", level);

    if (!currentPlayState(engine_).pileReady) return std::nullopt;
    // Runs once per scene, on the first ready frame, before play has moved the pile away from its
    // stored poses. pairs_ must be set first, as checkRebuild reads it.
    if (!built_) {
        built_ = true;
        pairs_ = pairsOfLevel(scene, level);
        if (auto failure = checkRebuild(scene, pile)) return failure;
    }
    if (!pile.empty()) sawPile_ = true;

    // Every kind on the table twice.
    std::map<std::string, int> kinds;
    for (pp::Object* o : pile) ++kinds[kindOf(o->name())];
    for (const auto& [kind, count] : kinds)
        if (!check(count == 2)) return fmt::format("kind '{}' is {} times on the table", kind, count);

    // A drop from 12 objects to 10 adds one merge. The -1 of a new scene is skipped, so a change
    // of pile between scenes adds nothing.
    if (pile_ >= 0 && static_cast<int>(pile.size()) < pile_) merges_ += (pile_ - static_cast<int>(pile.size())) / 2;
    pile_ = static_cast<int>(pile.size());

    // Progress.
    if (!check(frame.straightFor <= kMergeWithin))
        return fmt::format("no pair merged in {:.1f} s of straight play ({} objects left, {} s on the clock)",
                           frame.straightFor, pile.size(), levelTime(scene));

    // The pile stays on the table.
    std::map<const pp::Object*, double> off;
    // Builds a new map from the objects that are off the table now. One that came back drops out
    // and starts again from zero, and pointers to destroyed objects do not linger.
    for (pp::Object* o : pile) {
        const pp::Vec3 p = o->position();
        if (p.y >= kTableTop && std::abs(p.x) <= kEdgeX && std::abs(p.z) <= kEdgeZ) continue;
        const auto it = offTable_.find(o);
        const double t = (it == offTable_.end() ? 0.0 : it->second) + dt;
        off[o] = t;
        if (!check(t <= kOffTableFor))
            return fmt::format("'{}' has been off the table for {:.1f} s, at {}", o->name(), t, vec(p));
    }
    offTable_ = std::move(off);

    // Full size outside a merge.
    for (pp::Object* o : pile)
        if (!(joining && (o == left || o == right)) && !check(unitScale(o->localScale())))
            return fmt::format("'{}' has scale {} outside a merge", o->name(), vec(o->localScale()));

    // The rest is about a scene in play: one on its way out (a switch asked for) is done.
    if (engine_.pendingScene()) return std::nullopt;

    // Stars: the HUD shows tmpStar once the flights are down, and each merged pair paid once.
    pp::Object* flights = scene.find("GameStarManager");
    bool flying = false;
    // While a star is still in flight the HUD may lag behind the count, so the text is compared
    // only when no child of the manager is active.
    if (flights)
        for (pp::Object* c : flights->children()) flying = flying || c->activeInHierarchy();
    pp::Object* hud = scene.find("StarText");
    auto* text = hud ? hud->get<pp::Text>() : nullptr;
    if (!flying && text && !check(text->text == std::to_string(currentPlayState(engine_).stars)))
        return fmt::format("the HUD shows {} stars, tmpStar is {}", text->text, currentPlayState(engine_).stars);
    if (!joining && pairs_ > 0) {
        // With 10 pairs and 14 objects left, 10 - 7 = 3 pairs are merged and 12 stars are due. In
        // a resumed level this includes the pairs merged before the pause.
        const int merged = pairs_ - static_cast<int>(pile.size()) / 2;
        if (!check(currentPlayState(engine_).stars == kStarsPerPair * merged))
            return fmt::format("tmpStar is {} with {} of {} pairs merged ({} a pair)", currentPlayState(engine_).stars, merged,
                               pairs_, kStarsPerPair);
    }

    const bool pauseUp = shown(scene, "PanelPause");
    // Only the frame in which the panel appears is compared with the store.
    if (pauseUp && !pauseShown_ && !failUp)
        if (auto failure = checkPauseSnapshot(scene, pile)) return failure;
    pauseShown_ = pauseUp;
    return std::nullopt;
}

// The first frame with the pile in place: a lost level starts afresh, a snapshot comes back
// as it was stored, and no snapshot means a fresh pile.
std::optional<std::string> SoakChecks::checkRebuild(pp::Scene& scene, const std::vector<pp::Object*>& pile) {
    const int level = Player{}.level();
    // An unknown pair count of -1 gives -2 here and never matches, so the checks below let pairs_
    // < 0 pass first.
    const bool fresh = static_cast<int>(pile.size()) == 2 * pairs_;
    if (entryLost_) {
        if (!check(pairs_ < 0 || (fresh && currentPlayState(engine_).stars == 0)))
            return fmt::format("level {} was lost and resumed: {} of {} objects, {} stars", level, pile.size(),
                               2 * pairs_, currentPlayState(engine_).stars);
        // The loss has been dealt with; leaving the mark would make the next entry to this level
        // expect a fresh pile again.
        lostLevel_ = 0;
        return std::nullopt;
    }
    // A snapshot read for another level says nothing about this pile, so it is treated like none.
    if (!entrySnapshot_ || entryLevel_ != level || entrySnapshot_->empty()) {
        if (!check(pairs_ < 0 || fresh))
            return fmt::format("level {} had no snapshot and was built with {} of {} objects", level, pile.size(),
                               2 * pairs_);
        return std::nullopt;
    }
    std::set<std::string> names;
    for (pp::Object* o : pile) {
        names.insert(o->name());
        const auto it = entrySnapshot_->find(kindOf(o->name()));
        if (!check(it != entrySnapshot_->end()))
            return fmt::format("'{}' is on the table but not in the snapshot of level {}", o->name(), level);
        const bool twin = second(o->name());
        const pp::Vec3 want = twin ? it->second.second : it->second.first;
        const pp::Vec3 scale = twin ? it->second.secondScale : it->second.firstScale;
        // Physics may already have run for a frame, so the position gets a tolerance, while the
        // scale must match to 0.001.
        if (!check(pp::distance(want, o->position()) <= kPoseTolerance))
            return fmt::format("'{}' came back at {}, the snapshot has {}", o->name(), vec(o->position()), vec(want));
        if (!check(glm::length(scale - o->localScale()) <= 1e-3f))
            return fmt::format("'{}' came back with scale {}, the snapshot has {}", o->name(), vec(o->localScale()),
                               vec(scale));
    }
    // The other direction: a stored pair must be on the table. Only the first object's name equals
    // the bare kind; its twin is covered by the count of two per kind that checkGameScene makes
    // next.
    for (const auto& [kind, pair] : *entrySnapshot_)
        if (!check(names.count(kind) == 1))
            return fmt::format("pair {} of the snapshot of level {} is not on the table", kind, level);
    (void)scene;
    return std::nullopt;
}

// The pause panel has just written the snapshot: it holds the pile as it stands.
std::optional<std::string> SoakChecks::checkPauseSnapshot(pp::Scene& scene, const std::vector<pp::Object*>& pile) {
    const int level = Player{}.level();
    const Snapshot stored = readSnapshot(level);
    pp::Object* left = currentDoorSlots(engine_).left;
    pp::Object* right = currentDoorSlots(engine_).right;
    // The kind being merged is left out in both directions, as it may or may not be stored at that
    // moment. Without a merge this is empty, which equals no key of the snapshot.
    const std::string merging = left && right ? kindOf(left->name()) : "";
    std::set<std::string> kinds;
    for (pp::Object* o : pile) {
        const std::string kind = kindOf(o->name());
        kinds.insert(kind);
        if (kind == merging) continue;
        const auto it = stored.find(kind);
        if (!check(it != stored.end()))
            return fmt::format("the pause wrote a snapshot of level {} without '{}'", level, o->name());
        const pp::Vec3 want = second(o->name()) ? it->second.second : it->second.first;
        if (!check(pp::distance(want, o->position()) <= kPoseTolerance))
            return fmt::format("the pause wrote '{}' at {}, it stands at {}", o->name(), vec(want), vec(o->position()));
    }
    // Catches a pair that was merged earlier but is still in the store, which would come back when
    // the level is resumed.
    for (const auto& [kind, pair] : stored)
        if (kind != merging && !check(kinds.count(kind) == 1))
            return fmt::format("the snapshot of level {} holds pair {}, which is not on the table", level, kind);
    (void)scene;
    return std::nullopt;
}

} // namespace pairpile
