// Player: the profile as a component of the menu and game scenes, so that their components
// find it there. Its start is the profile's load (Profile::load()).
#pragma once

#include "platform/engine/component.h"
#include "profile/profile.h"

#include <string>

namespace pairpile {

class Player : public pp::ComponentOf<Player>, public Profile {
public:
    void start() override;

    std::string deviceId() const;  // the device's identifier, asked of the platform; never stored
};

} // namespace pairpile
