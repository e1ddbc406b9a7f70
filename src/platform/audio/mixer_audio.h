// Mixer audio: the AudioDevice that plays the synthesised clips through SDL_mixer.
#pragma once

#include "platform/audio.h"

#include <memory>

namespace pp {

// Opens the sound card (44.1 kHz stereo, 16 channels) and makes every clip of clipNames().
// Returns nullptr, after one log line, when no audio device can be opened: use NullAudio then.
// Honours SDL_AUDIODRIVER ("dummy" plays into nothing, for tests and headless runs).
// play() with a clip it does not know logs once per name and returns -1; when all channels
// are busy the oldest sound gives way. Volume 0..1.
std::unique_ptr<AudioDevice> makeMixerAudio();

} // namespace pp
