#pragma once

#include "app/recording/ParallelRecordingManager.h"

#include <QDateTime>
#include <QList>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class AudioFileReader;

// One track's segment files as a single mono stream at one rate, laid on the
// recording's own timeline: gaps and unreadable segments become silence, and
// the track is padded to the recording's stop. Files are read lazily, one at
// a time, so a whole meeting is never held in memory.
class TimelineAudioReader {
public:
    enum class PlanKind { file, silence };
    struct PlanItem {
        PlanKind kind = PlanKind::silence;
        QString url; // for a file
        qint64 targetFrames = 0;
        friend bool operator==(const PlanItem&, const PlanItem&) = default;
    };

    class ReaderError : public std::exception {
    public:
        enum class Case { bufferCreationFailed, formatMismatch };
        explicit ReaderError(Case c)
            : m_case(c)
        {
        }
        Case kind() const { return m_case; }
        const char* what() const noexcept override
        {
            return m_case == Case::formatMismatch ? "The audio buffer's format does not match the reader"
                                                  : "Failed to create audio buffer";
        }

    private:
        Case m_case;
    };

    TimelineAudioReader(const QList<ParallelRecordingManager::AudioSegment>& segments, const QDateTime& recordingStart,
        const std::optional<QDateTime>& recordingStop, double targetSampleRate);
    ~TimelineAudioReader();
    TimelineAudioReader(const TimelineAudioReader&) = delete;
    TimelineAudioReader& operator=(const TimelineAudioReader&) = delete;

    // Fills up to `frameCount` frames (at most the buffer's capacity) from
    // frame 0 and answers how many; fewer only at the end, 0 once done.
    // Throws ReaderError for a buffer of another shape, and MediaError when a
    // file cannot be read.
    int read(AudioPCMBuffer& buffer, int frameCount);

    double targetSampleRate() const { return m_targetSampleRate; }
    qint64 totalFrames() const { return m_totalFrames; }
    qint64 framePosition() const { return m_framePosition; }
    const std::vector<PlanItem>& plan() const { return m_plan; }

private:
    void advance();

    double m_targetSampleRate;
    qint64 m_totalFrames = 0;
    qint64 m_framePosition = 0;
    std::vector<PlanItem> m_plan;
    size_t m_planIndex = 0;
    qint64 m_emittedInItem = 0;
    std::unique_ptr<AudioFileReader> m_file;
    bool m_fileEnded = false;
};

} // namespace corvane
