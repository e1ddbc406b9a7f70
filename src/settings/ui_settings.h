// UISettings: the settings panel's sound and vibration switches and the way to the name entry.
//
// Both settings live in the preferences store (SoundButton and Vibration, 1 on, anything else
// off) and are read at each use, so a switch takes effect at the next sound or vibration. When
// the panel first comes up it stores 1 for an absent setting and shows each switch's state;
// from then on the shown buttons are the panel's record of the state. The panel binds no
// buttons itself: the scene binds both sound buttons to onClickVolume and both vibration
// buttons to onClickVibrate.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"

namespace pp {
class Button;
}

namespace pairpile {

class UISettings : public pp::ComponentOf<UISettings> {
public:
    // Editor fields.
    pp::Ref<pp::Button> VibrateEnable;   // shown while vibration is on
    pp::Ref<pp::Button> VibrateTurnOff;  // shown while vibration is off
    pp::Ref<pp::Button> VolumeUp;        // shown while sound is on
    pp::Ref<pp::Button> VolumeMute;      // shown while sound is off
    pp::Ref<pp::Button> Message;         // the support mail; bound by the scene
    pp::Ref<pp::Object> NameContent;     // the name entry panel

    void start() override;

    void onClickVibrate();               // turning it on gives a 400 ms vibration
    void onClickVolume();
    // Swaps this panel for the name entry: to give a name, or to change the stored one.
    void checkName();

    void soundValueByDefault();
    void vibrationValueByDefault();
    void checkSound();
    void checkVibration();
};

} // namespace pairpile
