/*
 * Checks the service that downloads, links in, loads and deletes on-device speech models, with
 * local fake servers in place of the model hub, a hand-moved clock and a settable amount of free
 * space. The fixture points process-wide settings at those fakes and builds the service at the
 * first call of service(), so a test prepares disk, settings and free space first. Downloads are
 * started with spawn(), which records how each coroutine ended while the test polls with
 * waitUntil(), or run to their end with runTask(). Results are read back from model states,
 * settings markers, the recorded analytics events and the files on disk.
 */
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "app/transcription/models/ModelHubDownloader.h"
#include "tests/app/settings/SettingsFixture.h"
#include "tests/app/transcription/FakeModelHub.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RunTask.h"

#include "core/async/CancellationError.h"
#include "core/telemetry/AnalyticsService.h"
#include "platform/network/UrlError.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace corvane::test {
namespace {

// Event names and identified properties, in order.
class EventRecorder final : public AnalyticsClient {
public:
    // Keeps a reference, so the list must outlive the client that the analytics service owns.
    explicit EventRecorder(QStringList& lines)
        : m_lines(lines)
    {
    }
    // Properties are dropped: tests compare event names and their order, not the payload.
    void track(const QString& eventType, const std::optional<AnalyticsProperties>&) override { m_lines << eventType; }
    void identify(const AnalyticsIdentify& identify) override
    {
        // One line per property, without its value, so a single identify call with two properties
        // adds two lines.
        for (const auto& [property, value] : identify.set)
            m_lines << QStringLiteral("identify ") + property;
    }
    void setUserId(const std::optional<QString>&) override { }
    void reset() override { }
    void flush() override { }

private:
    QStringList& m_lines;
};

// How a spawned task ended. A null error together with done means success; error alone says
// nothing while done is still false.
template <typename T> struct Outcome {
    bool done = false;
    std::exception_ptr error;
};

// Runs the task without making the caller wait. The shared outcome is held by both the coroutine
// and the caller, so it stays valid whichever finishes first.
std::shared_ptr<Outcome<void>> spawn(QCoro::Task<> task)
{
    auto outcome = std::make_shared<Outcome<void>>();
    // The lambda captures nothing on purpose: its closure dies at the end of this statement, while
    // parameters are moved into the coroutine frame and live as long as the coroutine does.
    [](QCoro::Task<> t, std::shared_ptr<Outcome<void>> out) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            // The exception is stored rather than left to escape, since nobody awaits this wrapper
            // and it would be lost.
            out->error = std::current_exception();
        }
        // Set last and on both paths, so a test that sees done can read error at once.
        out->done = true;
    }(std::move(task), outcome);
    return outcome;
}

// Tells whether the stored exception is an E or derived from it. No exception at all, or one of
// another type, gives false.
template <typename E> bool failsWith(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}

using Kind = OnDeviceModelState::Kind;

const SpeechModelRepositoryInfo& asrInfo() { return SpeechModelCatalog::info(SpeechModelRepository::asr); }

// Writes the speech model's files as sparse files of their pinned sizes:
// enough for every check that reads sizes, not for the decoder.
void writeSparseSpeechModel(const QString& folder, const QString& skip = {}, const QString& shortBy1 = {})
{
    // The ASSERT macros below leave this helper alone on failure, not the calling test, which goes
    // on with whatever files were written.
    for (const RequiredModel& model : asrInfo().requiredModels) {
        for (const PinnedModelFile& file : model.files) {
            if (file.path == skip)
                continue;
            const QString path = QDir(folder).filePath(file.path);
            QDir().mkpath(QFileInfo(path).path());
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            // resize() sets the length without writing data, so big models cost almost no disk
            // space. The file named by shortBy1 ends one byte below its pinned size, the smallest
            // error a size check must notice.
            ASSERT_TRUE(out.resize(file.path == shortBy1 ? file.size - 1 : file.size));
        }
    }
}

