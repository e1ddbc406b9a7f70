// The chest panels: payment on opening, the claim's coin flight.
#include "rewards/reward_chests.h"

#include "platform/audio.h"
#include "platform/engine/scene.h"
#include "platform/ui.h"
#include "profile/keys.h"
#include "profile/player.h"
#include "rewards/coins_manager.h"

#include <string>

namespace pairpile {

namespace {

// The opening sound plays only when the sound setting exists and holds 1.
void playOpening(pp::AudioSource* sound) {
    const auto key = KeyTable::key(Id::SoundButton);
    if (sound && Load::loadText(key) && Load::loadInt(key) == 1) sound->play();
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
    const int level = player->Level();
    if (player->LastBonusLevel() == level) return;
    player->setLastBonusLevel(level);
    bonuses = levelBonuse->getBonus(level);
    player->setLight(player->Light() + bonuses[0]);
    player->setCoins(player->Coins() + bonuses[1]);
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
    player->setStarBonuseCounter(player->StarBonuseCounter() + 1);
    bonuses = starBonuse->getBonus(player->StarBonuseCounter());
    player->setStopTime(player->StopTime() + bonuses[0]);
    player->setCoins(player->Coins() + bonuses[1]);
    if (coinsManager) coinsManager->holdBackCoins(bonuses[1]);  // shown as they fly in at the claim
    updateUI(bonuses);
}

void RewardStar::updateUI(const Bonus& val) {
    show(TextStopTime.get(), val[0]);
    show(TextCoin.get(), val[1]);
}

void RewardStar::onclickClaim() { claim(object(), coinsManager.get(), Coin_Star_position.get(), bonuses[1]); }

} // namespace pairpile
