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

// Spans of speech in samples [begin, end): speech shorter than
// `minSpeechSeconds` is dropped, silences shorter than `minSilenceSeconds`
// are bridged.
std::vector<std::pair<size_t, size_t>> speechRegions(
    std::span<const qint16> samples, double minSpeechSeconds, double minSilenceSeconds);

// Cuts the audio into pieces of at most `maxSeconds`, each cut at the
// quietest frame of the piece's last five seconds.
std::vector<std::pair<size_t, size_t>> utterances(std::span<const qint16> samples, double maxSeconds = 30.0);

} // namespace EnergyDetector

} // namespace corvane
