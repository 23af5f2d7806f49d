#include "app/transcription/models/SpeakerDiarizer.h"

#include "app/transcription/models/EnergyDetector.h"
#include "app/transcription/models/SpeechRecognizer.h"
#include "core/media/AudioFileReader.h"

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

// The cepstra of pieces of speech, one piece at a time.
class CepstralFeatures {
public:
    CepstralFeatures()
    {
        cmd_ln_t* config
            = cmd_ln_init(nullptr, fe_get_args(), TRUE, "-remove_silence", "no", "-samprate", "16000", nullptr);
        if (!config)
            throw SpeechEngineError(QStringLiteral("Could not configure the speaker features"));
        m_fe = fe_init_auto_r(config);
        cmd_ln_free_r(config);
        if (!m_fe)
            throw SpeechEngineError(QStringLiteral("Could not start the speaker features"));
        m_size = fe_get_output_size(m_fe);
    }
    ~CepstralFeatures() { fe_free(m_fe); }
    CepstralFeatures(const CepstralFeatures&) = delete;
    CepstralFeatures& operator=(const CepstralFeatures&) = delete;

    // Mean and spread of the cepstra of one piece of speech.
    std::vector<double> statistics(std::span<const qint16> piece)
    {
        size_t remaining = piece.size();
        int32 capacity = int32(remaining / 160 + 4);
        mfcc_t** cepstra = static_cast<mfcc_t**>(ckd_calloc_2d(size_t(capacity), size_t(m_size), sizeof(mfcc_t)));
        const int16* cursor = piece.data();
        fe_start_utt(m_fe);
        int32 produced = capacity;
        fe_process_frames(m_fe, &cursor, &remaining, cepstra, &produced, nullptr);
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
        fe_end_utt(m_fe, cepstra[0], &last);
        ckd_free_2d(cepstra);
        std::vector<double> features = mean;
        features.insert(features.end(), spread.begin(), spread.end());
        return features;
    }

private:
    fe_t* m_fe = nullptr;
    int m_size = 0;
};

// Speech cut into windows of about a second, so a change of voice without a
// pause still falls between two windows.
std::vector<std::pair<size_t, size_t>> piecesOf(const std::vector<std::pair<size_t, size_t>>& regions)
{
    std::vector<std::pair<size_t, size_t>> pieces;
    const size_t window = size_t(kWindowSeconds * EnergyDetector::sampleRate);
    for (const auto& [begin, end] : regions) {
        const size_t count = std::max<size_t>(1, (end - begin + window / 2) / window);
        const size_t step = (end - begin) / count;
        for (size_t k = 0; k < count; ++k)
            pieces.push_back({ begin + k * step, k + 1 == count ? end : begin + (k + 1) * step });
    }
    return pieces;
}

// A file's samples read forward again, piece after piece, holding only the
// piece asked for.
class ForwardSamples {
public:
    explicit ForwardSamples(const QString& path)
        : m_reader(path, EnergyDetector::sampleRate, 1)
    {
    }
    // The samples [begin, end), each call past the last one's begin.
    std::span<const qint16> range(size_t begin, size_t end)
    {
        const size_t drop = std::min(begin, m_bufferEnd) - m_bufferBegin;
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(drop));
        m_bufferBegin += drop;
        while (!m_ended && m_bufferEnd < end) {
            constexpr int kChunk = 16384;
            const size_t at = m_buffer.size();
            m_buffer.resize(at + kChunk);
            const int got = m_reader.read16(m_buffer.data() + at, kChunk);
            m_buffer.resize(at + size_t(got));
            m_bufferEnd += size_t(got);
            m_ended = got == 0;
            // Samples before the piece are not kept while seeking to it.
            const size_t skip = std::min(begin, m_bufferEnd) - m_bufferBegin;
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(skip));
            m_bufferBegin += skip;
        }
        if (begin < m_bufferBegin || end > m_bufferEnd)
            throw SpeechEngineError(QStringLiteral("The recording changed while its speakers were separated"));
        return std::span<const qint16>(m_buffer).subspan(begin - m_bufferBegin, end - begin);
    }

private:
    AudioFileReader m_reader;
    std::vector<qint16> m_buffer; // the file from m_bufferBegin
    size_t m_bufferBegin = 0;
    size_t m_bufferEnd = 0;
    bool m_ended = false;
};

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

