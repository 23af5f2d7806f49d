// Recognition and speaker separation on recorded speech that no test tunes
// on (tests/assets/heldout: read and spontaneous English, seven voices, and
// meetings of two and three of them), through the application's routes:
// dictation (a private sound server's microphone, the recorder, the live
// decoder) and files (the local transcription queue; meetings with
// speakers). Word error rate per clip and overall, and whether a clip came
// out looping or longer than its speech (20 % more words than spoken); the
// diarization error rate and speaker count of each meeting.
//
// The whisper model is $CORVANE_BENCH_SPEECH_MODEL: a folder name under the
// build's test-models/ (whisper-tiny when unset) or a model folder's path.
// $CORVANE_BENCH_CLIPS (names, comma-separated) keeps only those clips.
// $CORVANE_BENCH_SPEECH_FORMAT (f16, q8_0 or q5_1) converts the model's
// weights to that format rather than the catalog's; the model's folder is
// then best one of its own (its converted file is made again there).
#include "app/settings/SettingsModel.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/transcription/local/LocalTranscriptionQueue.h"
#include "app/transcription/models/ModelHubDownloader.h"
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "app/transcription/models/SpeakerDiarizer.h"
#include "app/transcription/models/SpeechModelCatalog.h"
#include "app/transcription/models/WhisperModelFile.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/telemetry/AnalyticsService.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/Persistence.h"
#include "tests/app/dictation/RealDictationPipeline.h"
#include "tests/support/HeldOutSpeech.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include "bench/SoundBench.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace corvane;
using namespace corvane::test::HeldOutSpeech;
using corvane::test::HeldOutClip;
using corvane::test::PulseDaemon;
using corvane::test::RealDictationPipeline;
using corvane::test::SpeakerTurn;

QString modelFolder()
{
    const QString chosen = qEnvironmentVariable("CORVANE_BENCH_SPEECH_MODEL", QStringLiteral("whisper-tiny"));
    return chosen.contains(u'/') ? chosen : QStringLiteral(CORVANE_TEST_SPEECH_MODELS "/") + chosen;
}

std::vector<HeldOutClip> chosen(std::vector<HeldOutClip> clips)
{
    const QStringList names = qEnvironmentVariable("CORVANE_BENCH_CLIPS").split(u',', Qt::SkipEmptyParts);
    if (!names.isEmpty())
        std::erase_if(clips, [&names](const HeldOutClip& clip) { return !names.contains(clip.name); });
    return clips;
}

bool available(benchmark::State& state, bool needsModel)
{
    if (folder().isEmpty()) {
        state.SkipWithError("tests/assets/heldout is missing");
        return false;
    }
    if (needsModel && !QFileInfo::exists(modelFolder() + QStringLiteral("/config.json"))) {
        state.SkipWithError("the whisper model is not there (corvane_test_speech_model_fetch fetches it)");
        return false;
    }
    return true;
}

// Word error rate and the loop and length rule of each clip, as counters.
struct Score {
    int errors = 0;
    int spoken = 0;
    int loops = 0;
    int tooLong = 0;

    void add(benchmark::State& state, const HeldOutClip& clip, const QString& heard, const char* route)
    {
        const QStringList reference = words(clip.transcript);
        const QStringList hypothesis = words(heard);
        const int e = edits(reference, hypothesis);
        errors += e;
        spoken += int(reference.size());
        const bool looped = test::HeldOutSpeech::loops(hypothesis) || loopsInText(heard);
        const bool over = hypothesis.size() > wordLimit(reference);
        loops += looped ? 1 : 0;
        tooLong += over ? 1 : 0;
        state.counters["wer_" + clip.name.toStdString()] = 100.0 * e / std::max<qsizetype>(1, reference.size());
        std::fprintf(stderr, "%s %s (%lld/%lld words%s%s): %s\n", route, qPrintable(clip.name),
            qlonglong(hypothesis.size()), qlonglong(reference.size()), looped ? ", LOOP" : "", over ? ", TOO LONG" : "",
            qPrintable(heard));
    }
    void report(benchmark::State& state) const
    {
        state.counters["wer_percent"] = 100.0 * errors / std::max(1, spoken);
        state.counters["words"] = spoken;
        state.counters["loops"] = loops;
        state.counters["too_long"] = tooLong;
    }
};

