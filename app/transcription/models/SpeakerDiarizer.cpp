#include "app/transcription/models/SpeakerDiarizer.h"

#include "app/transcription/models/EnergyDetector.h"
#include "app/transcription/models/SpeechRecognizer.h"
#include "core/media/AudioFileReader.h"

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/fe.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace corvane {

namespace {

// Windows of a second and a half: long enough for a voice's cepstra to
// settle, short enough for a quick answer to have its own.
constexpr double kWindowSeconds = 1.5;
constexpr int kCoefficients = 12; // c1..c12; c0 is loudness, not voice
// The mixture the windows' voices are told apart by, and how many frames
// of a window move one of its means halfway to them.
constexpr int kComponents = 8;
constexpr double kRelevance = 4.0;
constexpr int kIterations = 10;
// The statistics' share of a piece's description; the supervector has the rest.
constexpr double kStatisticsWeight = 0.42;
constexpr size_t kTrainingFrames = 20000;
// A cluster with less than this share of the speech is no voice of its own.
constexpr double kMinShare = 0.08;
// A split into speakers whose clusters separate worse than this (mean
// silhouette) is taken for one voice.
constexpr double kMinSilhouette = 0.1;
constexpr int kMaxSpeakers = 8;

using Frame = std::array<float, kCoefficients>;

// The cepstra of pieces of speech, frame by frame (10 ms), one piece at a time.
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

    std::vector<Frame> frames(std::span<const qint16> piece)
    {
        size_t remaining = piece.size();
        int32 capacity = int32(remaining / 160 + 4);
        mfcc_t** cepstra = static_cast<mfcc_t**>(ckd_calloc_2d(size_t(capacity), size_t(m_size), sizeof(mfcc_t)));
        const int16* cursor = piece.data();
        fe_start_utt(m_fe);
        int32 produced = capacity;
        fe_process_frames(m_fe, &cursor, &remaining, cepstra, &produced, nullptr);
        std::vector<Frame> out(size_t(std::max(0, produced)));
        for (int32 f = 0; f < produced; ++f)
            for (int c = 0; c < kCoefficients; ++c)
                out[size_t(f)][size_t(c)] = float(cepstra[f][c + 1]);
        int32 last = 0;
        fe_end_utt(m_fe, cepstra[0], &last);
        ckd_free_2d(cepstra);
        return out;
    }

private:
    fe_t* m_fe = nullptr;
    int m_size = 0;
};

// Speech cut into windows of a second and a half, so a change of voice without a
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

// GMM supervectors: a diagonal mixture is trained on the recording's own
// frames, and each piece becomes the shift of the mixture's means towards
// its frames (relevance MAP), scaled by the mixture's spread. Two windows of
// one voice shift the same means the same way; a window's plain cepstral
// mean and spread hardly told two voices of one telephone line apart.
std::vector<std::vector<double>> supervectors(const std::vector<std::vector<Frame>>& pieces)
{
    constexpr size_t D = kCoefficients;
    constexpr int K = kComponents;
    size_t count = 0;
    std::array<double, D> mean {}, variance {};
    for (const auto& piece : pieces)
        for (const Frame& f : piece) {
            ++count;
            for (size_t d = 0; d < D; ++d)
                mean[d] += f[d];
        }
    if (count == 0)
        return std::vector<std::vector<double>>(pieces.size(), std::vector<double>(size_t(K) * D, 0.0));
    for (double& m : mean)
        m /= double(count);
    for (const auto& piece : pieces)
        for (const Frame& f : piece)
            for (size_t d = 0; d < D; ++d)
                variance[d] += (f[d] - mean[d]) * (f[d] - mean[d]);
    for (double& v : variance)
        v = v / double(count) + 1e-6;
    const auto normalised = [&](const Frame& f) {
        std::array<double, D> x;
        for (size_t d = 0; d < D; ++d)
            x[d] = (f[d] - mean[d]) / std::sqrt(variance[d]);
        return x;
    };
    // At most kTrainingFrames, taken evenly, train the mixture.
    std::vector<std::array<double, D>> training;
    const size_t step = std::max<size_t>(1, count / kTrainingFrames);
    size_t index = 0;
    for (const auto& piece : pieces)
        for (const Frame& f : piece)
            if (index++ % step == 0)
                training.push_back(normalised(f));
    std::vector<std::array<double, D>> mu(K), var(K);
    std::vector<double> weight(K, 1.0 / K);
    for (int k = 0; k < K; ++k) {
        mu[size_t(k)] = training[(size_t(k) * 7919 + 13) % training.size()];
        var[size_t(k)].fill(1.0);
    }
    std::array<double, K> posterior;
    const auto posteriors = [&](const std::array<double, D>& x) {
        double top = -INFINITY;
        for (int k = 0; k < K; ++k) {
            double l = std::log(weight[size_t(k)]);
            for (size_t d = 0; d < D; ++d) {
                const double z = x[d] - mu[size_t(k)][d];
                l -= 0.5 * (z * z / var[size_t(k)][d] + std::log(var[size_t(k)][d]));
            }
            posterior[size_t(k)] = l;
            top = std::max(top, l);
        }
        double sum = 0;
        for (double& p : posterior)
            sum += (p = std::exp(p - top));
        for (double& p : posterior)
            p /= sum;
    };
    for (int iteration = 0; iteration < kIterations; ++iteration) {
        std::array<double, K> n {};
        std::vector<std::array<double, D>> first(K), second(K);
        for (int k = 0; k < K; ++k) {
            first[size_t(k)].fill(0);
            second[size_t(k)].fill(0);
        }
        for (const auto& x : training) {
            posteriors(x);
            for (size_t k = 0; k < K; ++k) {
                n[k] += posterior[k];
                for (size_t d = 0; d < D; ++d) {
                    first[k][d] += posterior[k] * x[d];
                    second[k][d] += posterior[k] * x[d] * x[d];
                }
            }
        }
        for (size_t k = 0; k < K; ++k) {
            if (n[k] < 1e-3)
                continue;
            weight[k] = n[k] / double(training.size());
            for (size_t d = 0; d < D; ++d) {
                mu[k][d] = first[k][d] / n[k];
                var[k][d] = std::max(0.01, second[k][d] / n[k] - mu[k][d] * mu[k][d]);
            }
        }
    }
    std::vector<std::vector<double>> out;
    out.reserve(pieces.size());
    for (const auto& piece : pieces) {
        std::array<double, K> n {};
        std::vector<std::array<double, D>> first(K);
        for (auto& f : first)
            f.fill(0);
        for (const Frame& f : piece) {
            const std::array<double, D> x = normalised(f);
            posteriors(x);
            for (size_t k = 0; k < K; ++k) {
                n[k] += posterior[k];
                for (size_t d = 0; d < D; ++d)
                    first[k][d] += posterior[k] * x[d];
            }
        }
        std::vector<double> shift;
        shift.reserve(size_t(K) * D);
        for (size_t k = 0; k < K; ++k) {
            const double alpha = n[k] / (n[k] + kRelevance);
            for (size_t d = 0; d < D; ++d) {
                const double own = n[k] > 0 ? first[k][d] / n[k] : mu[k][d];
                shift.push_back(std::sqrt(weight[k]) * alpha * (own - mu[k][d]) / std::sqrt(var[k][d]));
            }
        }
        out.push_back(std::move(shift));
    }
    return out;
}

// Mean and spread of each piece's cepstra: the colour and height of a voice.
std::vector<std::vector<double>> cepstralStatistics(const std::vector<std::vector<Frame>>& pieces)
{
    std::vector<std::vector<double>> out;
    out.reserve(pieces.size());
    for (const auto& piece : pieces) {
        std::vector<double> mean(kCoefficients, 0.0), spread(kCoefficients, 0.0);
        for (const Frame& f : piece)
            for (size_t c = 0; c < size_t(kCoefficients); ++c)
                mean[c] += f[c];
        for (double& m : mean)
            m /= double(std::max<size_t>(1, piece.size()));
        for (const Frame& f : piece)
            for (size_t c = 0; c < size_t(kCoefficients); ++c)
                spread[c] += (f[c] - mean[c]) * (f[c] - mean[c]);
        for (double& v : spread)
            v = std::sqrt(v / double(std::max<size_t>(1, piece.size())));
        mean.insert(mean.end(), spread.begin(), spread.end());
        out.push_back(std::move(mean));
    }
    return out;
}

// Each dimension on the same footing across the recording.
void standardise(std::vector<std::vector<double>>& features)
{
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
}

// A piece as both descriptions side by side, each weighing its share
// whatever its number of dimensions: the statistics tell voices of
// different pitch and colour apart, the supervector voices of one kind on
// one line (alone it splits a clear voice by what it says).
std::vector<std::vector<double>> describe(const std::vector<std::vector<Frame>>& pieces)
{
    std::vector<std::vector<double>> statistics = cepstralStatistics(pieces);
    std::vector<std::vector<double>> shifts = supervectors(pieces);
    standardise(statistics);
    standardise(shifts);
    const double a = kStatisticsWeight / std::sqrt(double(statistics.front().size()));
    const double b = (1 - kStatisticsWeight) / std::sqrt(double(shifts.front().size()));
    std::vector<std::vector<double>> out(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        for (double v : statistics[i])
            out[i].push_back(a * v);
        for (double v : shifts[i])
            out[i].push_back(b * v);
    }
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

// Average-linkage agglomerative clustering: the merges of the dendrogram,
// nearest first, each as the two clusters' representatives and their
// distance. The nearest-neighbour chain finds them in O(n²) time over one
// triangle of distances, where merging the closest pair again and again
// took O(n³) and hours for a long meeting.
struct Merge {
    size_t a, b;
    float distance;
};

std::vector<Merge> averageLinkageMerges(const std::vector<std::vector<double>>& points)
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
    std::vector<size_t> chain;
    std::vector<Merge> merges;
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
        chain.pop_back();
        chain.pop_back();
        merges.push_back({ a, previous, best });
        for (size_t b = 0; b < n; ++b) {
            if (active[b] && b != a && b != previous)
                at(a, b)
                    = float((size[a] * at(a, b) + size[previous] * at(previous, b)) / double(size[a] + size[previous]));
        }
        size[a] += size[previous];
        active[previous] = false;
        --remaining;
    }
    // Average linkage is reducible: sorted by distance, the chain's merges
    // are the dendrogram's from the bottom up.
    std::stable_sort(
        merges.begin(), merges.end(), [](const Merge& x, const Merge& y) { return x.distance < y.distance; });
    return merges;
}

