// ChestCheck: whether leaving a won level opens a chest first. It hears the scene's
// LevelEvents (flow/level_events.h) and asks for the main menu, where a due chest opens.
//
// Rules, L the Level reached:
// - a level chest is due at every fifth L it has not paid at yet (lastChestLevel);
// - a star chest is due once the pending stars and the stars reach 1000; while it is not,
//   the pending stars go into the stars at that check.
// The level chest is looked at first: while it is due the stars stay pending.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/signal.h"

namespace pairpile {

class Player;

class ChestCheck : public pp::ComponentOf<ChestCheck> {
public:
    explicit ChestCheck(Player& player);

    void awake() override;

    bool levelChestDue();
    // Also moves the waiting stars into Star when no star chest is due.
    bool starChestDue();

private:
    pp::Ref<Player> player;
    pp::Subscription heard_;
};

} // namespace pairpile
