// Game: the per-frame win and failure checks, the win sequence and the transitions between
// scenes, each told on the scene's LevelEvents (the rest of Game is in flow/game.cpp).
#include "flow/game.h"

#include "flow/level_events.h"
#include "flow/level_times.h"
#include "level/save_current_level.h"
#include "platform/audio.h"
#include "platform/engine/engine.h"
#include "flow/game_controls.h"
#include "profile/player.h"
#include "profile/scene_numbers.h"
#include "play/play_state.h"
#include "profile/run_state.h"

namespace pairpile {

namespace {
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
    levelEvents(scene()).happened.emit(LevelEvent::Lost);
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
    bool menuFirst = false;
    levelEvents(scene()).leavingWonLevel.emit(menuFirst);
    if (menuFirst) {
        engine().loadScene(kMenuScene);
        return;
    }
    resetValues();
    engine().loadScene(kGameScene);
    levelEvents(scene()).happened.emit(LevelEvent::NextLevel);
}

void Game::resetLevel() {
    if (!player) return;
    player->setSavedLevelStars(0);
    engine().loadScene(kGameScene);
    levelEvents(scene()).happened.emit(LevelEvent::RestartAfterLoss);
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
    levelEvents(scene()).happened.emit(LevelEvent::ResumeAfterPause);
}

void Game::goMainMenu() {
    engine().loadScene(kMenuScene);
    levelEvents(scene()).happened.emit(LevelEvent::LeftForMenu);
    // The switch waits for the next frame, so the pile is still here to be saved.
    if (saveCurrentLevel && !timeRanOut()) saveCurrentLevel->saveResource();
}

} // namespace pairpile
