// Synth: additive tones, filtered noise and a gentle master chain that make the game's clips.
#include "platform/audio/synth.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace pp {

namespace {

// Builds the game's sound clips from arithmetic alone. Each clip function creates a silent track,
// adds notes and noise bursts at their start times, and passes the sum to finish(), which filters,
// fades and scales it to 16-bit samples. synthesiseClip() picks the function by name, and
// wavFile() wraps the samples for a player that reads WAV data. Nothing random or stateful carries
// over between calls, so the same name and rate give the same clip.
constexpr double kPi = std::numbers::pi;
constexpr double kTau = 2.0 * std::numbers::pi;
constexpr double kPeak = 0.5012;  // -6 dBFS: leaves room for several clips at once

// Mono samples at one rate; voices are added into it.
struct Track {
    // The samples start at zero and their number is fixed here: 0.35 seconds at 44100 Hz gives
    // 15435. Notes that run past the end are cut, so the track must be long enough for its last
    // one.
    Track(int rate, double seconds) : rate(rate), samples(static_cast<size_t>(std::lround(seconds * rate))) {}
    int rate;
    std::vector<double> samples;
};

// A smooth sin² attack, an exponential fall toward sustain, and a cosine release that ends
// exactly on the note's last sample.
struct Envelope {
    double attack = 0.004;
    double decay = 0.15;  // time constant of the fall from the peak
    double sustain = 0.0;
    double release = 0.05;
};

// Gives the loudness at `t` seconds into a note of `length` seconds. With the default values and a
// length of 0.3, it is 0.5 at 0.002, 1 at 0.004 and about 0.37 at 0.154, one decay constant after
// the peak. decay must be above zero, as it is a divisor.
double envelopeAt(const Envelope& e, double t, double length) {
    if (t < 0.0 || t >= length) return 0.0;
    // The squared sine starts and ends its climb with no slope, which avoids the click of a sudden
    // corner.
    const double rise = std::sin(0.5 * kPi * t / e.attack);
    double level = t < e.attack ? rise * rise : e.sustain + (1.0 - e.sustain) * std::exp(-(t - e.attack) / e.decay);
    const double releaseStart = length - e.release;
    // The release multiplies whatever level the decay has reached, so there is no jump where it
    // begins. Halfway through it the factor is 0.5.
    if (t > releaseStart) level *= 0.5 * (1.0 + std::cos(kPi * (t - releaseStart) / e.release));
    return level;
}

enum class Wave { Sine, Triangle };

// `phase` is in [0, 2π); both waves start at zero, rising.
double waveAt(Wave wave, double phase) {
    if (wave == Wave::Sine) return std::sin(phase);
    // Counts quarter turns from 0 to 4: the triangle climbs to 1 at quarter 1, falls through 0 at
    // 2 to -1 at 3, and returns to 0 at 4. Unlike the sine, it is wrong for phases outside one
    // turn, so the caller must wrap them.
    const double quarter = phase / (0.5 * kPi);
    return quarter < 1.0 ? quarter : quarter < 3.0 ? 2.0 - quarter : quarter - 4.0;
}

// Higher partials of bells and plucks die sooner: `damping` is their extra decay per second.
struct Partial {
    double ratio = 1.0;
    double gain = 1.0;
    double damping = 0.0;
};

// Times are in seconds and pitches in Hz. The clips fill this with designated initialisers, which
// must follow the order of declaration, so moving a field breaks them.
struct Note {
    double start = 0.0;
    double length = 0.3;
    double freq = 440.0;
    double gain = 1.0;
    Envelope env;
    std::vector<Partial> partials{{1.0, 1.0, 0.0}};
    Wave wave = Wave::Sine;
    double detuneCents = 0.0;  // two voices at ± this: a little warmth instead of a pure tone
    double glide = 1.0;        // pitch ratio reached after glideTime
    double glideTime = 0.0;    // 0: over the whole note
    double tremoloHz = 0.0;
    double tremoloDepth = 0.0;
};

// Adds one note to the track, sample by sample. Each partial gets one oscillator, or two when
// detuned, and all of them share the note's envelope, tremolo and glide.
void addNote(Track& track, const Note& n) {
    const double dt = 1.0 / track.rate;
    const size_t first = static_cast<size_t>(std::lround(n.start * track.rate));
    // Cuts the note at the end of the track. In star() at 44100 Hz, the second note rounds to
    // start 3308 and length 12128, one sample past 15435, so 12127 are written. The inner min
    // keeps the unsigned subtraction from wrapping when a note starts beyond the end.
    const size_t count = std::min(static_cast<size_t>(std::lround(n.length * track.rate)),
                                  track.samples.size() - std::min(first, track.samples.size()));
    const double glideTime = n.glideTime > 0.0 ? n.glideTime : n.length;
    struct Oscillator {
        double ratio, gain, step, level = 1.0, phase = 0.0;
    };
    std::vector<Oscillator> oscillators;
    const int voices = n.detuneCents > 0.0 ? 2 : 1;
    for (const Partial& p : n.partials)
        for (int v = 0; v < voices; ++v) {
            // A cent is 1/1200 of an octave. At 3 cents the two voices of a 1318.51 Hz note lie
            // about 4.6 Hz apart and beat slowly against each other.
            const double detune = voices == 1 ? 1.0 : std::pow(2.0, (v == 0 ? n.detuneCents : -n.detuneCents) / 1200.0);
            // Gain is shared between the voices, so detuning does not raise the peak. The damping
            // becomes a factor per sample, which saves an exponential for each oscillator in the
            // loop.
            oscillators.push_back({p.ratio * detune, n.gain * p.gain / voices, std::exp(-p.damping * dt)});
        }
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) * dt;
        double level = envelopeAt(n.env, t, n.length);
        // Swings between full level and 1 - tremoloDepth, starting at full: a depth of 0.6 dips to
        // 0.4.
        if (n.tremoloDepth > 0.0) level *= 1.0 - n.tremoloDepth * 0.5 * (1.0 - std::cos(kTau * n.tremoloHz * t));
        // Pitch moves by equal ratios in equal times and then holds. In merge() it goes from 260
        // Hz through about 401 Hz at 25 ms to 620 Hz at 50 ms.
        const double base = n.glide == 1.0 ? n.freq : n.freq * std::pow(n.glide, std::min(t / glideTime, 1.0));
        double sum = 0.0;
        for (Oscillator& o : oscillators) {
            const double f = base * o.ratio;
            // Fade partials out as they near Nyquist rather than letting them alias.
            const double headroom = std::clamp((0.45 * track.rate - f) / (0.05 * track.rate), 0.0, 1.0);
            // At 44100 Hz, headroom is 1 up to 17640 Hz and 0 from 19845 Hz.
            sum += o.gain * o.level * headroom * waveAt(n.wave, o.phase);
            o.level *= o.step;
            // Phase is accumulated rather than computed from `t`, so a gliding pitch bends without
            // jumps in the wave. One subtraction is enough for frequencies below the sample rate;
            // a partial above that is already silenced by headroom.
            o.phase += kTau * f * dt;
            if (o.phase >= kTau) o.phase -= kTau;
        }
        track.samples[first + i] += level * sum;
    }
}

