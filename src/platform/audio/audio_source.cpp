// Audio sources and the null audio device.
#include "platform/audio.h"

#include "platform/engine/engine.h"

namespace pp {

int NullAudio::play(const std::string& clip, float) {
    ++played_;
    last_ = clip;
    return -1;
}

void AudioSource::play() {
    if (mute || clip.empty()) return;
    channel_ = engine().audio().play(clip, volume);
}

void AudioSource::stop() {
    if (channel_ >= 0) engine().audio().stop(channel_);
    channel_ = -1;
}

bool AudioSource::isPlaying() const { return channel_ >= 0 && engine().audio().playing(channel_); }

} // namespace pp
