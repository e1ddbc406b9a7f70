// Synth: the game's sound clips, made in memory from sine and triangle partials (no files).
//
// Every clip is mono, 16-bit, peak-normalised to about -6 dBFS and faded in and out so it
// starts and ends on silence. The same name and rate always give the same samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pp {

// The names synthesiseClip() knows: "star", "click", "win", "timeStop", "chest", "coin",
// "merge", "reject", "fail".
const std::vector<std::string>& clipNames();

// The clip's mono samples at `sampleRate` (8,000..192,000 Hz); empty for an unknown name.
std::vector<int16_t> synthesiseClip(const std::string& name, int sampleRate);

// A whole RIFF/WAVE file (PCM, 16-bit, mono) holding `samples`, ready to save or to load
// from memory.
std::vector<uint8_t> wavFile(const std::vector<int16_t>& samples, int sampleRate);

} // namespace pp
