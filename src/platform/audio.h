// Audio: sources that play named clips through an audio device (SDL_mixer, or the null one).
#pragma once

#include "platform/engine/component.h"

#include <map>
#include <memory>
#include <string>

namespace pp {

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Plays a clip ("star", "click", "win", "timeStop", "chest"); returns the sound's voice,
    // or -1. A voice stays this one sound's: once it has ended or given its channel to a newer
    // sound, stop() leaves the newer one alone and playing() is false.
    virtual int play(const std::string& clip, float volume) = 0;
    virtual void stop(int voice) = 0;
    virtual bool playing(int voice) const = 0;
};

// Remembers what it was asked to play, for tests and the driver.
class NullAudio final : public AudioDevice {
public:
    int play(const std::string& clip, float volume) override;
    void stop(int) override {}
    bool playing(int) const override { return false; }
    int played() const { return played_; }
    const std::string& lastClip() const { return last_; }
    int played(const std::string& clip) const {
        const auto it = perClip_.find(clip);
        return it == perClip_.end() ? 0 : it->second;
    }

private:
    int played_ = 0;
    std::string last_;
    std::map<std::string, int> perClip_;
};

class AudioSource : public ComponentOf<AudioSource> {
public:
    AudioSource() = default;
    explicit AudioSource(std::string clip) : clip(std::move(clip)) {}
    AudioSource(const AudioSource& other)
        : ComponentOf(other), clip(other.clip), volume(other.volume), mute(other.mute) {}

    std::string clip;
    float volume = 1.0f;
    bool mute = false;

    void play();
    void stop();
    bool isPlaying() const;

private:
    int voice_ = -1;
};

} // namespace pp