// A trapezoidal state-variable filter: stays stable while its cutoff moves every sample.
class Filter {
public:
    struct Out {
        double low, band;
    };
    // Sets the coefficients but leaves the filter's memory alone, which is what allows a call
    // before every sample. It must run before process(), since the initial coefficients give only
    // silence. q must be above zero.
    void tune(double hz, double q, int rate) {
        // The tangent grows without bound at half the sample rate, so the cutoff stops at 0.45 of
        // it. A cutoff of a quarter of the rate gives g = 1, and with q = 1 the three factors are
        // each 1/3.
        const double g = std::tan(kPi * std::min(hz, 0.45 * rate) / rate);
        k_ = 1.0 / q;
        a1_ = 1.0 / (1.0 + g * (g + k_));
        a2_ = g * a1_;
        a3_ = g * a2_;
    }
    // Takes one sample and returns both outputs. ic1_ and ic2_ carry the state to the next call,
    // so samples must arrive in order and each signal needs its own Filter.
    Out process(double in) {
        const double v3 = in - ic2_;
        const double v1 = a1_ * ic1_ + a2_ * v3;
        const double v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
        ic1_ = 2.0 * v1 - ic1_;
        ic2_ = 2.0 * v2 - ic2_;
        return {v2, v1};
    }

private:
    double k_ = 1.0, a1_ = 0.0, a2_ = 0.0, a3_ = 0.0, ic1_ = 0.0, ic2_ = 0.0;
};

