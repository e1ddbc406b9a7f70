// The game's sounds: every clip is present, well-shaped and soft-edged; the mixer device
// plays them on SDL's dummy driver; a muted source stays quiet.
#include "platform/audio/mixer_audio.h"
#include "platform/audio/synth.h"
#include "platform/engine/engine.h"
#include "platform/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace pp;

namespace {

// Checks the synthesised clips as raw samples, then the devices and the source component that play
// them. One table of clip names and design lengths drives the sample tests, which synthesise each
// clip afresh and measure it with small helpers for peak level and high-frequency energy. The
// mixer fixture selects SDL's dummy driver before it opens the device and restores the environment
// after closing it, so that order has to stay. The last tests run an AudioSource inside an Engine
// over NullAudio, which counts the plays that reach it.
constexpr int kRate = 44100;
constexpr double kFull = 32767.0;

struct ClipCase {
    const char* name;
    double seconds;
};

// The order matters as well as the names: the Synth test compares this list with clipNames()
// element by element. The names also become test names, so they must stay unique and made of
// letters and digits.
const ClipCase kClips[] = {{"star", 0.35}, {"click", 0.04}, {"win", 1.2},    {"timeStop", 0.8}, {"chest", 0.9},
                           {"coin", 0.25}, {"merge", 0.15}, {"reject", 0.25}, {"fail", 0.7}};

// Decibels relative to 16-bit full scale: a peak of 16422 gives about -6. The floor of 1e-9 keeps
// log10 finite for a silent clip, which then reads as about -270 and fails the loudness checks
// normally.
double dbfs(double level) { return 20.0 * std::log10(std::max(level, 1e-9) / kFull); }

// Scans the half-open range [from, to), cut to the clip's length; an empty range gives 0. Widening
// to int lets -32768 become 32768, which int16_t could not hold.
double peakOf(const std::vector<int16_t>& s, size_t from, size_t to) {
    int peak = 0;
    for (size_t i = from; i < std::min(to, s.size()); ++i) peak = std::max(peak, std::abs(int{s[i]}));
    return peak;
}

// Share of the clip's energy above `hz`, through two cascaded second-order high-passes.
double energyAbove(const std::vector<int16_t>& s, double hz, int rate) {
    const double w = 2.0 * 3.14159265358979 * hz / rate;
    const double alpha = std::sin(w) / (2.0 * 0.7071);
    // Both filter halves are divided by a0 so that the recurrence below needs no factor on its
    // output.
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 + std::cos(w)) / 2.0 / a0, b1 = -(1.0 + std::cos(w)) / a0, b2 = b0;
    const double a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<double> x(s.begin(), s.end());
    // The second pass filters the first one's output in place, with its history reset to zero,
    // which doubles the attenuation below `hz`.
    for (int pass = 0; pass < 2; ++pass) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : x) {
            const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            // Older values move first: x2 must take x1 before x1 takes v, and v must still hold
            // the input here.
            x2 = x1, x1 = v, y2 = y1, y1 = y;
            v = y;
        }
    }
    double all = 0, high = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        all += double(s[i]) * s[i];
        high += x[i] * x[i];
    }
    // A silent or empty clip has no energy to divide by and counts as having none above `hz`.
    return all > 0 ? high / all : 0.0;
}

std::string caseName(const ::testing::TestParamInfo<ClipCase>& info) { return info.param.name; }

class ClipShape : public ::testing::TestWithParam<ClipCase> {};

} // namespace

TEST_P(ClipShape, LastsAboutAsLongAsDesigned) {
    const auto clip = synthesiseClip(GetParam().name, kRate);
    ASSERT_FALSE(clip.empty());
    const double seconds = double(clip.size()) / kRate;
    // The window is relative: "star" at 0.35 s may last from 0.28 s to about 0.44 s.
    EXPECT_GT(seconds, GetParam().seconds * 0.8);
    EXPECT_LT(seconds, GetParam().seconds * 1.25);
}

TEST_P(ClipShape, PeaksNearMinusSixDbWithoutClipping) {
    const auto clip = synthesiseClip(GetParam().name, kRate);
    const double peak = peakOf(clip, 0, clip.size());
    // Together the two limits allow peaks from roughly 14640 to 18420 out of 32767.
    EXPECT_GT(dbfs(peak), -7.0) << "too quiet";
    EXPECT_LT(dbfs(peak), -5.0) << "too loud: no room left for other clips";
}

