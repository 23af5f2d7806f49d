#pragma once

#include "app/recording/ParallelRecordingManager.h"
#include "app/recording/RecordingDiskSpaceMonitor.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace corvane {

class RealtimeAudioSession;

// What the audio recording coordinator needs of the meeting capture engine:
// warm-up, start, pause, resume, stop with conversion, salvage after a lost
// device, the level history, and the files of the running capture. Main
// thread only.
class MeetingCaptureManager {
public:
    // The conversion's result and the captured seconds.
    using Finished = std::optional<std::pair<ParallelRecordingManager::ConversionResult, double>>;

    virtual ~MeetingCaptureManager() = default;

    // Prepares the system-audio format without capturing; throws on failure.
    virtual QCoro::Task<> warmUp() = 0;
    // Starts capture into a new recording manager, feeding `live` when
    // given; throws when nothing is being captured.
    virtual QCoro::Task<> startRecording(std::shared_ptr<RealtimeAudioSession> live) = 0;
    virtual void pauseRecording() = 0;
    virtual void resumeRecording() = 0;
    // Stops capture, calls `captureStopped` with the host time capture ended
    // at once it has, then converts the tracks.
    virtual QCoro::Task<Finished> stopAndConvertToM4A(std::function<void(double)> captureStopped) = 0;
    // Converts what an interrupted capture left.
    virtual QCoro::Task<Finished> salvageAndConvert() = 0;

    // Calls `handler` on the main thread with every new level history, until
    // `receiver` goes away or the connection is cut.
    virtual QMetaObject::Connection observeAudioLevels(
        QObject* receiver, std::function<void(const QList<double>&)> handler)
        = 0;

    // The running (or last) recording manager's session identifier; nothing
    // before the first start.
    virtual std::optional<QString> recordingSessionId() const = 0;
    // The current track files of the recording manager.
    virtual std::optional<QString> systemFileURL() const = 0;
    virtual std::optional<QString> micFileURL() const = 0;
    virtual std::optional<ParallelRecordingManager::RecordingResult> lastRecordingResult() const = 0;

    // The system side's level (0 to 1) and seconds of continuous silence.
    struct SystemAudioReading {
        double level = 0;
        double silenceSeconds = 0;
    };
    // Nothing when this engine does not measure them.
    virtual std::optional<SystemAudioReading> systemAudioReading() const { return std::nullopt; }

    // Set by the coordinator: a new disk status of the recording volume, and a
    // capture stopped because its audio devices went away.
    std::function<void(DiskSpaceStatus)> onDiskSpaceStatusChanged;
    std::function<void()> onRecordingInterrupted;
};

} // namespace corvane
