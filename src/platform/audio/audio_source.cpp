// Audio sources and the null audio device.
#include "platform/audio.h"

#include "platform/engine/engine.h"

namespace pp {

// Sources hand their clip and volume to the engine's audio device and keep the returned voice for
// stopping and querying, with -1 meaning none; the null device only records requests.
int NullAudio::play(const std::string& clip, float) {
    ++played_;
    ++perClip_[clip];
    last_ = clip;
    return -1;
}

void AudioSource::play() {
    if (mute || clip.empty()) return;
    voice_ = engine().audio().play(clip, volume);
}

void AudioSource::stop() {
    if (voice_ >= 0) engine().audio().stop(voice_);
    voice_ = -1;
}

bool AudioSource::isPlaying() const { return voice_ >= 0 && engine().audio().playing(voice_); }

} // namespace pp