// White noise through two band-passes whose centre sweeps exponentially: whooshes and knocks.
// Two stages, because one leaves skirts wide enough to hiss.
struct Noise {
    double start = 0.0;
    double length = 0.3;
    double gain = 1.0;
    Envelope env;
    double fromHz = 1000.0;
    double toHz = 1000.0;
    double q = 1.0;
    uint32_t seed = 0x9e3779b9u;  // fixed, so a clip is the same on every run
};

// Shapes the noise with the same envelope and the same cut at the track's end as addNote().
// fromHz, toHz and length must be above zero, because the sweep divides by fromHz and length and
// takes a power of the ratio.
void addNoise(Track& track, const Noise& n) {
    const double dt = 1.0 / track.rate;
    const size_t first = static_cast<size_t>(std::lround(n.start * track.rate));
    const size_t count = std::min(static_cast<size_t>(std::lround(n.length * track.rate)),
                                  track.samples.size() - std::min(first, track.samples.size()));
    Filter band, again;
    uint32_t state = n.seed;
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) * dt;
        // A xorshift generator: three shifts turn one 32-bit state into the next. The seed must
        // not be zero, since zero would only produce zero again and leave the burst silent.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Maps the 32-bit range onto -1..1.
        const double white = static_cast<double>(state) / 4294967295.0 * 2.0 - 1.0;
        // Equal times cover equal ratios, so a sweep from 4000 to 300 Hz is near 1095 Hz at its
        // middle, not 2150.
        const double centre = n.fromHz * std::pow(n.toHz / n.fromHz, t / n.length);
        band.tune(centre, n.q, track.rate);
        again.tune(centre, n.q, track.rate);
        // The first stage's band output feeds the second. Each stage has a gain of q at a steady
        // centre, so two multiply it by q squared, 2.25 for a q of 1.5; changing q therefore also
        // changes loudness.
        track.samples[first + i] += n.gain * envelopeAt(n.env, t, n.length) * again.process(band.process(white).band).band;
    }
}

// Master chain: DC blocker, a gentle two-pole low-pass, edge fades, then peak normalising.
std::vector<int16_t> finish(Track& track, double lowpassHz) {
    const int rate = track.rate;
    // Puts the DC blocker's corner near 25 Hz. At 44100 Hz the pole is about 0.9964, close enough
    // to 1 to leave the clips' low notes nearly untouched.
    const double pole = std::exp(-kTau * 25.0 / rate);
    Filter lowpass;
    // A q of 0.7071 gives the flattest response below the cutoff, with no resonant bump.
    lowpass.tune(lowpassHz, 0.7071, rate);
    double lastIn = 0.0, lastOut = 0.0;
    for (double& s : track.samples) {
        const double dcFree = s - lastIn + pole * lastOut;
        lastIn = s;
        lastOut = dcFree;
        s = lowpass.process(dcFree).low;
    }

    // Even a filter's last ringing must not end on a step: that is a click.
    const size_t n = track.samples.size();
    // Capping each fade at a quarter of the clip keeps the two from overlapping. The 40 ms click
    // at 44100 Hz has 1764 samples, so its 441-sample fade-out just meets the cap. The outermost
    // samples are multiplied by zero.
    const size_t fadeIn = std::min(n / 4, static_cast<size_t>(0.0015 * rate));
    const size_t fadeOut = std::min(n / 4, static_cast<size_t>(0.010 * rate));
    for (size_t i = 0; i < fadeIn; ++i)
        track.samples[i] *= 0.5 * (1.0 - std::cos(kPi * static_cast<double>(i) / static_cast<double>(fadeIn)));
    for (size_t i = 0; i < fadeOut; ++i)
        track.samples[n - 1 - i] *= 0.5 * (1.0 - std::cos(kPi * static_cast<double>(i) / static_cast<double>(fadeOut)));

    double peak = 0.0;
    for (const double s : track.samples) peak = std::max(peak, std::abs(s));
    std::vector<int16_t> out(n, 0);
    // A silent or empty track returns zeros of the same count, avoiding a division by zero.
    if (peak <= 0.0) return out;
    const double gain = kPeak / peak;
    // The loudest sample lands at about 16423 in either direction, so the cast to 16 bits cannot
    // overflow.
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(std::lround(track.samples[i] * gain * 32767.0));
    return out;
}

