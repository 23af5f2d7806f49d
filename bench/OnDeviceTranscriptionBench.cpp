// On-device recognition through the local transcription queue: the five
// LibriVox clips of pocketsphinx-testdata (word error rate and real-time
// factor, from the source files and from a meeting's recorded track and
// mixed file), the peak memory of a diarized recording of up to two hours,
// a ten-minute file through the queue on an idle and on a loaded machine, and the
// merger over a two-hour stream of words and speaker segments. The argument
// `engine` picks the model: 0 pocketsphinx, 1 whisper-tiny, 2 whisper-base
// (the whisper models from test-models/ in the build folder, which
// corvane_test_speech_model_fetch fills).
#include "app/diagnostics/MemoryMonitor.h"
#include "app/recording/ParallelRecordingManager.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/transcription/AudioImportService.h"
#include "app/transcription/local/LocalTranscriptionQueue.h"
#include "app/transcription/local/TranscriptionMerger.h"
#include "app/transcription/models/EnergyDetector.h"
#include "app/transcription/models/FileWindows.h"
#include "app/transcription/models/ModelHubDownloader.h"
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "app/transcription/models/Whisper.h"
#include "bench/RecordingBench.h"
#include "bench/ResidentMemory.h"
#include "core/media/AudioFileDuration.h"
#include "core/media/AudioFileReader.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/telemetry/AnalyticsService.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/Persistence.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ProcessCpuTime.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include "bench/WordErrorRate.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <whisper.h>

#include <sched.h>

#include <ctime>
#include <future>
#include <map>

namespace {

using namespace corvane;

const QString kFolder = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/");

// The whisper model folder of an `engine` argument; empty for pocketsphinx.
QString whisperModel(int64_t engine)
{
    if (engine <= 0)
        return {};
    return QStringLiteral(CORVANE_TEST_SPEECH_MODELS "/") + (engine == 1 ? "whisper-tiny" : "whisper-base");
}

using bench::edits;
using bench::words;

// Keeps what the queue reports.
class CollectingDelegate final : public LocalTranscriptionQueueDelegate {
public:
    void updateTranscriptionStatus(const QUuid&, TranscriptionStatus, ModelContext*) override { ++statusUpdates; }
    QCoro::Task<> transcriptionCompleted(QUuid id, TranscriptionResult result, ModelContext*) override
    {
        results[id] = std::move(result);
        co_return;
    }
    QCoro::Task<> transcriptionFailed(QUuid id, QString message, ModelContext*, bool) override
    {
        failures[id] = message;
        co_return;
    }
    std::map<QUuid, TranscriptionResult> results;
    std::map<QUuid, QString> failures;
    int statusUpdates = 0;
};

// The application's queue over the real speech service, a store file and
// the recordings folder of a private home.
class QueueHarness {
public:
    explicit QueueHarness(int64_t engine = 0)
        : m_analytics(false, nullptr)
        , m_service(OnDeviceSpeechService::Services { SettingsModel::shared().transcription(), UserDefaults::standard(),
              m_analytics, m_downloader, Clock::system(), {}, {} })
        , m_engine(m_service)
        , m_store(CorvaneModelSchema::schema(),
              ModelConfiguration::file(m_home.dataHome() + QStringLiteral("/store/default.store")))
    {
        SpeechModelCatalog::setInstalledModelFolderForTesting(QStringLiteral("/usr/share/pocketsphinx/model/en-us"));
        // The stand-in diarizer has no files: its folder says it is installed.
        QDir().mkpath(m_service.repositoryFolder(SpeechModelRepository::diarization));
        if (const QString model = whisperModel(engine); !model.isEmpty()) {
            SpeechModelCatalog::setWhisperModelForTesting(QFileInfo(model).fileName());
            QFile::link(model, m_service.repositoryFolder(SpeechModelRepository::whisper));
        }
        m_service.refreshModelStates();
        // The service's first load, when it was made, found no whisper model.
        m_service.asrRuntime().markNeedsReload();
        m_ready = engine == 0 || m_service.whisperModelState().isReady();
        // As for a user who chose on-device transcription: the models stay
        // loaded between recordings, whatever the speaker setting.
        SettingsModel::shared().transcription().provider.set(TranscriptionProviderType::local);
        m_service.asrRuntime().setKeepWarm(true);
        test::waitUntil([&] { return m_service.asrRuntime().hasResource(); }, 60000);
        LocalTranscriptionQueue::Services services;
        services.engine = &m_engine;
        services.analytics = &m_analytics;
        m_queue = std::make_unique<LocalTranscriptionQueue>(services);
        m_queue->setDelegate(&m_delegate);
        QObject::connect(
            m_queue.get(), &LocalTranscriptionQueue::runProgressChanged, [this](const QUuid&, int percent) {
                if (percent > 0)
                    ++m_progressUpdates;
            });
        m_note = std::make_shared<Note>(QStringLiteral("Bench"), QString(), std::nullopt, QString(), std::nullopt,
            std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_);
        m_store.mainContext().insert(m_note);
        m_store.mainContext().save();
        QDir().mkpath(recordingsFolder());
    }
    ~QueueHarness()
    {
        m_queue.reset();
        SpeechModelCatalog::setInstalledModelFolderForTesting({});
        SpeechModelCatalog::setWhisperModelForTesting({});
    }
    // The engine asked for is in place.
    bool ready() const { return m_ready; }
    OnDeviceSpeechService& service() { return m_service; }

