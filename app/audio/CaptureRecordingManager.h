#pragma once

#include "app/recording/CompressedAudioWriter.h"
#include "app/recording/ParallelRecordingManager.h"

#include <memory>
#include <optional>

namespace corvane {

class RealtimeAudioSession;
class RealtimeCaptureBuffer;

// Where one IO cycle's mono block goes: the running recording's writers.
// Called on the IO thread, never waiting; the buffer is written again four
// blocks later, so whoever keeps samples copies them.
class SystemAudioConsumer {
public:
    virtual ~SystemAudioConsumer() = default;
    virtual void handleSystemBuffer(const AudioPCMBuffer& buffer, double hostTime, double sampleTime) = 0;
    // A block could not be handed on: live transcription misses audio.
    virtual void markSystemCaptureIncomplete() = 0;
};

// What the meeting capture engine drives of one recording's writers. The
// buffer paths run on the audio threads and never wait; the rest runs on
// the main thread.
class CaptureRecordingManager : public SystemAudioConsumer {
public:
    using RecordingResult = ParallelRecordingManager::RecordingResult;
    using ConversionResult = ParallelRecordingManager::ConversionResult;
    using ConversionCompletion = ParallelRecordingManager::ConversionCompletion;
    using AudioSegment = ParallelRecordingManager::AudioSegment;

    // One track writer as the health monitor sees it.
    struct WriterHealth {
        bool exists = false;
        QString codecType;
        // Nothing when the writer was busy (or there is none).
        std::optional<CompressedAudioWriter::WriteTimingSnapshot> timing;
    };

    // Before `start`: where live transcription gets its copies.
    virtual void attachLiveSession(RealtimeAudioSession* session, bool includeMicrophone) = 0;
    // Does nothing while recording; throws the writer's error.
    virtual void start(const AudioStreamFormat& systemFormat, const std::optional<AudioStreamFormat>& micFormat) = 0;
    virtual void handleMicBuffer(const AudioPCMBuffer& buffer, double hostTime, double sampleTime) = 0;
    // While false every buffer is dropped. Any thread.
    virtual void setRecordingSafe(bool safe) = 0;
    virtual bool isRecordingSafe() const = 0;
    virtual QCoro::Task<> rotateMicWriter(AudioStreamFormat format) = 0;
    virtual QCoro::Task<> rotateSystemWriter(AudioStreamFormat format) = 0;
    virtual QCoro::Task<RecordingResult> finishQuick() = 0;
    // The recording's timeline stands still while paused.
    virtual void pause() { }
    virtual void resume() { }
    // `completion` runs once, on a background thread.
    virtual void startBackgroundConversion(const QString& systemURL, const std::optional<QString>& micURL,
        const QString& targetURL, const QList<AudioSegment>& systemSegments, const QList<AudioSegment>& micSegments,
        ConversionCompletion completion)
        = 0;
    // Takes a timing snapshot, which starts the writer's next window.
    virtual WriterHealth systemWriterHealth() = 0;
    virtual WriterHealth micWriterHealth() = 0;
    // The recording's session identifier and its current track files, for
    // the coordinator's markers and checks; none from writers without files.
    virtual QString sessionId() const { return {}; }
    virtual std::optional<QString> systemURL() const { return std::nullopt; }
    virtual std::optional<QString> micURL() const { return std::nullopt; }

    // Main thread: a writer could not write for lack of space. Set before
    // `start`; called once per recording.
    std::function<void()> onOutOfSpace;
};

// The capture engine's writers: a ParallelRecordingManager.
class ParallelCaptureRecordingManager final : public CaptureRecordingManager {
public:
    explicit ParallelCaptureRecordingManager(std::unique_ptr<ParallelRecordingManager> manager);
    ~ParallelCaptureRecordingManager() override;

    ParallelRecordingManager& manager() { return *m_manager; }

    void handleSystemBuffer(const AudioPCMBuffer& buffer, double hostTime, double sampleTime) override;
    void markSystemCaptureIncomplete() override;
    void attachLiveSession(RealtimeAudioSession* session, bool includeMicrophone) override;
    void start(const AudioStreamFormat& systemFormat, const std::optional<AudioStreamFormat>& micFormat) override;
    void handleMicBuffer(const AudioPCMBuffer& buffer, double hostTime, double sampleTime) override;
    void setRecordingSafe(bool safe) override { m_manager->setRecordingSafe(safe); }
    bool isRecordingSafe() const override { return m_manager->isRecordingSafe(); }
    QCoro::Task<> rotateMicWriter(AudioStreamFormat format) override;
    QCoro::Task<> rotateSystemWriter(AudioStreamFormat format) override;
    QCoro::Task<RecordingResult> finishQuick() override;
    void pause() override { m_manager->pause(); }
    void resume() override { m_manager->resume(); }
    void startBackgroundConversion(const QString& systemURL, const std::optional<QString>& micURL,
        const QString& targetURL, const QList<AudioSegment>& systemSegments, const QList<AudioSegment>& micSegments,
        ConversionCompletion completion) override;
    WriterHealth systemWriterHealth() override;
    WriterHealth micWriterHealth() override;
    QString sessionId() const override { return m_manager->sessionId(); }
    std::optional<QString> systemURL() const override { return m_manager->systemURL(); }
    std::optional<QString> micURL() const override { return m_manager->micURL(); }

private:
    std::unique_ptr<ParallelRecordingManager> m_manager;
    std::atomic<RealtimeCaptureBuffer*> m_liveSystem { nullptr };
};

} // namespace corvane
