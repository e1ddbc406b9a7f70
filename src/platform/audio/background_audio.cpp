/*
 * Wraps an AudioDevice whose opening runs on a second thread. Every call goes through opened(),
 * which waits for that thread if need be and then forwards to the real device, or answers as a
 * silent one when the opener gave null.
 */
#include "platform/audio/background_audio.h"

#include <thread>

namespace pp {

namespace {

class BackgroundAudio final : public AudioDevice {
public:
    explicit BackgroundAudio(std::function<std::unique_ptr<AudioDevice>()> open)
        : opening_([this, open = std::move(open)] { device_ = open(); }) {}

    ~BackgroundAudio() override {
        // The opening thread writes to device_, so it must end before the members go; destroying a
        // joinable std::thread would also terminate the program.
        if (opening_.joinable()) opening_.join();
    }

    BackgroundAudio(const BackgroundAudio&) = delete;
    BackgroundAudio& operator=(const BackgroundAudio&) = delete;

    int play(const std::string& clip, float volume) override {
        AudioDevice* device = opened();
        return device ? device->play(clip, volume) : -1;
    }
    void stop(int voice) override {
        if (AudioDevice* device = opened()) device->stop(voice);
    }
    bool playing(int voice) const override {
        const AudioDevice* device = opened();
        return device && device->playing(voice);
    }

private:
    // The join is the hand-over: device_ is the opening thread's until then.
    AudioDevice* opened() const {
        // Only the first call can block; after the join joinable() is false.
        if (opening_.joinable()) opening_.join();
        return device_.get();
    }

    std::unique_ptr<AudioDevice> device_;
    mutable std::thread opening_;  // last: it starts once device_ is in place
};

} // namespace

std::unique_ptr<AudioDevice> openAudioInBackground(std::function<std::unique_ptr<AudioDevice>()> open) {
    return std::make_unique<BackgroundAudio>(std::move(open));
}

} // namespace pp
