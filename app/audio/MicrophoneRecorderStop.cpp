// Stopping, pausing and resuming; the file finished off the main thread and
// the engine taken out of service released.
#include "app/audio/MicrophoneRecorder.h"
#include "app/audio/MicrophoneRecorderInternals.h"

#include "core/async/Clock.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/TextValues.h"

#include <QFileInfo>
#include <QLoggingCategory>

namespace corvane {

// MARK: - Stop, pause, resume

void MicrophoneRecorder::finishFileInBackground(
    std::shared_ptr<RecordingFileSink> file, const QString& path, std::optional<QString> cutShortError)
{
    // Without a file nothing is queued and neither signal is sent.
    if (!file)
        return;
    // The task holds the file itself, so the recorder can let go of its own reference at once and
    // begin another recording while this one is being finished.
    m_background.start([this, file = std::move(file), path, cutShortError] {
        bool ok = true;
        try {
            file->finish();
        } catch (const std::exception& e) {
            ok = false;
            qCCritical(
                log(), "Failed to finish recording file %s: %s", qUtf8Printable(QFileInfo(path).fileName()), e.what());
        }
        // Queued back so the signals are sent on the recorder's thread. recordingFileFinished goes
        // out even when finishing failed, with ok false, and comes before recordingCutShort, which
        // is sent only when an error was handed in.
        QMetaObject::invokeMethod(
            this,
            [this, path, ok, cutShortError] {
                Q_EMIT recordingFileFinished(path, ok);
                if (cutShortError)
                    Q_EMIT recordingCutShort(path, *cutShortError);
            },
            Qt::QueuedConnection);
    });
}

// The caller must have put the engine in m_retiredEngines first. The stream is stopped on the
// pool, then control returns to the recorder's thread, which alone edits the list here, and the
// entry is removed 3 seconds later.
void MicrophoneRecorder::releaseRetiredEngine(const std::shared_ptr<CaptureEngine>& engine, const char* message)
{
    // Off the main thread: stopping waits for the sound server. The engine
    // stays listed a while longer, as late callbacks may still be in flight.
    m_background.start([this, engine, message] {
        engine->stream->stop();
        QMetaObject::invokeMethod(
            this,
            [this, engine, message] {
                m_clock.schedule(3000, this, [this, engine, message] {
                    m_retiredEngines.removeAll(engine);
                    qCDebug(log(), "%s", message);
                });
            },
            Qt::QueuedConnection);
    });
}

// Returns the path at once, while the file may still be being finished on the pool. A caller that
// reads the file has to wait for recordingFileFinished. Returns nothing when no recording runs.
std::optional<QString> MicrophoneRecorder::stopRecording()
{
    if (!m_isRecording) {
        qCInfo(log(), " Not recording");
        return std::nullopt;
    }
    qCInfo(log(), " Stopping...");
    // Taken before the pause fields are reset below, since the report needs the time and pause
    // state as they were at the stop.
    const double duration = elapsedRecordingTime(m_clock.now());
    const bool wasPaused = m_isPaused;
    const std::optional<QString> url = m_recordingURL;

    setIsRecording(false);
    m_isTransitioning = true;
    stopDurationTimer();
    stopAudioLevelPolling();

    // The file and engine are held here before the members are cleared, because the steps below
    // still have to finish one and retire the other.
    const Target current = target();
    setFile(nullptr);
    setMixer(nullptr);
    // The exchange passes the error on and empties the member, so the next recording does not
    // inherit it.
    if (url)
        finishFileInBackground(current.file, *url, std::exchange(m_cutShortError, std::nullopt));

    if (current.engine) {
        setEngine(nullptr);
        // The list keeps the engine alive for late callbacks, whose buffer handler holds only a
        // plain pointer to it.
        m_retiredEngines.append(current.engine);
        releaseRetiredEngine(current.engine, "stopRecording retired engine fully released");
        qCInfo(log(), " Engine retired for background cleanup");
    }

    if (url) {
        const QFileInfo info(*url);
        // A file that exists with no bytes points to a dead engine, so the next start is told to
        // build anew. A missing file does not set the flag.
        if (info.exists() && info.size() == 0) {
            qCCritical(log(), "Empty recording detected (0 bytes) — engine was likely dead during capture");
            m_needsEngineRecreation = true;
            m_remote.warning(QStringLiteral("Empty recording detected"), RemoteLogger::Category::microphone,
                { { QStringLiteral("file"), info.fileName() } });
        }
    }

    restoreVolume();

    const std::optional<QString> result = m_recordingURL;
    m_recordingURL.reset();
    setRecordingStartTime(std::nullopt);
    // The name is looked up before the device ID is cleared on the next line.
    m_lastRecordingDeviceName = deviceNameOf(m_recordingInputDeviceID);
    setRecordingInputDeviceID(std::nullopt);

    resetDisplayLevels();
    m_hasLoggedBufferFormat.store(false);
    m_initialSampleRate.store(0);

    setIsPaused(false);
    m_pausedDuration = 0;
    m_pauseStartTime.reset();

    // startRecording measures its 300 ms gap from this moment.
    m_lastStopTime = m_clock.now();
    m_isTransitioning = false;
    qCInfo(log(), " Stopped, file: %s", result ? qUtf8Printable(QFileInfo(*result).fileName()) : "none");

    QMetaObject::invokeMethod(
        this, [this, url, duration, wasPaused] { reportRecordingStopped(url, duration, wasPaused); },
        Qt::QueuedConnection);
    // The peaks outlast the recording, as they are zeroed only when the next attempt is set up.
    m_lastCaptureEnergy = CaptureEnergyReport { m_peakInputRMS.load(), m_peakWrittenRMS.load() };
    return result;
}

// The size is in units of 1048576 bytes with two decimals, so 1572864 bytes reads 1.50. It stays
// unknown when there is no path or no file.
void MicrophoneRecorder::reportRecordingStopped(const std::optional<QString>& path, double duration, bool wasPaused)
{
    QString size = QStringLiteral("unknown");
    if (path) {
        const QFileInfo info(*path);
        if (info.exists())
            size = QString::asprintf("%.2f", double(info.size()) / 1048576.0);
    }
    m_remote.log(QStringLiteral("Recording stopped"), RemoteLogger::Level::info, RemoteLogger::Category::microphone,
        { { QStringLiteral("duration_seconds"), QString::asprintf("%.1f", duration) },
            { QStringLiteral("file_size_mb"), size }, { QStringLiteral("was_paused"), boolText(wasPaused) } });
}

// The stream, file and engine stay in place. Only the flag, the pause start and the duration timer
// change, so resuming needs no new start.
void MicrophoneRecorder::pauseRecording()
{
    if (!m_isRecording || m_isPaused)
        return;
    setIsPaused(true);
    m_pauseStartTime = m_clock.now();
    stopDurationTimer();
    qCInfo(log(), " Paused");
}

void MicrophoneRecorder::resumeRecording()
{
    if (!m_isRecording || !m_isPaused)
        return;
    // Adds this pause to the earlier ones, in seconds: a pause of 2500 ms after one of 10 s makes
    // 12.5.
    if (m_pauseStartTime)
        m_pausedDuration += double(m_pauseStartTime->msecsTo(m_clock.now())) / 1000.0;
    m_pauseStartTime.reset();
    setIsPaused(false);
    startDurationTimer();
    qCInfo(log(), " Resumed");
}

// Unlike stopRecording, this runs whether or not a recording is active, returns no path, leaves
// m_recordingURL set and notes no stop time. failStart uses it to clear up after a start that got
// only part of the way.
void MicrophoneRecorder::forceCleanup()
{
    const Target current = target();
    m_armedSink.reset();
    setFile(nullptr);
    if (current.file && m_recordingURL)
        finishFileInBackground(current.file, *m_recordingURL, std::nullopt);
    setMixer(nullptr);
    retireEngineForDeviceChange();
    setIsRecording(false);
    stopDurationTimer();
    stopAudioLevelPolling();
    restoreVolume();
}

} // namespace corvane