// Shared set-up for the service tests. Several of its settings are static and would leak into
// later tests, so what the constructor overrides the destructor puts back; a test that sets a
// further override has to clear it itself.
class OnDeviceSpeechServiceTest : public SettingsTest {
protected:
    OnDeviceSpeechServiceTest()
    {
        start();
        analytics = std::make_unique<AnalyticsService>(
            true, [this](const AnalyticsClientConfiguration&) { return std::make_unique<EventRecorder>(events); });
        analytics->setup(QStringLiteral("test-key"));
        // Access tokens in the developer's own environment would otherwise be able to change the
        // requests the tests count.
        env.unset("HF_TOKEN");
        env.unset("HUGGING_FACE_HUB_TOKEN");
        env.unset("HUGGINGFACEHUB_API_TOKEN");
        // Listings and files come from two fake servers, hub and host, each with its own request
        // count. Tests have to look at the right one.
        downloader.setHubHost(fake.hub.baseUrl());
        SpeechModelRegistry::setModelHost(fake.host.baseUrl());
        // A folder that does not exist, so a model installed on the machine is not linked in
        // unless a test calls useInstalledModel().
        SpeechModelCatalog::setInstalledModelFolderForTesting(home.path() + QStringLiteral("/no-installed-model"));
        // Voice activity and speaker separation have nothing to fetch.
        for (SpeechModelRepository repository : { SpeechModelRepository::vad, SpeechModelRepository::diarization })
            fake.serve(SpeechModelCatalog::info(repository).hubPath, {});
    }
    ~OnDeviceSpeechServiceTest() override
    {
        // The service goes first, while the overrides it was built with are still in force and the
        // members it was given are alive.
        m_service.reset();
        SpeechModelCatalog::setInstalledModelFolderForTesting({});
        SpeechModelRegistry::setModelHost(SpeechModelRegistry::builtInModelHost());
    }

    // Made at first use and then shared, so free space, files and the installed model folder can
    // be set before construction, which already derives the model states. A reference taken
    // earlier dangles after dropService().
    OnDeviceSpeechService& service()
    {
        if (!m_service) {
            // The free space callback reads the member on each call, so a test can change
            // freeSpace under a running service.
            m_service
                = std::make_unique<OnDeviceSpeechService>(OnDeviceSpeechService::Services { model->transcription(),
                    defaults(), *analytics, downloader, clock, [this](const QString&) { return freeSpace; }, {} });
        }
        return *m_service;
    }
    QString base() const { return QDir(home.dataHome()).filePath(QStringLiteral("Corvane/OnDeviceSpeech")); }
    QString asrFolder() const { return QDir(base()).filePath(asrInfo().folderName); }
    // Debian's model, linked in as an installed model.
    void useInstalledModel()
    {
        // Changes the setting alone. A service that already exists notices at its next
        // refreshModelStates(); otherwise call this before service(). The tests that use it need
        // this folder on the machine.
        SpeechModelCatalog::setInstalledModelFolderForTesting(QStringLiteral("/usr/share/pocketsphinx/model/en-us"));
    }
    // Empty when the key has no value, which tests tell apart from a stored false.
    std::optional<bool> marker(const QString& key) { return defaults().boolValue(key); }
    // The next service() is a new one, as after a restart.
    void dropService() { m_service.reset(); }

    EnvironmentGuard env;
    FakeClock clock;
    FakeModelHub fake;
    ModelHubDownloader downloader;
    // Declared before analytics, so it is destroyed after the recorder that writes into it.
    QStringList events;
    std::unique_ptr<AnalyticsService> analytics;
    // 50 GB, plenty for the models here. An empty value stands for free space that could not be
    // found out, which must not block a download.
    std::optional<qint64> freeSpace = qint64(50) * 1000 * 1000 * 1000;

private:
    std::unique_ptr<OnDeviceSpeechService> m_service;
};

TEST_F(OnDeviceSpeechServiceTest, ProgressTextsHoldTheirEstimate)
{
    OnDeviceSpeechService& s = service();
    // 0.4 % would show as 0%, so the text says that the download is starting instead.
    EXPECT_EQ(s.progressText("diarization", 0.004, 0), "Starting...");
    EXPECT_EQ(s.progressText("diarization", 0.37, 0), "37%");
    // The clock stands at 9.9 s here and at 20.0 s after the next step, on either side of the
    // point where estimates begin.
    clock.advance(9900);
    EXPECT_EQ(s.progressText("asr", 0.5, 200000), "50%") << "9.9 s is too early for an estimate";
    clock.advance(10100);
    EXPECT_EQ(s.progressText("asr", 0.5, 100000), "50%") << "100,000 B/s is too slow for an estimate";
    EXPECT_EQ(s.progressText("asr", 0.0001, 200000), "Starting...") << "an estimate of 36,000 s or more is not kept";
    // Half done after 20 s leaves 20 * 0.5 / 0.5 = 20 s.
    EXPECT_EQ(s.progressText("asr", 0.5, 200000), QString::fromUtf8("50% \u00B7 20 sec left"));
    clock.advance(5000);
    // Worked out afresh this would be 25 * 0.4 / 0.6, about 17 s. The text keeps 20 because the
    // last estimate is just 5 s old, which stops it from jumping about.
    EXPECT_EQ(s.progressText("asr", 0.6, 200000), QString::fromUtf8("60% \u00B7 20 sec left"));
    EXPECT_EQ(s.progressText("asr", 0.7, 100000), QString::fromUtf8("70% \u00B7 20 sec left"))
        << "the cached estimate stays without a new one";
}

