#pragma once

#include "tests/app/dictation/DictationFakes.h"

#include "app/audio/MicrophoneRecorder.h"
#include "app/dictation/DictationReplacementService.h"
#include "app/dictation/DictationService.h"
#include "app/settings/SettingsModel.h"
#include "app/transcription/models/ModelHubDownloader.h"
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "app/transcription/models/SpeechModelCatalog.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/telemetry/RemoteLogger.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/ProcessCpuTime.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace corvane::test {

// The on-device engine recognising only the recorded file after the stop,
// as before dictations were decoded while spoken (for comparisons).
class WholeFileDictationEngine final : public DictationSpeechEngine {
public:
    explicit WholeFileDictationEngine(DictationSpeechEngine& engine)
        : m_engine(engine)
    {
    }
    bool isModelReady() const override { return m_engine.isModelReady(); }
    bool isRuntimeReady() const override { return m_engine.isRuntimeReady(); }
    QCoro::Task<LocalTranscriptionResult> transcribe(
        QString path, std::function<void()> onModelReady, CancellationToken token) override
    {
        return m_engine.transcribe(std::move(path), std::move(onModelReady), std::move(token));
    }

private:
    DictationSpeechEngine& m_engine;
};

// One on-device dictation over real parts: a private sound server's pipe
// microphone, the recorder writing AAC, pocketsphinx with Debian's English
// model, the history and the rules; fakes stand for the hotkeys, the windows,
// the field and the inserter. Needs a running PulseDaemon and a test home.
class RealDictationPipeline {
public:
    static constexpr const char* modelFolder = "/usr/share/pocketsphinx/model/en-us";

    struct Run {
        std::optional<QString> text; // as it reached the inserter
        double releaseToTextMs = -1; // from the stop to the inserter
        double cpuSeconds = 0; // capture and recognition, this process
        double audioSeconds = 0;
    };

    // `live`: the words are recognised while they are spoken; otherwise only
    // from the recorded file after the stop.
    // `whisperModel`: a whisper model folder (test-models/whisper-tiny)
    // linked into the service's place, so dictation runs on it; empty,
    // pocketsphinx.
    // `recordingFolder`: where the recorder writes its files; the home by default.
    // `realHotkeys`: the hotkeys the coordinator listens to instead of the fake.
    // `enhancer`: text enhancement is on (for a signed-in user) through it;
    // none, it is off.
    explicit RealDictationPipeline(const QString& home, bool live = true, const QString& whisperModel = {},
        const QString& recordingFolder = {}, DictationHotkeys* realHotkeys = nullptr,
        DictationEnhancer* enhancer = nullptr)
        : m_defaults(home + QStringLiteral("/dictation-defaults.json"))
        , m_downloader()
        , m_analytics(false, nullptr)
    {
        SpeechModelCatalog::setInstalledModelFolderForTesting(QString::fromLatin1(modelFolder));
        QVariantMap info;
        info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.velbor.lumenscribe.debug"));
        RemoteLogger::Options o;
        o.ownThread = false;
        o.tokenProvider = [] { return std::optional<QString>(); };
        m_logger = std::make_unique<RemoteLogger>(m_defaults, Bundle(QString(), info), std::nullopt, o);
        m_audio = std::make_unique<PulseAudioSystem>();
        MicrophoneRecorder::Dependencies r;
        r.audio = m_audio.get();
        r.remoteLogger = m_logger.get();
        r.defaults = &m_defaults;
        r.temporaryFolder = recordingFolder.isEmpty() ? home : recordingFolder;
        m_recorder = std::make_unique<MicrophoneRecorder>(std::move(r));
        m_microphone = std::make_unique<MicrophoneRecorderDictation>(*m_recorder);
        m_speechService = std::make_unique<OnDeviceSpeechService>(OnDeviceSpeechService::Services {
            SettingsModel::shared().transcription(), m_defaults, m_analytics, m_downloader, Clock::system(), {}, {} });
        if (!whisperModel.isEmpty()) {
            SpeechModelCatalog::setWhisperModelForTesting(QFileInfo(whisperModel).fileName());
            const QString place = m_speechService->repositoryFolder(SpeechModelRepository::whisper);
            QDir().mkpath(QFileInfo(place).path());
            QFile::remove(place);
            QFile::link(whisperModel, place);
            m_speechService->refreshModelStates();
        }
        m_speechService->asrRuntime().setKeepWarm(true);
        m_speech = std::make_unique<OnDeviceDictationEngine>(*m_speechService);
        m_wholeFile = std::make_unique<WholeFileDictationEngine>(*m_speech);
        DictationService::Dependencies h;
        h.defaults = &m_defaults;
        h.remoteLogger = m_logger.get();
        h.recoveryDirectory = home + QStringLiteral("/Recovery");
        history = std::make_unique<DictationService>(h);
        rules = std::make_unique<DictationReplacementService>(m_defaults);

        frontmost.front = app(4242, "org.gnome.TextEditor", "Text Editor");
        DictationCoordinator::Dependencies d;
        d.hotkeys = realHotkeys ? realHotkeys : &hotkeys;
        d.microphone = m_microphone.get();
        d.frontmost = &frontmost;
        d.focusedField = &field;
        d.history = history.get();
        d.rules = rules.get();
        d.speech = live ? static_cast<DictationSpeechEngine*>(m_speech.get()) : m_wholeFile.get();
        d.inserter = &inserter;
        d.remoteLogger = m_logger.get();
        d.overlay.defaults = &m_defaults;
        d.dictationProvider = [] { return TranscriptionProviderType::local; };
        d.enhancer = enhancer;
        d.llmEnhancement = [enhancer] { return enhancer != nullptr; };
        d.isAuthenticated = [enhancer] { return enhancer != nullptr; };
        coordinator = std::make_unique<DictationCoordinator>(std::move(d));
    }

