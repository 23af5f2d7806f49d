/*
 * Runs MicrophoneRecorder against a live sound server whose first source plays recorded speech,
 * and checks the file that comes out. The recorder is handed a counting wrapper instead of the
 * PulseAudioSystem itself, so a test can compare the length of the file with the frames the server
 * delivered. Time here is real: the tests pump the Qt event loop until a signal or a state
 * arrives, or a deadline passes. Without a usable server or the speech clip the tests are skipped,
 * not failed.
 */
#include "app/audio/MicrophoneRecorder.h"

#include "core/telemetry/RemoteLogger.h"
#include "core/util/SpeechAudioExporter.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

using namespace corvane;
using corvane::test::PulseDaemon;
using corvane::test::runTask;

namespace {

// The sound server as it is, counting the frames its capture streams hand over.
class CountingAudioSystem final : public AudioSystem {
public:
    explicit CountingAudioSystem(AudioSystem& inner)
        : m_inner(inner)
    {
        // Connects signal to signal, so a change seen by the inner system is emitted again from
        // this object. The recorder is given only the wrapper, and a listener on it would
        // otherwise never hear of a new default device.
        connect(&inner, &AudioSystem::defaultInputDeviceChanged, this, &AudioSystem::defaultInputDeviceChanged);
    }
    // Atomic because buffers may arrive on a thread other than the test's. It counts frames, so
    // dividing it by the server's rate gives seconds whatever the channel count.
    std::atomic<qint64> frames { 0 };

    std::optional<AudioDeviceID> defaultInputDeviceID() override { return m_inner.defaultInputDeviceID(); }
    std::optional<QString> audioDeviceName(AudioDeviceID d) override { return m_inner.audioDeviceName(d); }
    bool isBluetoothDevice(AudioDeviceID d) override { return m_inner.isBluetoothDevice(d); }
    std::optional<double> nominalSampleRate(AudioDeviceID d) override { return m_inner.nominalSampleRate(d); }
    std::optional<AudioDeviceID> findBuiltInMicrophone() override { return m_inner.findBuiltInMicrophone(); }
    std::optional<bool> isDefaultOutputBluetooth() override { return m_inner.isDefaultOutputBluetooth(); }
    std::optional<float> currentOutputVolume() override { return m_inner.currentOutputVolume(); }
    void setOutputVolume(float v) override { m_inner.setOutputVolume(v); }
    // System audio is passed through unwrapped, so its frames never enter the count.
    std::unique_ptr<AudioCaptureStream> createSystemAudioStream() override { return m_inner.createSystemAudioStream(); }
    bool isSystemAudioCaptureAvailable() override { return m_inner.isSystemAudioCaptureAvailable(); }

    std::unique_ptr<AudioCaptureStream> createCaptureStream() override
    {
        class Stream final : public AudioCaptureStream {
        public:
            // The counter belongs to the enclosing audio system and is held by reference, so a
            // stream must be gone before that system is destroyed.
            Stream(std::unique_ptr<AudioCaptureStream> inner, std::atomic<qint64>& frames)
                : m_inner(std::move(inner))
                , m_frames(frames)
            {
            }
            AudioStreamFormat inputFormat() override { return m_inner->inputFormat(); }
            void start(BufferHandler onBuffer, EventHandler onEvent) override
            {
                m_inner->start(
                    [this, onBuffer](const float* s, int n, const AudioStreamFormat& f) {
                        // Counted before the buffer is passed on, so the total covers what the
                        // server delivered even if the recorder's handler drops it.
                        m_frames += n;
                        onBuffer(s, n, f);
                    },
                    std::move(onEvent));
            }
            void stop() override { m_inner->stop(); }
            bool isRunning() const override { return m_inner->isRunning(); }

        private:
            std::unique_ptr<AudioCaptureStream> m_inner;
            std::atomic<qint64>& m_frames;
        };
        return std::make_unique<Stream>(m_inner.createCaptureStream(), frames);
    }

private:
    AudioSystem& m_inner;
};

// The recorder on a private sound server fed with recorded speech.
class MicrophoneRecorderOnPulse : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, but TearDown still runs,
    // with whichever members were not yet created left null.
    void SetUp() override
    {
        if (!daemon.skipReason().isEmpty())
            GTEST_SKIP() << qPrintable(daemon.skipReason());
        if (!QFileInfo::exists(PulseDaemon::speechClip()))
            GTEST_SKIP() << "pocketsphinx-testdata is not installed (scripts/deps.sh installs it)";
        UserDefaults::resetForTesting();
        QVariantMap info;
        info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.velbor.lumenscribe.debug"));
        RemoteLogger::Options o;
        o.ownThread = false;
        o.tokenProvider = [] { return std::optional<QString>(); };
        logger = std::make_unique<RemoteLogger>(*defaults, Bundle(QString(), info), std::nullopt, o);
        audio = std::make_unique<PulseAudioSystem>();
        counting = std::make_unique<CountingAudioSystem>(*audio);
        MicrophoneRecorder::Dependencies d;
        // The recorder gets plain pointers. The fixture keeps ownership and must keep these
        // objects alive for as long as the recorder exists.
        d.audio = counting.get();
        d.remoteLogger = logger.get();
        d.defaults = defaults.get();
        d.temporaryFolder = home.path();
        recorder = std::make_unique<MicrophoneRecorder>(std::move(d));
        clip = PulseDaemon::wavSamples(PulseDaemon::speechClip());
        // An empty clip would leave nothing to play, and the length checks in the tests would then
        // mean nothing.
        ASSERT_FALSE(clip.isEmpty());
    }

