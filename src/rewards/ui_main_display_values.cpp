// The main menu's numbers, chests and notes.
#include "rewards/ui_main_display_values.h"

#include "platform/engine/engine.h"
#include "platform/ui.h"
#include "profile/player.h"
#include "profile/run_state.h"
#include "profile/tunables.h"
#include "profile/timestamp.h"
#include "ranking/network.h"
#include "rewards/coins_manager.h"
#include "rewards/free_coin.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace pairpile {

namespace {
// Copies the profile's level, stars and coins into the menu's widgets and settles the stars earned
// in play. The starting goods come first, then the chest checks, which may activate a panel that
// pays into the profile, and only then the coin text, so that it can leave out what a panel holds
// back. After start, only the free-coin note is refreshed each frame. The change methods read
// player unchecked and need one present, as start ensures; missing widgets are skipped.
constexpr int kLevelChestEvery = 5;
constexpr int kStarChest = 1000;
constexpr int kStartCoins = 20;
constexpr int kStartVideoAds = 10;

void setText(pp::Text* text, const std::string& value) {
    if (text) text->text = value;
}

// Reads leading digits only; text that does not start with a number, or a number too large for an
// int, gives 0.
int asInt(const std::string& text) {
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}
} // namespace

UIMainDisplayValues::UIMainDisplayValues(Player& player, Network& network, CoinsManager& coinsManager,
                                         const Widgets& w)
    : TextCoins(w.TextCoins), TextLevelChest(w.TextLevelChest), TextStarChest(w.TextStarChest),
      SliderLevel(w.SliderLevel), SliderStar(w.SliderStar), TextLevel(w.TextLevel), NoteFreeCoin(w.NoteFreeCoin),
      RankingNote(w.RankingNote), LevelProgress(w.LevelProgress), Star_Start_Position(w.Star_Start_Position),
      RewardLevel(w.RewardLevel), RewardStar(w.RewardStar), player(&player), network(&network),
      coinsManager(&coinsManager) {}

void UIMainDisplayValues::start() {
    if (player) {
        // A fresh profile gets its start before a chest pays into it.
        if (!player->startingGoodsGiven()) giveStartingGoods();
        changeTextLevelChest();
        changeTextStarChest();
        changeTextLevel();
        changeCoins();
        checkPosition();
        checkLevelProgress();
        if (player->positionChanged() && player->level() != 1 && RankingNote) RankingNote->setActive(true);
        if (NoteFreeCoin) player->storeFreeCoinStampIfUnset();  // never claimed: the note reads it
    }
    engine().time().setTimeScale(1.0f);
}

void UIMainDisplayValues::update() { checkNoteFreeCoinTime(); }

// Level 12 has step 2 and shows "12/15" with the slider at 2. Level 10 has step 0, shows "10/15",
// leaves the slider alone and may open the chest.
void UIMainDisplayValues::changeTextLevelChest() {
    const int level = player->level();
    const int step = level % kLevelChestEvery;
    if (step != 0) {
        setText(TextLevelChest.get(), std::to_string(level) + "/" + std::to_string(level - step + kLevelChestEvery));
        if (SliderLevel) SliderLevel->value = static_cast<float>(step);
        return;
    }
    setText(TextLevelChest.get(), std::to_string(level) + "/" + std::to_string(level + kLevelChestEvery));
    // The menu can come up again at the same level, so the level of the last chest is compared to
    // keep it from opening twice.
    if (player->lastChestLevel() != level && RewardLevel) RewardLevel->setActive(true);
}

void UIMainDisplayValues::changeTextStarChest() {
    const int pending = player->pendingStars();
    const int total = player->stars();
    bool flying = false;
    if (pending > 0 && runState(engine()).gameSceneStarted) {
        // With 900 stars, 50 pending ones fly. 150 would reach 1050, so they are added at once and
        // checkReward takes 1000, leaving 50.
        if (pending + total < kStarChest && coinsManager) {
            const pp::Vec3 from = Star_Start_Position ? Star_Start_Position->position() : pp::Vec3(0.0f);
            coinsManager->AddStars(from, pending);
            flying = true;
        } else {
            player->setStars(total + pending);
            player->setPendingStars(0);
            checkReward();
        }
    }
    // Reads the profile again rather than the copies above. Without a started game scene nothing
    // flies, and the pending stars go straight into the total.
    if (player->pendingStars() > 0 && !runState(engine()).gameSceneStarted) {
        player->setStars(player->stars() + player->pendingStars());
        player->setPendingStars(0);
        checkReward();
        updateStarChest();
    }
    // Stars on their way: the counter (the same widgets) shows them arriving, from the
    // total less the flying ones, rather than jumping to the total and back.
    if (!flying) updateStarChest();
}

// Works on the stored total, so callers write the new sum first. One call takes a single 1000.
void UIMainDisplayValues::checkReward() {
    if (player->stars() < kStarChest) return;
    player->setStars(player->stars() - kStarChest);
    if (RewardStar) RewardStar->setActive(true);
}

void UIMainDisplayValues::updateStarChest() {
    const StarTexts texts = starChestTexts(player->stars());
    setText(TextStarChest.get(), texts.counter);
    if (SliderStar) SliderStar->value = static_cast<float>(asInt(texts.remainder));
}

void UIMainDisplayValues::changeTextLevel() { setText(TextLevel.get(), std::to_string(player->level())); }

void UIMainDisplayValues::changeCoins() {
    // This method can be called apart from start, so it repeats the check; once the flag is set,
    // nothing is given again.
    if (!player->startingGoodsGiven()) giveStartingGoods();
    // Coins a chest panel offers, or in flight, are not in the shown balance yet.
    if (coinsManager && coinsManager->coinUIText.get() == TextCoins.get()) coinsManager->showBalance();
    else setText(TextCoins.get(), std::to_string(player->coins()));
}

// The coins are a floor, not an addition: 5 become 20, while 35 stay 35.
void UIMainDisplayValues::giveStartingGoods() {
    player->setVibrationOn(true);
    player->setStartingGoodsGiven(true);
    // A profile that reached play before its first menu keeps what it earned there.
    player->setCoins(std::max(player->coins(), kStartCoins));
    player->setVideosLeft(kStartVideoAds);
}

// The two differences reduce to end minus start, spread over 100 levels. With bounds of 0.2 and
// 0.7, level 50 would give 0.25.
float UIMainDisplayValues::getLevelProgress() const {
    const float start = tune::kLevelProgressStart;
    const float end = tune::kLevelProgressEnd;
    return ((1.0f - start) - (1.0f - end)) / 100.0f * static_cast<float>(player ? player->level() : 0);
}

void UIMainDisplayValues::checkLevelProgress() {
    if (LevelProgress) LevelProgress->fillAmount = std::clamp(getLevelProgress(), 0.0f, 1.0f);
}

void UIMainDisplayValues::checkNoteFreeCoinTime() {
    if (!player || !NoteFreeCoin) return;
    // Strictly below zero, as in TimedCoinButton::hasFreeCoinTime, so note and button change at
    // the same instant.
    const bool possible = freeCoinRestMs(player->freeCoinTakenAtMs(), nowMs()) < 0.0;
    if (NoteFreeCoin->activeSelf() != possible) NoteFreeCoin->setActive(possible);
}

void UIMainDisplayValues::checkPosition() {
    if (network) network->checkPositionChanged();
}

} // namespace pairpile
