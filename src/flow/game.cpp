// Game: scene start, the built-in level build on the pile grid, and the tutorial hand. The
// outcome checks and the transitions are in flow/game_outcome.cpp.
#include "flow/game.h"

#include "flow/level_times.h"
#include "level/load_level_asset_by_url.h"
#include "level/level_build.h"
#include "level/save_current_level.h"
#include "play/pile_object.h"
#include "flow/game_controls.h"
#include "platform/engine/engine.h"
#include "profile/player.h"
#include "play/play_state.h"
#include "profile/run_state.h"
#include "play/game_star_manager.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <string>

namespace pairpile {

// At scene start this code picks one of four ways to get a pile: resume the snapshot, read a
// cached pack, open the download panel, or build from the engine's resources. Stars and countdown
// are restored on a resume and reset otherwise, at once for a built-in level or when the loader
// signals that its pile is built. Built-in levels turn the placements from buildLevel into scene
// objects, and the first level also starts a coroutine that moves a hand from the pile toward the
// door until the player presses the pile.
const char* startPathName(StartPath path) {
    switch (path) {
    case StartPath::Resumed: return "resumed";
    case StartPath::CachedPack: return "cached pack";
    case StartPath::DownloadPanel: return "download panel";
    case StartPath::BuiltIn: return "built in";
    case StartPath::None: break;
    }
    return "none";
}

Game::Game(const Parts& parts)
    : Hand(&parts.hand), panelPause(parts.panelPause), EffectFinishLevelLeft(parts.effectLeft),
      EffectFinishLevelRight(parts.effectRight), finishLevelSound(parts.winSound), player(&parts.player),
      stars(&parts.stars), gameControls(&parts.gameControls), levelTimes(&parts.levelTimes),
      saveCurrentLevel(&parts.saveCurrentLevel), loadLevelAssetByUrl(&parts.loadLevelAssetByUrl) {}

void Game::start() {
    engine().time().setTimeScale(1.0f);
    runState(engine()).gameSceneStarted = true;
    // The hand's target lies 0.4 off the door along z; with no door found it stays at the origin.
    if (pp::Object* door = scene().findWithTag("Door")) doorPos = door->position() - pp::Vec3(0.0f, 0.0f, 0.4f);
    else spdlog::error("game scene: no object tagged \"Door\"");
    if (!player || !saveCurrentLevel || !loadLevelAssetByUrl) return;
    // Subscribed before any load below is asked for, so a pile reported during that call is not
    // missed.
    pileBuilt_ = loadLevelAssetByUrl->pileBuilt.subscribe([this] { startLevel(); });

    if (saveCurrentLevel->checkSavedLevelToHas()) {
        startPath_ = StartPath::Resumed;
        getSavedValues();
        saveCurrentLevel->loadLevel();
        return;
    }
    // No pile to go on with (its last pair merged before the win was taken, or a kill in the
    // shrink): a fresh pile earns its stars again.
    saveCurrentLevel->clearCurrentStar();
    if (player->level() > saveCurrentLevel->getMaxLevelInResource()) {
        if (loadLevelAssetByUrl->assetIsExists()) {
            startPath_ = StartPath::CachedPack;
            loadLevelAssetByUrl->loadAssetFromFile();
        } else {
            startPath_ = StartPath::DownloadPanel;
            loadLevelAssetByUrl->enableLoadNewLevelsPanel();
        }
        return;
    }
    startPath_ = StartPath::BuiltIn;
    startLevel();
    initLevel();
}

// Zeroes the scene's stars and the pending stars, so a resume must go through getSavedValues
// instead. startTimer prefers positive saved seconds over the level's full time.
void Game::startLevel() {
    resetValues();
    if (levelTimes) levelTimes->startTask(levelTimes->startTimer(), "startTimer");
}

void Game::getSavedValues() {
    // The stars the level had earned come back with it, also after the program was closed.
    playState(scene()).stars = std::max(0, player->savedLevelStars());
    if (stars) stars->showStar(playState(scene()).stars);
    if (levelTimes) levelTimes->startTask(levelTimes->startTimer(), "startTimer");
}

void Game::initLevel() {
    auto& resources = engine().resources();
    // Counts levels by probing for template 1 of each and stops at the first gap: with levels 1 to
    // 30 present, firstMissing ends at 31 and builtIn is 30, so level 31 opens the panel.
    int firstMissing = 1;
    while (firstMissing <= 1000 && resources.exists("Levels/" + std::to_string(firstMissing) + "/1")) ++firstMissing;
    const int builtIn = firstMissing - 1;
    const int level = player->level();
    if (level > builtIn) {
        loadLevelAssetByUrl->enableLoadNewLevelsPanel();
        return;
    }
    if (level == 1) buildFirstLevel();
    else initLevels();
    // Set only after the build, because update takes a ready scene with no "object" tag left as a
    // win.
    playState(scene()).pileReady = true;
}

void Game::objectArrays() {
    const std::string prefix = "Levels/" + std::to_string(player->level()) + "/";
    for (int n = 1; n <= 1000; ++n) {
        pp::Object* tmpl = engine().resources().load(prefix + std::to_string(n));
        if (!tmpl) break;
        tmpl->setName(std::to_string(n));
        // Names count from 1 and keys from 0. Stopping at the first missing template keeps the
        // keys without gaps, so the map's size equals the highest template number.
        levelObjectsArray[n - 1] = tmpl;
    }
}

void Game::initLevels() {
    // Entries left from a longer level would inflate the count handed to buildLevel.
    levelObjectsArray.clear();
    objectArrays();
    const int count = static_cast<int>(levelObjectsArray.size());
    if (count == 0) return;
    for (const Placement& p : buildLevel(player->level(), count, drawsFrom(engine().device()))) {
        // Template 3 is read from key 2. A number outside 1 to count would make operator[] insert
        // a null pointer, which is dereferenced next.
        pp::Object* tmpl = levelObjectsArray[p.templateNumber - 1];
        pp::Object& made = scene().instantiate(*tmpl, p.position, tmpl->localRotation());
        made.setName(p.name);
        setPairKind(made, p.pair, p.twin);
    }
    // Comes after the loop so that the whole pile is in the scene when saving starts.
    saveCurrentLevel->startSaveGame();
}

// Loads each template as it is placed, leaving levelObjectsArray untouched, and starts no snapshot
// saving.
void Game::buildFirstLevel() {
    auto& resources = engine().resources();
    const std::string prefix = "Levels/" + std::to_string(player->level()) + "/";
    int templates = 0;
    while (resources.exists(prefix + std::to_string(templates + 1))) ++templates;
    for (const Placement& p : buildLevel(player->level(), templates, drawsFrom(engine().device()))) {
        pp::Object* tmpl = resources.load(prefix + std::to_string(p.templateNumber));
        if (!tmpl) break;
        pp::Object& made = scene().instantiate(*tmpl, p.position, tmpl->localRotation());
        made.setName(p.name);
        setPairKind(made, p.pair, p.twin);
    }
    if (!Hand) {
        spdlog::error("game scene: the tutorial Hand is not set");
        return;
    }
    Hand->setActive(true);
    handRb = Hand->get<pp::Rigidbody>();
    startMoveHand();
}

// Takes the sixth object in the order the scene returns them, so the start depends on that order,
// and offsets it by 0.7 in y and -0.5 in z.
pp::Vec3 Game::getHandStartPos() {
    std::vector<pp::Object*> pile;
    for (auto* s : scene().findObjectsOfType<PileObject>()) pile.push_back(&s->object());
    if (pile.size() < 6) {
        spdlog::warn("tutorial hand: fewer than six pile objects; it stays where it is");
        return Hand ? Hand->position() : pp::Vec3(0.0f);
    }
    return pile[5]->position() + pp::Vec3(0.0f, 0.7f, -0.5f);
}

// Hand must be set here; buildFirstLevel checks it before calling.
void Game::startMoveHand() {
    handPos = getHandStartPos();
    Hand->setPosition(handPos);
    startTask(moveHand(2.0f), "moveHand");
}

// Steers once per frame, skipping the first pass. Speed drops to 1 within one unit of the door
// point, and within 0.1 the hand jumps back to a freshly read start at speed 2.
pp::Task Game::moveHand(float speed) {
    bool first = true;
    while (true) {
        if (!Hand) co_return;
        if (!first) {
            const pp::Vec3 toDoor = doorPos - Hand->position();
            const float length = glm::length(toDoor);
            // At zero distance the division would give NaN, so the direction becomes zero.
            const pp::Vec3 d = length > 0.0f ? toDoor / length : pp::Vec3(0.0f);
            // Vertical motion is halved: an offset of (0, -3, 4) has length 5 and, at speed 2,
            // gives a velocity of (0, -0.6, 1.6).
            if (handRb) handRb->setVelocity(pp::Vec3(d.x, 0.5f * d.y, d.z) * speed);
            if (length <= 1.0f) speed = 1.0f;
            if (length <= 0.1f && !playState(scene()).pilePressed) {
                handPos = getHandStartPos();
                Hand->setPosition(handPos);
                speed = 2.0f;
            }
        }
        first = false;
        // The first press seen hides the hand and ends the task, so it does not come back on
        // release.
        if (playState(scene()).pilePressed) {
            Hand->setActive(false);
            co_return;
        }
        co_await pp::endOfFrame();
    }
}

} // namespace pairpile
