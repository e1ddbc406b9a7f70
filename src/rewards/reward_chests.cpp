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

} // namespace

ChestPanel::ChestPanel(const Chest& chest, const Parts& parts)
    : chest_(&chest), claim_(parts.claim), boosterText_(parts.boosterText), coinText_(parts.coinText),
      coinStart_(parts.coinStart), openingSound_(parts.openingSound), player_(parts.player), coins_(parts.coins) {}

void ChestPanel::awake() {
    if (claim_) claim_->addListener([this] { claim(); });
    playOpening(openingSound_.get());
    open();
}

void ChestPanel::open() {
    const std::optional<Bonus> paid = player_ ? chest_->open(*player_) : std::nullopt;
    if (!paid) return;
    paid_ = *paid;
    if (coins_) coins_->holdBackCoins(paid_[1]);  // shown as they fly in at the claim
    show(boosterText_.get(), paid_[0]);
    show(coinText_.get(), paid_[1]);
}

// The coins fly from the panel into the balance, and the panel closes.
void ChestPanel::claim() {
    if (coins_) coins_->claimHeldCoins(coinStart_ ? coinStart_->position() : object().position(), paid_[1]);
    object().setActive(false);
}

} // namespace pairpile
