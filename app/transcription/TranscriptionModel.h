#pragma once

#include "core/transcription-types/TranscriptionResult.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvane {

class RecordingModel;

// The text of one uploaded piece of a recording.
struct ChunkTranscriptionResult {
    QUuid id;
    int chunkIndex = 0;
    double startTime = 0; // seconds
    double duration = 0; // seconds
    QString text;
    std::optional<QList<TranscriptionSegment>> segments;
    QDateTime receivedAt;
};

// How a chunk uploader reports to whoever shows its progress. Nothing
// uploads chunks yet, so nothing calls these.
class ChunkUploadDelegate {
public:
    virtual ~ChunkUploadDelegate() = default;
    virtual void chunkUploadStarted(int chunkIndex) = 0;
    virtual void chunkTranscribed(const ChunkTranscriptionResult& result) = 0;
    virtual void chunkUploadFailed(int chunkIndex, const QString& message) = 0;
    virtual void chunkUploadsFinished() = 0;
};

// The display state of a meeting's transcription: title, notes and date, the
// speaker choice, and the state of a chunked upload. The application's state
// holder keeps one for the process; each recording start resets it. Main
// thread; `willChange` fires before any property is written.
class TranscriptionModel final : public QObject, public ChunkUploadDelegate {
    Q_OBJECT
public:
    explicit TranscriptionModel(QObject* parent = nullptr);

    const QString& meetingTitle() const { return m_meetingTitle; }
    const std::optional<QDateTime>& recordingDate() const { return m_recordingDate; }
    const QString& meetingNotes() const { return m_meetingNotes; }
    bool diarizationEnabled() const { return m_diarizationEnabled; }
    std::optional<int> expectedSpeakers() const { return m_expectedSpeakers; }
    bool isUploading() const { return m_isUploading; }
    int transcriptionProgress() const { return m_transcriptionProgress; }
    const std::optional<QString>& uploadProgress() const { return m_uploadProgress; }
    const std::optional<QString>& transcriptionStatus() const { return m_transcriptionStatus; }
    const std::optional<TranscriptionResult>& transcriptionResult() const { return m_transcriptionResult; }
    std::optional<double> transcriptionTime() const { return m_transcriptionTime; }
    const QList<ChunkTranscriptionResult>& chunkResults() const { return m_chunkResults; }
    int pendingChunkCount() const { return m_pendingChunkCount; }
    bool chunkUploadEnabled() const { return m_chunkUploadEnabled; }
    const std::optional<QString>& lastAPIError() const { return m_lastAPIError; }
    const std::optional<QDateTime>& lastAPIErrorTime() const { return m_lastAPIErrorTime; }

    void setMeetingTitle(const QString& value) { set(m_meetingTitle, value); }
    void setRecordingDate(const std::optional<QDateTime>& value) { set(m_recordingDate, value); }
    void setMeetingNotes(const QString& value) { set(m_meetingNotes, value); }
    void setDiarizationEnabled(bool value) { set(m_diarizationEnabled, value); }
    void setExpectedSpeakers(std::optional<int> value) { set(m_expectedSpeakers, value); }
    void setIsUploading(bool value) { set(m_isUploading, value); }
    void setTranscriptionProgress(int value) { set(m_transcriptionProgress, value); }
    void setUploadProgress(const std::optional<QString>& value) { set(m_uploadProgress, value); }
    void setTranscriptionStatus(const std::optional<QString>& value) { set(m_transcriptionStatus, value); }
    void setTranscriptionResult(const std::optional<TranscriptionResult>& value) { set(m_transcriptionResult, value); }
    void setTranscriptionTime(std::optional<double> value) { set(m_transcriptionTime, value); }
    void setChunkResults(const QList<ChunkTranscriptionResult>& value) { set(m_chunkResults, value); }
    void setPendingChunkCount(int value) { set(m_pendingChunkCount, value); }
    void setChunkUploadEnabled(bool value) { set(m_chunkUploadEnabled, value); }
    void setLastAPIError(const std::optional<QString>& value) { set(m_lastAPIError, value); }
    void setLastAPIErrorTime(const std::optional<QDateTime>& value) { set(m_lastAPIErrorTime, value); }

    // Back to an untitled, empty meeting with nothing uploading; the speaker
    // choice, the chunk switch and the last server error stay.
    void reset();

    void chunkUploadStarted(int) override { }
    void chunkTranscribed(const ChunkTranscriptionResult&) override { }
    void chunkUploadFailed(int, const QString&) override { }
    void chunkUploadsFinished() override { }

Q_SIGNALS:
    void willChange();

private:
    template <typename T, typename V> void set(T& field, const V& value)
    {
        Q_EMIT willChange();
        field = value;
    }

    QString m_meetingTitle;
    std::optional<QDateTime> m_recordingDate;
    QString m_meetingNotes;
    bool m_diarizationEnabled = true;
    std::optional<int> m_expectedSpeakers;
    bool m_isUploading = false;
    int m_transcriptionProgress = 0;
    std::optional<QString> m_uploadProgress;
    std::optional<QString> m_transcriptionStatus;
    std::optional<TranscriptionResult> m_transcriptionResult;
    std::optional<double> m_transcriptionTime;
    QList<ChunkTranscriptionResult> m_chunkResults;
    int m_pendingChunkCount = 0;
    bool m_chunkUploadEnabled = true;
    std::optional<QString> m_lastAPIError;
    std::optional<QDateTime> m_lastAPIErrorTime;
};

// The server transcription of a running meeting, over its two models. The
// state holder keeps a slot for it; nothing creates one yet.
class CloudTranscriptionCoordinator {
public:
    CloudTranscriptionCoordinator(TranscriptionModel& transcription, RecordingModel& recording)
        : transcription(transcription)
        , recording(recording)
    {
    }
    TranscriptionModel& transcription;
    RecordingModel& recording;
};

} // namespace corvane
