// The settings panel's switches.
#include "settings/ui_settings.h"

#include "platform/ui.h"
#include "play/vibration.h"
#include "profile/profile.h"

namespace pairpile {

namespace {
constexpr int kConfirmVibrationMs = 400;

// A null button is skipped, so a switch with an unset field is passed over.
void show(pp::Button* button, bool shown) {
    if (button) button->object().setActive(shown);
}
// Null counts as not shown. The button's own flag is read, so a hidden parent does not change the
// answer.
bool shown(const pp::Button* button) { return button && button->object().activeSelf(); }

} // namespace

void UISettings::start() {
    // The defaults are stored before the checks read them; an absent setting would otherwise show
    // as off.
    soundValueByDefault();
    vibrationValueByDefault();
    checkSound();
    checkVibration();
}

void UISettings::soundValueByDefault() { Profile{}.storeSoundDefaultIfUnset(); }
void UISettings::vibrationValueByDefault() { Profile{}.storeVibrationDefaultIfUnset(); }

void UISettings::checkSound() {
    const bool on = Profile{}.soundOn();
    show(VolumeMute.get(), !on);
    show(VolumeUp.get(), on);
}

void UISettings::checkVibration() {
    const bool on = Profile{}.vibrationOn();
    show(VibrateEnable.get(), on);
    show(VibrateTurnOff.get(), !on);
}

void UISettings::onClickVibrate() {
    // The shown button decides, not the store, so checkVibration must have run before the first
    // click.
    if (shown(VibrateEnable.get())) {
        show(VibrateEnable.get(), false);
        show(VibrateTurnOff.get(), true);
        Profile{}.setVibrationOn(false);
        return;
    }
    show(VibrateEnable.get(), true);
    show(VibrateTurnOff.get(), false);
    Profile{}.setVibrationOn(true);
    // Comes after the setting is stored as on, because the setting is read at each vibration.
    Vibration::Vibrate(kConfirmVibrationMs);
}

void UISettings::onClickVolume() {
    // Works as onClickVibrate does, with VolumeUp as the record of the state.
    if (shown(VolumeUp.get())) {
        show(VolumeUp.get(), false);
        show(VolumeMute.get(), true);
        Profile{}.setSoundOn(false);
        return;
    }
    show(VolumeUp.get(), true);
    show(VolumeMute.get(), false);
    Profile{}.setSoundOn(true);
}

void UISettings::checkName() {
    if (NameContent) NameContent->setActive(true);
    object().setActive(false);
}

} // namespace pairpile
