// The chest panels: payment on opening, the claim's coin flight.
#include "rewards/reward_chests.h"

#include "platform/audio.h"
#include "platform/engine/scene.h"
#include "platform/ui.h"
#include "profile/player.h"
#include "rewards/coins_manager.h"

#include <string>

namespace pairpile {

namespace {

void playOpening(pp::AudioSource* sound) {
    if (sound && Profile{}.soundOn()) sound->play();
}

void show(pp::Text* text, int value) {
    if (text) text->text = "+" + std::to_string(value);
}

// The claim: the coins fly from the panel into the balance, and the panel closes.
void claim(pp::Object& panel, CoinsManager* coins, const pp::Object* from, int amount) {
    if (coins) coins->claimHeldCoins(from ? from->position() : panel.position(), amount);
    panel.setActive(false);
}

} // namespace

void RewardLevel::awake() {
    player = scene().findObjectOfType<Player>();
    levelBonuse = scene().findObjectOfType<LevelChest>();
    coinsManager = scene().findObjectOfType<CoinsManager>();
    if (Claim) Claim->addListener([this] { onclickClaim(); });
    audioSource = object().get<pp::AudioSource>();
    playOpening(audioSource.get());
    initRewardLevel();
}

void RewardLevel::initRewardLevel() {
    if (!player || !levelBonuse) return;
    const int level = player->level();
    if (player->lastChestLevel() == level) return;
    player->setLastChestLevel(level);
    bonuses = levelBonuse->getBonus(level);
    player->setHints(player->hints() + bonuses[0]);
    player->addCoins(bonuses[1]);
    if (coinsManager) coinsManager->holdBackCoins(bonuses[1]);  // shown as they fly in at the claim
    updateUI(bonuses);
}

void RewardLevel::updateUI(const Bonus& val) {
    show(TextLight.get(), val[0]);
    show(TextCoin.get(), val[1]);
}

void RewardLevel::onclickClaim() { claim(object(), coinsManager.get(), Coin_Star_position.get(), bonuses[1]); }

void RewardStar::awake() {
    player = scene().findObjectOfType<Player>();
    starBonuse = scene().findObjectOfType<StarChest>();
    coinsManager = scene().findObjectOfType<CoinsManager>();
    if (Claim) Claim->addListener([this] { onclickClaim(); });
    audioSource = object().get<pp::AudioSource>();
    playOpening(audioSource.get());
    initRewardStar();
}

void RewardStar::initRewardStar() {
    if (!player || !starBonuse) return;
    player->setStarChestsOpened(player->starChestsOpened() + 1);
    bonuses = starBonuse->getBonus(player->starChestsOpened());
    player->setFreezes(player->freezes() + bonuses[0]);
    player->addCoins(bonuses[1]);
    if (coinsManager) coinsManager->holdBackCoins(bonuses[1]);  // shown as they fly in at the claim
    updateUI(bonuses);
}

void RewardStar::updateUI(const Bonus& val) {
    show(TextStopTime.get(), val[0]);
    show(TextCoin.get(), val[1]);
}

void RewardStar::onclickClaim() { claim(object(), coinsManager.get(), Coin_Star_position.get(), bonuses[1]); }

} // namespace pairpile
