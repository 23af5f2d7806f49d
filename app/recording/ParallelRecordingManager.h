#pragma once

#include "app/recording/AudioSegmentWriter.h"
#include "app/recording/FinishingReserve.h"
#include "app/recording/LiveCaptureTargets.h"
#include "app/recording/RecordingAudioBacklog.h"
#include "realtime/audio/RealtimeAudioSession.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class Clock;
class TimelineAudioReader;
struct RemoteLogSink;

// Records a meeting's two tracks, system audio and microphone, side by side,
// each as a series of crash-readable segment files: one writer per track at a
// time, replaced on format changes, every 20 minutes and when it stalls, with
// the newest ten seconds kept in memory to replay into a replacement.
//
// The buffer paths run on the audio threads and never wait; everything else
// runs on the main thread. Writers and backlogs reach the audio threads
// through atomic handles and are released only once no audio thread still
// uses them.
class ParallelRecordingManager : public QObject {
    Q_OBJECT
public:
    struct AudioSegment {
        QString url;
        AudioStreamFormat format;
        QDateTime startedAt;
        QDateTime endedAt;
        friend bool operator==(const AudioSegment&, const AudioSegment&) = default;
    };

    struct RecordingResult {
        std::optional<QString> systemURL;
        std::optional<QString> micURL;
        std::optional<QString> mixedURL;
        std::optional<QString> targetMixedURL;
        QList<AudioSegment> systemSegments;
        QList<AudioSegment> micSegments;
        double duration = 0;
        bool isConversionPending = false;
    };

    // Makes a track writer; throws what the writer throws.
    using WriterFactory
        = std::function<std::shared_ptr<AudioSegmentWriter>(const QString& path, const AudioStreamFormat& format)>;

    static constexpr quint32 writerBitRate = 32000;
    static constexpr double writerSampleRate = 16000;
    static constexpr double backlogSeconds = 10;
    static constexpr qint64 rotationPeriodMs = 1'200'000;
    static constexpr qint64 healthCheckPeriodMs = 500;
    static constexpr double stallThresholdSeconds = 2.0;
    static constexpr double stallSpacingSeconds = 5.0;
    static constexpr int replayChunkFrames = 4800;
    static constexpr qint64 replayPauseMs = 20;
    static constexpr qint64 replayGiveUpMs = 5000;
    // Kept free on the recording's volume while it records, and given back
    // when it stops or the volume fills, so that the mixed file and the
    // note's save still find room: about an hour of the mixed track.
    static constexpr qint64 finishingReserveBytes = 16 * 1024 * 1024;
    // Where that room is held while recording; a dot file, no session's.
    QString finishingReservePath() const;

    // The default factory makes CompressedAudioWriters at 32 kbit/s, 16 kHz.
    explicit ParallelRecordingManager(
        Clock& clock, WriterFactory factory = {}, const QString& folder = {}, QObject* parent = nullptr);
    ParallelRecordingManager();
    ~ParallelRecordingManager() override;

    static constexpr float systemGain = 1.0f;
    static constexpr float micGain = 0.8f;

    // How a finished recording's background conversion ended.
    struct ConversionResult {
        enum class Kind { success, partialSuccess, failure };
        struct Piece {
            QString url;
            double duration = 0; // seconds
            friend bool operator==(const Piece&, const Piece&) = default;
        };
        Kind kind = Kind::failure;
        QString url; // the mixed file, on success
        QList<Piece> pieces; // the salvaged files in time order, on partial success
    };
    using ConversionCompletion = std::function<void(const ConversionResult&)>;

    // Attach before `start`; the live session gets writer-loss and timeline flags.
    void attachLiveCapture(RealtimeCaptureBuffer* system, RealtimeCaptureBuffer* mic, RealtimeAudioSession* session);

    // Main thread. Does nothing while recording; throws the writer's error.
    void start(const AudioStreamFormat& systemFormat, const std::optional<AudioStreamFormat>& micFormat);

    // Audio threads. The buffer is not kept after the call.
    void writeSystemBuffer(const AudioPCMBuffer& buffer, double hostTime, double sampleTime);
    void writeMicBuffer(const AudioPCMBuffer& buffer, double hostTime, double sampleTime);

