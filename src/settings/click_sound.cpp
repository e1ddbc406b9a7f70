// The click-sound request and its player.
#include "settings/click_sound.h"

#include "platform/audio.h"
#include "platform/engine/scene.h"
#include "platform/ui.h"
#include "profile/profile.h"
#include "profile/run_state.h"

namespace pairpile {

// Passes clicks from buttons to one player through the clickSoundPending flag of the run state.
// Each UISoundButton only raises the flag, and the player's update plays the sound and lowers it,
// so several clicks before one update merge into a single sound.
void UISoundButton::start() {
    button = object().get<pp::Button>();
    if (checkButton()) button->addListener([this] { playPauseSound(); });
}

void UISoundButton::playPauseSound() { runState(engine()).clickSoundPending = true; }

bool UISoundButton::checkButton() const { return static_cast<bool>(button); }

void UIPlaySoundOnClick::start() { audioSource = object().get<pp::AudioSource>(); }

void UIPlaySoundOnClick::update() {
    if (!runState(engine()).clickSoundPending) return;
    // A click before the settings panel stored its default plays and stores it.
    Profile profile;
    profile.storeSoundDefaultIfUnset();
    if (profile.soundOn()) playAudio();
    // Lowered with the sound off too, so a muted click is not heard later when the sound is turned
    // on.
    runState(engine()).clickSoundPending = false;
}

void clickOnEveryButton(pp::Scene& scene) {
    pp::Object& player = scene.create("UIPlaySoundOnClick");
    player.add<pp::AudioSource>("click");
    player.add<UIPlaySoundOnClick>();
    // Covers only the buttons that exist now, so call this after the scene is laid out.
    for (pp::Object* o : scene.objects())
        if (o->get<pp::Button>()) o->add<UISoundButton>();
}

void UIPlaySoundOnClick::playAudio() {
    if (audioSource) audioSource->play();
}

} // namespace pairpile
