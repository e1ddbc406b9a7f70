// Game: the per-frame win and failure checks, the win sequence, the chest tests and the
// transitions between scenes (the rest of Game is in level/game.cpp).
#include "level/game.h"

#include "ads/generate_ads.h"
#include "flow/level_times.h"
#include "level/save_current_level.h"
#include "platform/audio.h"
#include "platform/engine/engine.h"
#include "play/game_controls.h"
#include "profile/player.h"
#include "profile/scene_numbers.h"
#include "play/play_state.h"
#include "profile/run_state.h"

namespace pairpile {

namespace {
constexpr int kStarChest = 1000;     // stars that make a star chest due
constexpr int kLevelChestEvery = 5;  // a level chest is due at every fifth level
constexpr double kEffectSeconds = 2.0;

bool soundOn() { return Profile{}.soundOn(); }
} // namespace

void Game::update() {
    if (!playState(scene()).pileReady || !player) return;
    checkFinishGame();
    checkFail();
}

void Game::checkFinishGame() {
    if (levelIsFinish || scene().findWithTag("object")) return;
    // The last pair merged after the time ran out: nothing is left to continue for.
    if (failTaken_ && gameControls) gameControls->DisablePanelFail();
    player->setSavedLevelSeconds(0);
    finishLevel();
    levelIsFinish = true;
}

void Game::checkFail() {
    if (!levelTimes) return;
    if (levelTimes->levelTime > 0) {
        failTaken_ = false;  // a continue gave new time: the next timeout fails again
        return;
    }
    if (levelIsFinish || failTaken_ || player->level() == 1) return;
    failTaken_ = true;
    if (saveCurrentLevel) saveCurrentLevel->clearCurrentLevel();
    levelTimes->clearTime();
    if (gameControls) gameControls->EnablePanelFail();
    if (generateAds) generateAds->generateAdsByAction(Ads::failGame);
}

void Game::finishLevel() {
    // A won level keeps the time it had: the countdown must not write SavedGameTime again.
    if (levelTimes) levelTimes->stopTimer();
    player->setSavedLevelStars(0);
    player->setPendingStars(player->pendingStars() + playState(scene()).stars);
    player->setLevel(player->level() + 1);
    if (EffectFinishLevelLeft) EffectFinishLevelLeft->setActive(true);
    if (EffectFinishLevelRight) EffectFinishLevelRight->setActive(true);
    if (soundOn() && finishLevelSound) finishLevelSound->play();
    startTask(showUIFinishLevel(), "showUIFinishLevel");
}

pp::Task Game::showUIFinishLevel() {
    if (gameControls) gameControls->finishLevel();
    co_await pp::seconds(kEffectSeconds);
    if (EffectFinishLevelLeft) EffectFinishLevelLeft->setActive(false);
    if (EffectFinishLevelRight) EffectFinishLevelRight->setActive(false);
}

bool Game::checkLevel() {
    const int level = player->level();
    return level % kLevelChestEvery == 0 && player->lastChestLevel() != level;
}

bool Game::checkStar() {
    if (player->pendingStars() + player->stars() >= kStarChest) return true;
    player->setStars(player->stars() + player->pendingStars());
    return false;
}

void Game::resetValues() {
    playState(scene()).stars = 0;
    if (player) player->setPendingStars(0);
}

// ---- transitions

void Game::goNextLevel() {
    if (!player) return;
    runState(engine()).gameSceneStarted = true;
    if (saveCurrentLevel) saveCurrentLevel->clearCurrentLevel();
    // A due chest is opened in the main menu; the stars wait in the pending stars until then.
    if (checkLevel() || checkStar()) {
        engine().loadScene(kMenuScene);
        return;
    }
    resetValues();
    engine().loadScene(kGameScene);
    if (generateAds) generateAds->generateAdsByAction(Ads::goNextLevel);
}

void Game::resetLevel() {
    if (!player) return;
    player->setSavedLevelStars(0);
    engine().loadScene(kGameScene);
    if (generateAds) generateAds->generateAdsByAction(Ads::resetGameAfterFail);
    if (saveCurrentLevel) saveCurrentLevel->clearCurrentLevel();
    if (levelTimes) levelTimes->clearTime();
}

// A level whose time ran out is lost until a continue: its pile is not written back, or the
// next visit would resume it with fresh time.
bool Game::timeRanOut() const {
    if (failTaken_) return true;
    return levelTimes && !levelIsFinish && levelTimes->levelTime <= 0 && player && player->level() != 1;
}

void Game::openPauseGame() {
    if (panelPause) panelPause->setActive(true);
    if (saveCurrentLevel && !timeRanOut()) saveCurrentLevel->saveResource();
}

void Game::closePausePanel() {
    if (panelPause) panelPause->setActive(false);
}

void Game::resumeGame() {
    if (gameControls) gameControls->changeTimeScale(1);
    if (generateAds) generateAds->generateAdsByAction(Ads::resumeGameAfterPause);
}

void Game::goMainMenu() {
    engine().loadScene(kMenuScene);
    if (generateAds) generateAds->generateAdsByAction(Ads::goFromGameToMainMenu);
    // The switch waits for the next frame, so the pile is still here to be saved.
    if (saveCurrentLevel && !timeRanOut()) saveCurrentLevel->saveResource();
}

} // namespace pairpile