    ~RealDictationPipeline()
    {
        coordinator.reset();
        m_speechService.reset();
        m_recorder.reset();
        SpeechModelCatalog::setInstalledModelFolderForTesting({});
        SpeechModelCatalog::setWhisperModelForTesting({});
    }

    // The recognizer is loaded, so a dictation measures itself, not the load.
    bool loadModel(int timeoutMs = 60000)
    {
        return waitFor([this] { return m_speechService->asrRuntime().hasResource(); }, timeoutMs);
    }

    OnDeviceSpeechService& speechService() { return *m_speechService; }
    DictationMicrophone& microphone() { return *m_microphone; }

    // Starts a dictation, plays `pcm` (16-bit mono at 16 kHz) into the
    // microphone, stops once it has been heard and waits for the text.
    // A dictation whose text did not come within the wait gives none; the
    // next one waits for it to end first (as long again), so that its text
    // is never taken for the next one's.
    Run dictate(PulseDaemon& daemon, const QByteArray& pcm, int timeoutMs = 30000)
    {
        Run run;
        run.audioSeconds = double(pcm.size() / 2) / PulseDaemon::kRate;
        if (m_stopping && !waitFor([this] { return *m_stopping; }, m_stoppingWaitMs))
            return run;
        m_stopping.reset();
        const double cpuBefore = processCpuSeconds();
        coordinator->startDictation(QStringLiteral("hotkey"));
        // A slow start is waited for as long as the text: a dictation left
        // recording would take the next one's speech as its own.
        if (!waitFor([this] { return m_microphone->isRecording(); }, timeoutMs))
            return run;
        daemon.play(0, pcm);
        waitFor([&] { return daemon.pendingSeconds(0) == 0; }, timeoutMs);
        // The last written samples still travel through the server.
        waitFor([] { return false; }, 250);
        QElapsedTimer release;
        inserter.onInsert = [&](const QString& text) {
            run.releaseToTextMs = double(release.nsecsElapsed()) / 1e6;
            run.text = text;
        };
        release.start();
        // Owned by the stop as much as by this call, which may return first.
        auto done = std::make_shared<bool>(false);
        auto stopping = [](DictationCoordinator& c, std::shared_ptr<bool> finished) -> QCoro::Task<> {
            QCoro::Task<> s = c.stopDictation();
            co_await s;
            *finished = true;
        }(*coordinator, done);
        if (!waitFor([&] { return *done; }, timeoutMs)) {
            m_stopping = done;
            m_stoppingWaitMs = timeoutMs;
        }
        inserter.onInsert = nullptr;
        run.cpuSeconds = processCpuSeconds() - cpuBefore;
        return run;
    }

    // Sleeps between looks: a loop that only processes events spins a core,
    // which the recognizer then waits for and the CPU figure counts.
    template <typename Done> static bool waitFor(Done done, int ms) { return waitUntil(std::move(done), ms); }

    FakeHotkeys hotkeys;
    FakeFrontmost frontmost;
    FakeFocusedField field;
    FakeInserter inserter;
    std::unique_ptr<DictationService> history;
    std::unique_ptr<DictationReplacementService> rules;
    std::unique_ptr<DictationCoordinator> coordinator;

private:
    // The stop of a dictation that gave no text within its wait.
    std::shared_ptr<bool> m_stopping;
    int m_stoppingWaitMs = 0;
    UserDefaults m_defaults;
    ModelHubDownloader m_downloader;
    AnalyticsService m_analytics;
    std::unique_ptr<RemoteLogger> m_logger;
    std::unique_ptr<PulseAudioSystem> m_audio;
    std::unique_ptr<MicrophoneRecorder> m_recorder;
    std::unique_ptr<MicrophoneRecorderDictation> m_microphone;
    std::unique_ptr<OnDeviceSpeechService> m_speechService;
    std::unique_ptr<OnDeviceDictationEngine> m_speech;
    std::unique_ptr<WholeFileDictationEngine> m_wholeFile;
};

} // namespace corvane::test
