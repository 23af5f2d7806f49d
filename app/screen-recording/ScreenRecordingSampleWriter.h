#pragma once

#include "app/screen-recording/CaptureDeviceSource.h"
#include "app/screen-recording/ScreenRecordingMicrophoneInput.h"
#include "app/screen-recording/ScreenRecordingRegion.h"
#include "platform/x11/ScreenCaptureSource.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QObject;
class QThread;

namespace corvane {

class WorkerHost;

// Turns the screen capture's frames and, optionally, the microphone into one
// MP4 file (see ScreenRecordingMP4File), and makes every timing decision:
// the file starts at the first complete frame, microphone audio waits for
// it, and the video is stretched to the moment of the stop even when the
// screen stood still. All its state lives on one thread of its own; the
// owner's calls queue one task each there and wait for it.
class ScreenRecordingSampleWriter {
public:
    static constexpr const char* queueLabel = "io.velbor.corvane.screen-recording.writer";
    // Audio that may wait for the encoder before the microphone counts as
    // stalled.
    static constexpr double maximumPendingAudioSeconds = 1.001;
    // Kept free on the recording's volume while it records, in a dot file
    // beside it, and given back when it stops or the volume fills: room for
    // the last fragment and the index (a second at the top bit rate is
    // 1.5 MB) and for what the review writes.
    static constexpr qint64 finishingReserveBytes = 8 * 1024 * 1024;
    static QString finishingReservePath(const QUrl& outputURL);

    // Called on the writer's thread. A disk that fills is a `diskFull`
    // failure whose file, cut back to its last whole fragment, stays.
    using FailureHandler = std::function<void(std::exception_ptr error)>;
    using MicrophoneFailureHandler = std::function<void()>;

    struct Dependencies {
        // Empty: the device catalog's lookup.
        std::function<std::optional<CaptureDevice>(const std::optional<QString>& id)> microphoneLookup;
        // Empty: Qt Multimedia's microphone.
        ScreenRecordingMicrophoneInput::Factory microphone;
        // Whether the audio encoder takes more now. Ours always does; empty
        // means always.
        std::function<bool()> audioInputReady;
        // How long `finish` waits for the final frame and the waiting audio.
        int finishTimeoutMs = 10000;
    };

    ScreenRecordingSampleWriter(QUrl outputURL, ScreenRecordingRegion region, bool includeMicrophone,
        int framesPerSecond, std::optional<QString> microphoneDeviceID, FailureHandler onFailure,
        MicrophoneFailureHandler onMicrophoneFailure, Dependencies dependencies);
    // An unfinished file is removed.
    ~ScreenRecordingSampleWriter();
    ScreenRecordingSampleWriter(const ScreenRecordingSampleWriter&) = delete;
    ScreenRecordingSampleWriter& operator=(const ScreenRecordingSampleWriter&) = delete;

    // 5, 10, 15, 24, 30 or 60; anything else is 30.
    static int normalizedFramesPerSecond(int framesPerSecond);
    int framesPerSecond() const { return m_framesPerSecond; }
    QThread* queue() const;

    // Creates the file and its encoders. Throws ScreenAreaRecordingError
    // (encodingFailed, also when the file exists; that file stays as it is)
    // or CancellationError after `cancel`.
    QCoro::Task<void> prepare();
    // Opens and starts the microphone when it is included. Throws
    // ScreenAreaRecordingError (microphoneUnavailable, microphoneFailed) or
    // CancellationError.
    QCoro::Task<void> startMicrophone();
    // The capture's coming stop is the owner's doing, not a failure.
    QCoro::Task<void> expectStreamStop();
    // Ends the file at `endTimeNs` (steady clock) and gives its URL. Throws
    // ScreenAreaRecordingError or CancellationError; the file is gone then,
    // but for `diskFull`, whose file holds what came before the fill.
    QCoro::Task<QUrl> finish(std::int64_t endTimeNs);
    // Abandons the file: removed unless it was finished.
    QCoro::Task<void> cancel();

    // The capture source's handlers, from its thread.
    void streamDidOutputFrame(ScreenCaptureFrame frame);
    void streamDidStop(std::exception_ptr error);

private:
    template <typename T, typename Work> QCoro::Task<T> onQueue(Work work);

    struct State;
    int m_framesPerSecond;
    QObject* m_context;
    std::shared_ptr<State> m_state;
    std::unique_ptr<WorkerHost> m_host;
};

} // namespace corvane
