// The settings panel's switches.
#include "settings/ui_settings.h"

#include "platform/ui.h"
#include "profile/keys.h"
#include "play/vibration.h"

namespace pairpile {

namespace {
constexpr int kConfirmVibrationMs = 400;

void show(pp::Button* button, bool shown) {
    if (button) button->object().setActive(shown);
}
bool shown(const pp::Button* button) { return button && button->object().activeSelf(); }

void storeIfAbsent(Id id, int value) {
    if (!Load::loadText(KeyTable::key(id))) Save::saveInt(KeyTable::key(id), value);
}
} // namespace

void UISettings::start() {
    soundValueByDefault();
    vibrationValueByDefault();
    checkSound();
    checkVibration();
}

void UISettings::soundValueByDefault() { storeIfAbsent(Id::SoundButton, 1); }
void UISettings::vibrationValueByDefault() { storeIfAbsent(Id::Vibration, 1); }

void UISettings::checkSound() {
    const bool on = Load::loadInt(KeyTable::key(Id::SoundButton)) == 1;
    show(VolumeMute.get(), !on);
    show(VolumeUp.get(), on);
}

void UISettings::checkVibration() {
    const bool on = Load::loadInt(KeyTable::key(Id::Vibration)) == 1;
    show(VibrateEnable.get(), on);
    show(VibrateTurnOff.get(), !on);
}

void UISettings::onClickVibrate() {
    if (shown(VibrateEnable.get())) {
        show(VibrateEnable.get(), false);
        show(VibrateTurnOff.get(), true);
        Save::saveInt(KeyTable::key(Id::Vibration), 0);
        return;
    }
    show(VibrateEnable.get(), true);
    show(VibrateTurnOff.get(), false);
    Save::saveInt(KeyTable::key(Id::Vibration), 1);
    Vibration::Vibrate(kConfirmVibrationMs);
}

void UISettings::onClickVolume() {
    if (shown(VolumeUp.get())) {
        show(VolumeUp.get(), false);
        show(VolumeMute.get(), true);
        Save::saveInt(KeyTable::key(Id::SoundButton), 0);
        return;
    }
    show(VolumeUp.get(), true);
    show(VolumeMute.get(), false);
    Save::saveInt(KeyTable::key(Id::SoundButton), 1);
}

void UISettings::checkName() {
    if (NameContent) NameContent->setActive(true);
    object().setActive(false);
}

} // namespace pairpile
