// The profile's component: its load when the scene starts.
#include "profile/player.h"

#include "platform/engine/engine.h"

namespace pairpile {

void Player::start() { load(); }

std::string Player::deviceId() const { return pp::Engine::current().device().deviceId(); }

} // namespace pairpile