// ---- the clips. Pitches are equal-tempered notes; comments name them.

const std::vector<Partial> kBell{{1.0, 1.0, 0.0}, {2.0, 0.28, 6.0}, {3.0, 0.10, 12.0}, {4.16, 0.05, 20.0}};
const std::vector<Partial> kPluck{{1.0, 1.0, 0.0}, {2.0, 0.35, 4.0}, {3.0, 0.15, 8.0}, {4.0, 0.06, 12.0}};
// Ratios of 2.76 and 5.4 fall between the whole-number harmonics. Their damping cuts them to about
// 37% within 40 ms and 25 ms, leaving mostly the fundamental.
const std::vector<Partial> kMetal{{1.0, 1.0, 0.0}, {2.76, 0.25, 25.0}, {5.4, 0.08, 40.0}};

std::vector<int16_t> star(int rate) {
    Track t(rate, 0.35);
    addNote(t, {.start = 0.0, .length = 0.16, .freq = 1318.51, .gain = 0.8,  // E6
                .env = {.attack = 0.003, .decay = 0.07, .release = 0.04}, .partials = kBell, .detuneCents = 3.0});
    // Starts while the first note is still sounding and ends exactly with the 0.35-second track,
    // so a longer note here also needs a longer track.
    addNote(t, {.start = 0.075, .length = 0.275, .freq = 1975.53, .gain = 0.9,  // B6
                .env = {.attack = 0.003, .decay = 0.10, .release = 0.08}, .partials = kBell, .detuneCents = 3.0});
    return finish(t, 9000.0);
}

std::vector<int16_t> click(int rate) {
    Track t(rate, 0.04);
    // The glide of 0.75 has no glideTime, so it spreads over the whole note, from 1500 Hz down to
    // 1125 Hz.
    addNote(t, {.length = 0.04, .freq = 1500.0, .env = {.attack = 0.0008, .decay = 0.008, .release = 0.01},
                .partials = {{1.0, 1.0, 0.0}, {2.02, 0.2, 80.0}}, .glide = 0.75});
    addNote(t, {.length = 0.04, .freq = 520.0, .gain = 0.5, .env = {.attack = 0.001, .decay = 0.012, .release = 0.01}});
    return finish(t, 5000.0);
}

std::vector<int16_t> win(int rate) {
    Track t(rate, 1.2);
    const double arpeggio[] = {523.25, 659.26, 783.99, 1046.50};  // C5 E5 G5 C6
    // Notes enter every 90 ms and grow from 0.6 to 0.75 in gain, leading up to the chord at 0.38
    // seconds.
    for (int i = 0; i < 4; ++i)
        addNote(t, {.start = 0.09 * i, .length = 0.3, .freq = arpeggio[i], .gain = 0.6 + 0.05 * i,
                    .env = {.attack = 0.004, .decay = 0.12, .release = 0.08}, .partials = kPluck, .detuneCents = 4.0});
    for (const double f : {1046.50, 1318.51, 1567.98})  // C6 E6 G6, ringing out
        addNote(t, {.start = 0.38, .length = 0.82, .freq = f, .gain = 0.45,
                    .env = {.attack = 0.006, .decay = 0.35, .sustain = 0.0, .release = 0.3}, .partials = kPluck,
                    .detuneCents = 4.0});
    addNote(t, {.start = 0.38, .length = 0.6, .freq = 2093.00, .gain = 0.15,  // C7 sparkle
                .env = {.attack = 0.003, .decay = 0.18, .release = 0.2}, .partials = kBell});
    addNote(t, {.start = 0.46, .length = 0.6, .freq = 3135.96, .gain = 0.1,  // G7
                .env = {.attack = 0.003, .decay = 0.15, .release = 0.2}, .partials = kBell});
    return finish(t, 9000.0);
}

