// The click sound of buttons: UISoundButton on a button asks for it, the scene's one
// UIPlaySoundOnClick plays it (sound on), at most once a frame however many buttons clicked.
// A request made where no player is waits for the next scene that has one.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/object.h"

namespace pp {
class AudioSource;
class Button;
class Scene;
} // namespace pp

namespace pairpile {

class UISoundButton : public pp::ComponentOf<UISoundButton> {
public:
    void start() override;               // binds playPauseSound to the own button, if any

    void playPauseSound();               // asks for the click sound
    bool checkButton() const;            // whether the own object has a button

private:
    pp::Ref<pp::Button> button;
};

class UIPlaySoundOnClick : public pp::ComponentOf<UIPlaySoundOnClick> {
public:
    void start() override;               // takes the sound source of the own object
    void update() override;              // plays a pending click

    void playAudio();

private:
    pp::Ref<pp::AudioSource> audioSource;
};

// Every button of the scene clicks, through one player on an object of its own (both scenes
// do the same).
void clickOnEveryButton(pp::Scene& scene);

} // namespace pairpile
