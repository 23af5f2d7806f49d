// Starting: the capture pipeline set up in attempts, the start finished or
// failed, and the file checked once the recording runs.
#include "app/audio/MicrophoneRecorder.h"
#include "app/audio/MicrophoneRecorderInternals.h"

#include "app/recording/MultichannelMonoMixer.h"
#include "core/async/Clock.h"
#include "core/telemetry/Log.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/Localized.h"
#include "core/util/TextValues.h"
#include "platform/paths/StandardPaths.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include <qcoro/qcorofuture.h>

namespace corvane {

namespace {

// Stands for a file that could not be made: takes the samples and keeps
// none, in the format the real file would have had.
class UnkeptRecordingFile final : public RecordingFileSink {
public:
    // Channel counts of one and two are kept and more become one: 2-channel input gives a
    // 2-channel format, so configureRecordingPipeline builds no mixer, while 4-channel input gives
    // one channel at the same sample rate, so it builds one.
    explicit UnkeptRecordingFile(const AudioStreamFormat& input)
        : m_format { input.sampleRate, input.channelCount <= 2 ? input.channelCount : 1 }
    {
    }
    AudioStreamFormat processingFormat() const override { return m_format; }
    void write(const AudioPCMBuffer&) override { }
    void finish() override { }

private:
    AudioStreamFormat m_format;
};

} // namespace

namespace {

QString unavailableText()
{
    return localized("service.microphone_unavailable_please_try_again_in_a_moment",
        "The microphone is unavailable. Please try again in a moment.");
}

// Code 10 gets the message about checking the audio settings, and other codes, such as the 50 used
// when a stream does not run, get the general unavailable text.
RecorderError recorderError(int code)
{
    RecorderError e { RecorderError::recorderDomain, code, {}, false, true };
    e.description = code == 10 ? localized("service.no_microphone_available_please_check_your_audio_settings",
                        "No microphone available. Please check your audio settings.")
                               : unavailableText();
    return e;
}

} // namespace

// Thrown inside a start attempt.
class MicrophoneRecorder::StartFailure {
public:
    explicit StartFailure(RecorderError e)
        : error(std::move(e))
    {
    }
    RecorderError error;
};

// MARK: - Start

QCoro::Task<> MicrophoneRecorder::startRecording()
{
    // Both refusals come before any state is touched, so a second call can't clear the error or
    // the path of a start in progress. m_isTransitioning covers the waits below, during which the
    // event loop runs and may deliver another call; finishStart and failStart clear it.
    if (m_isRecording) {
        qCInfo(log(), " Already recording");
        co_return;
    }
    if (m_isTransitioning) {
        qCInfo(log(), " Still transitioning, please wait");
        co_return;
    }
    QPointer<MicrophoneRecorder> self(this);
    m_isTransitioning = true;
    setErrorMessage(std::nullopt);
    setLastStartupError(std::nullopt);

    logMicrophoneDiagnostics();
    qCInfo(log(), " Starting...");
    // Queued so the report is built on a later turn of the event loop and does not hold up the
    // start. With this object as context, it is dropped if the recorder is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_remote.log(microphoneDiagnosticsReport(), RemoteLogger::Level::info, RemoteLogger::Category::microphone,
                { { QStringLiteral("event"), QStringLiteral("recording_start") } });
        },
        Qt::QueuedConnection);

    if (hasEngine()) {
        qCInfo(log(), " Cleaning up previous engine...");
        retireEngineForDeviceChange();
    }
    setFile(nullptr);
    setMixer(nullptr);
    m_hasLoggedWriteError.store(false);
    m_audioLost.store(false, std::memory_order_relaxed);

    const QString folder = m_temporaryFolder.isEmpty() ? StandardPaths::temporaryFolder() : m_temporaryFolder;
    // The path is chosen once, before the attempts, so each retry makes its file at the same
    // place. A failed start still needs it, as forceCleanup finishes the file under this path.
    m_recordingURL = folder + u'/' + recordingFileName(m_clock.now());
    StartState state;

    // Keeps at least 300 ms between a stop and the next start: a start 120 ms after the stop waits
    // the other 180 ms. The recorder may be destroyed during a wait, so self is tested before
    // members are used again.
    if (m_lastStopTime) {
        const qint64 since = m_lastStopTime->msecsTo(m_clock.now());
        if (since < 300)
            co_await m_clock.sleep(300 - since);
        if (!self)
            co_return;
    }

    std::optional<AudioStreamFormat> format;
    std::optional<RecorderError> failure;
    int attempt = 1;
    // Each round makes one attempt and ends in one of three ways: a format, a final failure, or a
    // retry once the old engine is gone. Up to three attempts are made.
    for (;;) {
        std::optional<RecorderError> error;
        try {
            format = co_await configureRecordingPipeline(attempt, state);
        } catch (const StartFailure& f) {
            // The error is copied out because C++ allows no co_await inside a catch handler, and
            // the retry below has to sleep. After the try, either format or error holds a value,
            // which is what the dereference of error further down relies on.
            error = f.error;
        }
        if (!self)
            co_return;
        if (format)
            break;
        // Only an error that counts as the microphone being unavailable is worth another try.
        // Others, such as a file that can't be made, end the start at once, and so does the third
        // failure.
        if (!isMicrophoneUnavailableError(*error) || attempt >= 3) {
            failure = error;
            break;
        }
        const auto released = rebuildAfterFailedAttempt(attempt, *error, state);
        // The pause grows with the attempt: 300 ms after the first failure and 600 ms after the
        // second.
        co_await m_clock.sleep(attempt * 300);
        int polls = 0;
        // Waits for the retired engine to report its release, up to 20 polls of 50 ms, so about
        // one second on top of the pause above. The recorder is tested in each round, as m_clock
        // belongs to it.
        while (self && !released->load()) {
            if (polls == 20)
                break;
            co_await m_clock.sleep(50);
            ++polls;
        }
        if (!self)
            co_return;
        // The next engine is not opened while the last one is unreleased, so the start gives up
        // here. The stage is replaced to tell this case apart in the log, while the error reported
        // stays that of the attempt, which rebuildAfterFailedAttempt stored in the state.
        if (!released->load()) {
            state.stage = QStringLiteral("engine_retirement");
            failure = state.lastError ? *state.lastError
                                      : RecorderError { RecorderError::recorderDomain, 50, {}, false, false };
            break;
        }
        ++attempt;
    }

    if (failure)
        failStart(*failure, state);
    else
        finishStart(*format, state);
}