TEST_P(ClipShape, StartsAndEndsOnSilenceSoNothingClicks) {
    const auto clip = synthesiseClip(GetParam().name, kRate);
    // Stops here for a short clip: front() and back() need samples, and subtracting the 88-sample
    // tail from a smaller unsigned size would wrap around.
    ASSERT_GT(clip.size(), 200u);
    // One thousandth of full scale is 32.767, so an end sample of up to 32 either way passes.
    EXPECT_LE(std::abs(int{clip.front()}), 0.001 * kFull);
    EXPECT_LE(std::abs(int{clip.back()}), 0.001 * kFull);
    // A sound cut off mid-way is a click even when its last sample is zero.
    const size_t tail = kRate / 500;  // 2 ms
    EXPECT_LT(peakOf(clip, clip.size() - tail, clip.size()), 0.05 * kFull);
    // At 44100 Hz this covers the first 11 samples, which must stay below about 8192.
    EXPECT_LT(peakOf(clip, 0, kRate / 4000), 0.25 * kFull);  // the first 0.25 ms rises gently
}

TEST_P(ClipShape, HasNoHarshHighEnd) {
    const auto clip = synthesiseClip(GetParam().name, kRate);
    // At most one hundredth of the energy, or 20 dB below the whole clip, may lie above 8 kHz.
    EXPECT_LT(energyAbove(clip, 8000.0, kRate), 0.01);
}

TEST_P(ClipShape, LastsAsLongAtEveryDeviceRate) {
    const auto base = synthesiseClip(GetParam().name, kRate);
    for (const int rate : {22050, 48000}) {
        const auto clip = synthesiseClip(GetParam().name, rate);
        // Lengths are compared in seconds because sample counts differ by rate; one millisecond is
        // 22 samples at 22050 Hz and 48 at 48000 Hz.
        EXPECT_NEAR(double(clip.size()) / rate, double(base.size()) / kRate, 1e-3) << rate;
        EXPECT_GT(dbfs(peakOf(clip, 0, clip.size())), -7.0) << rate;
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, ClipShape, ::testing::ValuesIn(kClips), caseName);

TEST(Synth, KnowsExactlyTheGameClipsAndNothingElse) {
    std::vector<std::string> expected;
    for (const ClipCase& c : kClips) expected.push_back(c.name);
    EXPECT_EQ(clipNames(), expected);
    // Names are case-sensitive, and an unknown name or a zero rate yields an empty clip.
    EXPECT_TRUE(synthesiseClip("Star", kRate).empty());
    EXPECT_TRUE(synthesiseClip("", kRate).empty());
    EXPECT_TRUE(synthesiseClip("star", 0).empty());
}

TEST(Synth, SameNameGivesSameSamples) {
    // Two separate calls must agree, so noise or phase carried over from one call to the next
    // would fail here.
    for (const ClipCase& c : kClips) EXPECT_EQ(synthesiseClip(c.name, kRate), synthesiseClip(c.name, kRate)) << c.name;
}

// Also leaves the clips where a person can listen to them: build/artifacts/sounds/*.wav.
TEST(Synth, WavFilesHoldTheClipsAsMono16Bit) {
    const std::filesystem::path dir = std::filesystem::path(PAIRPILE_BUILD_DIR) / "artifacts" / "sounds";
    std::filesystem::create_directories(dir);
    for (const ClipCase& c : kClips) {
        const auto clip = synthesiseClip(c.name, kRate);
        const auto wav = wavFile(clip, kRate);
        // Fatal because the fixed offsets read below need the 44-byte header and two bytes per
        // sample to be there.
        ASSERT_EQ(wav.size(), 44 + 2 * clip.size());
        // Joins bytes low one first, as WAV stores them: 0x44 then 0xAC gives 0xAC44, which is
        // 44100.
        const auto u16 = [&](size_t at) { return unsigned(wav[at]) | unsigned(wav[at + 1]) << 8; };
        const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
        EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
        // The RIFF size leaves out the first eight bytes, the tag and the size field itself.
        EXPECT_EQ(u32(4), wav.size() - 8);
        EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(u16(20), 1u);  // PCM
        EXPECT_EQ(u16(22), 1u);  // mono
        EXPECT_EQ(u32(24), unsigned(kRate));
        EXPECT_EQ(u16(34), 16u);
        EXPECT_EQ(u32(40), 2 * clip.size());
        // A sample from the middle is used because the ends are near silence. The cast restores
        // the sign: 0xFFFF reads back as -1.
        EXPECT_EQ(int16_t(u16(44 + 2 * (clip.size() / 2))), clip[clip.size() / 2]);
        std::ofstream(dir / (std::string(c.name) + ".wav"), std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    }
}

namespace {

// Opens the mixer on SDL's dummy driver, which plays into nothing at real-time pace.
class MixerAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("SDL_AUDIODRIVER")) previous_ = old;
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        log::init(false);
        audio_ = makeMixerAudio();
        ASSERT_NE(audio_, nullptr);
    }
    void TearDown() override {
        // The device closes while the dummy driver is still selected; only then does the
        // environment change back.
        audio_.reset();
        if (previous_) setenv("SDL_AUDIODRIVER", previous_->c_str(), 1);
        else unsetenv("SDL_AUDIODRIVER");
    }
    std::unique_ptr<AudioDevice> audio_;
    // Empty means the variable was not set at all, so TearDown removes it.
    std::optional<std::string> previous_;
};

} // namespace