    void setRecordingSafe(bool safe) { m_isRecordingSafe.store(safe); }

    QCoro::Task<> rotateMicWriterForFormatChange(AudioStreamFormat format);
    QCoro::Task<> rotateSystemWriterForTapRecreation(AudioStreamFormat format);
    QCoro::Task<> rotateSystemWriter(QDateTime time, QString reason);
    QCoro::Task<> rotateMicWriter(QDateTime time, QString reason);
    QCoro::Task<> performCPUResetRotation();
    QCoro::Task<> checkSystemWriterHealth(QDateTime now);
    QCoro::Task<> checkMicWriterHealth(QDateTime now);
    // Writes `buffer` into `writer` in paced chunks; answers the seconds written.
    QCoro::Task<double> replayBuffer(const AudioPCMBuffer& buffer, AudioSegmentWriter& writer);
    void reportWriterLossToRealtimeSession();

    // Main thread: closes both writers and answers every segment in order.
    QCoro::Task<RecordingResult> finishQuick();

    // Main thread. While paused no audio arrives and the recording's timeline
    // stands still: segments resumed later follow on at once, and the paused
    // time is neither in the file nor in the duration.
    void pause();
    void resume();
    // Wall time less every pause so far: where the recording's timeline is now.
    QDateTime timelineNow() const;

    // Turns the tracks of a finished recording into the one mixed M4A file at
    // `outputURL` on a background thread; when that fails, salvages the
    // segments one by one. `completion` runs exactly once, on that thread.
    // An empty segment list stands for the whole track file.
    void startBackgroundConversion(const QString& systemURL, const std::optional<QString>& micURL,
        const QString& outputURL, const QList<AudioSegment>& systemSegments, const QList<AudioSegment>& micSegments,
        ConversionCompletion completion);

    // Finishing steps; each blocks, so they run off the main thread.

    // Mixes the two tracks ten seconds at a time into a staging file beside
    // `destination`, which then replaces it in one rename. Throws MixingError,
    // RawAudioWriterError or the readers' errors; the old destination stays
    // until the rename.
    static QString stitchAndMixStreaming(TimelineAudioReader& systemReader, TimelineAudioReader* micReader,
        const QString& destination, const QString& sessionId);
    static QString stagingURL(const QString& destination);
    // out = system × systemGain + mic × micGain over the mic's frames, clipped to ±1.
    static void mixChunk(const float* system, int frames, const float* mic, int micFrames, float* out);
    // Lays `segments` on the recording's timeline into one mono file: gaps
    // and unusable segments become silence, other rates are resampled.
    // Throws MixingError (noAudioData before any file exists) or MediaError.
    static QString concatenateSegments(const QList<AudioSegment>& segments, const QString& output,
        const std::optional<QDateTime>& recordingStart, const std::optional<QDateTime>& recordingStop,
        const QString& sessionId);

    // Output checks: they report, never throw and change no file.
    static std::optional<double> audioFileDuration(const QString& path);
    static void verifyOutputDuration(
        const QString& label, const QString& path, std::optional<double> expected, const QString& sessionId);
    // Nothing when the file is playable audio, else why not.
    static std::optional<QString> validateSegmentFile(const QString& path);
    void logTrackSegmentSummary(const QString& track, const QList<AudioSegment>& segments) const;
    // Reports (once per process) heavy finishing work found on the main thread.
    static void checkFinalizeOffMainThread();

    // Where finishing sends its remote records: the shared logger unless set
    // (a sink without `log` sets it back).
    static void setFinishingLogSink(const RemoteLogSink& sink);

