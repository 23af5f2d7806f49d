#pragma once

#include <QtGlobal>

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace corvane {

// Voice activity from frame energy: 10 ms frames of 16 kHz 16-bit audio, speech where
// a frame stands well above the recording's own noise floor.
namespace EnergyDetector {

constexpr int sampleRate = 16000;
constexpr int frameSamples = 160;

// The loudness of one frame (up to `frameSamples` samples), in dB of full
// scale.
float frameEnergy(std::span<const qint16> frame);
// The loudness of each frame, the last one as long as what is left.
std::vector<float> frameEnergies(std::span<const qint16> samples);

// Spans of speech in samples [begin, end): speech shorter than
// `minSpeechSeconds` is dropped, silences shorter than `minSilenceSeconds`
// are bridged.
std::vector<std::pair<size_t, size_t>> speechRegions(
    std::span<const qint16> samples, double minSpeechSeconds, double minSilenceSeconds);
// The same from the frames' loudness of `sampleCount` samples: a long file's
// regions without its samples.
std::vector<std::pair<size_t, size_t>> speechRegions(
    std::span<const float> energies, size_t sampleCount, double minSpeechSeconds, double minSilenceSeconds);

// Cuts the audio into pieces of at most `maxSeconds`, each cut at the
// quietest frame of the piece's last five seconds.
std::vector<std::pair<size_t, size_t>> utterances(std::span<const qint16> samples, double maxSeconds = 30.0);
// Where the piece that starts `samples` and runs past `maxSeconds` is cut
// (an index into `samples`), as `utterances` cuts it.
size_t utteranceCut(std::span<const qint16> samples, double maxSeconds = 30.0);

} // namespace EnergyDetector

} // namespace corvane
