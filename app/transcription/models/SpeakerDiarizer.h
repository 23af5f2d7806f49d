#pragma once

#include "app/transcription/models/FileWindows.h"
#include "app/transcription/models/LocalTranscriptionResult.h"

#include <QtGlobal>

#include <span>
#include <utility>
#include <vector>

namespace corvane {

// How the stand-in diarizer separates speakers; fixed when it is loaded.
struct DiarizerConfiguration {
    float clusteringThreshold = 0.8f;
    float minSpeechDuration = 0.6f; // seconds
    float minSilenceGap = 0.4f; // seconds
    float minEmbeddingUpdateDuration = 2.0f;
    int numSpeakers = -1; // found automatically (the split whose clusters separate best)
    int minActiveFrames = 10;
    bool debugMode = false;
    float chunkDuration = 10.0f;
    float chunkOverlap = 1.0f;
};

// Separates speakers by clustering the speech regions the energy detector
// finds, cut into windows, each described by how it shifts a mixture of
// Gaussians trained on the recording's own MFCC frames. Needs no model
// files. The number of speakers is the given one, else the cut of the
// dendrogram whose clusters separate best, small clusters joining their
// nearest voice; no more than the clusters still apart at the clustering
// threshold.
class SpeakerDiarizer {
public:
    explicit SpeakerDiarizer(const DiarizerConfiguration& configuration)
        : m_configuration(configuration)
    {
    }
    const DiarizerConfiguration& configuration() const { return m_configuration; }
    // Speaker segments of 16 kHz mono samples. Time and memory grow with the
    // square of the number of pieces (a second and a half each) of speech.
    std::vector<DiarizedSegment> diarize(std::span<const qint16> samples, int sampleRate) const;
    // The same for a file the recognizer went through, read again piece by
    // piece: memory holds its frames' loudness, a piece of samples and the
    // cepstra of its speech (about 5 KB a second), not the file. The same
    // segments as for its samples.
    std::vector<DiarizedSegment> diarize(const HeardFile& file) const;
    void cleanup() { m_cleanedUp = true; }
    bool isCleanedUp() const { return m_cleanedUp; }

private:
    std::vector<DiarizedSegment> segmentsOf(
        const std::vector<std::pair<size_t, size_t>>& pieces, std::vector<std::vector<double>> features) const;

    DiarizerConfiguration m_configuration;
    bool m_cleanedUp = false;
};

} // namespace corvane