TEST(OnDeviceSpeechTexts, TimeRemainingAndErrors)
{
    // Fractions are cut off, not rounded: 59.9 stays at 59 sec and 3599 s at 59 min. 7384 s is 2 *
    // 3600 + 3 * 60 + 4, and the last 4 s are dropped once hours are shown.
    const QList<std::pair<double, const char*>> rows { { 0.4, "0 sec left" }, { 59.9, "59 sec left" },
        { 60, "1 min left" }, { 3599, "59 min left" }, { 3600, "1h 0m left" }, { 7384, "2h 3m left" } };
    for (const auto& [seconds, text] : rows)
        EXPECT_EQ(OnDeviceSpeechService::formatTimeRemaining(seconds), QString::fromUtf8(text)) << seconds;
    // Sizes are in decimal megabytes and cut off too: 1,999,999 bytes are one byte short of 2 MB
    // and read as 1MB.
    EXPECT_EQ(OnDeviceSpeechError::insufficientDiskSpace(1999999, 500000000).description(),
        "Not enough disk space. Available: 1MB, required: 500MB. Free up space and try again.");
    EXPECT_EQ(OnDeviceSpeechError::unsupportedLanguage("ja").description(),
        "Language 'ja' is not supported for local transcription.");
    EXPECT_FALSE(OnDeviceSpeechError::modelsNotDownloaded().description().isEmpty());
}

TEST_F(OnDeviceSpeechServiceTest, ModelFolderAndDerivedProgress)
{
    OnDeviceSpeechService& s = service();
    EXPECT_EQ(s.modelsDirectory(), QDir(base()).filePath("Models"));
    EXPECT_EQ(s.repositoryFolder(SpeechModelRepository::asr), asrFolder());
    // Nothing has been downloaded yet, so the combined value is exactly zero and its text is the
    // starting one.
    EXPECT_EQ(s.combinedProgress(), 0.0);
    EXPECT_EQ(s.progressText("combined", s.combinedProgress(), s.downloadSpeed()), "Starting...");
}

TEST_F(OnDeviceSpeechServiceTest, RefreshDerivesStatesFromDisk)
{
    // A state of the disk and the states the service must derive from it.
    struct Row {
        const char* name;
        std::function<void()> prepare;
        Kind asr;
        Kind vad;
    };
    // Speaker separation is our own clustering: ready whatever is on disk.
    const QList<Row> rows {
        { "nothing", [] {}, Kind::notDownloaded, Kind::notDownloaded },
        { "dictionary missing", [&] { writeSparseSpeechModel(asrFolder(), "cmudict-en-us.dict"); },
            Kind::partiallyDownloaded, Kind::notDownloaded },
        { "a file one byte short", [&] { writeSparseSpeechModel(asrFolder(), {}, "en-us/mdef"); },
            Kind::partiallyDownloaded, Kind::notDownloaded },
        { "everything in place",
            [&] {
                writeSparseSpeechModel(asrFolder());
                // An empty folder is enough for voice activity to count as ready, as it has no
                // files to check.
                QDir().mkpath(QDir(base()).filePath(SpeechModelCatalog::info(SpeechModelRepository::vad).folderName));
            },
            Kind::ready, Kind::ready },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty folder; otherwise files of the row before would complete a
        // model meant to be partial.
        QDir(base()).removeRecursively();
        row.prepare();
        OnDeviceSpeechService& s = service();
        // The service lives on from row to row, so the states change through this call and not
        // through construction.
        s.refreshModelStates();
        EXPECT_EQ(s.asrModelState().kind, row.asr);
        EXPECT_EQ(s.vadModelState().kind, row.vad);
        EXPECT_EQ(s.diarizationModelState().kind, Kind::ready);
        // The marker must hold a real false when the model is not ready: an empty optional does
        // not compare equal to false.
        EXPECT_EQ(marker(OnDeviceSpeechService::asrDownloadedKey), row.asr == Kind::ready);
        EXPECT_EQ(marker(OnDeviceSpeechService::diarizerDownloadedKey), true);
    }
}

