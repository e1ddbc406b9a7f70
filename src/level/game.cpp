// Game: scene start, the built-in level build on the pile grid, and the tutorial hand. The
// outcome checks and the transitions are in flow/game_outcome.cpp.
#include "level/game.h"

#include "ads/generate_ads.h"
#include "flow/level_times.h"
#include "level/load_level_asset_by_url.h"
#include "level/pile_grid.h"
#include "level/save_current_level.h"
#include "play/pile_object.h"
#include "play/game_controls.h"
#include "platform/engine/engine.h"
#include "profile/player.h"
#include "play/play_state.h"
#include "profile/run_state.h"
#include "rewards/game_star_manager.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <string>

namespace pairpile {

// The switch has no default, so a compiler can point out a newly added path that lacks a name.
// None leaves the switch and gets the name after it.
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

void Game::awake() { saveCurrentLevel = scene().findObjectOfType<SaveCurrentLevel>(); }

void Game::start() {
    engine().time().setTimeScale(1.0f);
    runState(engine()).gameSceneStarted = true;
    player = scene().findObjectOfType<Player>();
    gameControls = scene().findObjectOfType<GameControls>();
    levelTimes = scene().findObjectOfType<LevelTimes>();
    // The tutorial hand's target lies 0.4 short of the door along z. Without a door it stays at
    // the origin.
    if (pp::Object* door = scene().findWithTag("Door")) doorPos = door->position() - pp::Vec3(0.0f, 0.0f, 0.4f);
    else spdlog::error("game scene: no object tagged \"Door\"");
    loadLevelAssetByUrl = scene().findObjectOfType<LoadLevelAssetByUrl>();
    generateAds = scene().findObjectOfType<GenerateAds>();
    // These three are used below without further tests. The countdown, the controls and the ads
    // may be absent, and the level still starts.
    if (!player || !saveCurrentLevel || !loadLevelAssetByUrl) {
        spdlog::error("game scene: Player, SaveCurrentLevel or LoadLevelAssetByUrl is missing");
        return;
    }

    // A saved pile is tested first, so it wins over both the cached pack and the built-in content,
    // whatever the level number.
    if (saveCurrentLevel->checkSavedLevelToHas()) {
        startPath_ = StartPath::Resumed;
        getSavedValues();
        saveCurrentLevel->loadLevel();
        return;
    }
    // No pile to go on with (its last pair merged before the win was taken, or a kill in the
    // shrink): a fresh pile earns its stars again.
    saveCurrentLevel->clearCurrentStar();
    // Levels above the built-in ones need a cached pack; failing that, the player gets the
    // download panel. This function starts no countdown on either path.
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

// The task is started on the countdown's own component, not on this one.
void Game::startLevel() {
    resetValues();
    if (levelTimes) levelTimes->startTask(levelTimes->startTimer(), "startTimer");
}

// Unlike startLevel(), this does not call resetValues(), since the level is being continued. A
// negative saved star count is taken as 0.
void Game::getSavedValues() {
    // The stars the level had earned come back with it, also after the program was closed.
    playState(scene()).stars = std::max(0, player->savedLevelStars());
    if (auto* stars = scene().findObjectOfType<GameStarManager>()) stars->showStar(playState(scene()).stars);
    if (levelTimes) levelTimes->startTask(levelTimes->startTimer(), "startTimer");
}

// Counts the built-in levels by probing template 1 of each from level 1 up to the first gap. With
// levels 1 to 20 and 22 present the count is 20, so level 22 opens the download panel.
void Game::initLevel() {
    auto& resources = engine().resources();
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
    // Set after the objects have been made; the way out through the download panel leaves it
    // untouched.
    playState(scene()).pileReady = true;
}

// Stops at the first missing number, so the keys run from 0 without gaps. initLevels() relies on
// this when it uses a drawn number as a key: template n is stored under n - 1.
void Game::objectArrays() {
    const std::string prefix = "Levels/" + std::to_string(player->level()) + "/";
    for (int n = 1; n <= 1000; ++n) {
        pp::Object* tmpl = engine().resources().load(prefix + std::to_string(n));
        if (!tmpl) break;
        tmpl->setName(std::to_string(n));
        levelObjectsArray[n - 1] = tmpl;
    }
}

int Game::getRandomObjectIndex(int maxValue) { return drawUnplaced(engine().device(), objectIsInstantiate, maxValue); }

void Game::resetArrayValues(PlacedMarks& marks) { marks.fill(false); }

void Game::initLevels() {
    // Entries of an earlier, larger level would otherwise remain and raise the count.
    levelObjectsArray.clear();
    resetArrayValues(objectIsInstantiate);
    objectArrays();
    const int count = static_cast<int>(levelObjectsArray.size());
    // With no templates, the highest index to draw would be -1.
    if (count == 0) return;
    // One cursor serves both passes, so the twins carry on where the first objects ended: 20
    // templates take 40 places.
    pp::Vec3 cursor = pileGridStart();
    // The first object of each pair, then the second ("n (Clone)"), each pass in random order.
    for (const bool twin : {false, true}) {
        for (int i = 0; i < count; ++i) {
            const int index = getRandomObjectIndex(count - 1);
            pp::Object* tmpl = levelObjectsArray[index];
            pp::Object& made = scene().instantiate(*tmpl, cursor, tmpl->localRotation());
            // Both objects of a pair get the same kind number: index 4 gives kind 5, with the
            // names "5" and "5 (Clone)".
            const int kind = index + 1;
            made.setName(twin ? std::to_string(kind) + " (Clone)" : std::to_string(kind));
            setPairKind(made, kind, twin);
            advancePileCursor(cursor);
        }
        // Frees all the indices again, so the second pass can draw each template once more for its
        // twin.
        resetArrayValues(objectIsInstantiate);
    }
    saveCurrentLevel->startSaveGame();
}

// Lays out six pairs in two facing rows, at x = 1 and x = -1, with z running from 3 down to -2.
// Nothing is random here. Objects 1 to 6 use templates 2 to 7, so the kind number is one less than
// the template number.
void Game::buildFirstLevel() {
    const std::string prefix = "Levels/" + std::to_string(player->level()) + "/";
    for (int i = 1; i <= 6; ++i) {
        pp::Object* tmpl = engine().resources().load(prefix + std::to_string(i + 1));
        if (!tmpl) break;
        pp::Object& made = scene().instantiate(*tmpl, pp::Vec3(1.0f, 4.5f, 4.0f - i), tmpl->localRotation());
        made.setName(std::to_string(i));
        setPairKind(made, i, false);
    }
    for (int i = 1; i <= 6; ++i) {
        pp::Object* tmpl = engine().resources().load(prefix + std::to_string(i + 1));
        if (!tmpl) break;
        pp::Object& made = scene().instantiate(*tmpl, pp::Vec3(-1.0f, 4.5f, 4.0f - i), tmpl->localRotation());
        made.setName(std::to_string(i) + " clone");
        setPairKind(made, i, true);
    }
    if (!Hand) {
        spdlog::error("game scene: the tutorial Hand is not set");
        return;
    }
    Hand->setActive(true);
    handRb = Hand->get<pp::Rigidbody>();
    startMoveHand();
}

// Places the hand a little above and in front of the sixth pile object in the order the scene
// lists them, so at least six must exist.
pp::Vec3 Game::getHandStartPos() {
    std::vector<pp::Object*> pile;
    for (auto* s : scene().findObjectsOfType<PileObject>()) pile.push_back(&s->object());
    if (pile.size() < 6) {
        spdlog::warn("tutorial hand: fewer than six pile objects; it stays where it is");
        return Hand ? Hand->position() : pp::Vec3(0.0f);
    }
    return pile[5]->position() + pp::Vec3(0.0f, 0.7f, -0.5f);
}

void Game::startMoveHand() {
    handPos = getHandStartPos();
    // The hand is used unchecked here, so callers must have tested it, as buildFirstLevel() does.
    Hand->setPosition(handPos);
    startTask(moveHand(2.0f), "moveHand");
}

// Steers the hand to the door again and again, one step per frame, until the player presses a pile
// object. The first pass sets no velocity and only waits for the end of the frame.
pp::Task Game::moveHand(float speed) {
    bool first = true;
    while (true) {
        if (!Hand) co_return;
        if (!first) {
            const pp::Vec3 toDoor = doorPos - Hand->position();
            const float length = glm::length(toDoor);
            // A hand exactly on the target has no direction; dividing by zero would give it an
            // invalid velocity.
            const pp::Vec3 d = length > 0.0f ? toDoor / length : pp::Vec3(0.0f);
            // The vertical part is halved: direction (0, 0.6, 0.8) at speed 2 gives a velocity of
            // (0, 0.6, 1.6).
            if (handRb) handRb->setVelocity(pp::Vec3(d.x, 0.5f * d.y, d.z) * speed);
            // Slows down within one unit of the target; the jump back to the start restores speed
            // 2.
            if (length <= 1.0f) speed = 1.0f;
            if (length <= 0.1f && !playState(scene()).pilePressed) {
                handPos = getHandStartPos();
                Hand->setPosition(handPos);
                speed = 2.0f;
            }
        }
        first = false;
        // The first press ends the hand for good: it is hidden and the task returns, so letting go
        // does not bring it back.
        if (playState(scene()).pilePressed) {
            Hand->setActive(false);
            co_return;
        }
        co_await pp::endOfFrame();
    }
}

} // namespace pairpile
