// A long on-device transcription shows the engine's own progress in the
// transcriptions list: the real speech service (pocketsphinx or the real
// whisper model), the real queue and the list's model over a store file.
#include "app/transcription/models/ModelHubDownloader.h"
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "app/transcription/models/RecognitionProgressRelay.h"
#include "app/ui/lists/TranscriptionsViewModel.h"
#include "core/media/AudioFileReader.h"
#include "tests/app/transcription/WhisperTestModel.h"
#include "tests/app/ui/lists/TranscriptionListsFixture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RunTask.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace corvane::test {
namespace {

// The clips are read from the installed pocketsphinx test data, so the test depends on that folder
// being there.
const QString kLibrivox = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/");

// Stores what the queue reports, as the note transcription service does.
class StoringDelegate final : public LocalTranscriptionQueueDelegate {
public:
    // Serves a single recording: the callbacks ignore the id and the context they are given and
    // write to this record. The context is held by reference and has to outlive the delegate.
    StoringDelegate(ModelContext& context, std::shared_ptr<LocalTranscription> record)
        : m_context(context)
        , m_record(std::move(record))
    {
    }
    void updateTranscriptionStatus(const QUuid&, TranscriptionStatus status, ModelContext*) override
    {
        m_record->setStatus(status);
        // Saved at every change of status, because the list learns of it through the store.
        m_context.save();
    }
    QCoro::Task<> transcriptionCompleted(QUuid, TranscriptionResult result, ModelContext*) override
    {
        // The text goes in before the status and both share one save, so whoever finds the record
        // completed finds its text as well.
        m_record->setText(result.text);
        m_record->setStatus(TranscriptionStatus::completed);
        m_context.save();
        co_return;
    }
    QCoro::Task<> transcriptionFailed(QUuid, QString message, ModelContext*, bool) override
    {
        // Kept so that the test can print the reason; it stays empty as long as nothing fails.
        failure = message;
        m_record->setStatus(TranscriptionStatus::failed);
        m_context.save();
        co_return;
    }
    std::optional<QString> failure;

private:
    ModelContext& m_context;
    std::shared_ptr<LocalTranscription> m_record;
};

// The five LibriVox clips half a second apart, `rounds` times: a round is
// about 26 s; two are two pieces of 30 s at most for either engine.
QByteArray roundsOfSpeech(const QString& folder, int rounds)
{
    std::vector<float> speech;
    for (int round = 0; round < rounds; ++round) {
        for (const char* id : { "0870", "0880", "0890", "0920", "0930" }) {
            const std::vector<float> clip = AudioFileReader::readMono(
                kLibrivox + QStringLiteral("sense_and_sensibility_01_austen_64kb-%1.wav").arg(QLatin1String(id)),
                16000);
            speech.insert(speech.end(), clip.begin(), clip.end());
            // 8000 silent samples at 16000 a second are the half second between clips, and one
            // follows the last clip too.
            speech.insert(speech.end(), 8000, 0.0f);
        }
    }
    const QString path = folder + QStringLiteral("/speech.wav");
    writeWav(path, 16000, 1, qint64(speech.size()), [&](qint64 frame, int) { return double(speech[size_t(frame)]); });
    QFile file(path);
    // A file that cannot be opened gives empty bytes instead of an error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts the real service, engine and queue on top of the list fixture. The parameter chooses the
// engine; the test itself selects whisper and builds the queue, since the constructor leaves both
// open.
class LocalTranscriptionProgress : public TranscriptionListsTest, public ::testing::WithParamInterface<bool> {
protected:
    LocalTranscriptionProgress()
    {
        NoteRecording::storageBaseURLProvider
            = [this] { return std::optional<QUrl>(QUrl::fromLocalFile(home.documents())); };
        // The catalog's overrides are static and would outlive this test, so the destructor takes
        // them back.
        SpeechModelCatalog::setInstalledModelFolderForTesting(QStringLiteral("/usr/share/pocketsphinx/model/en-us"));
        speechAnalytics = std::make_unique<AnalyticsService>(false, nullptr);
        service = std::make_unique<OnDeviceSpeechService>(OnDeviceSpeechService::Services {
            model->transcription(), defaults(), *speechAnalytics, downloader, clock, {}, {} });
        speechEngine = std::make_unique<OnDeviceSpeechEngine>(*service);
    }
    ~LocalTranscriptionProgress() override
    {
        // From the user to the used: the queue points to the engine and the engine refers to the
        // service, so each goes before what it depends on.
        realQueue.reset();
        speechEngine.reset();
        service.reset();
        SpeechModelCatalog::setInstalledModelFolderForTesting({});
        SpeechModelCatalog::setWhisperModelForTesting({});
    }
    void useWhisper()
    {
        SpeechModelCatalog::setWhisperModelForTesting(QStringLiteral("whisper-tiny"));
        const QString folder = service->repositoryFolder(SpeechModelRepository::whisper);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
        // A link to the test model takes the place of a download. The parent folder must exist
        // first, and the states are refreshed afterwards so that the service notices the model.
        ASSERT_TRUE(QFile::link(whisperTestModel(), folder));
        service->refreshModelStates();
        ASSERT_TRUE(service->whisperModelState().isReady());
        service->asrRuntime().markNeedsReload();
    }
    // Called after the engine has been chosen. The queue gets plain pointers and owns none of
    // these services, so they have to live longer than it does.
    void makeQueue()
    {
        LocalTranscriptionQueue::Services services;
        services.engine = speechEngine.get();
        services.memoryMonitor = memory.get();
        services.settings = &model->transcription();
        services.remoteLogger = remote.get();
        services.analytics = analyticsService.get();
        services.clock = &clock;
        realQueue = std::make_unique<LocalTranscriptionQueue>(services);
    }

    ModelHubDownloader downloader;
    std::unique_ptr<AnalyticsService> speechAnalytics;
    std::unique_ptr<OnDeviceSpeechService> service;
    std::unique_ptr<OnDeviceSpeechEngine> speechEngine;
    std::unique_ptr<LocalTranscriptionQueue> realQueue;
};

// Parameter: the whisper model (true) or pocketsphinx.
TEST_P(LocalTranscriptionProgress, TheListFollowsTheEngineToTheEnd)
{
    // Two rounds make about 52 s, too much for one piece of 30 s, so the engine can report
    // something between start and end.
    const int rounds = 2;
    if (GetParam()) {
        SKIP_WITHOUT_WHISPER_MODEL();
        useWhisper();
    }
    makeQueue();
    QTemporaryDir sources;
    auto recording = addRecording({ .name = QStringLiteral("speech.wav"),
        .duration = 26.0 * rounds,
        .status = TranscriptionStatus::pending,
        .provider = TranscriptionProviderType::local,
        .file = roundsOfSpeech(sources.path(), rounds) });
    // The queue is given a plain pointer, so the delegate must stay alive while a run can still
    // report.
    StoringDelegate delegate(context(), recording->transcription());
    realQueue->setDelegate(&delegate);

    TranscriptionsViewModel::Dependencies deps;
    deps.watcher = watcher.get();
    deps.jobQueue = jobQueue.get();
    deps.localQueue = realQueue.get();
    deps.clock = &clock;
    TranscriptionsViewModel list(deps);
    ASSERT_TRUE(list.items().row(recording->id()));

    // Every percentage the card shows while it runs, and what the engine
    // told the row. The card reads its row at the ticks of its timer: the
    // clock moves half a second after each change of the rows (the run's
    // own time-out, a minute away, reads the same clock).
    list.cardShown(recording->id());
    const QUuid id = recording->id();
    // Starts with the value before the run; `look` then appends a value only if it differs from
    // the last one.
    std::vector<int> shown { list.currentProgress(id) };
    int engineReports = 0;
    bool changed = false;
    QObject::connect(&list.items(), &TranscriptionItemsModel::itemsChanged, [&] { changed = true; });
    const auto look = [&] {
        // Reads and clears the flag in one step. Without a change of the rows the clock stands
        // still, so fake time follows the engine's reports and not the speed of the machine.
        if (!std::exchange(changed, false))
            return;
        if (const auto row = list.items().row(id); row && list.items().item(*row).isActive())
            engineReports += list.items().item(*row).progress > 0 ? 1 : 0;
        clock.advance(500);
        if (shown.back() != list.currentProgress(id))
            shown.push_back(list.currentProgress(id));
    };
    // Doubles as the sampler, since each poll of waitUntil calls it. Failure ends the wait too, so
    // a broken run is reported at once and not after the full minute.
    const auto ended = [&] {
        look();
        const TranscriptionStatus status = recording->transcription()->status();
        return status == TranscriptionStatus::completed || status == TranscriptionStatus::failed;
    };

    realQueue->enqueue(*recording, context());
    ASSERT_TRUE(waitUntil(ended, 60000));
    // The rows may change once more after the last poll; this picks up the closing value.
    look();
    ASSERT_FALSE(delegate.failure) << qPrintable(*delegate.failure);
    EXPECT_FALSE(recording->transcription()->text().isEmpty());

    EXPECT_GE(engineReports, 1) << "the engine's progress reached the row";
    // At the least the start, one value on the way and the end.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ::testing::PrintToString(shown);
    // A bar that jumps from the start straight to the end would be sorted as well, so one value
    // must lie strictly between 5 and 99.
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](int p) { return p > 5 && p < 99; }))
        << ::testing::PrintToString(shown);
    EXPECT_EQ(shown.back(), 100);
    EXPECT_EQ(realQueue->runProgress(id), 0) << "nothing is kept once the run ends";
}