TEST_F(OnDeviceSpeechServiceTest, TheInstalledModelIsLinkedInAndLoadsForReal)
{
    // Set before the service exists, because the test expects the model to be ready without any
    // refresh.
    useInstalledModel();
    OnDeviceSpeechService& s = service();
    EXPECT_EQ(s.asrModelState().kind, Kind::ready);
    // A link and not a copy, which matters when models are deleted: the installed files must
    // survive.
    EXPECT_TRUE(QFileInfo(asrFolder()).isSymLink());
    EXPECT_EQ(marker(OnDeviceSpeechService::asrDownloadedKey), true);

    std::function<QCoro::Task<bool>(OnDeviceSpeechService::ASRResource)> body
        = [](OnDeviceSpeechService::ASRResource resource) -> QCoro::Task<bool> {
        // The resource may come without a manager, so that is checked before asking whether the
        // model is loaded.
        co_return resource.manager&& resource.manager->isLoaded();
    };
    EXPECT_TRUE(runTask(s.asrRuntime().withResource(body), 30000));
}

TEST_F(OnDeviceSpeechServiceTest, ABrokenModelFailsWithTheDecodersMessage)
{
    // Right sizes with no content: the state check accepts the files, and the fault shows when the
    // decoder tries to load them.
    writeSparseSpeechModel(asrFolder());
    OnDeviceSpeechService& s = service();
    ASSERT_EQ(s.asrModelState().kind, Kind::ready) << "sizes alone look right";
    std::function<QCoro::Task<bool>(OnDeviceSpeechService::ASRResource)> body
        = [](OnDeviceSpeechService::ASRResource) -> QCoro::Task<bool> { co_return true; };
    try {
        runTask(s.asrRuntime().withResource(body), 30000);
        ADD_FAILURE() << "loaded a broken model";
    } catch (const SpeechEngineError& error) {
        EXPECT_FALSE(error.description().isEmpty());
    }
    // A failed load must leave the runtime unloaded rather than stuck in loading, so that a later
    // use can try again.
    EXPECT_EQ(s.asrRuntime().state().kind, LocalModelRuntimeBase::State::Kind::unloaded);
}

// Two levels are told apart: keepASRWarm() and keepDiarizationWarm() say what the settings want,
// while keepWarm() on a runtime also needs the models to be installed.
TEST_F(OnDeviceSpeechServiceTest, KeepWarmFollowsTheProvidersAndTheInstalledModels)
{
    OnDeviceSpeechService& s = service();
    model->transcription().localDiarizationEnabled.set(false);
    model->transcription().dictationProvider.set(TranscriptionProviderType::local);
    EXPECT_TRUE(s.keepASRWarm());
    EXPECT_FALSE(s.keepDiarizationWarm());
    EXPECT_FALSE(s.asrRuntime().keepWarm()) << "the models are not installed";
    // Either provider being local is enough for speech recognition; here the local one moves from
    // dictation to transcription.
    model->transcription().dictationProvider.set(TranscriptionProviderType::cloud);
    model->transcription().provider.set(TranscriptionProviderType::local);
    EXPECT_TRUE(s.keepASRWarm());
    EXPECT_FALSE(s.keepDiarizationWarm());
    model->transcription().localDiarizationEnabled.set(true);
    EXPECT_TRUE(s.keepDiarizationWarm());
    useInstalledModel();
    // The service was built before the model was in place, so it must read the disk again before
    // applyKeepWarm() can act on it.
    s.refreshModelStates();
    s.applyKeepWarm();
    EXPECT_TRUE(s.asrRuntime().keepWarm());
    // Nobody leases the runtime in this test, so reaching ready shows that keeping warm loads the
    // model by itself.
    ASSERT_TRUE(
        waitUntil([&] { return s.asrRuntime().state().kind == LocalModelRuntimeBase::State::Kind::ready; }, 30000));
}