// One attempt: opens a stream, makes the file, adds a mixer if the channels differ, then starts
// the stream. Failures leave as StartFailure through the caller's co_await. The state belongs to
// the caller's coroutine, which waits for this one, so the reference holds; its stage tells
// failStart how far the attempt got.
QCoro::Task<AudioStreamFormat> MicrophoneRecorder::configureRecordingPipeline(int attempt, StartState& state)
{
    state.attempt = attempt;
    state.stage = QStringLiteral("format");
    // The exchange clears the flag and tells whether it was set, so the signal goes out only on a
    // real change from true to false.
    if (m_hasReceivedFirstBuffer.exchange(false))
        Q_EMIT hasReceivedFirstBufferChanged();
    m_hasLoggedBufferFormat.store(false);
    // Cleared for each attempt, so that levels and rates seen by a failed engine don't count
    // towards the next one. stopRecording reads the two peaks for its energy report.
    m_initialSampleRate.store(0);
    m_peakInputRMS.store(0);
    m_peakWrittenRMS.store(0);
    m_lastWrittenRMS.store(0);
    m_hasLoggedWriteError.store(false);

    // Opening a stream talks to the sound server: off the main thread.
    AudioSystem* audio = &m_audio;
    QFuture<std::shared_ptr<CaptureEngine>> opening = QtConcurrent::run(&m_background, [audio] {
        auto e = std::make_shared<CaptureEngine>();
        e->stream = audio->createCaptureStream();
        e->inputFormat = e->stream->inputFormat();
        return e;
    });
    co_await opening;
    const std::shared_ptr<CaptureEngine> engine = opening.result();
    // Set before the format is checked: if anything below throws, this is the engine that the
    // retry or forceCleanup has to find and retire.
    setEngine(engine);
    const AudioStreamFormat input = engine->inputFormat;
    qCInfo(log(), "Microphone format (attempt %ld): %f Hz, %u ch", long(attempt), input.sampleRate,
        unsigned(input.channelCount));
    // A stream can open and still have no usable format. That is reported as code 10, the message
    // that no microphone is available.
    if (!input.isValid())
        throw StartFailure(recorderError(10));

    m_needsEngineRecreation = false;
    state.stage = QStringLiteral("file");
    std::shared_ptr<RecordingFileSink> file;
    try {
        // The factory gets the input format, but the file decides its own processing format, which
        // is compared with the input below.
        file = m_fileFactory(*m_recordingURL, input);
    } catch (const std::exception& e) {
        // With a sink to hear it (a dictation recognised while spoken) the
        // words need no file: the recording goes on without one.
        if (!m_armedSink)
            throw StartFailure(
                RecorderError { RecorderError::fileDomain, 1, QString::fromUtf8(e.what()), false, true });
        // Reached only with an armed sink. The failure is logged and reported, then a file that
        // discards its samples takes the real one's place, so the steps below run unchanged and
        // need no case for a missing file.
        qCCritical(log(), "The recording file could not be made, recording for the sink alone: %s", e.what());
        reportWriteFailure(QStringLiteral("file_not_created: ") + QString::fromUtf8(e.what()));
        file = std::make_shared<UnkeptRecordingFile>(input);
    }
    setFile(file);
    const AudioStreamFormat processing = file->processingFormat();
    qCInfo(log(), "Audio file processing format: %.0f Hz, %u ch, float32, AAC", processing.sampleRate,
        unsigned(processing.channelCount));

    m_recordingChannelCount.store(unsigned(input.channelCount));
    // A mixer is made only when the channel counts differ. A difference in sample rate alone does
    // not lead to one.
    if (processing.channelCount != input.channelCount) {
        std::shared_ptr<MultichannelMonoMixer> mixer = MultichannelMonoMixer::make(input, processing, kMixerCapacity);
        if (!mixer) {
            qCCritical(log(), "Failed to build mono mixer for %uch input", unsigned(input.channelCount));
            reportWriteFailure(QStringLiteral("mixer_init_failed_%1ch").arg(input.channelCount));
            // Without a mixer every write would fail: this attempt ends here.
            throw StartFailure(RecorderError { RecorderError::recorderDomain, 60,
                localized(
                    "service.microphone_format_not_supported", "The microphone's channel layout is not supported."),
                false, true });
        }
        // File and mixer are both in place before the stream starts, because buffers may arrive on
        // the capture thread as soon as it does.
        setMixer(mixer);
        qCInfo(log(), "Mixing %uch input → mono for AAC", unsigned(input.channelCount));
    }

    state.stage = QStringLiteral("tap");
    // Neither handler owns the engine. The engine owns the stream that receives them, so a shared
    // pointer kept there would form a cycle and the engine would never be freed. The buffer
    // handler's plain pointer relies on the engine being kept alive elsewhere, which is why a
    // stopped engine stays in m_retiredEngines for a while.
    std::weak_ptr<CaptureEngine> weak = engine;
    CaptureEngine* raw = engine.get();
    auto onBuffer = [this, raw](const float* samples, int frames, const AudioStreamFormat& format) {
        onStreamBuffer(*raw, samples, frames, format);
    };
    auto onEvent = [this, weak](AudioCaptureStream::Event event) { onStreamEvent(weak, event); };

    state.stage = QStringLiteral("engine_start");
    // Starting runs on the background pool like opening. The task holds the engine by shared
    // pointer, so it lives until start returns, and hands an AudioSystemError back as a value to
    // be turned into a StartFailure on the awaiting side.
    QFuture<std::optional<AudioSystemError>> starting
        = QtConcurrent::run(&m_background, [engine, onBuffer, onEvent]() -> std::optional<AudioSystemError> {
              try {
                  engine->stream->start(onBuffer, onEvent);
              } catch (const AudioSystemError& e) {
                  return e;
              }
              return std::nullopt;
          });
    co_await starting;
    const std::optional<AudioSystemError> startError = starting.result();
    if (startError) {
        throw StartFailure(RecorderError { RecorderError::soundServerDomain, startError->code(),
            startError->description(), startError->kind() != AudioSystemError::Kind::failed, true });
    }
    // A start that reports no error but leaves the stream stopped still counts as a failure, code
    // 50.
    if (!engine->isRunning())
        throw StartFailure(recorderError(50));
    // The input's format is returned, not the file's: finishStart logs its channel count and falls
    // back on its sample rate.
    co_return input;
}