// A meeting's diarization error rate and its parts, in per cent: what the
// benchmarks of the diarizer alone and of the meeting route have in common
// and where they part (a transcript's segment runs over its pauses).
double reportErrors(benchmark::State& state, const HeldOutClip& meeting, const std::vector<SpeakerTurn>& found)
{
    const DiarizationErrors errors = diarizationErrors(meeting.turns, found);
    const std::string name = meeting.name.toStdString();
    state.counters["der_" + name] = 100 * errors.rate();
    state.counters["missed_" + name] = 100 * errors.missed;
    state.counters["false_alarm_" + name] = 100 * errors.falseAlarm;
    state.counters["confusion_" + name] = 100 * errors.confusion;
    state.counters["speakers_" + name] = speakerCount(found);
    return errors.rate();
}

// The stand-in diarizer as the application sets it up by default, on each
// meeting: no model needed.
void BM_HeldOutDiarization(benchmark::State& state)
{
    if (!available(state, false))
        return;
    const std::vector<HeldOutClip> meetings = chosen(test::HeldOutSpeech::meetings());
    // Its defaults are the settings' defaults.
    const DiarizerConfiguration configuration;
    double total = 0;
    int countsRight = 0;
    for (auto _ : state) {
        total = 0;
        countsRight = 0;
        for (const HeldOutClip& meeting : meetings) {
            std::vector<SpeakerTurn> found;
            for (const DiarizedSegment& s : SpeakerDiarizer(configuration).diarize(meeting.samples, kSampleRate))
                found.push_back({ s.speakerId, s.start, s.end });
            total += reportErrors(state, meeting, found);
            countsRight += speakerCount(found) == meeting.speakers() ? 1 : 0;
        }
    }
    state.counters["der_mean_percent"] = 100 * total / double(meetings.size());
    state.counters["counts_right"] = countsRight;
    state.counters["meetings"] = double(meetings.size());
}
BENCHMARK(BM_HeldOutDiarization)->Unit(benchmark::kMillisecond)->Iterations(1);

// Each clip dictated through the whole pipeline, decoded while spoken.
void BM_HeldOutDictation(benchmark::State& state)
{
    if (!available(state, true))
        return;
    test::TestHome home;
    PulseDaemon daemon;
    if (!bench::soundServerStarted(state, daemon))
        return;
    RealDictationPipeline pipeline(home.path(), true, modelFolder());
    // Without it dictation would run on pocketsphinx.
    if (!pipeline.speechService().whisperModelState().isReady()) {
        state.SkipWithError("the whisper model is not ready in its folder");
        return;
    }
    // A first load converts the hub's weights: minutes for whisper-small on
    // a busy machine.
    if (!pipeline.loadModel(900000)) {
        state.SkipWithError("the whisper model did not load");
        return;
    }
    const std::vector<HeldOutClip> clips = chosen(dictations());
    Score score;
    double slowest = 0;
    for (auto _ : state) {
        score = {};
        // The model's first run pays for its warm-up.
        (void)pipeline.dictate(daemon, pcm(clips.back()), 120000);
        for (const HeldOutClip& clip : clips) {
            const RealDictationPipeline::Run run = pipeline.dictate(daemon, pcm(clip), 120000);
            score.add(state, clip, run.text.value_or(QString()), "dictation");
            slowest = std::max(slowest, run.releaseToTextMs);
        }
    }
    score.report(state);
    state.counters["max_release_ms"] = slowest;
}
BENCHMARK(BM_HeldOutDictation)->Unit(benchmark::kMillisecond)->Iterations(1);

// The speech service over a private home, as the file route uses it.
class FileRoute {
public:
    FileRoute()
        : m_analytics(false, nullptr)
        , m_service(OnDeviceSpeechService::Services { SettingsModel::shared().transcription(), UserDefaults::standard(),
              m_analytics, m_downloader, Clock::system(), {}, {} })
        , m_engine(m_service)
    {
        SpeechModelCatalog::setInstalledModelFolderForTesting(QStringLiteral("/usr/share/pocketsphinx/model/en-us"));
        QDir().mkpath(m_service.repositoryFolder(SpeechModelRepository::diarization));
        SpeechModelCatalog::setWhisperModelForTesting(QFileInfo(modelFolder()).fileName());
        QDir().mkpath(QFileInfo(m_service.repositoryFolder(SpeechModelRepository::whisper)).path());
        QFile::link(modelFolder(), m_service.repositoryFolder(SpeechModelRepository::whisper));
        m_service.refreshModelStates();
        m_service.asrRuntime().markNeedsReload();
        SettingsModel::shared().transcription().provider.set(TranscriptionProviderType::local);
        m_service.asrRuntime().setKeepWarm(true);
        QDir().mkpath(folder());
    }
    ~FileRoute()
    {
        SpeechModelCatalog::setInstalledModelFolderForTesting({});
        SpeechModelCatalog::setWhisperModelForTesting({});
    }
    bool ready() const { return m_service.whisperModelState().isReady(); }
    QString folder() const { return m_home.documents() + QStringLiteral("/recordings"); }

