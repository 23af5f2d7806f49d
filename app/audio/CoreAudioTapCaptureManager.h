#pragma once

#include "app/audio/MeetingCaptureManager.h"

#include <memory>

namespace corvane {

class AudioSystem;
class CoreAudioTapManager;
class HostClock;

// The recording coordinator's capture manager over the sound-server capture
// engine: what the computer plays and the microphone, each into the running
// recording's writers. Main thread.
class CoreAudioTapCaptureManager final : public MeetingCaptureManager {
public:
    explicit CoreAudioTapCaptureManager(std::unique_ptr<CoreAudioTapManager> engine);
    ~CoreAudioTapCaptureManager() override;

    // The engine on the process's sound-server connection for meetings and
    // the system host clock.
    static std::unique_ptr<CoreAudioTapCaptureManager> application();
    // That connection: its own, so the output-change notices reach the engine.
    static AudioSystem& applicationAudioSystem();

    CoreAudioTapManager& engine() { return *m_engine; }

    QCoro::Task<> warmUp() override;
    // A live session that takes the capture's copies gets them; any other
    // is left to its own audio.
    QCoro::Task<> startRecording(std::shared_ptr<RealtimeAudioSession> live) override;
    void pauseRecording() override;
    void resumeRecording() override;
    // `captureStopped` gets the host time capture ended at, the live
    // session's own time base.
    QCoro::Task<Finished> stopAndConvertToM4A(std::function<void(double)> captureStopped) override;
    QCoro::Task<Finished> salvageAndConvert() override;
    QMetaObject::Connection observeAudioLevels(
        QObject* receiver, std::function<void(const QList<double>&)> handler) override;
    std::optional<QString> recordingSessionId() const override;
    std::optional<QString> systemFileURL() const override;
    std::optional<QString> micFileURL() const override;
    std::optional<ParallelRecordingManager::RecordingResult> lastRecordingResult() const override;
    // What the engine's level polls measure of the system side.
    std::optional<SystemAudioReading> systemAudioReading() const override;

private:
    std::unique_ptr<CoreAudioTapManager> m_engine;
    // The session the engine copies into lives as long as the recording.
    std::shared_ptr<RealtimeAudioSession> m_live;
    // The last recording's session, kept past its stop for the coordinator's markers.
    std::optional<QString> m_sessionId;
};

} // namespace corvane