// Clears what the failed attempt left and returns a flag that turns true when its engine has been
// released. The flag is shared because the release may come after startRecording has stopped
// polling and dropped its own copy.
std::shared_ptr<std::atomic<bool>> MicrophoneRecorder::rebuildAfterFailedAttempt(
    int attempt, const RecorderError& error, StartState& state)
{
    state.lastError = error;
    setFile(nullptr);
    setMixer(nullptr);
    auto released = std::make_shared<std::atomic<bool>>(false);
    retireEngineForDeviceChange([released] { released->store(true); });
    m_needsEngineRecreation = true;
    qCCritical(
        log(), "Rebuilding microphone after failed attempt %ld: %s", long(attempt), qUtf8Printable(error.description));
    return released;
}

void MicrophoneRecorder::finishStart(const AudioStreamFormat& format, const StartState& state)
{
    const auto defaultInput = m_audio.defaultInputDeviceID();
    // A later attempt succeeded, so the error that was overcome is logged too. The retry count
    // leaves out the first attempt: a start that worked on attempt 3 logs 2.
    if (state.attempt > 1) {
        const RecorderError* last = state.lastError ? &*state.lastError : nullptr;
        m_remote.log(QStringLiteral("Recording start recovered"), RemoteLogger::Level::info,
            RemoteLogger::Category::microphone,
            { { QStringLiteral("retry_count"), QString::number(state.attempt - 1) },
                { QStringLiteral("error_type"), last ? last->domain : QStringLiteral("unknown") },
                { QStringLiteral("code"), QString::number(last ? last->code : 0) },
                { QStringLiteral("device_name"), deviceNameOf(defaultInput) } });
    }

    setIsRecording(true);
    setRecordingStartTime(m_clock.now());
    setRecordingInputDeviceID(defaultInput);
    setErrorMessage(std::nullopt);

    QString name = QStringLiteral("Unknown");
    bool bluetooth = false;
    double rate = format.sampleRate;
    // Without a default input the name stays Unknown and the rate is the stream's. With one, the
    // device's nominal rate is preferred and the stream's fills in when the device gives none.
    if (m_recordingInputDeviceID) {
        name = deviceNameOf(m_recordingInputDeviceID);
        bluetooth = m_audio.isBluetoothDevice(*m_recordingInputDeviceID);
        rate = m_audio.nominalSampleRate(*m_recordingInputDeviceID).value_or(format.sampleRate);
        qCInfo(log(), "Recording from device: %s (ID: %u)", qUtf8Printable(name), *m_recordingInputDeviceID);
    }
    m_remote.log(QStringLiteral("Recording started"), RemoteLogger::Level::info, RemoteLogger::Category::microphone,
        { { QStringLiteral("device_name"), name }, { QStringLiteral("is_bluetooth"), boolText(bluetooth) },
            { QStringLiteral("sample_rate"), QString::number(qint64(rate)) },
            { QStringLiteral("channel_count"), QString::number(format.channelCount) } });

    applyVolumeDucking();
    startDurationTimer();
    startAudioLevelPolling();
    // Not awaited: a QCoro task runs at once up to its first wait and goes on by itself after the
    // returned task is dropped, so the start completes now and the check follows three seconds
    // later.
    checkRecordingFileAfterStart(*m_recordingURL);
    qCInfo(log(), " Recording started");
    // Cleared last, so a start asked for by a listener of the changes above is still refused.
    m_isTransitioning = false;
}