std::vector<int16_t> timeStop(int rate) {
    Track t(rate, 0.8);
    addNoise(t, {.length = 0.8, .gain = 0.5, .env = {.attack = 0.08, .decay = 0.35, .release = 0.25},
                 .fromHz = 4000.0, .toHz = 300.0, .q = 1.5});
    // Falls two octaves, from 1400 to 350 Hz, in 0.6 seconds, alongside the noise sweeping down.
    addNote(t, {.length = 0.75, .freq = 1400.0, .gain = 0.3,
                .env = {.attack = 0.03, .decay = 0.3, .release = 0.2}, .detuneCents = 8.0, .glide = 0.25,
                .glideTime = 0.6});
    addNote(t, {.length = 0.75, .freq = 110.0, .gain = 0.25,  // A2: the world's weight settling
                .env = {.attack = 0.05, .decay = 0.3, .release = 0.2}, .glide = 0.8});
    const double shimmer[] = {2637.02, 3322.44, 3951.07};  // E7 G#7 B7, icy and trembling
    for (int i = 0; i < 3; ++i)
        addNote(t, {.start = 0.05 + 0.07 * i, .length = 0.55, .freq = shimmer[i], .gain = 0.2,
                    .env = {.attack = 0.01, .decay = 0.25, .release = 0.2}, .tremoloHz = 14.0, .tremoloDepth = 0.6});
    return finish(t, 8000.0);
}

std::vector<int16_t> chest(int rate) {
    Track t(rate, 0.9);
    // Drops from 150 to 50 Hz in 0.15 seconds and then stays there, giving the low thump under the
    // sparkle.
    addNote(t, {.length = 0.3, .freq = 150.0, .env = {.attack = 0.002, .decay = 0.09, .release = 0.05},
                .partials = {{1.0, 1.0, 0.0}, {2.0, 0.3, 20.0}}, .glide = 1.0 / 3.0, .glideTime = 0.15});
    addNoise(t, {.length = 0.08, .gain = 0.5, .env = {.attack = 0.001, .decay = 0.02, .release = 0.03},
                 .fromHz = 600.0, .toHz = 300.0, .q = 0.8});
    const double sparkle[] = {1567.98, 1760.00, 2093.00, 2349.32, 2637.02, 3135.96, 3520.00, 4186.01};  // G6..C8
    // Eight notes enter 50 ms apart, the last at 0.41 seconds. Each is a little quieter, from 0.3
    // down to 0.195, so the rising run does not turn harsh.
    for (int i = 0; i < 8; ++i)
        addNote(t, {.start = 0.06 + 0.05 * i, .length = 0.35, .freq = sparkle[i], .gain = 0.3 - 0.015 * i,
                    .env = {.attack = 0.002, .decay = 0.08, .release = 0.1},
                    .partials = {{1.0, 1.0, 0.0}, {2.0, 0.2, 20.0}, {3.0, 0.05, 30.0}}});
    for (const double f : {2093.00, 2637.02})  // C7 E7, the glow that stays
        addNote(t, {.start = 0.45, .length = 0.45, .freq = f, .gain = 0.2,
                    .env = {.attack = 0.004, .decay = 0.18, .release = 0.2}, .partials = kBell, .detuneCents = 3.0});
    return finish(t, 9000.0);
}

std::vector<int16_t> coin(int rate) {
    Track t(rate, 0.25);
    addNote(t, {.length = 0.07, .freq = 987.77, .gain = 0.8,  // B5
                .env = {.attack = 0.002, .decay = 0.04, .release = 0.02}, .partials = kMetal});
    // Enters 15 ms before the first note ends, so no gap is heard between the two pitches.
    addNote(t, {.start = 0.055, .length = 0.195, .freq = 1318.51,  // E6
                .env = {.attack = 0.002, .decay = 0.07, .release = 0.06}, .partials = kMetal});
    return finish(t, 9000.0);
}

std::vector<int16_t> merge(int rate) {
    Track t(rate, 0.15);
    addNote(t, {.length = 0.15, .freq = 260.0, .env = {.attack = 0.002, .decay = 0.035, .release = 0.04},
                .partials = {{1.0, 1.0, 0.0}, {2.0, 0.15, 30.0}}, .glide = 620.0 / 260.0, .glideTime = 0.05});
    // Equal start and end frequencies hold the filter still, so this is a short tick on top of the
    // rising tone.
    addNoise(t, {.length = 0.03, .gain = 0.1, .env = {.attack = 0.001, .decay = 0.006, .release = 0.01},
                 .fromHz = 2000.0, .toHz = 2000.0});
    return finish(t, 4000.0);
}

