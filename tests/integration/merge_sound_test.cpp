// The merge chime through the real mixer, recorded by SDL's disk driver: one chime per merge,
// and the mix of a level's last merge with its win sound never reaches full scale.
#include "support/flow_fixture.h"
#include "support/run_driver.h"

#include "platform/audio/mixer_audio.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

using testing_support::GameEngine;

namespace {

// Passes every sound on to the mixer and counts them by clip.
class CountingAudio final : public pp::AudioDevice {
public:
    explicit CountingAudio(std::unique_ptr<pp::AudioDevice> inner) : inner_(std::move(inner)) {}
    int play(const std::string& clip, float volume) override {
        ++played[clip];
        return inner_->play(clip, volume);
    }
    void stop(int voice) override { inner_->stop(voice); }
    bool playing(int voice) const override { return inner_->playing(voice); }
    std::map<std::string, int> played;

private:
    std::unique_ptr<pp::AudioDevice> inner_;
};

struct DiskAudio {
    std::filesystem::path dir = testing_support::freshDataDir("merge-sound");
    std::filesystem::path file = dir / "mix.raw";
    DiskAudio() {
        std::filesystem::create_directories(dir);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    }
    ~DiskAudio() {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        std::filesystem::remove_all(dir);
    }
    // The device's 16-bit samples, both channels.
    std::vector<int16_t> samples() const {
        std::ifstream in(file, std::ios::binary);
        std::vector<int16_t> s;
        int16_t v = 0;
        while (in.read(reinterpret_cast<char*>(&v), sizeof v)) s.push_back(v);
        return s;
    }
};

} // namespace

TEST(MergeChime, PlaysOncePerMergeAndTheMixNeverClips) {
    DiskAudio disk;
    auto mixer = pp::makeMixerAudio();
    ASSERT_NE(mixer, nullptr) << "SDL's disk audio driver did not open";
    auto counting = std::make_unique<CountingAudio>(std::move(mixer));
    CountingAudio* audio = counting.get();
    {
        GameEngine g(true, 1, std::move(counting));
        pairpile::Profile(g.engine->prefs()).setSoundOn(1);
        pairpile::Profile(g.engine->prefs()).setHints(1);
        g.addLevelsBefore(3);
        g.addLevel(3, 2);
        g.start(3);
        g.frames(150);  // the pile settles
        // Frames at the pace of a 60 Hz window, so the chimes meet in the mix as they would.
        const auto paced = [&](const std::function<bool()>& done, double limit = 5.0) {
            for (int i = 0; i < 60 * limit && !done(); ++i) {
                g.frames(1, 1.0 / 60.0);
                std::this_thread::sleep_for(std::chrono::microseconds(16667));
            }
            return done();
        };
        pp::Ref<pp::Object> first = g.scene().find("1"), twin = g.scene().find("1 (Clone)");
        first->setPosition(pp::Vec3(-0.3f, 1.5f, -3.6f));
        ASSERT_TRUE(paced([&] { return testing_support::doors().left() == first.get(); }));
        twin->setPosition(pp::Vec3(0.3f, 1.5f, -3.6f));
        ASSERT_TRUE(paced([&] { return !first && !twin; })) << "the hand merge never ended";
        EXPECT_EQ(audio->played["star"], 1) << "one merge, one chime";
        // The last pair by the hint: its chime and the win sound.
        g.scene().findObjectOfType<pairpile::GameControls>()->onClickHint();
        ASSERT_TRUE(paced([&] { return g.scene().findAllWithTag("object").empty(); })) << "the hint merge never ended";
        paced([] { return false; }, 1.0);  // the sounds ring out
        EXPECT_EQ(audio->played["star"], 2);
        EXPECT_EQ(audio->played["win"], 1);
    }  // closing the engine closes the device, which writes out what it mixed

    const std::vector<int16_t> mix = disk.samples();
    ASSERT_GT(mix.size(), 44100u * 2) << "less than a second recorded";
    int peak = 0;
    std::size_t atFullScale = 0;
    for (const int16_t s : mix) {
        peak = std::max(peak, std::abs(int{s}));
        if (s >= 32767 || s <= -32767) ++atFullScale;
    }
    EXPECT_EQ(atFullScale, 0u) << "of " << mix.size() << " samples";
    EXPECT_GT(peak, 32767 / 4) << "the chimes did not reach the recording";
    std::printf("merge mix: %zu samples, peak %.1f dBFS\n", mix.size(), 20.0 * std::log10(peak / 32767.0));
}