    std::optional<LocalTranscriptionResult> transcribe(const HeldOutClip& clip, bool speakers)
    {
        const QString path = folder() + u'/' + clip.name + QStringLiteral(".wav");
        writeWav(path, clip);
        try {
            return test::runTask(speakers ? m_engine.transcribeWithDiarization(path, std::nullopt, {}, {})
                                          : m_engine.transcribe(path, std::nullopt, {}, {}),
                600000);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

private:
    test::TestHome m_home;
    AnalyticsService m_analytics;
    ModelHubDownloader m_downloader;
    OnDeviceSpeechService m_service;
    OnDeviceSpeechEngine m_engine;
};

// The file route with its model loaded, or null with the benchmark skipped.
std::unique_ptr<FileRoute> readyFileRoute(benchmark::State& state)
{
    if (!available(state, true))
        return nullptr;
    auto route = std::make_unique<FileRoute>();
    if (!route->ready()) {
        state.SkipWithError("the whisper model did not load");
        return nullptr;
    }
    return route;
}

// Each clip as an imported file, without speakers.
void BM_HeldOutFile(benchmark::State& state)
{
    const std::unique_ptr<FileRoute> route = readyFileRoute(state);
    if (!route)
        return;
    const std::vector<HeldOutClip> clips = chosen(dictations());
    Score score;
    for (auto _ : state) {
        score = {};
        for (const HeldOutClip& clip : clips) {
            const std::optional<LocalTranscriptionResult> result = route->transcribe(clip, false);
            if (!result) {
                state.SkipWithError("a clip failed");
                return;
            }
            score.add(state, clip, result->text, "file");
        }
    }
    score.report(state);
}
BENCHMARK(BM_HeldOutFile)->Unit(benchmark::kMillisecond)->Iterations(1);

// Each meeting as a recording transcribed with speakers: its words, and
// the speakers of the transcript's segments against the reference turns.
// A segment runs from its first word to its last, pauses and the
// recognizer's word times included: its misses and false alarms are not
// the diarizer's, its confusion is.
void BM_HeldOutMeeting(benchmark::State& state)
{
    const std::unique_ptr<FileRoute> route = readyFileRoute(state);
    if (!route)
        return;
    SettingsModel::shared().transcription().localDiarizationEnabled.set(true);
    const std::vector<HeldOutClip> meetings = chosen(test::HeldOutSpeech::meetings());
    Score score;
    double totalDer = 0;
    int countsRight = 0;
    for (auto _ : state) {
        score = {};
        totalDer = 0;
        countsRight = 0;
        for (const HeldOutClip& meeting : meetings) {
            const std::optional<LocalTranscriptionResult> result = route->transcribe(meeting, true);
            if (!result) {
                state.SkipWithError("a meeting failed");
                return;
            }
            score.add(state, meeting, result->text, "meeting");
            std::vector<SpeakerTurn> found;
            for (const LocalTranscriptionResult::LocalSegment& segment : result->segments)
                if (segment.speaker)
                    found.push_back({ *segment.speaker, segment.start, segment.end });
            totalDer += reportErrors(state, meeting, found);
            countsRight += speakerCount(found) == meeting.speakers() ? 1 : 0;
        }
    }
    score.report(state);
    state.counters["der_mean_percent"] = 100 * totalDer / double(meetings.size());
    state.counters["counts_right"] = countsRight;
}
BENCHMARK(BM_HeldOutMeeting)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (const QString format = qEnvironmentVariable("CORVANE_BENCH_SPEECH_FORMAT"); !format.isEmpty()) {
        const SpeechModelRepositoryInfo* model = SpeechModelCatalog::whisperInfo(QFileInfo(modelFolder()).fileName());
        const std::map<QString, qint32> formats { { QStringLiteral("f16"), WhisperModelFile::kFormatF16 },
            { QStringLiteral("q8_0"), WhisperModelFile::kFormatQ8_0 },
            { QStringLiteral("q5_1"), WhisperModelFile::kFormatQ5_1 } };
        if (!model || !formats.contains(format)) {
            std::fprintf(
                stderr, "no catalog model %s, or no format %s\n", qPrintable(modelFolder()), qPrintable(format));
            return 2;
        }
        SpeechModelRepositoryInfo converted = *model;
        converted.convertedFormat = formats.at(format);
        SpeechModelCatalog::setWhisperRepositoryForTesting(converted);
    }
    return corvane::bench::runQuietBenchmarks(argc, argv);
}