std::vector<int16_t> reject(int rate) {
    Track t(rate, 0.25);
    // The tone sinks from 165 to 130 Hz over its whole length, while tremolo pulls it down to 0.65
    // of its level 28 times a second.
    addNote(t, {.length = 0.22, .freq = 165.0, .env = {.attack = 0.004, .decay = 0.09, .sustain = 0.3, .release = 0.06},
                .partials = {{1.0, 1.0, 0.0}, {2.0, 0.25, 10.0}}, .wave = Wave::Triangle, .detuneCents = 12.0,
                .glide = 130.0 / 165.0, .tremoloHz = 28.0, .tremoloDepth = 0.35});
    addNote(t, {.length = 0.12, .freq = 220.0, .gain = 0.5, .env = {.attack = 0.002, .decay = 0.04, .release = 0.04},
                .glide = 150.0 / 220.0, .glideTime = 0.05});
    return finish(t, 2500.0);
}

std::vector<int16_t> fail(int rate) {
    Track t(rate, 0.7);
    addNote(t, {.length = 0.3, .freq = 392.00, .gain = 0.8,  // G4
                .env = {.attack = 0.015, .decay = 0.25, .sustain = 0.3, .release = 0.1}, .wave = Wave::Triangle,
                .detuneCents = 5.0});
    // Overlaps the first note's release by 40 ms, then slides from 329.63 to about 320 Hz.
    addNote(t, {.start = 0.26, .length = 0.44, .freq = 329.63, .gain = 0.8,  // E4, sighing down a little
                .env = {.attack = 0.02, .decay = 0.3, .sustain = 0.2, .release = 0.2}, .wave = Wave::Triangle,
                .detuneCents = 5.0, .glide = 0.97});
    return finish(t, 3500.0);
}

using Maker = std::vector<int16_t> (*)(int rate);

// Built on first use and then shared. The names must match clipNames(): a name listed only there
// yields an empty clip, and one listed only here is never found by callers that walk that list.
const std::map<std::string, Maker>& makers() {
    static const std::map<std::string, Maker> table{
        {"star", star}, {"click", click},   {"win", win},       {"timeStop", timeStop}, {"chest", chest},
        {"coin", coin}, {"merge", merge}, {"reject", reject}, {"fail", fail}};
    return table;
}

// Appends the low `bytes` bytes of `value`, lowest first, as WAV requires: 44100 in four bytes
// becomes 44 AC 00 00 in hexadecimal.
void put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

const std::vector<std::string>& clipNames() {
    static const std::vector<std::string> names{"star", "click", "win", "timeStop", "chest",
                                                "coin", "merge", "reject", "fail"};
    return names;
}

// An unknown name or a rate outside 8000 to 192000 Hz gives an empty vector, so callers can test
// for failure without catching anything.
std::vector<int16_t> synthesiseClip(const std::string& name, int sampleRate) {
    const auto it = makers().find(name);
    if (it == makers().end() || sampleRate < 8000 || sampleRate > 192000) return {};
    return it->second(sampleRate);
}

// Writes a 44-byte header followed by the samples as mono 16-bit PCM. No samples give a header
// alone. The data size must fit in 32 bits, because the format stores it that way.
std::vector<uint8_t> wavFile(const std::vector<int16_t>& samples, int sampleRate) {
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    for (const char c : {'R', 'I', 'F', 'F'}) out.push_back(static_cast<uint8_t>(c));
    // The RIFF size leaves out its own first 8 bytes: 44 of header less 8 is 36, plus the data.
    put(out, 36 + dataBytes, 4);
    for (const char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}) out.push_back(static_cast<uint8_t>(c));
    put(out, 16, 4);                                     // fmt chunk size
    put(out, 1, 2);                                      // PCM
    put(out, 1, 2);                                      // mono
    put(out, static_cast<uint32_t>(sampleRate), 4);
    put(out, static_cast<uint32_t>(sampleRate) * 2, 4);  // bytes per second
    put(out, 2, 2);                                      // bytes per frame
    put(out, 16, 2);                                     // bits per sample
    for (const char c : {'d', 'a', 't', 'a'}) out.push_back(static_cast<uint8_t>(c));
    put(out, dataBytes, 4);
    // The cast keeps the bit pattern of negative samples, so -2 is written as FE FF.
    for (const int16_t s : samples) put(out, static_cast<uint16_t>(s), 2);
    return out;
}

} // namespace pp