TEST_F(MixerAudioTest, PlaysEveryKnownClipAsItsOwnVoice) {
    std::vector<int> channels;
    for (const ClipCase& c : kClips) {
        const int channel = audio_->play(c.name, 0.5f);
        EXPECT_GE(channel, 0) << c.name;
        EXPECT_EQ(std::count(channels.begin(), channels.end(), channel), 0) << c.name;
        channels.push_back(channel);
    }
}

TEST_F(MixerAudioTest, UnknownClipReturnsMinusOneAndLogsOncePerName) {
    // Discards lines logged during set-up, so the counts below cover these three calls.
    log::drain();
    EXPECT_EQ(audio_->play("fanfare", 1.0f), -1);
    EXPECT_EQ(audio_->play("fanfare", 1.0f), -1);
    EXPECT_EQ(audio_->play("Star", 1.0f), -1);
    const auto lines = log::drain();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.find("'fanfare'") != l.npos; }), 1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.find("'Star'") != l.npos; }), 1);
}

TEST_F(MixerAudioTest, StopEndsASoundStillPlaying) {
    const int channel = audio_->play("win", 1.0f);  // 1.2 s: still going when checked
    ASSERT_GE(channel, 0);
    EXPECT_TRUE(audio_->playing(channel));
    audio_->stop(channel);
    EXPECT_FALSE(audio_->playing(channel));
    EXPECT_FALSE(audio_->playing(-1));
    EXPECT_FALSE(audio_->playing(99));
    audio_->stop(-1);  // not a channel: nothing to stop, nothing breaks
}

TEST_F(MixerAudioTest, NewestSoundStillPlaysWhenEveryChannelIsBusy) {
    // Sixteen clips of 1.2 s fill the channels, so the next play has to take one over.
    for (int i = 0; i < 16; ++i) ASSERT_GE(audio_->play("win", 1.0f), 0) << i;
    const int channel = audio_->play("star", 1.0f);
    EXPECT_GE(channel, 0);
    EXPECT_TRUE(audio_->playing(channel));
}

TEST_F(MixerAudioTest, StoppingASoundWhoseChannelWentToANewerOneLeavesTheNewerPlaying) {
    const int first = audio_->play("win", 1.0f);
    ASSERT_GE(first, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // strictly the oldest
    for (int i = 0; i < 15; ++i) ASSERT_GE(audio_->play("win", 1.0f), 0) << i;
    const int newest = audio_->play("win", 1.0f);  // takes the oldest channel: the first one's
    ASSERT_GE(newest, 0);
    // The returned number must identify the sound as well as its channel: the channel is busy
    // again, yet `first` reports as ended, and stopping it must leave the newcomer alone.
    EXPECT_FALSE(audio_->playing(first));
    audio_->stop(first);
    EXPECT_TRUE(audio_->playing(newest));
}

TEST_F(MixerAudioTest, VolumeOutsideZeroToOneIsAccepted) {
    // NaN fails every ordered comparison, so a range check can let it through; it is tried beside
    // the values below 0 and above 1.
    for (const float volume : {0.0f, 1.0f, -3.0f, 7.0f, std::nanf("")}) EXPECT_GE(audio_->play("click", volume), 0);
}

namespace {

struct SourceCase {
    const char* what;
    std::string clip;
    bool mute;
    // How many plays should reach the device.
    int played;
};

class AudioSourceTest : public ::testing::TestWithParam<SourceCase> {};

} // namespace

TEST_P(AudioSourceTest, PlaysThroughTheEngineDeviceUnlessMuted) {
    auto device = std::make_unique<NullAudio>();
    // Taken before ownership moves to the engine. Moving the unique_ptr leaves the object in
    // place, so this pointer works while the engine lives.
    NullAudio* null = device.get();
    Services services;
    services.audio = std::move(device);
    services.physics = [] { return makeNullWorld(); };
    Engine engine(std::move(services));
    // The empty scene is registered before it is loaded, which gives engine.scene() something to
    // create objects in.
    engine.addScene(0, [](Scene&) {});
    engine.loadSceneNow(0);
    auto& source = engine.scene()->create("sound").add<AudioSource>(GetParam().clip);
    source.mute = GetParam().mute;
    source.play();
    EXPECT_EQ(null->played(), GetParam().played);
    // Without a play there is no last clip to compare.
    if (GetParam().played > 0) {
        EXPECT_EQ(null->lastClip(), GetParam().clip);
    }
    // Holds for the audible case too: NullAudio counts the play but keeps no sound going.
    EXPECT_FALSE(source.isPlaying());
}

INSTANTIATE_TEST_SUITE_P(Sources, AudioSourceTest,
                         ::testing::Values(SourceCase{"Audible", "star", false, 1}, SourceCase{"Muted", "star", true, 0},
                                           SourceCase{"NoClip", "", false, 0}),
                         [](const auto& info) { return std::string(info.param.what); });