void MicrophoneRecorder::failStart(const RecorderError& error, const StartState& state)
{
    setLastStartupError(error);
    // An unavailable microphone gets the general text. Other errors show their own description
    // after the prefix.
    setErrorMessage(isMicrophoneUnavailableError(error) ? unavailableText()
                                                        : localized("Failed to start recording: ") + error.description);
    qCCritical(log(), " MicrophoneRecorder error: %s %lld: %s", qUtf8Printable(error.domain), error.code,
        qUtf8Printable(error.description));

    const auto device = m_audio.defaultInputDeviceID();
    const QString deviceName = device ? deviceNameOf(device) : QStringLiteral("None");
    const double rate = device ? m_audio.nominalSampleRate(*device).value_or(0) : 0;
    // The engine's state is read before forceCleanup retires the engine; afterwards the log could
    // no longer tell whether it was running.
    const auto engine = target().engine;
    const QString engineState = !engine ? QStringLiteral("nil")
                                        : (engine->isRunning() ? QStringLiteral("running") : QStringLiteral("stopped"));
    const RemoteLogger::Metadata metadata { { QStringLiteral("error_message"), error.description },
        { QStringLiteral("device_id"), QString::number(device.value_or(0)) },
        { QStringLiteral("device_name"), deviceName }, { QStringLiteral("sample_rate"), shortestDecimal(rate) },
        { QStringLiteral("retry_count"), QString::number(std::max(state.attempt - 1, 0)) },
        { QStringLiteral("attempts"), QString::number(state.attempt) }, { QStringLiteral("error_type"), error.domain },
        { QStringLiteral("code"), QString::number(error.code) }, { QStringLiteral("stage"), state.stage },
        { QStringLiteral("engine_state"), engineState } };
    const QString message = QStringLiteral("Recording start failed: ") + error.description;
    // The message and metadata are complete by now and are captured by value, so the cleanup below
    // can't change what gets logged.
    QMetaObject::invokeMethod(
        this, [this, message, metadata] { m_remote.error(message, RemoteLogger::Category::microphone, metadata); },
        Qt::QueuedConnection);

    // Finishes and detaches whatever file, mixer and engine the last attempt left, and drops the
    // armed sink, so a sink has to be armed again for another try.
    forceCleanup();
    m_isTransitioning = false;
}