    void TearDown() override
    {
        // Goes from user to used: the recorder points to the counting system, which refers to the
        // Pulse one. The daemon and the home folder are members and outlive all three.
        recorder.reset();
        counting.reset();
        audio.reset();
    }

    // Keeps the event loop turning while it waits, since queued signals and continuations need it.
    // The condition is read once more at the end, so one that comes true in the last round still
    // counts. With a condition that is always false this is a plain delay of the given time.
    template <typename Done> bool waitFor(Done done, int ms)
    {
        const QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    corvane::test::TestHome home;
    // The order matters: play(0, ...) feeds the first source, which is also the one the recorder
    // picks up as its default.
    PulseDaemon daemon { { { "mic", "Pipe Microphone", {} }, { "usb_mic", "USB Microphone", {} } } };
    std::unique_ptr<UserDefaults> defaults
        = std::make_unique<UserDefaults>(QDir(home.path()).filePath(QStringLiteral("defaults.json")));
    std::unique_ptr<RemoteLogger> logger;
    std::unique_ptr<PulseAudioSystem> audio;
    std::unique_ptr<CountingAudioSystem> counting;
    std::unique_ptr<MicrophoneRecorder> recorder;
    // Raw bytes at two per sample, which is why a length in seconds starts from half its size.
    QByteArray clip;
};

} // namespace

TEST_F(MicrophoneRecorderOnPulse, RecordsSpeechIntoAFileOfTheRecordedLength)
{
    QSignalSpy finished(recorder.get(), &MicrophoneRecorder::recordingFileFinished);
    runTask(recorder->startRecording(), 5000);
    ASSERT_TRUE(recorder->isRecording()) << qPrintable(recorder->errorMessage().value_or(QString()));
    daemon.play(0, clip);
    ASSERT_TRUE(waitFor([&] { return daemon.pendingSeconds(0) == 0; }, 6000));
    // The source has been drained by now, but its last buffers may still be on their way to the
    // recorder. Stopping at once could cut off the end of the clip.
    waitFor([] { return false; }, 200);
    const auto path = recorder->stopRecording();
    ASSERT_TRUE(path);
    // Stopping returns the path before the file is known to be finished. The signal marks that
    // point, and its second argument says whether it succeeded.
    ASSERT_TRUE(waitFor([&] { return !finished.isEmpty(); }, 5000));
    EXPECT_TRUE(finished[0][1].toBool());
    ASSERT_TRUE(RecordedAudioReadiness::isReady(*path));

    int rate = 0;
    const std::vector<float> samples = corvane::test::decodeAudio(*path, &rate);
    EXPECT_EQ(rate, 16000);
    // Everything the server handed over, the whole clip among it, and no more.
    const double recorded = double(counting->frames.load()) / PulseDaemon::kRate;
    EXPECT_NEAR(corvane::test::probeMedia(*path).seconds, recorded, 0.1);
    // At 16000 Hz this asks for at least 47840 decoded samples, so a file that lost part of the
    // clip fails.
    EXPECT_GE(double(samples.size()) / rate, 2.99);
    // Checks both ends of the path: the input must have carried sound, and so must what was
    // written. A silent file of the right length would pass the checks above.
    EXPECT_GT(recorder->lastCaptureEnergy().inputPeakRMS, 0.01f);
    EXPECT_GT(recorder->lastCaptureEnergy().writtenPeakRMS, 0.01f);
    EXPECT_EQ(recorder->lastRecordingDeviceName(), QStringLiteral("Pipe Microphone"));
}

TEST_F(MicrophoneRecorderOnPulse, ANewDefaultSourceStopsTheRecordingAndHandsOverItsFile)
{
    QSignalSpy cutShort(recorder.get(), &MicrophoneRecorder::recordingCutShort);
    runTask(recorder->startRecording(), 5000);
    ASSERT_TRUE(recorder->isRecording());
    // Read while the recording runs, to be compared later with the path that the signal carries.
    const QString path = *recorder->recordingURL();
    daemon.play(0, clip);
    // Lets about a second of speech reach the file first, so that there is something to hand over.
    waitFor([] { return false; }, 1000);
    ASSERT_TRUE(daemon.pactl({ QStringLiteral("set-default-source"), QStringLiteral("usb_mic") }));
    ASSERT_TRUE(waitFor([&] { return !cutShort.isEmpty(); }, 5000));
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(recorder->errorMessage(), QStringLiteral("Recording stopped because the audio device changed."));
    EXPECT_EQ(cutShort[0][0].toString(), path);
    EXPECT_EQ(cutShort[0][1].toString(), *recorder->errorMessage());
    // No further wait comes before this, so the file must already be complete when
    // recordingCutShort is emitted.
    EXPECT_TRUE(RecordedAudioReadiness::isReady(path));
    // The file holds what arrived before the switch: some of the clip, never
    // more than all of it. How much depends on how busy the machine is.
    const auto probe = corvane::test::probeMedia(path);
    EXPECT_GT(probe.seconds, 0.3);
    EXPECT_LE(probe.seconds, double(clip.size() / 2) / PulseDaemon::kRate + 0.1);
}