TEST_F(OnDeviceSpeechServiceTest, FullDownloadFetchesTheModelOnceForTwoCallers)
{
    fake.serve(asrInfo().hubPath, FakeModelHub::installedSpeechModel());
    OnDeviceSpeechService& s = service();
    auto first = spawn(s.ensureModelsDownloaded());
    // Started while the first is still under way, so it must join that download instead of
    // beginning its own.
    auto second = spawn(s.ensureModelsDownloaded());
    // No wait comes before these checks: the task, the state and the marker must be in place by
    // the time the first coroutine suspends.
    EXPECT_TRUE(s.hasCurrentDownloadTask());
    EXPECT_EQ(s.asrModelState().kind, Kind::downloading);
    EXPECT_EQ(marker(OnDeviceSpeechService::asrDownloadingKey), true);
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }, 30000));
    EXPECT_FALSE(first->error);
    EXPECT_FALSE(second->error);
    EXPECT_EQ(s.asrModelState().kind, Kind::ready);
    EXPECT_EQ(s.vadModelState().kind, Kind::ready);
    EXPECT_EQ(s.diarizationModelState().kind, Kind::ready);
    EXPECT_FALSE(s.hasCurrentDownloadTask());
    // An exact count, so a file fetched a second time for the second caller would show up here.
    EXPECT_EQ(fake.host.requestCount(), 10u);
    // One set of events although two callers waited.
    EXPECT_EQ(
        events, QStringList({ "Model Download - Started", "Model Download - Completed", "identify has_local_model" }));
    EXPECT_EQ(marker(OnDeviceSpeechService::asrDownloadedKey), true);
    // The downloading markers are removed at the end, not set to false.
    EXPECT_EQ(marker(OnDeviceSpeechService::asrDownloadingKey), std::nullopt);
    EXPECT_EQ(marker(OnDeviceSpeechService::diarizerDownloadingKey), std::nullopt);
}

// Speaker separation is our own MFCC clustering: a fresh profile has it
// ready and on, and no download ever asks the hub for it.
TEST_F(OnDeviceSpeechServiceTest, SpeakerSeparationNeedsNoDownload)
{
    useInstalledModel();
    OnDeviceSpeechService& s = service();
    EXPECT_EQ(s.diarizationModelState().kind, Kind::ready);
    EXPECT_TRUE(model->transcription().localDiarizationEnabled.value());
    model->transcription().provider.set(TranscriptionProviderType::local);
    EXPECT_TRUE(s.keepDiarizationWarm());
    runTask(s.ensureModelsDownloaded(), 30000);
    // Looked for in the path of each recorded request, so a listing and a file fetch would both be
    // caught.
    const QString speakers = SpeechModelCatalog::info(SpeechModelRepository::diarization).hubPath;
    for (const FakeHttpServer::Request& request : fake.hub.requests())
        EXPECT_EQ(request.path.find(speakers.toStdString()), std::string::npos) << request.path;
    EXPECT_EQ(s.diarizationModelState().kind, Kind::ready);
    std::function<QCoro::Task<bool>(OnDeviceSpeechService::DiarizationResource)> body
        = [](OnDeviceSpeechService::DiarizationResource resource) -> QCoro::Task<bool> {
        co_return bool(resource.manager);
    };
    EXPECT_TRUE(runTask(s.diarizationRuntime().withResource(body), 30000));
}

