/*
 * Measures loudness in 10 ms frames and uses it in two ways: to find spans of speech, and to cut
 * long audio at quiet places. The speech search works on energies alone; the overload that takes
 * samples measures them first and then calls it. Results are sample positions, though the search
 * itself counts in frames. Nothing is kept between calls.
 */
#include "app/transcription/models/EnergyDetector.h"

#include <algorithm>
#include <cmath>

namespace corvane::EnergyDetector {

namespace {

// Sum of squares of a frame, in full-scale units.
double frameSum(std::span<const qint16> samples, size_t at, size_t end)
{
    qint64 sum = 0;
    for (size_t i = at; i < end; ++i)
        sum += qint64(samples[i]) * samples[i];
    return double(sum) / (32768.0 * 32768.0);
}

} // namespace

float frameEnergy(std::span<const qint16> frame)
{
    // The 1e-10 keeps the logarithm finite in digital silence, which comes out at -100 dB. The
    // frame must not be empty, as the sum is divided by its length.
    return float(10.0 * std::log10(frameSum(frame, 0, frame.size()) / double(frame.size()) + 1e-10));
}

std::vector<float> frameEnergies(std::span<const qint16> samples)
{
    std::vector<float> energies;
    energies.reserve(samples.size() / frameSamples + 1);
    for (size_t at = 0; at < samples.size(); at += frameSamples)
        energies.push_back(frameEnergy(samples.subspan(at, std::min<size_t>(frameSamples, samples.size() - at))));
    return energies;
}

std::vector<std::pair<size_t, size_t>> speechRegions(
    std::span<const qint16> samples, double minSpeechSeconds, double minSilenceSeconds)
{
    const std::vector<float> energies = frameEnergies(samples);
    return speechRegions(energies, samples.size(), minSpeechSeconds, minSilenceSeconds);
}

std::vector<std::pair<size_t, size_t>> speechRegions(
    std::span<const float> energies, size_t sampleCount, double minSpeechSeconds, double minSilenceSeconds)
{
    if (energies.empty())
        return {};
    // A copy, because nth_element reorders what it works on and the loop below needs the frames in
    // time order.
    std::vector<float> sorted(energies.begin(), energies.end());
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 10), sorted.end());
    // A floor of -70 dB gives a threshold of -58; a floor of -85 would give -73, which is raised
    // to -60.
    const float floor = sorted[sorted.size() / 10];
    // Well above the quietest tenth, and never in digital silence.
    const float threshold = std::max(floor + 12.0f, -60.0f);
    const size_t minSpeech = size_t(minSpeechSeconds * 100);
    const size_t minSilence = size_t(minSilenceSeconds * 100);

    std::vector<std::pair<size_t, size_t>> frames;
    for (size_t i = 0; i < energies.size();) {
        if (energies[i] < threshold) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < energies.size() && energies[j] >= threshold)
            ++j;
        // With `minSilence` at 10, a run of frames [10, 20) followed by [25, 40) becomes [10, 40).
        if (!frames.empty() && i - frames.back().second < minSilence)
            frames.back().second = j;
        else
            frames.push_back({ i, j });
        i = j;
    }
    std::vector<std::pair<size_t, size_t>> regions;
    for (const auto& [begin, end] : frames) {
        // Length is checked after bridging, so short bursts close together can pass as one. The
        // last frame may be partial: 1000 samples make 7 frames, and an end at 1120 is capped to
        // 1000.
        if (end - begin >= minSpeech)
            regions.push_back({ begin * frameSamples, std::min(sampleCount, end * frameSamples) });
    }
    return regions;
}

std::vector<std::pair<size_t, size_t>> utterances(std::span<const qint16> samples, double maxSeconds)
{
    const size_t maxSamples = size_t(maxSeconds * sampleRate);
    std::vector<std::pair<size_t, size_t>> out;
    size_t begin = 0;
    while (samples.size() - begin > maxSamples) {
        const size_t cut = begin + utteranceCut(samples.subspan(begin), maxSeconds);
        out.push_back({ begin, cut });
        begin = cut;
    }
    if (begin < samples.size())
        out.push_back({ begin, samples.size() });
    return out;
}

size_t utteranceCut(std::span<const qint16> samples, double maxSeconds)
{
    // `samples` must be longer than this limit, and the limit no shorter than the window, or the
    // unsigned start of the search would wrap.
    const size_t limit = size_t(maxSeconds * sampleRate);
    const size_t window = 5 * sampleRate;
    size_t cut = limit;
    double quietest = INFINITY;
    for (size_t at = limit - window; at + frameSamples <= limit; at += frameSamples) {
        const double sum = frameSum(samples, at, at + frameSamples);
        if (sum < quietest) {
            quietest = sum;
            // The cut falls in the middle of the frame. At 30 s the search starts at 400000, so a
            // quietest first frame gives 400080; a later frame must be strictly quieter to replace
            // it.
            cut = at + frameSamples / 2;
        }
    }
    return cut;
}

} // namespace corvane::EnergyDetector