// Agglomerative clustering on average linkage, cut where the nearest two
// clusters are no closer than `threshold`; answers each point's cluster,
// numbered by first appearance. The nearest-neighbour chain finds the same
// merges in O(n²) time over one triangle of distances, where merging the
// closest pair again and again took O(n³) and hours for a long meeting.
std::vector<int> averageLinkageClusters(const std::vector<std::vector<double>>& points, double threshold)
{
    const size_t n = points.size();
    std::vector<float> distances(n * (n - 1) / 2);
    const auto at = [&distances](size_t i, size_t j) -> float& {
        if (i < j)
            std::swap(i, j);
        return distances[i * (i - 1) / 2 + j];
    };
    for (size_t i = 1; i < n; ++i)
        for (size_t j = 0; j < i; ++j)
            at(i, j) = float(cosineDistance(points[i], points[j]));

    std::vector<size_t> size(n, 1);
    std::vector<bool> active(n, true);
    std::vector<size_t> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    const auto root = [&parent](size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    std::vector<size_t> chain;
    for (size_t remaining = n; remaining > 1;) {
        if (chain.empty()) {
            size_t first = 0;
            while (!active[first])
                ++first;
            chain.push_back(first);
        }
        const size_t a = chain.back();
        const size_t previous = chain.size() > 1 ? chain[chain.size() - 2] : n;
        // The previous link wins ties, so the chain always ends in a pair.
        size_t nearest = previous;
        float best = previous < n ? at(a, previous) : INFINITY;
        for (size_t b = 0; b < n; ++b) {
            if (b != a && active[b] && at(a, b) < best) {
                best = at(a, b);
                nearest = b;
            }
        }
        if (nearest != previous) {
            chain.push_back(nearest);
            continue;
        }
        // a and previous are each other's nearest: merge them into a.
        chain.pop_back();
        chain.pop_back();
        if (best < threshold)
            parent[root(previous)] = root(a);
        // Average linkage stays monotone, so a pair at or past the threshold
        // still joins the dendrogram but is not cut into one speaker.
        for (size_t b = 0; b < n; ++b) {
            if (active[b] && b != a && b != previous)
                at(a, b)
                    = float((size[a] * at(a, b) + size[previous] * at(previous, b)) / double(size[a] + size[previous]));
        }
        size[a] += size[previous];
        active[previous] = false;
        --remaining;
    }
    std::vector<int> label(n);
    std::vector<int> numbers(n, -1);
    int next = 0;
    for (size_t i = 0; i < n; ++i) {
        int& number = numbers[root(i)];
        if (number < 0)
            number = next++;
        label[i] = number;
    }
    return label;
}

} // namespace

std::vector<DiarizedSegment> SpeakerDiarizer::diarize(std::span<const qint16> samples, int sampleRate) const
{
    if (sampleRate != EnergyDetector::sampleRate)
        throw SpeechEngineError(QStringLiteral("The diarizer needs 16 kHz audio"));
    const auto pieces = piecesOf(
        EnergyDetector::speechRegions(samples, m_configuration.minSpeechDuration, m_configuration.minSilenceGap));
    if (pieces.empty())
        return {};
    CepstralFeatures cepstra;
    std::vector<std::vector<double>> features;
    for (const auto& [begin, end] : pieces)
        features.push_back(cepstra.statistics(samples.subspan(begin, end - begin)));
    return segmentsOf(pieces, std::move(features));
}

std::vector<DiarizedSegment> SpeakerDiarizer::diarize(const HeardFile& file) const
{
    const auto pieces = piecesOf(EnergyDetector::speechRegions(
        file.frameEnergies, file.sampleCount, m_configuration.minSpeechDuration, m_configuration.minSilenceGap));
    if (pieces.empty())
        return {};
    CepstralFeatures cepstra;
    ForwardSamples samples(file.path);
    std::vector<std::vector<double>> features;
    features.reserve(pieces.size());
    for (const auto& [begin, end] : pieces)
        features.push_back(cepstra.statistics(samples.range(begin, end)));
    return segmentsOf(pieces, std::move(features));
}

std::vector<DiarizedSegment> SpeakerDiarizer::segmentsOf(
    const std::vector<std::pair<size_t, size_t>>& pieces, std::vector<std::vector<double>> features) const
{
    constexpr int sampleRate = EnergyDetector::sampleRate;
    if (pieces.empty())
        return {};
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

    const std::vector<int> label = averageLinkageClusters(features, m_configuration.clusteringThreshold);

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