// A download asks for its files, the engine's file made from them and a
// margin; with less it is refused before the hub hears of it, with a reason.
TEST_F(OnDeviceSpeechServiceTest, FreeSpaceMustCoverTheDownloadAndItsConvertedFile)
{
    // A static override that the fixture's destructor does not clear; the last line of this test
    // does.
    SpeechModelCatalog::setWhisperModelForTesting(QStringLiteral("whisper-tiny"));
    const SpeechModelRepositoryInfo& tiny = SpeechModelCatalog::info(SpeechModelRepository::whisper);
    struct Case {
        const char* name;
        SpeechModelRepository repository;
        bool filesInPlace; // the weights and the rest as an earlier version left them, unchecked
        qint64 required; // 110 % of the download and the converted file, and 50 MB
    };
    // With the files in place just the converted file counts: 110 % of 78,000,000 is 85,800,000,
    // and 50,000,000 more makes 135,800,000. The full whisper-tiny figure adds 110 % of the
    // download to that.
    const QList<Case> cases {
        { "the full download", SpeechModelRepository::asr, false, 90695691 },
        { "whisper-tiny", SpeechModelRepository::whisper, false, 303092614 },
        { "whisper-tiny, its files in place", SpeechModelRepository::whisper, true, 135800000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // requiredFreeSpace() is given a repository and no folder, so it answers for a full
        // download. The lower need is read from the refusal further down.
        if (!c.filesInPlace) {
            EXPECT_EQ(OnDeviceSpeechService::requiredFreeSpace(c.repository), c.required);
        }
        // One byte too few, the closest amount that must still be refused.
        freeSpace = c.required - 1;
        OnDeviceSpeechService& s = service();
        if (c.filesInPlace) {
            for (const RequiredModel& model : tiny.requiredModels) {
                QFile file(s.repositoryFolder(SpeechModelRepository::whisper) + u'/' + model.name);
                ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                ASSERT_TRUE(file.resize(model.files.front().size));
            }
        }
        const bool whisper = c.repository == SpeechModelRepository::whisper;
        try {
            runTask(whisper ? s.ensureWhisperModelDownloaded() : s.ensureModelsDownloaded(), 30000);
            ADD_FAILURE();
        } catch (const OnDeviceSpeechError& error) {
            EXPECT_EQ(error.kind(), OnDeviceSpeechError::Case::insufficientDiskSpace);
            EXPECT_EQ(error.available(), c.required - 1);
            EXPECT_EQ(error.required(), c.required);
        }
        if (whisper) {
            EXPECT_EQ(s.whisperModelState().kind, Kind::failed);
            EXPECT_TRUE(s.whisperModelState().message.startsWith(QStringLiteral("Not enough disk space")))
                << qPrintable(s.whisperModelState().message);
            EXPECT_FALSE(s.hasCurrentWhisperDownloadTask());
        }
        // A refusal leaves no trace: no started event, no downloading marker and no request. The
        // servers are shared by the cases, so the count must still be zero after the last one.
        EXPECT_TRUE(events.isEmpty());
        EXPECT_EQ(marker(OnDeviceSpeechService::asrDownloadingKey), std::nullopt);
        EXPECT_EQ(fake.hub.requestCount(), 0u);
    }
    useInstalledModel();
    // The new service links the installed model in when it is built, and both downloads below must
    // then pass, the second with free space unknown.
    dropService();
    freeSpace = 90695691;
    runTask(service().ensureModelsDownloaded(), 30000);
    freeSpace = std::nullopt;
    runTask(service().ensureModelsDownloaded(), 30000);
    SpeechModelCatalog::setWhisperModelForTesting({});
}

// The whisper model's entry with small pinned files the hub serves itself.
class WhisperDownloadTest : public OnDeviceSpeechServiceTest {
protected:
    // The members, files among them, are initialised before this body runs, and the service is not
    // built until a test asks for it, so it sees this entry from the start.
    WhisperDownloadTest()
    {
        SpeechModelRepositoryInfo info { QStringLiteral("whisper-test"), QStringLiteral("openai/whisper-test"),
            std::nullopt, {}, true, QStringLiteral("89abcdef0123456789abcdef0123456789abcdef"), 1000 };
        for (const HubFile& file : files) {
            // Sizes and checksums are taken from the served bodies, so changing a body keeps the
            // pinned values right.
            info.requiredModels.append(
                { file.path, { { file.path, file.body.size(), FakeModelHub::sha256(file.body).toLatin1() } } });
        }
        SpeechModelCatalog::setWhisperRepositoryForTesting(info);
    }
    ~WhisperDownloadTest() override { SpeechModelCatalog::setWhisperRepositoryForTesting(std::nullopt); }

    void serve(FakeModelHub::FileResponse respond = {})
    {
        const SpeechModelRepositoryInfo& info = SpeechModelCatalog::info(SpeechModelRepository::whisper);
        fake.serve(info.hubPath, files, std::move(respond), info.revision, true);
    }
    // Sends a file in pieces so a test can catch it half way: 60,000 bytes make 14 pieces of 4096
    // and one of 2656, about 0.3 s at 20 ms each.
    static FakeHttpServer::Response slowly(const HubFile& file)
    {
        FakeHttpServer::Response response = fileAnswer({});
        for (qsizetype at = 0; at < file.body.size(); at += 4096)
            response.chunks.push_back(file.body.mid(at, 4096));
        response.chunkDelayMs = 20;
        return response;
    }
    // Builds a service if there is none, which matters right after dropService().
    QString folder() { return service().repositoryFolder(SpeechModelRepository::whisper); }

    const QList<HubFile> files { { "config.json", "{\"d_model\":4}" },
        { "model.safetensors", QByteArray(60000, 'w') } };
};

TEST_F(WhisperDownloadTest, ADownloadStartsFreshIsCountedAndIsTrustedByItsRecord)
{
    serve();
    OnDeviceSpeechService& s = service();
    // An estimate left from an earlier download.
    clock.advance(20000);
    ASSERT_EQ(s.progressText("whisper", 0.5, 200000), QString::fromUtf8("50% \u00B7 20 sec left"));
    auto download = spawn(s.ensureWhisperModelDownloaded());
    // The speed is 0, so no new estimate can be made. Had the old one survived the start of the
    // download, it would still be shown here.
    EXPECT_EQ(s.progressText("whisper", 0.5, 0), "50%") << "a new download has no estimate yet";
    ASSERT_TRUE(waitUntil([&] { return download->done; }, 20000));
    EXPECT_FALSE(download->error);
    EXPECT_EQ(s.whisperModelState().kind, Kind::ready);
    EXPECT_TRUE(s.whisperNotice().isEmpty());
    EXPECT_EQ(events, QStringList({ "Model Download - Started", "Model Download - Completed" }));

    // At start-up the record stands for the files; a file changed since
    // is not trusted by its size.
    struct Case {
        const char* name;
        std::function<void()> change;
        Kind kind;
    };
    const QList<Case> cases {
        { "as downloaded", [] {}, Kind::ready },
        { "the weights rewritten, same size",
            [&] {
                QFile file(folder() + QStringLiteral("/model.safetensors"));
                // ReadWrite keeps the content, whereas WriteOnly alone would truncate the file.
                // Seven bytes are overwritten and the size stays at 60,000.
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                file.write("damaged");
                // Written out first: a write at close would stamp the file with the
                // file system's coarse clock, which can still read the download's time.
                ASSERT_TRUE(file.flush());
                // Five seconds ahead, so the time differs from the recorded one even on a file
                // system with coarse time stamps.
                file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(5), QFileDevice::FileModificationTime);
            },
            Kind::partiallyDownloaded },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        // Dropped after the change, because folder() may have built a service itself. From here on
        // s is dangling, hence the calls of service().
        dropService();
        EXPECT_EQ(service().whisperModelState().kind, c.kind);
    }
    // The next download fetches the damaged file alone.
    const size_t before = fake.hub.requestCount();
    runTask(service().ensureWhisperModelDownloaded(), 20000);
    EXPECT_EQ(service().whisperModelState().kind, Kind::ready);
    // config.json still matches its record and is not asked for again.
    EXPECT_EQ(fake.hub.requestCount() - before, 2u) << "the listing and the weights";
}