// Names the two runs after their engine, so a failure shows which one it was.
INSTANTIATE_TEST_SUITE_P(Engines, LocalTranscriptionProgress, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "whisper" : "pocketsphinx"; });

// Reports from the recognizer's thread reach this one forward only, a few a
// second at most, and none once the relay is gone.
TEST(RecognitionProgressRelay, ReportsForwardAndSparinglyAndNotAfterItIsGone)
{
    std::vector<double> heard;
    QElapsedTimer elapsed;
    elapsed.start();
    // Declared outside the block so that this copy of the sink outlives the relay.
    RecognitionProgress kept;
    {
        const RecognitionProgressRelay relay([&](double f) { heard.push_back(f); }, 100);
        kept = relay.sink();
        std::unique_ptr<QThread> worker(QThread::create([sink = relay.sink()] {
            // Climbs from 0.001 to 0.400 with at least a millisecond between steps, so the worker
            // reports for 0.4 s or more, far more often than the relay may pass on.
            for (int i = 1; i <= 400; ++i) {
                sink(i / 1000.0);
                sink(0.0001); // going back is dropped
                QThread::usleep(1000);
            }
        }));
        worker->start();
        ASSERT_TRUE(waitUntil([&] { return worker->isFinished(); }, 20000));
        ASSERT_TRUE(waitUntil([&] { return !heard.empty() && heard.back() > 0.3; }, 5000)) << heard.size();
        // Longer than the 100 ms spacing, so the next report is not held back for coming too soon.
        // The event loop does not run meanwhile, which leaves that report undelivered when the
        // relay goes.
        QThread::usleep(150000);
        kept(0.8); // posted while the relay lives, delivered after it went
    }
    // A sink kept past the relay tells nobody.
    kept(0.9);
    const size_t before = heard.size();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(heard.size(), before);
    // One report per 100 ms and two to spare: after 600 ms, at most 8 may have been heard.
    EXPECT_LE(double(heard.size()), 2.0 + double(elapsed.elapsed()) / 100.0);
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
    EXPECT_TRUE(std::adjacent_find(heard.begin(), heard.end()) == heard.end()) << "each report moves forward";
    // The worker's highest value is 0.4, so 0.8 or more here would have come from a sink used
    // around or after the relay's end.
    EXPECT_LT(heard.back(), 0.8);
}

} // namespace
} // namespace corvane::test

#pragma GCC diagnostic pop
