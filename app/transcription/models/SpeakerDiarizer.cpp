#include "app/transcription/models/SpeakerDiarizer.h"

#include "app/transcription/models/EnergyDetector.h"
#include "app/transcription/models/SpeechRecognizer.h"

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/fe.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace corvane {

namespace {

constexpr double kWindowSeconds = 1.0;
constexpr int kCoefficients = 12; // c1..c12; c0 is loudness, not voice

// Mean and spread of the cepstra of each piece of speech.
std::vector<std::vector<double>> cepstralStatistics(
    const std::vector<float>& samples, const std::vector<std::pair<size_t, size_t>>& pieces)
{
    cmd_ln_t* config
        = cmd_ln_init(nullptr, fe_get_args(), TRUE, "-remove_silence", "no", "-samprate", "16000", nullptr);
    if (!config)
        throw SpeechEngineError(QStringLiteral("Could not configure the speaker features"));
    fe_t* fe = fe_init_auto_r(config);
    cmd_ln_free_r(config);
    if (!fe)
        throw SpeechEngineError(QStringLiteral("Could not start the speaker features"));
    const int size = fe_get_output_size(fe);
    std::vector<std::vector<double>> out;
    std::vector<int16> pcm;
    for (const auto& [begin, end] : pieces) {
        pcm.resize(end - begin);
        for (size_t i = begin; i < end; ++i)
            pcm[i - begin] = int16(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f);
        size_t remaining = pcm.size();
        int32 capacity = int32(remaining / 160 + 4);
        mfcc_t** cepstra = static_cast<mfcc_t**>(ckd_calloc_2d(size_t(capacity), size_t(size), sizeof(mfcc_t)));
        const int16* cursor = pcm.data();
        fe_start_utt(fe);
        int32 produced = capacity;
        fe_process_frames(fe, &cursor, &remaining, cepstra, &produced, nullptr);
        std::vector<double> mean(kCoefficients, 0.0), spread(kCoefficients, 0.0);
        for (int32 f = 0; f < produced; ++f) {
            for (int c = 0; c < kCoefficients; ++c)
                mean[c] += double(cepstra[f][c + 1]);
        }
        for (double& m : mean)
            m /= std::max(1, produced);
        for (int32 f = 0; f < produced; ++f) {
            for (int c = 0; c < kCoefficients; ++c) {
                const double d = double(cepstra[f][c + 1]) - mean[c];
                spread[c] += d * d;
            }
        }
        for (double& s : spread)
            s = std::sqrt(s / std::max(1, produced));
        int32 last = 0;
        fe_end_utt(fe, cepstra[0], &last);
        ckd_free_2d(cepstra);
        std::vector<double> features = mean;
        features.insert(features.end(), spread.begin(), spread.end());
        out.push_back(std::move(features));
    }
    fe_free(fe);
    return out;
}

double cosineDistance(const std::vector<double>& a, const std::vector<double>& b)
{
    double dot = 0, na = 0, nb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    if (na <= 0 || nb <= 0)
        return 1.0;
    return 1.0 - dot / std::sqrt(na * nb);
}

} // namespace

std::vector<DiarizedSegment> SpeakerDiarizer::diarize(const std::vector<float>& samples, int sampleRate) const
{
    if (sampleRate != EnergyDetector::sampleRate)
        throw SpeechEngineError(QStringLiteral("The diarizer needs 16 kHz audio"));
    const auto regions
        = EnergyDetector::speechRegions(samples, m_configuration.minSpeechDuration, m_configuration.minSilenceGap);
    // Speech cut into windows of about a second, so a change of voice without
    // a pause still falls between two windows.
    std::vector<std::pair<size_t, size_t>> pieces;
    const size_t window = size_t(kWindowSeconds * sampleRate);
    for (const auto& [begin, end] : regions) {
        const size_t count = std::max<size_t>(1, (end - begin + window / 2) / window);
        const size_t step = (end - begin) / count;
        for (size_t k = 0; k < count; ++k)
            pieces.push_back({ begin + k * step, k + 1 == count ? end : begin + (k + 1) * step });
    }
    if (pieces.empty())
        return {};
    std::vector<std::vector<double>> features = cepstralStatistics(samples, pieces);
    // Each dimension on the same footing across the recording.
    const size_t dims = features.front().size();
    for (size_t d = 0; d < dims; ++d) {
        double mean = 0, var = 0;
        for (const auto& f : features)
            mean += f[d];
        mean /= double(features.size());
        for (const auto& f : features)
            var += (f[d] - mean) * (f[d] - mean);
        const double sd = std::sqrt(var / double(features.size())) + 1e-9;
        for (auto& f : features)
            f[d] = (f[d] - mean) / sd;
    }

    // Agglomerative clustering on average linkage: pieces join while the
    // nearest two clusters are closer than the threshold.
    std::vector<std::vector<size_t>> clusters(features.size());
    for (size_t i = 0; i < features.size(); ++i)
        clusters[i] = { i };
    const auto linkage = [&](const std::vector<size_t>& a, const std::vector<size_t>& b) {
        double sum = 0;
        for (size_t i : a)
            for (size_t j : b)
                sum += cosineDistance(features[i], features[j]);
        return sum / double(a.size() * b.size());
    };
    const double threshold = m_configuration.clusteringThreshold;
    while (clusters.size() > 1) {
        double best = INFINITY;
        size_t bi = 0, bj = 1;
        for (size_t i = 0; i < clusters.size(); ++i) {
            for (size_t j = i + 1; j < clusters.size(); ++j) {
                const double d = linkage(clusters[i], clusters[j]);
                if (d < best) {
                    best = d;
                    bi = i;
                    bj = j;
                }
            }
        }
        if (best >= threshold)
            break;
        clusters[bi].insert(clusters[bi].end(), clusters[bj].begin(), clusters[bj].end());
        clusters.erase(clusters.begin() + std::ptrdiff_t(bj));
    }
    std::vector<int> label(pieces.size(), 0);
    for (size_t c = 0; c < clusters.size(); ++c)
        for (size_t i : clusters[c])
            label[i] = int(c);

    std::vector<DiarizedSegment> out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const QString speaker = QStringLiteral("S%1").arg(label[i]);
        const float start = float(double(pieces[i].first) / sampleRate);
        const float end = float(double(pieces[i].second) / sampleRate);
        if (!out.empty() && out.back().speakerId == speaker
            && start - out.back().end < m_configuration.minSilenceGap + 0.05f)
            out.back().end = end;
        else
            out.push_back({ speaker, start, end });
    }
    return out;
}

} // namespace corvane