// Whoever waits for a whisper download hears how it ended, even when the
// service went away before it did.
TEST_F(WhisperDownloadTest, AJoinerFinishesWhenTheServiceGoesAway)
{
    struct Case {
        const char* name;
        bool cancel;
    };
    for (const Case& c : { Case { "the download completes", false }, Case { "the download is cancelled", true } }) {
        SCOPED_TRACE(c.name);
        // In the second pass folder() builds a new service while the finished files are still
        // there. They are deleted after that, and the download must start all the same.
        QDir(folder()).removeRecursively();
        serve(slowly);
        OnDeviceSpeechService& s = service();
        auto first = spawn(s.ensureWhisperModelDownloaded());
        auto joiner = spawn(s.ensureWhisperModelDownloaded());
        // Waits for real progress, so the service goes away in the middle of a transfer and not
        // before it began.
        ASSERT_TRUE(waitUntil(
            [&] { return s.whisperModelState().isDownloading() && s.whisperModelState().progress > 0; }, 20000));
        dropService();
        // Cancelled through the downloader, which belongs to the fixture and outlives the service.
        if (c.cancel)
            downloader.cancelAll();
        ASSERT_TRUE(waitUntil([&] { return first->done && joiner->done; }, 20000));
        // Both callers must end the same way: without an error when the files arrived, with one
        // after a cancel.
        EXPECT_EQ(bool(joiner->error), c.cancel);
        EXPECT_EQ(bool(first->error), c.cancel);
    }
}

TEST_F(OnDeviceSpeechServiceTest, AMissingVoiceActivityRepositoryIsNotFatal)
{
    useInstalledModel();
    fake.hub.on("GET", FakeModelHub::listingPath(SpeechModelCatalog::info(SpeechModelRepository::vad).hubPath, {}),
        [](const FakeHttpServer::Request&) { return FakeHttpServer::Response::text(404, "Repository not found"); });
    OnDeviceSpeechService& s = service();
    // The 404 of the voice activity listing must stay inside the service; if it came out of the
    // task, it would end the test here.
    runTask(s.ensureModelsDownloaded(), 30000);
    EXPECT_EQ(s.asrModelState().kind, Kind::ready);
    EXPECT_TRUE(events.contains("Model Download - Completed"));
    // The downloader made its folder before listing: nothing else is needed.
    EXPECT_EQ(s.vadModelState().kind, Kind::ready);
}

