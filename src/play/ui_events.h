// UIEvents: the in-level HUD and boosters.
#pragma once

#include "platform/engine/component.h"

namespace pairpile {

class UIEvents : public pp::ComponentOf<UIEvents> {};

} // namespace pairpile