// Only reports and never stops the recording. The path is taken by value because the coroutine
// outlives the call that started it.
QCoro::Task<> MicrophoneRecorder::checkRecordingFileAfterStart(QString path)
{
    QPointer<MicrophoneRecorder> self(this);
    co_await m_clock.sleep(3000);
    // After the wait the recording may have stopped, or a new one may be running under another
    // path. Comparing paths keeps this check from judging a file that belongs to a later
    // recording.
    if (!self || !m_isRecording || m_recordingURL != path)
        co_return;
    const QString name = QFileInfo(path).fileName();
    const QFileInfo info(path);
    if (info.exists() && info.size() == 0) {
        qCCritical(Log::audio(), "Recording file still 0 bytes after 3s — mic pipeline may be broken (file: %s)",
            qUtf8Printable(name));
        const auto engine = target().engine;
        m_remote.warning(QStringLiteral("Zero-byte recording detected during capture"),
            RemoteLogger::Category::microphone,
            { { QStringLiteral("file"), name },
                { QStringLiteral("duration_so_far"), QString::asprintf("%.1f", m_recordingDuration) },
                { QStringLiteral("engine_running"), boolText(engine && engine->isRunning()) } });
        co_return;
    }
    // A file that is missing is told apart from one that is empty: here nothing was created at the
    // path, while above a file exists but has received no bytes.
    if (!info.exists()) {
        qCCritical(Log::audio(), "Recording file missing after 3s — file was not created (expected: %s)",
            qUtf8Printable(name));
        m_remote.warning(QStringLiteral("Recording file missing during capture"), RemoteLogger::Category::microphone,
            { { QStringLiteral("expected_file"), name } });
    }
}

} // namespace corvane
