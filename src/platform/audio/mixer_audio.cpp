// Mixer audio: SDL_mixer channels playing clips made by the synth at start.
#include "platform/audio/mixer_audio.h"

#include "platform/audio/synth.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>

namespace pp {

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 16;
constexpr int kBufferFrames = 1024;  // ~23 ms: low latency without underruns on slow machines

class MixerAudio final : public AudioDevice {
public:
    MixerAudio() {
        for (const std::string& name : clipNames()) {
            const std::vector<uint8_t> wav = wavFile(synthesiseClip(name, kRate), kRate);
            // Loading through the WAV reader converts to whatever format the device opened with.
            Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size())), 1);
            if (!chunk) {
                spdlog::warn("audio: clip '{}' could not be made: {}", name, Mix_GetError());
                continue;
            }
            chunks_[name] = chunk;
        }
    }

    ~MixerAudio() override {
        Mix_HaltChannel(-1);
        for (auto& [name, chunk] : chunks_) Mix_FreeChunk(chunk);
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    MixerAudio(const MixerAudio&) = delete;
    MixerAudio& operator=(const MixerAudio&) = delete;

    int play(const std::string& clip, float volume) override {
        const auto it = chunks_.find(clip);
        if (it == chunks_.end()) {
            if (unknown_.insert(clip).second) spdlog::warn("audio: no clip named '{}'", clip);
            return -1;
        }
        // Pick the channel first so its volume is set before the first sample is mixed.
        int channel = Mix_GroupAvailable(-1);
        if (channel < 0) channel = Mix_GroupOldest(-1);
        if (channel < 0) return -1;
        const float level = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
        Mix_Volume(channel, static_cast<int>(std::lround(level * MIX_MAX_VOLUME)));
        if (Mix_PlayChannel(channel, it->second, 0) < 0) return -1;
        // A voice names this sound, not its channel: once a newer sound takes the channel,
        // stopping the old voice must not cut the new one off.
        voices_[channel] = nextVoice_;
        return nextVoice_++;
    }

    void stop(int voice) override {
        if (const int channel = channelOf(voice); channel >= 0) Mix_HaltChannel(channel);
    }

    bool playing(int voice) const override {
        const int channel = channelOf(voice);
        return channel >= 0 && Mix_Playing(channel) != 0;
    }

private:
    int channelOf(int voice) const {
        if (voice < 0) return -1;
        const auto it = std::find(voices_.begin(), voices_.end(), voice);
        return it == voices_.end() ? -1 : static_cast<int>(it - voices_.begin());
    }

    std::map<std::string, Mix_Chunk*> chunks_;
    std::set<std::string> unknown_;
    std::array<int, kChannels> voices_{};  // the voice each channel last played; 0 none
    int nextVoice_ = 1;
};

} // namespace

std::unique_ptr<AudioDevice> makeMixerAudio() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        spdlog::warn("audio: no audio device ({}); playing silently", SDL_GetError());
        return nullptr;
    }
    if (Mix_OpenAudio(kRate, AUDIO_S16SYS, 2, kBufferFrames) != 0) {
        spdlog::warn("audio: the audio device would not open ({}); playing silently", Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    Mix_AllocateChannels(kChannels);
    return std::make_unique<MixerAudio>();
}

} // namespace pp
