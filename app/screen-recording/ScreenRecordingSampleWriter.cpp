/*
 * Writes captured frames and optional microphone audio into one MP4 file, with the work done on
 * the thread of a context object. The public methods post tasks there, so the shared state needs
 * no lock, and results return to the main thread through promises. The file must be prepared
 * before frames arrive; the first accepted frame is time zero for picture and sound, and audio
 * from before it is dropped. Finishing stops the input, writes the waiting audio, repeats the last
 * picture as a closing frame and then completes the file. A failure or a cancel during that wait
 * settles the same pending completion, which runs once.
 */
#include "app/screen-recording/ScreenRecordingSampleWriter.h"

#include "app/recording/FinishingReserve.h"
#include "app/screen-recording/QtScreenRecordingMicrophone.h"
#include "app/screen-recording/ScreenAreaRecordingError.h"
#include "app/screen-recording/ScreenRecordingDeviceCatalog.h"
#include "app/screen-recording/ScreenRecordingMP4File.h"
#include "core/async/CancellationError.h"
#include "core/async/Promise.h"
#include "core/async/WorkerHost.h"
#include "core/telemetry/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

extern "C" {
#include <libavutil/error.h>
}

#include <cmath>
#include <deque>
#include <variant>

namespace corvane {

namespace {

using Case = ScreenAreaRecordingError::Case;

const QLoggingCategory& writerLog()
{
    return Log::namedLogger(QStringLiteral("io.velbor.corvane.ScreenRecordingWriter"));
}

std::exception_ptr recordingError(Case value) { return std::make_exception_ptr(ScreenAreaRecordingError(value)); }

// Posts `work` to the main thread, where promises are settled.
void onMain(std::function<void()> work)
{
    // Without an application object there is no main event loop to run the work, and it is
    // dropped.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

// A microphone buffer waiting for the encoder. Its length in seconds is stored so that the queue's
// total goes down by the amount it went up.
struct PendingAudio {
    std::vector<float> samples;
    std::int64_t timeNs = 0;
    double seconds = 0;
};

} // namespace

// What the tasks on the worker thread work on. Posted tasks share ownership, so it can outlive the
// writer object; the microphone callbacks and the flush timer hold it weakly and do nothing once
// it is gone.
struct ScreenRecordingSampleWriter::State {
    using Completion = std::function<void(std::variant<QUrl, std::exception_ptr>)>;

    QObject* context = nullptr;
    QUrl outputURL;
    ScreenRecordingRegion region;
    bool includeMicrophone = false;
    int framesPerSecond = 30;
    std::optional<QString> microphoneDeviceID;
    FailureHandler onFailure;
    MicrophoneFailureHandler onMicrophoneFailure;
    Dependencies dependencies;

    std::unique_ptr<ScreenRecordingMP4File> writer;
    FinishingReserve reserve;
    // True from the first accepted frame on; nothing is appended to the file before that.
    bool writing = false;
    // Filled only by errors of the MP4 file class. Other exceptions leave it alone, so they are
    // not taken for a full disk.
    std::optional<ScreenRecordingMP4FileError> writerError;
    std::shared_ptr<ScreenRecordingMicrophoneInput> microphone;
    // Lets finish accept a recording without any audio when the microphone was lost, instead of
    // failing it.
    bool microphoneInterrupted = false;
    // Zero of the file's timeline. videoTicks and audioPosition dereference it unchecked, so they
    // may run only after the first frame.
    std::optional<std::int64_t> firstVideoTime;
    std::optional<std::int64_t> lastVideoTime;
    std::optional<std::int64_t> lastAudioTime;
    std::deque<PendingAudio> pendingMicrophoneBuffers;
    double pendingMicrophoneDuration = 0;
    bool audioDrainScheduled = false;
    std::optional<QImage> lastVideoFrame;
    // Goes false on finish, cancel or failure and is never set again: a state serves one
    // recording.
    bool acceptingSamples = true;
    bool streamStopExpected = false;
    // The first failure, set by failWriter. It blocks later ones and is what a finish called
    // afterwards reports.
    std::exception_ptr terminalError;
    // Non-empty exactly while a finish is pending, which is how finishing() knows.
    Completion finishCompletion;
    bool finishSubmitted = false;
    bool writerFinishStarted = false;
    // Only its presence is tested, as a sign that the closing frame is written; the file's end
    // comes from recordingEndTicks.
    std::optional<std::int64_t> recordingEndTime;
    // The same on the file's frame grid.
    std::int64_t lastVideoTicks = -1;
    // The capture's number of the last frame written.
    std::uint64_t lastVideoSequence = 0;
    std::int64_t recordingEndTicks = 0;
    // The file at the output path is a recording to keep, and cancel must not delete it.
    bool finalized = false;