    QString recordingsFolder() const { return m_home.documents() + QStringLiteral("/recordings"); }
    void setDiarization(bool on) { SettingsModel::shared().transcription().localDiarizationEnabled.set(on); }

    // The speech service's diarized transcription of a file in the
    // recordings folder, without the queue's time-out.
    std::optional<LocalTranscriptionResult> transcribeWithSpeakers(const QString& name, int timeoutMs)
    {
        try {
            return test::runTask(
                m_engine.transcribeWithDiarization(recordingsFolder() + u'/' + name, std::nullopt, {}, {}), timeoutMs);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // Queues a file already in the recordings folder and waits for its
    // outcome; a failure aborts the benchmark. A recording made or imported
    // by the application knows its `duration`; without one the queue
    // measures the file first.
    std::optional<TranscriptionResult> transcribe(const QString& name, int timeoutMs, double duration = 0)
    {
        // In the language a new recording gets: the settings' default.
        auto recording = std::make_shared<NoteRecording>(
            duration, 0, toRaw(SettingsModel::shared().transcription().defaultLanguage.value()));
        recording->setOriginalFilename(name);
        recording->setLocalFilePath(QStringLiteral("recordings/") + name);
        m_note->addToRecordings(recording);
        auto transcription = std::make_shared<LocalTranscription>(QString());
        recording->setTranscription(transcription);
        m_store.mainContext().save();
        const QUuid id = transcription->id();
        m_queue->enqueue(*recording, m_store.mainContext());
        test::waitUntil([&] { return m_delegate.results.contains(id) || m_delegate.failures.contains(id); }, timeoutMs);
        if (!m_delegate.results.contains(id))
            return std::nullopt;
        return m_delegate.results[id];
    }

    // Imports `source` as a user would (the import service copies it into
    // the documents and starts its transcription on the queue), then waits
    // for the transcription's outcome.
    std::optional<TranscriptionResult> importAndTranscribe(const QString& source, int timeoutMs)
    {
        AudioImportService::Services services;
        services.clock = &Clock::system();
        services.cloudFiles = &CloudFileStatus::platform();
        services.settings = &SettingsModel::shared().transcription();
        services.documentsDirectory = [this] { return std::optional<QString>(m_home.documents()); };
        services.temporaryFolder = m_home.path() + QStringLiteral("/tmp");
        AudioImportService importer(services);
        std::optional<QUuid> id;
        importer.setTranscriber([&](const std::shared_ptr<NoteRecording>& recording, ModelContext& context) {
            auto transcription = std::make_shared<LocalTranscription>(QString());
            recording->setTranscription(transcription);
            context.save();
            id = transcription->id();
            m_queue->enqueue(*recording, context);
        });
        try {
            test::runTask(importer.importFile(QUrl::fromLocalFile(source), m_store.mainContext(), true), timeoutMs);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        if (!id)
            return std::nullopt;
        test::waitUntil(
            [&] { return m_delegate.results.contains(*id) || m_delegate.failures.contains(*id); }, timeoutMs);
        if (!m_delegate.results.contains(*id))
            return std::nullopt;
        return m_delegate.results[*id];
    }
    int statusUpdates() const { return m_delegate.statusUpdates; }
    int progressUpdates() const { return m_progressUpdates; }

private:
    test::TestHome m_home;
    AnalyticsService m_analytics;
    ModelHubDownloader m_downloader;
    OnDeviceSpeechService m_service;
    OnDeviceSpeechEngine m_engine;
    ModelContainer m_store;
    std::shared_ptr<Note> m_note;
    CollectingDelegate m_delegate;
    std::unique_ptr<LocalTranscriptionQueue> m_queue;
    int m_progressUpdates = 0;
    bool m_ready = false;
};

bool harnessReady(benchmark::State& state, const QueueHarness& harness)
{
    if (harness.ready())
        return true;
    state.SkipWithError("the whisper model is not in test-models/ (corvane_test_speech_model_fetch fetches it)");
    return false;
}

void BM_LibriVoxWordErrorRate(benchmark::State& state)
{
    QueueHarness harness(state.range(0));
    if (!harnessReady(state, harness))
        return;
    harness.setDiarization(false);
    const auto clips = bench::librivoxClips(kFolder);
    QHash<QString, double> durations;
    for (const auto& [path, reference] : clips) {
        QFile::copy(path, harness.recordingsFolder() + u'/' + QFileInfo(path).fileName());
        durations[path] = AudioFileDuration::of(path).value_or(AudioFileDuration {}).seconds();
    }
    int errors = 0, total = 0;
    double audioSeconds = 0, runSeconds = 0, cpuSeconds = 0, maxClipSeconds = 0;
    for (auto _ : state) {
        errors = total = 0;
        audioSeconds = runSeconds = 0;
        const double cpuBefore = test::processCpuSeconds();
        maxClipSeconds = 0;
        for (const auto& [path, reference] : clips) {
            QElapsedTimer timer;
            timer.start();
            const std::optional<TranscriptionResult> result
                = harness.transcribe(QFileInfo(path).fileName(), 120000, durations.value(path));
            runSeconds += timer.nsecsElapsed() / 1e9;
            maxClipSeconds = std::max(maxClipSeconds, timer.nsecsElapsed() / 1e9);
            if (!result) {
                state.SkipWithError("a clip failed");
                return;
            }
            audioSeconds += result->duration.value_or(0);
            errors += edits(reference, words(result->text));
            total += int(reference.size());
        }
        cpuSeconds = test::processCpuSeconds() - cpuBefore;
    }
    state.counters["wer_percent"] = 100.0 * errors / std::max(1, total);
    state.counters["errors"] = errors;
    state.counters["words"] = total;
    state.counters["audio_seconds"] = audioSeconds;
    state.counters["rtf"] = audioSeconds > 0 ? runSeconds / audioSeconds : 0;
    state.counters["cpu_rtf"] = audioSeconds > 0 ? cpuSeconds / audioSeconds : 0;
    state.counters["max_clip_s"] = maxClipSeconds;
}
BENCHMARK(BM_LibriVoxWordErrorRate)->ArgName("engine")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);

// The engine alone on the same clips and converted whisper-tiny file, as
// the engine's own command-line tool runs them with the application's
// settings (`-l en -t N -ac A`: its thread count and its audio context for
// the clip's length): the file
// route above adds the ratio of its time (engine:1) to this one's.
void BM_LibriVoxEngineAlone(benchmark::State& state)
{
    const QByteArray model = QByteArrayLiteral(CORVANE_TEST_SPEECH_MODELS "/whisper-tiny/ggml-model.bin");
    if (!QFileInfo::exists(QString::fromUtf8(model))) {
        state.SkipWithError("the whisper model is not in test-models/ (corvane_test_speech_model_fetch fetches it)");
        return;
    }
    whisper_log_set([](ggml_log_level, const char*, void*) { }, nullptr);
    whisper_context_params contextParams = whisper_context_default_params();
    contextParams.use_gpu = false;
    whisper_context* context = whisper_init_from_file_with_params(model.constData(), contextParams);
    if (!context) {
        state.SkipWithError("the engine refused the model");
        return;
    }
    const auto free = qScopeGuard([context] { whisper_free(context); });
    std::vector<std::pair<std::vector<float>, QStringList>> clips;
    for (const auto& [path, reference] : bench::librivoxClips(kFolder)) {
        std::vector<float> pcm = AudioFileReader::readMono(path, 16000);
        if (pcm.empty()) {
            state.SkipWithError("a clip could not be read");
            return;
        }
        clips.emplace_back(std::move(pcm), reference);
    }
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = std::clamp(QThread::idealThreadCount(), 1, 4);
    params.language = "en";
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    int errors = 0, total = 0;
    double maxClipSeconds = 0;
    double workingStateMs = 0;
    for (auto _ : state) {
        errors = total = 0;
        maxClipSeconds = 0;
        workingStateMs = 0;
        for (const auto& [pcm, reference] : clips) {
            // What making and freeing a working state of its own costs, as
            // the application's route does for each recognition (not timed
            // here).
            state.PauseTiming();
            QElapsedTimer made;
            made.start();
            whisper_free_state(whisper_init_state(context));
            workingStateMs += made.nsecsElapsed() / 1e6;
            state.ResumeTiming();
            params.audio_ctx = Whisper::audioContextFor(pcm.size(), whisper_n_audio_ctx(context));
            QElapsedTimer timer;
            timer.start();
            if (whisper_full(context, params, pcm.data(), int(pcm.size())) != 0) {
                state.SkipWithError("the engine failed on a clip");
                return;
            }
            maxClipSeconds = std::max(maxClipSeconds, timer.nsecsElapsed() / 1e9);
            QString text;
            for (int i = 0; i < whisper_full_n_segments(context); ++i)
                text += QString::fromUtf8(whisper_full_get_segment_text(context, i));
            errors += edits(reference, words(text));
            total += int(reference.size());
        }
    }
    state.counters["wer_percent"] = 100.0 * errors / std::max(1, total);
    state.counters["max_clip_s"] = maxClipSeconds;
    state.counters["working_state_ms"] = workingStateMs;
}
BENCHMARK(BM_LibriVoxEngineAlone)->Unit(benchmark::kMillisecond)->Iterations(1);

// A meeting as the capture engine records one: the clip is spoken into the
// 48 kHz mono microphone track (`remote` false) or comes in on the 48 kHz
// stereo system track (`remote` true), the other track stays silent; the
// writers use the manager's own bit rate and sample rate. Answers the
// speaking track's segment file and the mixed M4A of the background
// conversion, both copied into `folder` under `stem`.
std::optional<std::pair<QString, QString>> recordClipAsMeeting(
    const QString& clip, const QString& folder, const QString& stem, bool remote)
{
    constexpr AudioStreamFormat kSystem { 48000, 2 };
    constexpr AudioStreamFormat kMic { 48000, 1 };
    const std::vector<float> samples = AudioFileReader::readMono(clip, 48000);
    QTemporaryDir dir;
    bench::AudioTimeClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
    ParallelRecordingManager manager(clock, {}, dir.path());
    manager.start(kSystem, kMic);
    AudioPCMBuffer system(kSystem, 480);
    AudioPCMBuffer mic(kMic, 480);
    AudioPCMBuffer& speaking = remote ? system : mic;
    AudioPCMBuffer& silent = remote ? mic : system;
    for (int c = 0; c < silent.channelCount(); ++c)
        std::fill_n(silent.channel(c), 480, 0.0f);
    silent.setFrameLength(480);
    // A second of silence on each side, as around speech in a meeting.
    const size_t lead = 48000;
    const size_t total = samples.size() + 2 * lead;
    for (size_t at = 0, i = 1; at < total; at += 480, ++i) {
        for (int f = 0; f < 480; ++f) {
            const size_t k = at + size_t(f);
            const float v = k >= lead && k - lead < samples.size() ? samples[k - lead] : 0.0f;
            for (int c = 0; c < speaking.channelCount(); ++c)
                speaking.channel(c)[f] = v;
        }
        speaking.setFrameLength(480);
        manager.writeSystemBuffer(system, NAN, NAN);
        manager.writeMicBuffer(mic, NAN, NAN);
        clock.advance(10);
        if (i % 100 == 0) {
            bench::waitForEncoder(manager.systemWriter());
            bench::waitForEncoder(manager.micWriter());
        }
    }
    const auto result = bench::wait(manager.finishQuick());
    const QList<ParallelRecordingManager::AudioSegment>& segments = remote ? result.systemSegments : result.micSegments;
    if (!result.systemURL || !result.micURL || !result.targetMixedURL || segments.size() != 1)
        return std::nullopt;
    // The conversion removes the segments it has mixed: the track is kept first.
    const QString track = stem + QStringLiteral("_track.aac");
    QFile::remove(folder + u'/' + track);
    if (!QFile::copy(segments.front().url, folder + u'/' + track))
        return std::nullopt;
    std::promise<ParallelRecordingManager::ConversionResult> done;
    manager.startBackgroundConversion(*result.systemURL, result.micURL, *result.targetMixedURL, result.systemSegments,
        result.micSegments, [&](const ParallelRecordingManager::ConversionResult& r) { done.set_value(r); });
    const auto converted = done.get_future().get();
    if (converted.kind != ParallelRecordingManager::ConversionResult::Kind::success)
        return std::nullopt;
    const QString mixed = stem + QStringLiteral("_mixed.m4a");
    QFile::remove(folder + u'/' + mixed);
    if (!QFile::copy(converted.url, folder + u'/' + mixed))
        return std::nullopt;
    return std::make_pair(track, mixed);
}

// The five clips recorded as a meeting (argument `remote`: 0 spoken into
// the microphone, 1 heard on the system audio), then transcribed on the
// device from the speaking track's segment file and from the mixed file.
// The source files' figure is BM_LibriVoxWordErrorRate's.
void BM_MeetingTrackWordErrorRate(benchmark::State& state)
{
    const bool remote = state.range(0) != 0;
    QueueHarness harness(state.range(1));
    if (!harnessReady(state, harness))
        return;
    harness.setDiarization(false);
    const auto clips = bench::librivoxClips(kFolder);
    int trackErrors = 0, mixedErrors = 0, total = 0;
    qint64 trackBytes = 0;
    double audioSeconds = 0;
    for (auto _ : state) {
        trackErrors = mixedErrors = total = 0;
        trackBytes = 0;
        audioSeconds = 0;
        for (const auto& [path, reference] : clips) {
            const auto files
                = recordClipAsMeeting(path, harness.recordingsFolder(), QFileInfo(path).baseName(), remote);
            if (!files) {
                state.SkipWithError("a clip could not be recorded");
                return;
            }
            trackBytes += QFileInfo(harness.recordingsFolder() + u'/' + files->first).size();
            const std::optional<TranscriptionResult> track = harness.transcribe(files->first, 120000);
            const std::optional<TranscriptionResult> mixed = harness.transcribe(files->second, 120000);
            if (!track || !mixed) {
                state.SkipWithError("a clip failed");
                return;
            }
            audioSeconds += double(AudioFileReader::readMono(path, 16000).size()) / 16000.0 + 2.0;
            trackErrors += edits(reference, words(track->text));
            mixedErrors += edits(reference, words(mixed->text));
            total += int(reference.size());
        }
    }
    state.counters["track_wer_percent"] = 100.0 * trackErrors / std::max(1, total);
    state.counters["mixed_wer_percent"] = 100.0 * mixedErrors / std::max(1, total);
    state.counters["words"] = total;
    state.counters["track_kbit_per_s"] = audioSeconds > 0 ? double(trackBytes) * 8 / 1000 / audioSeconds : 0;
}
BENCHMARK(BM_MeetingTrackWordErrorRate)
    ->ArgNames({ "remote", "engine" })
    ->ArgsProduct({ { 0, 1 }, { 0, 1, 2 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The LibriVox clips back to back for `seconds`, as a 16 kHz 16-bit WAV file.
void writeHourOfSpeech(const QString& path, double seconds)
{
    std::vector<float> clip;
    for (const auto& [file, reference] : bench::librivoxClips(kFolder)) {
        const std::vector<float> samples = AudioFileReader::readMono(file, 16000);
        clip.insert(clip.end(), samples.begin(), samples.end());
        clip.insert(clip.end(), 8000, 0.0f); // half a second between speakers
    }
    // One round through the fixture's writer, then its samples over and over:
    // the file that writer gives for the whole length, in a fraction of its time.
    const QString round = path + QStringLiteral(".round.wav");
    test::writeWav(
        round, 16000, 1, qint64(clip.size()), [&clip](qint64 frame, int) { return double(clip[size_t(frame)]); });
    QFile roundFile(round);
    roundFile.open(QIODevice::ReadOnly);
    const QByteArray header = roundFile.read(44);
    const QByteArray samples = roundFile.readAll();
    roundFile.close();
    QFile::remove(round);
    const qint64 bytes = qint64(seconds * 16000) * 2;
    QByteArray head = header;
    const auto putLe32 = [&head](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            head[at + i] = char((value >> (8 * i)) & 0xff);
    };
    putLe32(4, quint32(36 + bytes));
    putLe32(40, quint32(bytes));
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(head);
    for (qint64 written = 0; written < bytes; written += samples.size())
        out.write(samples.constData(), std::min<qint64>(samples.size(), bytes - written));
}

// Peak resident memory while an hour is transcribed with speakers, and what
// stays resident once it is done ("rss_after_mb") and once the pool's work
// after it has run too ("rss_after_pool_mb"). The
// speech service is called directly: on a loaded machine the queue's
// fifteen-minute limit for an hour may end the run first.
void BM_DiarizedHourPeakMemory(benchmark::State& state)
{
    const double seconds = double(state.range(0));
    QueueHarness harness(state.range(1));
    if (!harnessReady(state, harness))
        return;
    harness.setDiarization(true);
    const QString name = QStringLiteral("hour.wav");
    writeHourOfSpeech(harness.recordingsFolder() + u'/' + name, seconds);
    double peakMB = 0, baseMB = 0, runSeconds = 0, cpuSeconds = 0, afterMB = 0, releasedMB = 0;
    qsizetype segments = 0;
    for (auto _ : state) {
        baseMB = double(bench::statusKilobytes("VmRSS:")) / 1024;
        bench::resetPeakResidentMemory();
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = test::processCpuSeconds();
        const std::optional<LocalTranscriptionResult> result = harness.transcribeWithSpeakers(name, 3 * 3600 * 1000);
        runSeconds = timer.nsecsElapsed() / 1e9;
        cpuSeconds = test::processCpuSeconds() - cpuBefore;
        peakMB = double(bench::statusKilobytes("VmHWM:")) / 1024;
        afterMB = double(bench::statusKilobytes("VmRSS:")) / 1024;
        QThreadPool::globalInstance()->waitForDone(10000);
        releasedMB = double(bench::statusKilobytes("VmRSS:")) / 1024;
        if (!result) {
            state.SkipWithError("the hour failed");
            return;
        }
        segments = qsizetype(result->segments.size());
    }
    state.counters["peak_rss_mb"] = peakMB;
    state.counters["rss_before_mb"] = baseMB;
    state.counters["rss_after_mb"] = afterMB;
    state.counters["rss_after_pool_mb"] = releasedMB;
    state.counters["segments"] = double(segments);
    state.counters["rtf"] = runSeconds / seconds;
    state.counters["cpu_rtf"] = cpuSeconds / seconds;
}
BENCHMARK(BM_DiarizedHourPeakMemory)
    ->ArgNames({ "seconds", "engine" })
    ->Args({ 60, 0 })
    ->Args({ 600, 0 })
    ->Args({ 3600, 0 })
    ->Args({ 7200, 0 })
    ->Args({ 600, 1 })
    ->Args({ 3600, 1 })
    ->Args({ 7200, 1 })
    ->Args({ 600, 2 })
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// What a long file costs apart from the engine: the file read window by
// window as the recognizer reads it (the frames' loudness kept), then its
// speakers separated from that and a second reading (`whole` 0), against
// the samples read whole and separated from them as before (`whole` 1).
// Peak resident memory above the start, and the time.
void BM_LongFileReadAndSeparated(benchmark::State& state)
{
    const double seconds = double(state.range(0));
    const bool whole = state.range(1) != 0;
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/long.wav");
    writeHourOfSpeech(path, seconds);
    double peakMB = 0, baseMB = 0, runSeconds = 0;
    size_t segments = 0, windows = 0;
    for (auto _ : state) {
        baseMB = double(bench::statusKilobytes("VmRSS:")) / 1024;
        bench::resetPeakResidentMemory();
        QElapsedTimer timer;
        timer.start();
        const SpeakerDiarizer diarizer { DiarizerConfiguration() };
        if (whole) {
            const std::vector<qint16> samples = AudioFileReader::readMono16(path, 16000);
            windows = EnergyDetector::utterances(samples).size();
            segments = diarizer.diarize(samples, 16000).size();
        } else {
            FileWindows reading(path, 30.0);
            for (windows = 0; reading.next(); ++windows)
                benchmark::DoNotOptimize(reading.samples().data());
            segments = diarizer.diarize(std::move(reading).heard()).size();
        }
        runSeconds = timer.nsecsElapsed() / 1e9;
        peakMB = double(bench::statusKilobytes("VmHWM:")) / 1024;
    }
    state.counters["peak_rss_mb"] = peakMB;
    state.counters["peak_above_start_mb"] = peakMB - baseMB;
    state.counters["windows"] = double(windows);
    state.counters["segments"] = double(segments);
    state.counters["seconds_per_audio_hour"] = runSeconds / seconds * 3600;
}
BENCHMARK(BM_LongFileReadAndSeparated)
    ->ArgNames({ "seconds", "whole" })
    ->ArgsProduct({ { 600, 3600, 7200 }, { 0, 1 } })
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// Another job busy on every core this process may use (the cores of its
// affinity: two under `taskset -c 0,1`), for as long as it lives.
class CoreLoad {
public:
    explicit CoreLoad(bool on)
    {
        if (!on)
            return;
        cpu_set_t cores;
        CPU_ZERO(&cores);
        sched_getaffinity(0, sizeof(cores), &cores);
        for (int i = 0; i < CPU_COUNT(&cores); ++i) {
            auto spinner = std::make_unique<QProcess>();
            spinner->start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("while :; do :; done") });
            spinner->waitForStarted(5000);
            m_spinners.push_back(std::move(spinner));
        }
    }
    ~CoreLoad()
    {
        for (const auto& spinner : m_spinners) {
            spinner->kill();
            spinner->waitForFinished(5000);
        }
    }
    int jobs() const { return int(m_spinners.size()); }

private:
    std::vector<std::unique_ptr<QProcess>> m_spinners;
};

// A ten-minute recording through the local queue, as an import is
// transcribed (its time limit included), on an idle machine (`load` 0) and
// with another job on each of the process's cores (`load` 1): whether it
// finishes, its real-time factor and the peak resident memory.
void BM_TenMinuteFileThroughTheQueue(benchmark::State& state)
{
    const double seconds = double(state.range(0));
    QueueHarness harness(state.range(1));
    if (!harnessReady(state, harness))
        return;
    harness.setDiarization(false);
    const QString name = QStringLiteral("ten-minutes.wav");
    writeHourOfSpeech(harness.recordingsFolder() + u'/' + name, seconds);
    double runSeconds = 0, peakMB = 0;
    qsizetype characters = 0;
    int loadJobs = 0;
    for (auto _ : state) {
        const CoreLoad load(state.range(2) != 0);
        loadJobs = load.jobs();
        bench::resetPeakResidentMemory();
        QElapsedTimer timer;
        timer.start();
        const std::optional<TranscriptionResult> result = harness.transcribe(name, 3 * 3600 * 1000);
        runSeconds = timer.nsecsElapsed() / 1e9;
        peakMB = double(bench::statusKilobytes("VmHWM:")) / 1024;
        if (!result) {
            state.SkipWithError("the file failed in the queue");
            return;
        }
        characters = result->text.size();
    }
    state.counters["rtf"] = runSeconds / seconds;
    state.counters["peak_rss_mb"] = peakMB;
    state.counters["characters"] = double(characters);
    state.counters["load_jobs"] = loadJobs;
}
BENCHMARK(BM_TenMinuteFileThroughTheQueue)
    ->ArgNames({ "seconds", "engine", "load" })
    ->Args({ 600, 1, 0 })
    ->Args({ 600, 1, 1 })
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// CPU time of the calling thread: a gap between ticks that the main thread
// spent running is work of ours; the rest of a gap it waited for a core.
qint64 threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// An hour of speech imported as a file and transcribed on the device, with
// the main thread watched as a window's would be: a 10 ms timer's longest
// gap between two ticks is the longest stall, with the main thread's own
// CPU time in it, and the longest time it ran between two ticks. Status
// and progress updates are what the queue reports to the list while it
// runs.
void BM_ImportHourMainThread(benchmark::State& state)
{
    const double seconds = double(state.range(0));
    QueueHarness harness(state.range(1));
    if (!harnessReady(state, harness))
        return;
    harness.setDiarization(false);
    QTemporaryDir sources;
    const QString source = sources.path() + QStringLiteral("/hour.wav");
    writeHourOfSpeech(source, seconds);
    qint64 longestGapNs = 0, longestGapBusyNs = 0, longestBusyNs = 0, ticks = 0;
    double runSeconds = 0, longestGapAt = 0;
    qsizetype characters = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        QTimer watch;
        watch.setTimerType(Qt::PreciseTimer);
        watch.setInterval(10);
        QElapsedTimer timer;
        qint64 cpuAtTick = 0;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const qint64 busy = threadCpuNs() - cpuAtTick;
            if (sinceTick.nsecsElapsed() > longestGapNs) {
                longestGapNs = sinceTick.nsecsElapsed();
                longestGapAt = timer.nsecsElapsed() / 1e9;
                longestGapBusyNs = busy;
            }
            longestBusyNs = std::max(longestBusyNs, busy);
            cpuAtTick = threadCpuNs();
            sinceTick.start();
            ++ticks;
        });
        sinceTick.start();
        cpuAtTick = threadCpuNs();
        watch.start();
        timer.start();
        const std::optional<TranscriptionResult> result = harness.importAndTranscribe(source, 3 * 3600 * 1000);
        runSeconds = timer.nsecsElapsed() / 1e9;
        watch.stop();
        if (!result) {
            state.SkipWithError("the import failed");
            return;
        }
        characters = result->text.size();
    }
    state.counters["longest_stall_ms"] = double(longestGapNs) / 1e6;
    state.counters["longest_stall_at_s"] = longestGapAt;
    state.counters["longest_stall_busy_ms"] = double(longestGapBusyNs) / 1e6;
    state.counters["longest_busy_ms"] = double(longestBusyNs) / 1e6;
    state.counters["ticks"] = double(ticks);
    state.counters["status_updates"] = harness.statusUpdates();
    state.counters["progress_updates"] = harness.progressUpdates();
    state.counters["characters"] = double(characters);
    state.counters["rtf"] = runSeconds / seconds;
}
BENCHMARK(BM_ImportHourMainThread)
    ->ArgNames({ "seconds", "engine" })
    ->Args({ 60, 1 })
    ->Args({ 300, 1 })
    ->Args({ 3600, 0 })
    ->Args({ 3600, 1 })
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// Resident memory at rest: Local chosen with the model kept warm (engine
// 0-2), and Cloud chosen (engine -1: the service exists, no model loaded).
void BM_IdleMemory(benchmark::State& state)
{
    const int64_t engine = state.range(0);
    QueueHarness harness(std::max<int64_t>(engine, 0));
    if (!harnessReady(state, harness))
        return;
    if (engine < 0) {
        SettingsModel::shared().transcription().provider.set(TranscriptionProviderType::cloud);
        SettingsModel::shared().transcription().dictationProvider.set(TranscriptionProviderType::cloud);
        harness.service().asrRuntime().setKeepWarm(false);
        test::waitUntil([&] { return !harness.service().asrRuntime().hasResource(); }, 60000);
    }
    double rssMB = 0;
    for (auto _ : state) {
        test::waitUntil([] { return false; }, 500);
        rssMB = double(bench::statusKilobytes("VmRSS:")) / 1024;
    }
    state.counters["rss_mb"] = rssMB;
    state.counters["model_loaded"] = harness.service().asrRuntime().hasResource() ? 1 : 0;
}
BENCHMARK(BM_IdleMemory)->ArgName("engine")->DenseRange(-1, 2)->Unit(benchmark::kMillisecond)->Iterations(1);

// Two hours: 20,000 words and 2,500 speaker segments; with `outside`, every
// other word falls between the segments.
void BM_MergeTwoHours(benchmark::State& state)
{
    const bool outside = state.range(0) != 0;
    constexpr int kWords = 20000;
    constexpr int kSegments = 2500;
    constexpr double kSeconds = 7200;
    std::vector<RecognizedToken> tokens;
    const double step = kSeconds / kWords;
    for (int i = 0; i < kWords; ++i)
        tokens.push_back({ i % 10 == 0 ? QStringLiteral(" Word.") : QStringLiteral(" word"), i, i * step,
            i * step + step * 0.8, 0.9f });
    std::vector<DiarizedSegment> segments;
    const double length = kSeconds / kSegments;
    for (int i = 0; i < kSegments; ++i) {
        const double start = i * length;
        const double end = outside ? start + length * 0.5 : start + length;
        segments.push_back({ QStringLiteral("S%1").arg(i % 3), float(start), float(end) });
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(TranscriptionMerger::merge(tokens, segments));
}
BENCHMARK(BM_MergeTwoHours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