// Each point's cluster once the dendrogram is cut into `clusters`, numbered
// from 0 in no order.
std::vector<int> cutInto(size_t n, const std::vector<Merge>& merges, size_t clusters)
{
    std::vector<size_t> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    const auto root = [&parent](size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    for (size_t m = 0; m + clusters < n && m < merges.size(); ++m)
        parent[root(merges[m].b)] = root(merges[m].a);
    std::vector<int> label(n), numbers(n, -1);
    int next = 0;
    for (size_t i = 0; i < n; ++i) {
        int& number = numbers[root(i)];
        if (number < 0)
            number = next++;
        label[i] = number;
    }
    return label;
}

// Mean cosine silhouette of a labelling, over at most 600 points taken
// evenly, so a long meeting costs no more than a short one.
double silhouette(const std::vector<std::vector<double>>& points, const std::vector<int>& label, int clusters)
{
    const size_t n = points.size();
    const size_t step = std::max<size_t>(1, n / 600);
    double total = 0;
    size_t counted = 0;
    for (size_t i = 0; i < n; i += step) {
        std::vector<double> sum(size_t(clusters), 0);
        std::vector<size_t> count(size_t(clusters), 0);
        for (size_t j = 0; j < n; j += step) {
            if (j == i)
                continue;
            sum[size_t(label[j])] += cosineDistance(points[i], points[j]);
            ++count[size_t(label[j])];
        }
        const size_t own = size_t(label[i]);
        if (count[own] == 0)
            continue;
        const double a = sum[own] / double(count[own]);
        double b = INFINITY;
        for (int c = 0; c < clusters; ++c)
            if (size_t(c) != own && count[size_t(c)] > 0)
                b = std::min(b, sum[size_t(c)] / double(count[size_t(c)]));
        if (!std::isfinite(b))
            continue;
        total += (b - a) / std::max(a, b);
        ++counted;
    }
    return counted ? total / double(counted) : 0;
}

// Clusters too small to be a voice of their own (a cough, a laugh, a
// word on another channel) join the nearest large one; answers how many
// are left, renumbered from 0.
int absorbSmall(const std::vector<std::vector<double>>& points, std::vector<int>& label, size_t minimum)
{
    const int clusters = label.empty() ? 0 : *std::max_element(label.begin(), label.end()) + 1;
    const size_t dims = points.front().size();
    std::vector<std::vector<double>> centroid(size_t(clusters), std::vector<double>(dims, 0));
    std::vector<size_t> count(size_t(clusters), 0);
    for (size_t i = 0; i < points.size(); ++i) {
        ++count[size_t(label[i])];
        for (size_t d = 0; d < dims; ++d)
            centroid[size_t(label[i])][d] += points[i][d];
    }
    std::vector<int> number(size_t(clusters), -1);
    int large = 0;
    const size_t biggest = size_t(std::max_element(count.begin(), count.end()) - count.begin());
    for (int c = 0; c < clusters; ++c)
        if (count[size_t(c)] >= minimum || size_t(c) == biggest)
            number[size_t(c)] = large++;
    for (size_t i = 0; i < points.size(); ++i) {
        if (number[size_t(label[i])] >= 0) {
            label[i] = number[size_t(label[i])];
            continue;
        }
        double best = INFINITY;
        int to = 0;
        for (int c = 0; c < clusters; ++c) {
            if (number[size_t(c)] < 0)
                continue;
            const double d = cosineDistance(points[i], centroid[size_t(c)]);
            if (d < best) {
                best = d;
                to = number[size_t(c)];
            }
        }
        label[i] = to;
    }
    return large;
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
    std::vector<std::vector<Frame>> frames;
    frames.reserve(pieces.size());
    for (const auto& [begin, end] : pieces)
        frames.push_back(cepstra.frames(samples.subspan(begin, end - begin)));
    return segmentsOf(pieces, describe(frames));
}

std::vector<DiarizedSegment> SpeakerDiarizer::diarize(const HeardFile& file) const
{
    const auto pieces = piecesOf(EnergyDetector::speechRegions(
        file.frameEnergies, file.sampleCount, m_configuration.minSpeechDuration, m_configuration.minSilenceGap));
    if (pieces.empty())
        return {};
    CepstralFeatures cepstra;
    ForwardSamples samples(file.path);
    // The frames' cepstra, not the samples: about 5 KB a second of speech.
    std::vector<std::vector<Frame>> frames;
    frames.reserve(pieces.size());
    for (const auto& [begin, end] : pieces)
        frames.push_back(cepstra.frames(samples.range(begin, end)));
    return segmentsOf(pieces, describe(frames));
}

std::vector<DiarizedSegment> SpeakerDiarizer::segmentsOf(
    const std::vector<std::pair<size_t, size_t>>& pieces, std::vector<std::vector<double>> features) const
{
    constexpr int sampleRate = EnergyDetector::sampleRate;
    const std::vector<Merge> merges = averageLinkageMerges(features);
    const size_t n = features.size();
    const size_t minimum = std::max<size_t>(3, size_t(std::ceil(kMinShare * double(n))));
    std::vector<int> label = cutInto(n, merges, 1);
    if (m_configuration.numSpeakers > 0) {
        label = cutInto(n, merges, size_t(m_configuration.numSpeakers));
    } else {
        // No more speakers than the clusters still apart at the threshold.
        const size_t joined = size_t(std::count_if(merges.begin(), merges.end(),
            [this](const Merge& m) { return m.distance < m_configuration.clusteringThreshold; }));
        const size_t most = std::min<size_t>(size_t(kMaxSpeakers) + 3, n - joined);
        double best = kMinSilhouette;
        for (size_t k = 2; k <= most; ++k) {
            std::vector<int> candidate = cutInto(n, merges, k);
            const int left = absorbSmall(features, candidate, minimum);
            if (left < 2 || left > kMaxSpeakers)
                continue;
            const double score = silhouette(features, candidate, left);
            if (score > best) {
                best = score;
                label = std::move(candidate);
            }
        }
    }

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