    bool onQueue() const { return QThread::currentThread() == context->thread(); }
    bool finishing() const { return bool(finishCompletion); }
    QString path() const { return outputURL.toLocalFile(); }

    // Nearest step of the frame grid. At 30 frames per second, frames 0, 20 and 35 ms after the
    // first give 0, 0.6 and 1.05 steps, so 0, 1 and 1; handleVideoSample then moves the third to
    // 2, because a tick is used once.
    std::int64_t videoTicks(std::int64_t timeNs) const
    {
        return std::llround(double(timeNs - *firstVideoTime) * framesPerSecond / 1e9);
    }
    // Counts single samples from the first video frame, so a buffer that starts 250 ms after it
    // lands at a quarter of audioRate.
    std::int64_t audioPosition(std::int64_t timeNs) const
    {
        return std::llround(double(timeNs - *firstVideoTime) * ScreenRecordingMP4File::audioRate / 1e9);
    }
    // Whole nanoseconds, rounded down: 33,333,333 at 30 frames per second.
    std::int64_t frameNs() const { return 1'000'000'000LL / framesPerSecond; }

    // One step on the file. Whatever fails in it, FFmpeg or the library
    // under it (an allocation, a length), is the writer's encoding failure:
    // nothing thrown here may reach the event loop. False when it failed,
    // with FFmpeg's error in `writerError`.
    template <typename Step> bool fileStep(Step&& step)
    {
        try {
            step();
            return true;
        } catch (const ScreenRecordingMP4FileError& error) {
            writerError = error;
        } catch (const std::exception& error) {
            qCCritical(writerLog(), "MP4 writer failed: %s", error.what());
        }
        return false;
    }

    void removeFile() const
    {
        // A file that was not there to begin with is no reason for a warning.
        if (!QFile::remove(path()) && QFile::exists(path()))
            qCWarning(writerLog(), "Could not remove an unfinished recording");
    }

    void prepare()
    {
        // A cancel may have run before this task. Making the file now would bring back a recording
        // that was called off.
        if (!acceptingSamples)
            throw CancellationError();
        if (QFile::exists(path()))
            throw ScreenAreaRecordingError(Case::encodingFailed);
        ScreenRecordingMP4File::Settings settings;
        settings.width = int(region.pixelWidth);
        settings.height = int(region.pixelHeight);
        settings.framesPerSecond = framesPerSecond;
        settings.audio = includeMicrophone;
        try {
            writer = std::make_unique<ScreenRecordingMP4File>(path(), settings);
        } catch (const ScreenRecordingMP4FileError& error) {
            logFailure(error);
            // EEXIST means another file took the path after the check above. It is not this
            // recording's file, so it stays.
            if (error.code() != AVERROR(EEXIST))
                removeFile();
            throw ScreenAreaRecordingError(Case::encodingFailed);
        } catch (const std::exception& error) {
            qCWarning(writerLog(), "MP4 writer could not be made: %s", error.what());
            removeFile();
            throw ScreenAreaRecordingError(Case::encodingFailed);
        }
        // Taken only once the file could be made, so a failed prepare holds no space.
        reserve.hold(finishingReservePath(outputURL), finishingReserveBytes);
    }

    // Takes the owning pointer only to derive a weak one. The state owns the input and the input
    // keeps the callbacks; strong captures would close a circle and neither would be freed.
    void startMicrophone(const std::shared_ptr<State>& self)
    {
        if (!acceptingSamples)
            throw CancellationError();
        if (!includeMicrophone)
            return;
        const std::optional<CaptureDevice> device = dependencies.microphoneLookup
            ? dependencies.microphoneLookup(microphoneDeviceID)
            : ScreenRecordingDeviceCatalog::microphoneDevice(microphoneDeviceID);
        if (!device)
            throw ScreenAreaRecordingError(Case::microphoneUnavailable);
        const ScreenRecordingMicrophoneInput::Factory factory
            = dependencies.microphone ? dependencies.microphone : QtScreenRecordingMicrophone::factory();
        std::shared_ptr<ScreenRecordingMicrophoneInput> input(factory(*device));
        if (!input)
            throw ScreenAreaRecordingError(Case::microphoneFailed);
        const std::weak_ptr<State> weak = self;
        try {
            input->start(
                [weak](ScreenRecordingMicrophoneBuffer buffer) {
                    if (const auto state = weak.lock())
                        state->handleMicrophoneSample(std::move(buffer));
                },
                [weak] {
                    if (const auto state = weak.lock())
                        state->handleMicrophoneInterruption();
                });
        } catch (const ScreenAreaRecordingError&) {
            // A recording error already names its case and passes unchanged; anything else becomes
            // microphoneFailed.
            throw;
        } catch (const std::exception& error) {
            qCWarning(writerLog(), "Microphone did not start: %s", error.what());
            throw ScreenAreaRecordingError(Case::microphoneFailed);
        }
        // Stored only after a successful start. When start throws, the local pointer drops the
        // input and `microphone` stays empty.
        microphone = std::move(input);
    }

    void stopMicrophone()
    {
        if (!microphone)
            return;
        // Moved out before stop(), so a second call, even one made from inside stop(), finds
        // nothing to do.
        std::shared_ptr<ScreenRecordingMicrophoneInput> input = std::move(microphone);
        microphone.reset();
        input->stop();
        // It may be the caller: it goes on a later turn.
        QMetaObject::invokeMethod(
            context, [input] {}, Qt::QueuedConnection);
    }

    // Ends the audio and lets the video go on. It is reached when the input reports a loss and
    // when the audio queue is over its limit. During an expected stop, a finish or after a failure
    // it does nothing, because losing the input then is no news.
    void handleMicrophoneInterruption()
    {
        if (!includeMicrophone || !acceptingSamples || streamStopExpected || terminalError || finishing()
            || microphoneInterrupted)
            return;
        // Set before the input is stopped, so that an interruption reported from within stop() is
        // ignored.
        microphoneInterrupted = true;
        stopMicrophone();
        if (onMicrophoneFailure)
            onMicrophoneFailure();
    }

    void handleVideoSample(const ScreenCaptureFrame& frame)
    {
        Q_ASSERT(onQueue());
        if (!acceptingSamples || !writer || frame.image.isNull())
            return;
        // A late or repeated frame would still get a rising tick below, and the video would then
        // show an older picture after a newer one.
        if (lastVideoTime && frame.timeNs <= *lastVideoTime)
            return;
        // Happens once per recording: it fixes time zero and starts the chain of flush timers.
        if (!firstVideoTime) {
            firstVideoTime = frame.timeNs;
            writing = true;
            scheduleFragmentFlush();
        }
        if (!writing)
            return failWriter(recordingError(Case::encodingFailed));
        // Times go on the frame grid; a frame early in its interval takes the next one.
        const std::int64_t ticks = std::max(videoTicks(frame.timeNs), lastVideoTicks + 1);
        // Only what changed since the frame before is converted again, when
        // that frame is the last one written.
        const bool follows = frame.sequence != 0 && frame.sequence == lastVideoSequence + 1;
        // With frame 7 written last, frame 8 passes its changed rows. Frame 10 does not, because
        // its rows are relative to frame 9, which the file never got.
        if (!fileStep([&] { writer->appendVideo(frame.image, ticks, follows ? frame.changedRows : std::nullopt); }))
            return failWriter(recordingError(Case::encodingFailed));
        // These move on only after the write succeeded, so they describe what the file holds.
        lastVideoTicks = ticks;
        lastVideoSequence = frame.sequence;
        lastVideoTime = frame.timeNs;
        // Kept for appendFinalFrame, which writes this picture once more at the end.
        lastVideoFrame = frame.image;
    }

    // Drains twice: first to make room before the limit is tested, then to write the new buffer at
    // once if the encoder takes it.
    void handleMicrophoneSample(ScreenRecordingMicrophoneBuffer buffer)
    {
        Q_ASSERT(onQueue());
        if (!acceptingSamples || !includeMicrophone || !writer || !firstVideoTime || buffer.samples.empty())
            return;
        // A buffer that starts before the first picture is dropped whole, not trimmed. Start times
        // must rise strictly.
        if (buffer.timeNs < *firstVideoTime || (lastAudioTime && buffer.timeNs <= *lastAudioTime))
            return;
        drainPendingMicrophoneBuffers();
        // The drain can fail the writer, and failWriter clears this flag.
        if (!acceptingSamples)
            return;
        const double seconds = double(buffer.samples.size()) / ScreenRecordingMP4File::audioRate;
        if (pendingMicrophoneDuration + seconds > maximumPendingAudioSeconds) {
            // The encoder has stalled: losing the microphone beats losing the
            // recording. What waits so far is still written.
            qCWarning(writerLog(), "Microphone audio backed up beyond %.3f s; recording goes on without it",
                maximumPendingAudioSeconds);
            handleMicrophoneInterruption();
            return;
        }
        pendingMicrophoneBuffers.push_back({ std::move(buffer.samples), buffer.timeNs, seconds });
        pendingMicrophoneDuration += seconds;
        // Time of the last buffer queued, whether written yet or not. When it is still empty at
        // finish, the microphone delivered nothing usable.
        lastAudioTime = buffer.timeNs;
        drainPendingMicrophoneBuffers();
    }

    // What the file holds goes to the disk at least once a second, also
    // while the screen stands still and no frame comes to carry it.
    void scheduleFragmentFlush()
    {
        // Weak, so that a waiting timer does not keep the state alive. Each turn sets up the next
        // one, and the chain ends by itself when the recording stops accepting samples or fails.
        const std::weak_ptr<State> weak = selfRef;
        QTimer::singleShot(ScreenRecordingMP4File::fragmentMilliseconds, Qt::PreciseTimer, context, [weak] {
            const std::shared_ptr<State> self = weak.lock();
            if (!self || !self->acceptingSamples || !self->writer || !self->writing || self->terminalError)
                return;
            if (!self->fileStep([&] { self->writer->flush(); }))
                return self->failWriter(recordingError(Case::encodingFailed));
            self->scheduleFragmentFlush();
        });
    }

    // Without the hook the encoder counts as ready, and each drain empties the queue.
    bool audioInputReady() const { return !dependencies.audioInputReady || dependencies.audioInputReady(); }

    // Writes waiting buffers oldest first. If the encoder is not ready it tries again in 10 ms,
    // and once the queue is empty it gives a pending finish the chance to complete.
    void drainPendingMicrophoneBuffers()
    {
        // finish clears acceptingSamples before the queue is written out, so a pending finish has
        // to pass here too.
        if ((!acceptingSamples && !finishing()) || terminalError || !includeMicrophone)
            return;
        if (!writer || !writing)
            return failWriter(recordingError(Case::encodingFailed));
        while (!pendingMicrophoneBuffers.empty()) {
            if (!audioInputReady())
                break;
            // A reference into the queue: its length must be subtracted before pop_front destroys
            // it.
            const PendingAudio& oldest = pendingMicrophoneBuffers.front();
            if (!fileStep([&] {
                    writer->appendAudio(
                        oldest.samples.data(), int(oldest.samples.size()), audioPosition(oldest.timeNs));
                }))
                return failWriter(recordingError(Case::encodingFailed));
            // Adding and subtracting doubles can leave a tiny negative rest, hence the floor at
            // zero.
            pendingMicrophoneDuration = std::max(0.0, pendingMicrophoneDuration - oldest.seconds);
            pendingMicrophoneBuffers.pop_front();
        }
        if (!pendingMicrophoneBuffers.empty()) {
            if (!audioDrainScheduled) {
                // Keeps it to one waiting retry, however many buffers arrive meanwhile.
                audioDrainScheduled = true;
                const std::shared_ptr<State> self = selfRef.lock();
                QTimer::singleShot(10, context, [self] {
                    // Cleared first, or the drain below could not schedule the next retry.
                    self->audioDrainScheduled = false;
                    self->drainPendingMicrophoneBuffers();
                });
            }
            return;
        }
        finishWriterIfReady();
    }

    void finish(std::int64_t endTimeNs, Completion completion)
    {
        // Frames and audio already queued behind this task find the flag down and are ignored, so
        // the set of samples is fixed from here on.
        acceptingSamples = false;
        stopMicrophone();
        // The last fragment and the index find room on a volume that filled.
        reserve.release();
        finishCompletion = std::move(completion);
        if (writer && firstVideoTime && lastVideoFrame && writing && !terminalError) {
            // Sound was asked for, none came and no loss was reported: the finish fails and the
            // file is removed. After a reported interruption the recording is kept without
            // complete sound.
            if (includeMicrophone && !lastAudioTime && !microphoneInterrupted)
                return completeFinish(recordingError(Case::microphoneFailed));
            drainPendingMicrophoneBuffers();
            // A write error in the drain goes through failWriter, which has then already run the
            // completion.
            if (!finishing())
                return;
            const std::int64_t d = frameNs();
            // The closing frame goes one frame before the requested end, but at least one frame
            // after the last. At 10 frames per second with the last frame at 4.00 s, an end of
            // 5.00 s puts it at 4.90 s; an end of 4.05 s puts it at 4.10 s, and the recording runs
            // to 4.20 s.
            const std::int64_t finalTime = std::max(*lastVideoTime + d, endTimeNs - d);
            const std::shared_ptr<State> self = selfRef.lock();
            QMetaObject::invokeMethod(
                context, [self, d, finalTime] { self->appendFinalFrame(d, finalTime); }, Qt::QueuedConnection);
            // Bounds the wait for the final frame and the audio; the index,
            // once begun, is written to its end however long a slow disk takes.
            QTimer::singleShot(dependencies.finishTimeoutMs, context, [self] {
                if (self->finishing() && !self->writerFinishStarted) {
                    qCWarning(writerLog(), "MP4 writer did not finish in time");
                    self->completeFinish(recordingError(Case::encodingFailed));
                }
            });
            return;
        }
        // After an earlier failure the caller gets that same error again. If it was diskFull, the
        // writer is already gone, and completeFinish therefore leaves the kept file in place.
        completeFinish(terminalError ? terminalError : recordingError(Case::noVideoFrames));
    }

    void appendFinalFrame(std::int64_t d, std::int64_t finalTime)
    {
        // The finish may have been settled by a cancel after this task was queued.
        if (!finishing() || finishSubmitted)
            return;
        finishSubmitted = true;
        // Rounding may put the final time on the last tick used, so the rule of rising ticks is
        // applied here as well.
        const std::int64_t finalTicks = std::max(videoTicks(finalTime), lastVideoTicks + 1);
        // The empty region tells the writer that no row differs from the frame before, which is
        // this same picture.
        if (!fileStep([&] { writer->appendVideo(*lastVideoFrame, finalTicks, QRegion()); }))
            return failFinish();
        recordingEndTime = finalTime + d;
        // The end lies one tick past the closing frame: a last tick of 149 gives 150, which is 5 s
        // at 30 frames per second.
        recordingEndTicks = finalTicks + 1;
        finishWriterIfReady();
    }

    // Called after the closing frame and after each drain that empties the queue. Whichever comes
    // last finds every condition met and completes the file.
    void finishWriterIfReady()
    {
        if (!finishing() || !finishSubmitted || writerFinishStarted || !pendingMicrophoneBuffers.empty() || !writer
            || !recordingEndTime)
            return;
        // Set before the step, so that the index is begun once, even if writing it fails.
        writerFinishStarted = true;
        if (!fileStep([&] { writer->finish(recordingEndTicks); }))
            return failFinish();
        completeFinish(outputURL);
    }

    // The way out of a pending finish for success, failure, timeout and cancel. The first to
    // arrive wins; later calls return at once.
    void completeFinish(std::variant<QUrl, std::exception_ptr> result)
    {
        if (!finishing())
            return;
        // Taken out before it is called: from here on finishing() is false and nothing can settle
        // the same finish twice.
        Completion completion = std::move(finishCompletion);
        finishCompletion = nullptr;
        reserve.release();
        lastVideoFrame.reset();
        pendingMicrophoneBuffers.clear();
        pendingMicrophoneDuration = 0;
        if (std::holds_alternative<std::exception_ptr>(result)) {
            // No writer here means that none was made, or that keepBeforeFill has closed it and
            // decided about the file.
            if (writer) {
                // Closed before the file is removed.
                writer.reset();
                removeFile();
            }
        } else {
            finalized = true;
            writer.reset();
        }
        completion(std::move(result));
    }

    void failFinish()
    {
        if (writerError)
            logFailure(*writerError);
        completeFinish(keepBeforeFill().value_or(recordingError(Case::encodingFailed)));
    }

    // After a write the volume had no room for: the file as far as its last
    // whole fragment, closed and kept, as a `diskFull` failure. None when the
    // failure was another, or nothing whole was written (the file then goes
    // as any unfinished one).
    std::optional<std::exception_ptr> keepBeforeFill()
    {
        // Only an out-of-space error qualifies, and only while the file is open, so this does its
        // work at most once.
        if (!writerError || !writerError->isOutOfSpace() || !writer)
            return std::nullopt;
        // Closing gives up what FFmpeg still holds: it has nowhere to go.
        writer.reset();
        reserve.release();
        const std::optional<double> kept = ScreenRecordingMP4File::keepWholeFragments(path());
        if (!kept || *kept <= 0) {
            qCCritical(writerLog(), "The disk is full; nothing of the recording could be kept");
            removeFile();
            // An error, not an empty result: the file is already gone, and both callers report
            // what they get here.
            return recordingError(Case::encodingFailed);
        }
        qCCritical(writerLog(), "The disk is full; the recording stopped with %.1f s kept", *kept);
        finalized = true;
        return std::make_exception_ptr(ScreenAreaRecordingError::diskFull(outputURL, *kept));
    }

    void logFailure(const ScreenRecordingMP4FileError& error) const
    {
        const int underlying = error.systemCode();
        qCCritical(writerLog(), "MP4 writer failed: domain=%s code=%ld underlyingDomain=%s underlyingCode=%ld",
            "FFmpeg", long(error.code()), underlying ? "POSIX" : "none", long(underlying));
        qCWarning(writerLog(), "MP4 writer step: %s", error.what());
    }

    // Ends the recording at its first failure. The error goes to the pending finish if there is
    // one and otherwise to onFailure, not to both.
    void failWriter(std::exception_ptr error)
    {
        if ((!acceptingSamples && !finishing()) || terminalError)
            return;
        if (writerError)
            logFailure(*writerError);
        // When whole fragments were kept, diskFull with the seconds saved replaces the caller's
        // error, so the user can still be given the file.
        if (std::optional<std::exception_ptr> kept = keepBeforeFill())
            error = *kept;
        acceptingSamples = false;
        terminalError = error;
        if (finishing())
            return completeFinish(error);
        // Unless the disk was full, the writer is still open at this point; the finish or cancel
        // that follows closes it and removes the file.
        if (onFailure)
            onFailure(error);
    }

    // May run more than once, since the destructor calls it too. A pending finish is rejected with
    // CancellationError, and completeFinish removes the file; otherwise that happens here, unless
    // the file is finalized.
    void cancel()
    {
        acceptingSamples = false;
        stopMicrophone();
        reserve.release();
        if (finishing()) {
            completeFinish(std::make_exception_ptr(CancellationError()));
        } else if (!finalized && writer) {
            writer.reset();
            removeFile();
        }
        lastVideoFrame.reset();
        pendingMicrophoneBuffers.clear();
        pendingMicrophoneDuration = 0;
    }

    // Set by the constructor. It is weak because an owning pointer to itself would keep the state
    // alive forever.
    std::weak_ptr<State> selfRef;
};

// Lies in the recording's own folder, so the space it holds is normally on the volume that the
// recording fills.
QString ScreenRecordingSampleWriter::finishingReservePath(const QUrl& outputURL)
{
    return QFileInfo(outputURL.toLocalFile()).dir().filePath(QStringLiteral(".corvane_screen_recording_reserve"));
}

// Any other rate, zero and negative ones included, becomes 30. State divides by this number in
// frameNs, so it must never be zero.
int ScreenRecordingSampleWriter::normalizedFramesPerSecond(int framesPerSecond)
{
    switch (framesPerSecond) {
    case 5:
    case 10:
    case 15:
    case 24:
    case 30:
    case 60:
        return framesPerSecond;
    default:
        return 30;
    }
}

ScreenRecordingSampleWriter::ScreenRecordingSampleWriter(QUrl outputURL, ScreenRecordingRegion region,
    bool includeMicrophone, int framesPerSecond, std::optional<QString> microphoneDeviceID, FailureHandler onFailure,
    MicrophoneFailureHandler onMicrophoneFailure, Dependencies dependencies)
    : m_framesPerSecond(normalizedFramesPerSecond(framesPerSecond))
    , m_context(new QObject)
    , m_state(std::make_shared<State>())
{
    m_state->selfRef = m_state;
    m_state->context = m_context;
    m_state->outputURL = std::move(outputURL);
    m_state->region = region;
    m_state->includeMicrophone = includeMicrophone;
    m_state->framesPerSecond = m_framesPerSecond;
    m_state->microphoneDeviceID = std::move(microphoneDeviceID);
    m_state->onFailure = std::move(onFailure);
    m_state->onMicrophoneFailure = std::move(onMicrophoneFailure);
    m_state->dependencies = std::move(dependencies);
    // Made last: the fields above are filled without a lock, before any task can read them.
    m_host = std::make_unique<WorkerHost>(m_context, true, QString::fromLatin1(queueLabel), [] {});
}

ScreenRecordingSampleWriter::~ScreenRecordingSampleWriter()
{
    // The thread's last task lets go of the file and the microphone there.
    m_host->stop(
        [state = m_state] {
            // The handlers are dropped on the worker thread, so neither is running at that moment,
            // and tasks that come later find them empty.
            state->onFailure = nullptr;
            state->onMicrophoneFailure = nullptr;
            state->cancel();
        },
        30000);
    m_host.reset();
}

QThread* ScreenRecordingSampleWriter::queue() const { return m_host->thread(); }

// Runs `work` on the worker thread and settles the promise on the main thread; an exception
// becomes a rejection. Tasks run in the order they were posted. The lambda owns the state, so the
// work does not depend on the writer object once it is queued.
template <typename T, typename Work> QCoro::Task<T> ScreenRecordingSampleWriter::onQueue(Work work)
{
    Promise<T> promise;
    QMetaObject::invokeMethod(
        m_context,
        [state = m_state, work = std::move(work), promise]() mutable {
            try {
                if constexpr (std::is_void_v<T>) {
                    work(state);
                    onMain([promise]() mutable { promise.resolve(); });
                } else {
                    T value = work(state);
                    onMain([promise, value]() mutable { promise.resolve(value); });
                }
            } catch (...) {
                onMain([promise, error = std::current_exception()]() mutable { promise.reject(error); });
            }
        },
        Qt::QueuedConnection);
    co_return co_await promise;
}

QCoro::Task<void> ScreenRecordingSampleWriter::prepare()
{
    co_await onQueue<void>([](const std::shared_ptr<State>& state) { state->prepare(); });
}

QCoro::Task<void> ScreenRecordingSampleWriter::startMicrophone()
{
    co_await onQueue<void>([](const std::shared_ptr<State>& state) { state->startMicrophone(state); });
}

// Must be queued before the capture is told to stop. streamDidStop reads the flag in a later task
// on the same thread, and an expected stop would otherwise count as a failure.
QCoro::Task<void> ScreenRecordingSampleWriter::expectStreamStop()
{
    co_await onQueue<void>([](const std::shared_ptr<State>& state) { state->streamStopExpected = true; });
}

// Does not use onQueue, because State::finish returns before the file is complete. The completion
// carries the promise and settles it whenever the last step is done.
QCoro::Task<QUrl> ScreenRecordingSampleWriter::finish(std::int64_t endTimeNs)
{
    Promise<QUrl> promise;
    QMetaObject::invokeMethod(
        m_context,
        [state = m_state, endTimeNs, promise] {
            state->finish(endTimeNs, [promise](std::variant<QUrl, std::exception_ptr> result) {
                onMain([promise, result = std::move(result)]() mutable {
                    if (const QUrl* url = std::get_if<QUrl>(&result))
                        promise.resolve(*url);
                    else
                        promise.reject(std::get<std::exception_ptr>(result));
                });
            });
        },
        Qt::QueuedConnection);
    co_return co_await promise;
}

QCoro::Task<void> ScreenRecordingSampleWriter::cancel()
{
    co_await onQueue<void>([](const std::shared_ptr<State>& state) { state->cancel(); });
}

// Only posts, so the capture does not wait for the encoder, and frames are handled in the order
// they were handed in.
void ScreenRecordingSampleWriter::streamDidOutputFrame(ScreenCaptureFrame frame)
{
    QMetaObject::invokeMethod(
        m_context, [state = m_state, frame = std::move(frame)] { state->handleVideoSample(frame); },
        Qt::QueuedConnection);
}

void ScreenRecordingSampleWriter::streamDidStop(std::exception_ptr error)
{
    QMetaObject::invokeMethod(
        m_context,
        [state = m_state, error] {
            // The flag is read when the task runs, not when the stream reports, so an
            // expectStreamStop queued earlier counts.
            if (!state->streamStopExpected)
                state->failWriter(mapCaptureError(error));
        },
        Qt::QueuedConnection);
}

} // namespace corvane
