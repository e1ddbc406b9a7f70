// The sound card opened on a thread of its own: the start does not wait for it, and a sound asked
// for while it is still opening is played once it is open, not dropped.
#include "platform/audio/background_audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace pp;

namespace {

// Plays into a list, with voices of its own, so that what reaches it can be told apart.
class Recording final : public AudioDevice {
public:
    explicit Recording(std::vector<std::string>& played) : played_(played) {}
    int play(const std::string& clip, float) override {
        played_.push_back(clip);
        return int(played_.size());
    }
    void stop(int voice) override { stopped = voice; }
    bool playing(int voice) const override { return voice == int(played_.size()); }
    int stopped = 0;

private:
    std::vector<std::string>& played_;
};

} // namespace

TEST(BackgroundAudio, TheStartGoesOnWhileTheDeviceOpensAndItsFirstSoundsArePlayedOnceItIs) {
    std::promise<void> startWentOn;
    std::future<void> wentOn = startWentOn.get_future();
    bool openedAfterTheStart = false;
    std::vector<std::string> played;
    auto audio = openAudioInBackground([&]() -> std::unique_ptr<AudioDevice> {
        // Held until the start has gone on: an opener that made the start wait would time out here.
        openedAfterTheStart = wentOn.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        return std::make_unique<Recording>(played);
    });
    startWentOn.set_value();
    EXPECT_EQ(audio->play("click", 1.0f), 1);  // waits for the device, then plays on it
    EXPECT_TRUE(openedAfterTheStart);
    EXPECT_EQ(audio->play("star", 0.5f), 2);
    EXPECT_EQ(played, (std::vector<std::string>{"click", "star"}));
    EXPECT_TRUE(audio->playing(2));
    EXPECT_FALSE(audio->playing(1));
}

TEST(BackgroundAudio, NoDeviceLeavesTheGameSilentAndEveryCallSafe) {
    auto audio = openAudioInBackground([] { return std::unique_ptr<AudioDevice>(); });
    EXPECT_EQ(audio->play("click", 1.0f), -1);
    audio->stop(3);
    EXPECT_FALSE(audio->playing(3));
}

TEST(BackgroundAudio, AGameThatEndsBeforeTheDeviceIsOpenWaitsForItInsteadOfLeavingTheThread) {
    std::vector<std::string> played;
    bool opened = false;
    {
        auto audio = openAudioInBackground([&]() -> std::unique_ptr<AudioDevice> {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            opened = true;
            return std::make_unique<Recording>(played);
        });
    }
    EXPECT_TRUE(opened);  // joined at the end, not left writing into a device that is gone
    EXPECT_TRUE(played.empty());
}