    // State, for the capture engine and tests.
    bool isRecording() const { return m_isRecording; }
    bool isRecordingSafe() const { return m_isRecordingSafe.load(); }
    QString sessionId() const { return m_sessionId; }
    QDateTime recordingStartTime() const { return m_recordingStartTime; }
    std::optional<QDateTime> recordingStopTime() const { return m_recordingStopTime; }
    std::optional<QString> mixedURL() const { return m_mixedURL; }
    std::optional<QString> systemURL() const;
    std::optional<QString> micURL() const;
    AudioSegmentWriter* systemWriter() const;
    AudioSegmentWriter* micWriter() const;
    RecordingAudioBacklog* systemBacklog() const;
    RecordingAudioBacklog* micBacklog() const;
    QList<AudioSegment> previousSystemSegments() const;
    QList<AudioSegment> previousMicSegments() const;
    std::optional<QDateTime> currentSystemSegmentStartedAt() const;
    std::optional<QDateTime> currentSystemSegmentEndedAt() const;
    std::optional<QDateTime> currentMicSegmentStartedAt() const;
    std::optional<QDateTime> currentMicSegmentEndedAt() const;
    qint64 micBufferCount() const { return m_micBufferCount.load(); }
    qint64 micDroppedBufferCount() const { return m_micDroppedBufferCount.load(); }
    double systemStalledSeconds() const;
    double micStalledSeconds() const;
    int systemStallRecoveryCount() const;
    int micStallRecoveryCount() const;
    bool systemReplayInProgress() const;
    bool micReplayInProgress() const;

Q_SIGNALS:
    // A microphone writer recovery ran (on the main thread); true when it made a writer.
    void micWriterRecoveryFinished(bool recovered);
    // A writer could not write for lack of space (main thread, once per
    // recording). The room kept for finishing has been given back by then.
    void writerOutOfSpace();

private:
    struct Track;
    struct Conversion;

    static const RemoteLogSink& finishingLog();

    void reserveFinishingSpace();
    void releaseFinishingSpace();
    void startWriterTimers();
    void startWriteHealthMonitor();
    void stopTimers();
    // One tick of the health monitor: the system track, then the microphone.
    QCoro::Task<> checkWritersHealth();
    void writeBuffer(Track& track, const AudioPCMBuffer& buffer, double hostTime, double sampleTime);
    void recoverMicWriter();
    std::shared_ptr<AudioSegmentWriter> makeWriter(const QString& path, const AudioStreamFormat& format);
    template <typename Owner, typename T>
    void publish(Track& track, std::atomic<T*>& slot, Owner& owner, Owner next) const;
    void publishWriter(Track& track, std::shared_ptr<AudioSegmentWriter> writer);
    void publishBacklog(Track& track, std::unique_ptr<RecordingAudioBacklog> backlog);
    void waitForAudioThread(Track& track) const;
    QString uniquePath(const QString& stem) const;
    QString nowSeconds() const;
    QCoro::Task<> replaceForFormat(Track& track, AudioStreamFormat format);
    QCoro::Task<> rotateWriter(Track& track, QDateTime time, QString reason);
    QCoro::Task<> checkWriterHealth(Track& track, QDateTime now);
    QCoro::Task<> replayBacklog(Track& track, QDateTime divertedAt, double behind);
    QList<AudioSegment> segmentsWithCurrent(Track& track, const std::optional<QString>& url, const QDateTime& stop);

    Clock& m_clock;
    WriterFactory m_factory;
    QString m_folder;
    std::unique_ptr<Track> m_system;
    std::unique_ptr<Track> m_mic;
    RealtimeAudioSession* m_realtimeSession = nullptr;

    bool m_isRecording = false;
    std::atomic<bool> m_isRecordingSafe { false };
    std::atomic<bool> m_hasMicFormat { false };
    QDateTime m_recordingStartTime;
    // Read by the audio threads when they stamp a buffer.
    static constexpr qint64 kNotPaused = -1;
    std::atomic<qint64> m_pausedMs { 0 };
    std::atomic<qint64> m_pausedSinceMs { kNotPaused };
    std::optional<QDateTime> m_recordingStopTime;
    std::optional<QString> m_mixedURL;
    QString m_sessionId;
    std::atomic<qint64> m_micBufferCount { 0 };
    std::atomic<qint64> m_micDroppedBufferCount { 0 };
    std::shared_ptr<std::atomic<bool>> m_timersCancelled;
    mutable QSet<QString> m_usedPaths;
    bool m_outOfSpaceReported = false;
    FinishingReserve m_reserve;
};

} // namespace corvane