TEST_F(OnDeviceSpeechServiceTest, CancelDuringATransfer)
{
    // Pieces of 64 KB with 5 ms between them stretch the transfer, so the cancel below lands while
    // data is still coming in.
    fake.serve(asrInfo().hubPath, FakeModelHub::installedSpeechModel(), [](const HubFile& file) {
        FakeHttpServer::Response response = fileAnswer({});
        for (qsizetype at = 0; at < file.body.size(); at += 64 * 1024)
            response.chunks.push_back(file.body.mid(at, 64 * 1024));
        response.chunkDelayMs = 5;
        return response;
    });
    OnDeviceSpeechService& s = service();
    auto download = spawn(s.ensureModelsDownloaded());
    ASSERT_TRUE(waitUntil([&] { return s.asrModelState().isDownloading() && s.asrModelState().progress > 0; }, 30000));
    s.cancelDownloads();
    ASSERT_TRUE(waitUntil([&] { return download->done; }, 30000));
    // The transfer's own cancellation, or the task's when a file had just
    // finished as the cancel came.
    try {
        std::rethrow_exception(download->error);
    } catch (const UrlError& error) {
        EXPECT_TRUE(error.isCancelled());
    } catch (const CancellationError&) {
    } catch (...) {
        ADD_FAILURE() << "not a cancellation";
    }
    // What had arrived stays on disk, so the state is partial rather than not downloaded.
    EXPECT_EQ(s.asrModelState().kind, Kind::partiallyDownloaded);
    EXPECT_FALSE(s.hasCurrentDownloadTask());
    EXPECT_EQ(marker(OnDeviceSpeechService::asrDownloadingKey), true) << "markers stay after a cancel";
    EXPECT_FALSE(events.contains("Model Download - Completed"));
}

TEST_F(OnDeviceSpeechServiceTest, DeletingWhileLeasedIsRefused)
{
    useInstalledModel();
    OnDeviceSpeechService& s = service();
    Promise<> release;
    // Holds the lease for as long as the promise is open. The lambda has its own copy of release,
    // and resolving the outer one ends the wait in the copy.
    std::function<QCoro::Task<>(OnDeviceSpeechService::ASRResource)> body
        = [release](OnDeviceSpeechService::ASRResource) -> QCoro::Task<> { co_await release; };
    auto lease = spawn(s.asrRuntime().withResource(body));
    // The lease has to be registered first; a delete issued before that would find no user and go
    // ahead.
    ASSERT_TRUE(waitUntil([&] { return !s.asrRuntime().users().isEmpty(); }));
    EXPECT_FALSE(s.canDeleteModels());
    auto refused = spawn(s.deleteModels());
    ASSERT_TRUE(waitUntil([&] { return refused->done; }));
    EXPECT_TRUE(failsWith<LocalModelRuntimeError>(refused->error));
    EXPECT_TRUE(QFileInfo(asrFolder()).isSymLink());
    // A refused delete must not leave the runtime suspended, or later uses would be blocked.
    EXPECT_FALSE(s.asrRuntime().isSuspended());
    release.resolve();
    ASSERT_TRUE(waitUntil([&] { return lease->done; }, 30000));
}

TEST_F(OnDeviceSpeechServiceTest, DeletingAllRemovesEveryFolderAndResumesTheRuntimes)
{
    // A private copy of an installed model, so the link is what goes.
    const QString installed = home.path() + QStringLiteral("/installed-en-us");
    // Sparse files will do, as this test never loads the model.
    writeSparseSpeechModel(installed);
    SpeechModelCatalog::setInstalledModelFolderForTesting(installed);
    OnDeviceSpeechService& s = service();
    ASSERT_TRUE(QFileInfo(asrFolder()).isSymLink());
    // A speaker folder an earlier version made goes too.
    QDir().mkpath(s.repositoryFolder(SpeechModelRepository::diarization));
    QDir().mkpath(s.modelsDirectory());
    // Points away from the copy once the link exists, so a refresh after the delete cannot link
    // the model in again and turn the state back to ready.
    SpeechModelCatalog::setInstalledModelFolderForTesting(home.path() + QStringLiteral("/gone"));

    runTask(s.deleteModels(), 30000);
    // exists() follows a link and is false for one whose target is gone, so isSymLink() is asked
    // as well to catch a link left behind.
    EXPECT_FALSE(QFileInfo(asrFolder()).exists() || QFileInfo(asrFolder()).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(s.repositoryFolder(SpeechModelRepository::diarization)));
    EXPECT_FALSE(QFileInfo::exists(s.modelsDirectory()));
    EXPECT_TRUE(QFileInfo::exists(installed + QStringLiteral("/en-us/mdef"))) << "only the link was removed";
    EXPECT_EQ(s.asrModelState().kind, Kind::notDownloaded);
    // Ready even though its folder was just deleted, since this state does not depend on the disk.
    EXPECT_EQ(s.diarizationModelState().kind, Kind::ready);
    EXPECT_FALSE(s.asrRuntime().isSuspended());
    EXPECT_FALSE(s.diarizationRuntime().isSuspended());
}

} // namespace
} // namespace corvane::test
