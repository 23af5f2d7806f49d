/*
 * Runs NoteTranscriptionService against a fake HTTP server, a scripted job API, a device engine
 * that answers at once and a fake journal for live results. The device queue, cloud processor,
 * server sync and file-backed store between them are real, wired together by the fixture through
 * raw pointers. A test typically puts a record into some state, calls the service, turns the event
 * loop until a counter or the task list shows the work is done, and rereads the record from the
 * store. Time is a fake clock, so retries and pauses happen when a test advances it. The cases go
 * from completion, retries and the choice of provider to server events, recovery at launch and
 * live transcription.
 */
#include "app/transcription/NoteTranscriptionService.h"
#include "app/transcription/local/TranscriptionRepository.h"

#include "app/diagnostics/MemoryMonitor.h"
#include "app/models/ErrorAlertState.h"
#include "app/server/HTTPClient.h"
#include "app/server/TranscriptionService.h"
#include "core/account/KeychainHelper.h"
#include "core/account/KeychainStore.h"
#include "core/async/Promise.h"
#include "core/media/MediaError.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/sync/SyncChangeSets.h"
#include "core/sync/SyncRequest.h"
#include "core/transcription-types/APIError.h"
#include "core/util/UuidString.h"
#include "platform/persistence/Persistence.h"
#include "tests/app/transcription/TranscriptionServerFixture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RecordingAnalytics.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

namespace corvane {
namespace {

using test::FakeHttpServer;
using test::runTask;
using Response = FakeHttpServer::Response;
using Status = TranscriptionStatus;
using Provider = TranscriptionProviderType;

constexpr quint64 kGiB = 1ull << 30;
const QUuid kJob(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
// The same id as kJob in upper case. The job's routes are registered under this spelling, while
// the bodies the fake server answers with give the id in lower case.
const std::string kJobPath = "/transcription/jobs/6F9619FF-8B86-D011-B42D-00C04FC964FF";
const QUuid kAccount(QStringLiteral("9b2f6c1e-0d57-4c8e-9a34-1f2e3d4c5b6a"));

// The device engine: answers at once with a fixed text. Its model
// recognises `languages` beyond the catalog's.
class InstantEngine final : public LocalSpeechEngine {
public:
    OnDeviceModelState asrModelState() const override { return asr; }
    OnDeviceModelState diarizationModelState() const override { return OnDeviceModelState::notDownloaded(); }
    // A recording without a language is never recognised here, and with the default empty list no
    // code is either, which leaves the decision to the catalog.
    bool recognisesLanguage(const std::optional<QString>& code) const override
    {
        return code && languages.contains(*code);
    }
    QStringList recognisedLanguages() const override { return languages; }
    QCoro::Task<LocalTranscriptionResult> transcribe(
        QString, std::optional<QString>, CancellationToken, std::function<void(double)>) override
    {
        // `runs` is the tests' evidence that work reached the device; they compare it with a value
        // taken before the call.
        ++runs;
        LocalTranscriptionResult result;
        result.text = text;
        result.duration = 3.0;
        co_return result;
    }
    QCoro::Task<LocalTranscriptionResult> transcribeWithDiarization(
        QString path, std::optional<QString> language, CancellationToken token, std::function<void(double)>) override
    {
        // Goes through transcribe, so a run with speakers also counts once in `runs` and gives the
        // same text.
        QCoro::Task<LocalTranscriptionResult> running = transcribe(path, language, token, {});
        LocalTranscriptionResult result = co_await std::move(running);
        co_return result;
    }
    OnDeviceModelState asr = OnDeviceModelState::ready();
    QString text = QStringLiteral("Spoken on the device.");
    QStringList languages;
    int runs = 0;
};

// The live-transcription journal: each step waits for its release, runs what
// the test put in `meanwhile`, then answers its outcome (none: it throws).
class FakeRealtimePersistence final : public LiveResultPersistence {
public:
    // `calls` rises when a step is entered, `answered` once it was released and `meanwhile` has
    // run. Equal counts therefore mean that no call is still waiting. A default step holds an
    // unresolved promise, so it blocks until the test resolves `release`.
    struct Step {
        std::optional<RealtimeRecordingPersistenceOutcome> outcome = RealtimeRecordingPersistenceOutcome::fileRecovery;
        Promise<> release;
        std::function<void(QUuid recordingId, ModelContext*)> meanwhile;
        int calls = 0;
        int answered = 0;
    };

    // Ignores the token it is given: the signed-in account is whatever the test last put in
    // `account`, and none means signed out. Changing it between two calls plays an account switch.
    std::optional<QUuid> accountID(const std::optional<QString>&) override { return account; }
    QCoro::Task<RealtimeRecordingPersistenceOutcome> store(
        QUuid recordingId, RealtimeRecordingLiveResult, ModelContext* context, CancellationToken) override
    {
        QCoro::Task<RealtimeRecordingPersistenceOutcome> answering = answer(persistStep, recordingId, context);
        const RealtimeRecordingPersistenceOutcome outcome = co_await std::move(answering);
        co_return outcome;
    }
    QCoro::Task<std::optional<RealtimeRecordingPersistenceOutcome>> recover(
        QUuid recordingId, ModelContext* context, CancellationToken) override
    {
        QCoro::Task<RealtimeRecordingPersistenceOutcome> answering = answer(reconcileStep, recordingId, context);
        const RealtimeRecordingPersistenceOutcome outcome = co_await std::move(answering);
        co_return outcome;
    }
    QCoro::Task<> cancelAttempt(RealtimeAttemptKey key) override
    {
        // Kept apart from the outcomes, so a test can see that an attempt was closed without its
        // result having been stored.
        acknowledged << key.attemptID;
        co_return;
    }

    std::optional<QUuid> account;
    Step persistStep;
    Step reconcileStep;
    QList<QUuid> acknowledged;

private:
    static QCoro::Task<RealtimeRecordingPersistenceOutcome> answer(Step& step, QUuid recordingId, ModelContext* context)
    {
        ++step.calls;
        // Takes its own handle on the promise before suspending, so that a test may put a new
        // promise into the step without cutting off a call that already waits.
        const Promise<> release = step.release;
        co_await release;
        // Runs after the release and before the answer, the moment at which a real journal would
        // have written the transcript or the account could have changed. The outcome is read
        // afterwards, so `meanwhile` could still change it.
        if (step.meanwhile)
            step.meanwhile(recordingId, context);
        ++step.answered;
        if (!step.outcome)
            throw std::runtime_error("journal unreadable");
        co_return *step.outcome;
    }
};

// The service and its helpers hold raw pointers to the members below and to those of the base
// fixture. Work must therefore come to rest and the service must go before these members are
// destroyed, which the destructor takes care of.
class NoteServiceTest : public test::TranscriptionServerTest {
protected:
    // Two providers with different languages: the cloud takes English and German, the device
    // English alone. German recordings are thus what tells the two roads apart in the language
    // tests.
    NoteServiceTest()
        : catalogWithDevice({ { QStringLiteral("test-cloud"), QStringLiteral("Cloud"),
                                  TranscriptionLanguagePlatform::shared, { "en", "de" }, {} },
            { QStringLiteral("test-local"), QStringLiteral("Local"), TranscriptionLanguagePlatform::shared, { "en" },
                {} } })
    {
        // The hooks are static members of NoteRecording and could still hold what an earlier test
        // set, so they are cleared at both ends of a test.
        clearHooks();
        store = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(),
            ModelConfiguration::file(home.dataHome() + QStringLiteral("/store/default.store")));
        note = std::make_shared<Note>(QStringLiteral("Standup"), QString(), std::nullopt, QString(), std::nullopt,
            std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
        context().insert(note);
        context().save();

        analyticsService = test::makeRecordingAnalytics(analyticsLines);
        MemoryMonitor::Services memoryServices;
        memoryServices.clock = &clock;
        // A fixed reading keeps the device queue's behaviour independent of the memory of the
        // machine that runs the tests.
        memoryServices.measure = [] { return MemoryMonitor::Reading { 32 * kGiB, 16 * kGiB }; };
        memoryServices.devLog = [](const QString&) {};
        memory = std::make_unique<MemoryMonitor>(memoryServices);

        LocalTranscriptionQueue::Services queueServices;
        queueServices.engine = &engine;
        queueServices.memoryMonitor = memory.get();
        queueServices.settings = settings.get();
        queueServices.remoteLogger = remote.get();
        queueServices.analytics = analyticsService.get();
        queueServices.clock = &clock;
        queue = std::make_unique<LocalTranscriptionQueue>(queueServices);

        CloudTranscriptionProcessor::Services cloudServices;
        cloudServices.api = &api;
        cloudServices.settings = settings.get();
        cloudServices.remoteLogger = remote.get();
        cloudServices.clock = &clock;
        // Waiting moves the fake clock instead of sleeping: 2,000,000,000 ns become 2,000 ms. The
        // clock advances before the token is checked, so a cancelled wait still moves time, then
        // leaves by the exception that throwIfCancelled raises.
        cloudServices.sleep = [this](quint64 nanoseconds, CancellationToken token) -> QCoro::Task<> {
            clock.advance(qint64(nanoseconds / 1'000'000));
            token.throwIfCancelled();
            co_return;
        };
        processor = std::make_unique<CloudTranscriptionProcessor>(cloudServices);

        TranscriptionServerSync::Services syncServices;
        syncServices.transcription = &transcriptionService;
        syncServices.isAuthenticated = [] { return true; };
        syncServices.settings = settings.get();
        syncServices.remoteLogger = remote.get();
        // A clock of its own for the server sync, so that advancing `clock` for a retry or a pause
        // does not also move the sync's time.
        syncServices.clock = &syncClock;
        syncServices.devLog = [](const QString&) {};
        sync = std::make_unique<TranscriptionServerSync>(syncServices);

        NoteTranscriptionService::Services services;
        services.container = store.get();
        services.localQueue = queue.get();
        services.cloudProcessor = processor.get();
        services.serverSync = sync.get();
        services.settings = settings.get();
        services.speech = &engine;
        // A download ends with the engine in the state the test put in `afterDownload`, ready by
        // default. Setting it to a failed state plays a download that does not succeed.
        services.downloadModels = [this]() -> QCoro::Task<> {
            ++downloads;
            engine.asr = afterDownload;
            co_return;
        };
        services.catalog = &catalogWithDevice;
        services.transcription = &transcriptionService;
        services.remoteLogger = remote.get();
        services.analytics = analyticsService.get();
        services.alerts = &ErrorAlertState::shared();
        services.clock = &clock;
        services.syncNow = [this](ModelContext&) { ++syncs; };
        // The log is the one place where some decisions show, such as a scheduled retry or a
        // skipped notification, so the tests search these lines by their wording.
        services.devLog = [this](const QString& line, bool, const QString& source) {
            devLines << line;
            devSources << source;
        };
        services.scheduleSync = [this](ModelContext&) { ++scheduledSyncs; };
        services.realtime = &realtime;
        // A copy of the complete wiring, from which a test can build another service with a single
        // field changed.
        serviceSetup = services;
        service = std::make_unique<NoteTranscriptionService>(services);
        service->setOnTranscriptionCompleted(
            [this](QUuid, QString title, QString preview) { completions << title + QStringLiteral(": ") + preview; });
        // The alert state is shared by the whole process; one left over from an earlier test would
        // make an isPresented check pass for the wrong reason.
        ErrorAlertState::shared().dismiss();
    }
    ~NoteServiceTest() override
    {
        // Runs still under way (a device run's result, its submission, a
        // background save) end before what they use goes away.
        test::waitUntil([&] {
            // Each stage can start the next: a device run ends in a completion, and that in a
            // submission to the server. All four counts have to be zero at the same moment for the
            // chain to be over.
            return queue->activeCount() == 0 && queue->pendingCount() == 0 && service->activeTaskCount() == 0
                && sync->submissionCount() == 0;
        });
        // Waits for the pool's threads first and then turns the event loop, since finished
        // background work may still have results to deliver there.
        QThreadPool::globalInstance()->waitForDone();
        settle();
        // The service goes while everything it points to is still alive. The turns of the event
        // loop after it let calls that were already posted run out before the store and the
        // helpers are destroyed.
        service.reset();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        clearHooks();
        ErrorAlertState::shared().dismiss();
    }
    static void clearHooks()
    {
        NoteRecording::storageBaseURLProvider = nullptr;
        NoteRecording::fileExistenceChecker = nullptr;
        NoteRecording::fallbackFileURLResolver = nullptr;
    }

    ModelContext& context() { return store->mainContext(); }

    // A recording of the note with a file "recordings/<name>" (none: no file).
    std::shared_ptr<NoteRecording> addRecording(const QString& name, bool withFile = true,
        std::optional<QString> language = std::nullopt, std::shared_ptr<Note> owner = nullptr)
    {
        auto recording = std::make_shared<NoteRecording>(3.0, 0, language, clock);
        recording->setOriginalFilename(name);
        // The stored path is relative; the file itself is written below the documents folder of
        // the temporary home, where the service is expected to find it.
        recording->setLocalFilePath(QStringLiteral("recordings/") + name);
        (owner ? owner : note)->addToRecordings(recording);
        context().save();
        const QString folder = home.documents() + QStringLiteral("/recordings");
        QDir().mkpath(folder);
        if (withFile) {
            QFile file(folder + u'/' + name);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            // Filler and not audio. It is enough because the engine never opens the file and the
            // server is a fake; tests that need a measured length write a real tone over it.
            file.write(QByteArray(4096, 'a'));
        }
        return recording;
    }
    // Attaches a fresh transcription in the wanted state and saves it. The save matters because
    // the service is mostly called with the record's id and looks it up, and because reread goes
    // back to the store.
    std::shared_ptr<LocalTranscription> transcriptionWith(const std::shared_ptr<NoteRecording>& recording,
        Status status = Status::pending, Provider provider = Provider::cloud)
    {
        auto transcription = std::make_shared<LocalTranscription>(QString(), clock);
        transcription->setProviderType(provider);
        recording->setTranscription(transcription);
        transcription->setStatus(status);
        context().save();
        return transcription;
    }
    static TranscriptionResult result(const QString& text, std::optional<QString> enhanced = std::nullopt)
    {
        TranscriptionResult out;
        out.text = text;
        out.enhancedText = std::move(enhanced);
        out.language = QStringLiteral("en");
        out.duration = 3.0;
        return out;
    }
    std::shared_ptr<LocalTranscription> reread(const QUuid& id)
    {
        // Drops what the context holds in memory in favour of the stored rows, so the checks see
        // what was really saved, also by work done in the background.
        context().refreshFromStore();
        return NoteTranscriptionService::fetchTranscription(id, context());
    }
    // Until the background saves and what they queued have run.
    static void settle() { EXPECT_TRUE(test::settleEvents()); }

    TranscriptionLanguageCatalog catalogWithDevice;
    std::unique_ptr<ModelContainer> store;
    std::shared_ptr<Note> note;
    QStringList analyticsLines;
    std::unique_ptr<AnalyticsService> analyticsService;
    std::unique_ptr<MemoryMonitor> memory;
    InstantEngine engine;
    OnDeviceModelState afterDownload = OnDeviceModelState::ready();
    int downloads = 0;
    std::unique_ptr<LocalTranscriptionQueue> queue;
    JobService jobs { *client, &clock };
    // Wraps `jobs`, so it has to be declared after it; a test scripts the answers to job queries
    // here in place of the HTTP routes.
    test::ScriptedJobAPI api { jobs };
    std::unique_ptr<CloudTranscriptionProcessor> processor;
    test::FakeClock syncClock;
    TranscriptionService transcriptionService { *client, &syncClock };
    std::unique_ptr<TranscriptionServerSync> sync;
    std::unique_ptr<NoteTranscriptionService> service;
    int syncs = 0;
    QStringList devLines;
    QStringList devSources;
    QStringList completions;
    // Declared after `service`, so by member order alone it would be destroyed first. The explicit
    // reset in the destructor is what ends the service before it.
    FakeRealtimePersistence realtime;
    NoteTranscriptionService::Services serviceSetup;
    int scheduledSyncs = 0;

    // What a journal does when it stores a live transcript.
    static void storeLiveTranscript(QUuid recordingId, ModelContext* context)
    {
        // Expects the recording to be stored already and to have a transcription, and works in the
        // context the service passed to the journal.
        FetchDescriptor<NoteRecording> descriptor;
        descriptor.predicate = Where(QStringLiteral("id")) == recordingId;
        const auto transcription = context->fetch(descriptor).front()->transcription();
        transcription->setText(QStringLiteral("Live words."));
        transcription->setStatus(Status::completed);
        context->save();
    }
    // A promise that is already resolved, for steps that should answer without being held.
    static Promise<> released()
    {
        Promise<> promise;
        promise.resolve();
        return promise;
    }
    // The requests that send a finished text to the server for enhancement, as opposed to
    // uploads(), which counts audio files sent for transcription.
    std::vector<FakeHttpServer::Request> localSubmissions() const
    {
        std::vector<FakeHttpServer::Request> sent;
        for (const auto& request : server.requests()) {
            if (request.path == "/transcription/local")
                sent.push_back(request);
        }
        return sent;
    }
    size_t uploads() const
    {
        size_t count = 0;
        for (const auto& request : server.requests())
            count += request.method == "POST" && request.path == "/transcription/jobs" ? 1 : 0;
        return count;
    }
};

TEST_F(NoteServiceTest, CompletionsAreStoredOnceAndNotedOnce)
{
    const auto first = addRecording(QStringLiteral("a.m4a"));
    const auto second = addRecording(QStringLiteral("b.m4a"));
    const auto one = transcriptionWith(first, Status::transcribing);
    const auto two = transcriptionWith(second, Status::transcribing);

    // An id without a record is answered with false and must not throw.
    EXPECT_FALSE(runTask(service->completeTranscription(QUuid::createUuid(), result(QStringLiteral("x")), &context())));

    // Empty text: failed for lack of speech, retryable.
    EXPECT_FALSE(runTask(service->completeTranscription(two->id(), result(QString()), &context())));
    EXPECT_EQ(reread(two->id())->status(), Status::failed);
    EXPECT_EQ(reread(two->id())->errorMessage(), QStringLiteral("No speech detected in recording"));
    EXPECT_TRUE(reread(two->id())->isRetryable());

    // The first completion is noted; the same one again is not.
    EXPECT_TRUE(runTask(service->completeTranscription(one->id(), result(QStringLiteral("First part.")), &context())));
    // The repeated result still answers true, since the record holds it; it is just not announced
    // again. The caller can therefore deliver twice without telling the user twice.
    EXPECT_TRUE(runTask(service->completeTranscription(one->id(), result(QStringLiteral("First part.")), &context())));
    EXPECT_EQ(completions, QStringList { "Standup: First part." });
    settle();
    EXPECT_TRUE(devLines.contains(
        QStringLiteral("⏭️ Skipping duplicate completion notification (already completed/enhanced)")));
    // Then an enhanced text: noted again.
    EXPECT_TRUE(runTask(service->completeTranscription(
        one->id(), result(QStringLiteral("First part."), QStringLiteral("First part, clean.")), &context())));
    EXPECT_EQ(completions.size(), 2);
    EXPECT_EQ(reread(one->id())->status(), Status::enhanced);
    EXPECT_EQ(syncs, 3);

    // A result for a failed record (cancelled, say) stores nothing.
    EXPECT_FALSE(runTask(service->completeTranscription(two->id(), result(QStringLiteral("Late")), &context())));
    // Failed is a closed state for results: a late text is refused until the record has been
    // reset, as is done further down.
    EXPECT_EQ(reread(two->id())->status(), Status::failed);
    EXPECT_EQ(completions.size(), 2);

    // The note holds both recordings' texts in order, cleaned where it can.
    const auto retried = reread(two->id());
    // Takes the record out of the failed state, which is what lets the next completion be
    // accepted.
    retried->resetForProvider(std::nullopt);
    context().save();
    EXPECT_TRUE(runTask(service->completeTranscription(two->id(), result(QStringLiteral("Second part.")), &context())));
    context().refreshFromStore();
    // For each recording the cleaned text is taken if there is one and the raw text otherwise,
    // joined by an empty line. The first recording was enhanced, the second not yet.
    EXPECT_EQ(note->transcriptionText(), QStringLiteral("First part, clean.\n\nSecond part."));
    // The new text is a local change, so the note may not keep counting as synced or the text
    // would never be pushed.
    EXPECT_NE(note->syncStatus(), SyncStatus::synced);

    // A transcript the user edited stays theirs.
    note->setTranscriptionTextRTF(QByteArray("{\\rtf1 mine}"));
    note->setTranscriptionText(QStringLiteral("My own words."));
    context().save();
    EXPECT_TRUE(runTask(service->completeTranscription(
        two->id(), result(QStringLiteral("Second part."), QStringLiteral("Second, clean.")), &context())));
    context().refreshFromStore();
    EXPECT_EQ(note->transcriptionText(), QStringLiteral("My own words."));
    // The record still received the cleaned text although the note kept the user's words.
    EXPECT_EQ(reread(two->id())->cleanedText(), QStringLiteral("Second, clean."));
}

// A completed transcription stores the length its result gives, whatever
// the recording measured (the screens show the recording's own, see the
// transcription items); a result without one leaves it absent.
TEST_F(NoteServiceTest, TheStoredLengthIsTheResults)
{
    struct Case {
        const char* name;
        double recorded;
        std::optional<double> reported;
    };
    const Case cases[] = {
        { "words end early", 35.5, 25.0 },
        { "nothing reported", 35.5, std::nullopt },
        { "recording unmeasured", 0, 25.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto recording = addRecording(QString::fromLatin1(c.name) + QStringLiteral(".m4a"));
        recording->setDuration(c.recorded);
        // Also saves the length set just before, as transcriptionWith saves the whole context.
        const auto record = transcriptionWith(recording, Status::transcribing);
        TranscriptionResult done = result(QStringLiteral("We agreed on Friday."));
        done.duration = c.reported;
        EXPECT_TRUE(runTask(service->completeTranscription(record->id(), done, &context())));
        // For the second case this expects no value, not the recorded 35.5: the recording's length
        // is never filled in for a missing one. In the third, the reported 25 does not flow back
        // into the recording's 0 either.
        EXPECT_EQ(reread(record->id())->audioDuration(), c.reported);
        EXPECT_EQ(reread(record->id())->recording()->duration(), c.recorded);
    }
}

TEST_F(NoteServiceTest, FailuresRetryAfterTwoFourEightSeconds)
{
    const auto recording = addRecording(QStringLiteral("r.m4a"));
    const auto record = transcriptionWith(recording, Status::transcribing, Provider::local);
    struct Case {
        qint64 retryCount;
        QString error;
        std::optional<qint64> delay;
    };
    // The delay doubles with the retries already made: 0 gives 2 s, 1 gives 4 s, 2 gives 8 s, and
    // at 3 no retry is scheduled. Audio that is too short and a cancellation are not retried even
    // at count 0. They are recognised by their message, the cancellation in Russian as well.
    const Case cases[] = {
        { 0, QStringLiteral("Decoder crashed"), 2 },
        { 1, QStringLiteral("Decoder crashed"), 4 },
        { 2, QStringLiteral("Decoder crashed"), 8 },
        { 3, QStringLiteral("Decoder crashed"), std::nullopt },
        { 0, QStringLiteral("Recording must be at least 1 second long"), std::nullopt },
        { 0, QStringLiteral("Cancelled by user"), std::nullopt },
        { 0, QStringLiteral("Операция отменена"), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toStdString() + " " + std::to_string(c.retryCount));
        const auto fresh = reread(record->id());
        // All cases share one record, so each starts by clearing the failure or the completed run
        // that the previous case left behind.
        fresh->resetForProvider(Provider::local);
        fresh->setRetryCount(c.retryCount);
        fresh->setStatus(Status::transcribing);
        context().save();
        // The log is emptied so that the filter below can find only what this case scheduled.
        devLines.clear();
        runTask(service->markTranscriptionFailed(record->id(), c.error, &context(), true));
        settle();
        const QStringList scheduled = devLines.filter(QStringLiteral("Auto-retry #"));
        if (c.delay) {
            ASSERT_EQ(scheduled.size(), 1);
            EXPECT_TRUE(scheduled[0].endsWith(QStringLiteral(" scheduled in %1s").arg(*c.delay)));
            // The count is taken before the clock moves, because advancing it may fire the retry
            // at once.
            const int runs = engine.runs;
            clock.advance(*c.delay * 1000);
            ASSERT_TRUE(test::waitUntil([&] { return engine.runs == runs + 1; }));
            // The run must have left the queue before the next case resets the same record, or its
            // late result would be written over the new state.
            ASSERT_TRUE(test::waitUntil([&] { return !queue->isQueuedOrRunning(record->id()); }));
            EXPECT_EQ(reread(record->id())->retryCount(), c.retryCount + 1);
        } else {
            EXPECT_TRUE(scheduled.isEmpty());
            EXPECT_EQ(reread(record->id())->status(), Status::failed);
            // Too-short audio is stored as final whatever the caller said.
            EXPECT_EQ(reread(record->id())->isRetryable(), !c.error.contains(QStringLiteral("at least 1 second")));
        }
    }
}

TEST_F(NoteServiceTest, ExhaustedCloudRetriesMoveToTheDevice)
{
    const auto recording = addRecording(QStringLiteral("c.m4a"), true, QStringLiteral("en"));
    const auto record = transcriptionWith(recording, Status::uploading, Provider::cloud);
    // Three retries are the limit, so this failure may not schedule another cloud attempt and the
    // device is tried instead.
    record->setRetryCount(3);
    context().save();
    runTask(service->markTranscriptionFailed(record->id(), QStringLiteral("Server said no"), &context(), true));
    ASSERT_TRUE(test::waitUntil([&] { return engine.runs == 1; }));
    const auto moved = reread(record->id());
    EXPECT_EQ(moved->providerType(), Provider::local);
    // The move starts the count afresh, so the device gets its own retries and does not inherit
    // the three spent in the cloud.
    EXPECT_EQ(moved->retryCount(), 0);

    // Without a ready model it stays failed.
    engine.asr = OnDeviceModelState::notDownloaded();
    const auto other = transcriptionWith(addRecording(QStringLiteral("d.m4a")), Status::uploading, Provider::cloud);
    other->setRetryCount(3);
    context().save();
    runTask(service->markTranscriptionFailed(other->id(), QStringLiteral("Server said no"), &context(), true));
    settle();
    EXPECT_EQ(reread(other->id())->status(), Status::failed);
    // The provider is left alone too; a record that cannot move does not claim to be a local one.
    EXPECT_EQ(reread(other->id())->providerType(), Provider::cloud);
}

TEST_F(NoteServiceTest, DeliveriesAreAcknowledgedOnlyWhenStored)
{
    const auto record = transcriptionWith(addRecording(QStringLiteral("e.m4a")), Status::transcribing);
    record->setRemoteJobId(kJob);
    context().save();
    ASSERT_TRUE(runTask(service->completeTranscription(
        record->id(), result(QStringLiteral("Stored."), QStringLiteral("Stored, clean.")), &context())));
    context().refreshFromStore();
    struct Case {
        const char* name;
        QUuid job;
        TranscriptionResult result;
        bool acknowledged;
    };
    // The order matters. The first three differ from the stored record in one respect each and
    // must leave the job id in place. The fourth matches in job, text and enhanced text, and its
    // acknowledgement removes the id, which is why the last one finds nothing left to acknowledge.
    const Case cases[] = {
        { "other text", kJob, result(QStringLiteral("Newer."), QStringLiteral("Stored, clean.")), false },
        { "other job", QUuid::createUuid(), result(QStringLiteral("Stored."), QStringLiteral("Stored, clean.")),
            false },
        { "other enhanced text", kJob, result(QStringLiteral("Stored."), QStringLiteral("Different.")), false },
        { "stored", kJob, result(QStringLiteral("Stored."), QStringLiteral("Stored, clean.")), true },
        { "already acknowledged", kJob, result(QStringLiteral("Stored.")), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            runTask(service->acknowledgeCloudDelivery(record->id(), c.job, c.result, &context())), c.acknowledged);
    }
    EXPECT_FALSE(reread(record->id())->remoteJobId());
}

// A language the device does not take is refused naming what it takes:
// the catalog's languages and those the model in use recognises.
TEST_F(NoteServiceTest, ARefusedLanguageNamesWhatTheModelInUseRecognises)
{
    settings->provider.set(Provider::local);
    const QString refusal = QStringLiteral("Language 'de' is not supported for local transcription. Supported: %1.");
    struct Case {
        const char* name;
        QStringList model;
        const char* supported; // "": taken
    };
    // The list in the refusal joins the catalog's languages with the model's: English with en, fr
    // and ja gives "English, Français, 日本語". English is named once although both have it, and each
    // language appears under its own name. The last model knows German although the catalog's
    // device entry does not, and that is enough.
    const Case cases[] = {
        { "the catalog's alone (pocketsphinx)", {}, "English" },
        { "an English-only model", { "en" }, "English" },
        { "a model of other languages", { "en", "fr", "ja" }, "English, Français, 日本語" },
        { "a model that knows it", { "en", "de" }, "" },
    };
    int runs = engine.runs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.languages = c.model;
        const auto recording = addRecording(QString::fromUtf8(c.name) + QStringLiteral(".m4a"), true, "de");
        service->transcribe(recording, context());
        ASSERT_TRUE(recording->transcription());
        // A refusal happens within the call, so it is checked without waiting; an accepted
        // recording has to pass through the queue first.
        if (*c.supported) {
            EXPECT_EQ(recording->transcription()->status(), Status::failed);
            EXPECT_EQ(recording->transcription()->errorMessage().value_or(QString()).toStdString(),
                refusal.arg(QString::fromUtf8(c.supported)).toStdString());
            // Trying again with the same model would end the same way, so the record is stored as
            // final.
            EXPECT_FALSE(recording->transcription()->isRetryable());
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return engine.runs == runs + 1; }));
            ++runs;
        }
    }
}

TEST_F(NoteServiceTest, TranscribeChoosesItsRoad)
{
    // Missing file: failed at once, with an alert.
    const auto missing = addRecording(QStringLiteral("gone.m4a"), false);
    service->transcribe(missing, context());
    ASSERT_TRUE(missing->transcription());
    EXPECT_EQ(missing->transcription()->status(), Status::failed);
    EXPECT_EQ(missing->transcription()->errorMessage(), QStringLiteral("Audio file not found on this device"));
    EXPECT_TRUE(ErrorAlertState::shared().isPresented());

    // A recording that is not in the context changes nothing.
    auto stranger = std::make_shared<NoteRecording>(1.0, 0, std::nullopt, clock);
    // Never attached to a note or inserted, so the service has nowhere to store a transcription
    // for it and leaves it untouched.
    service->transcribe(stranger, context());
    EXPECT_FALSE(stranger->transcription());

    // Local, language the device lacks: failed naming what it has.
    settings->provider.set(Provider::local);
    const auto german = addRecording(QStringLiteral("de.m4a"), true, QStringLiteral("de"));
    service->transcribe(german, context());
    EXPECT_EQ(german->transcription()->errorMessage(),
        QStringLiteral("Language 'de' is not supported for local transcription. Supported: English."));

    // Local with models partly there: downloaded once, then run.
    engine.asr = OnDeviceModelState::partiallyDownloaded();
    const auto waiting = addRecording(QStringLiteral("w.m4a"));
    service->transcribe(waiting, context());
    // The first device run of this test. The missing file, the unknown recording and the German
    // one all ended before reaching the engine.
    ASSERT_TRUE(test::waitUntil([&] { return engine.runs == 1; }));
    EXPECT_EQ(downloads, 1);
    ASSERT_TRUE(test::waitUntil([&] { return reread(waiting->transcription()->id())->status() == Status::completed; }));
    EXPECT_EQ(reread(waiting->transcription()->id())->providerType(), Provider::local);

    // Still missing after the wait: failed, not retryable.
    engine.asr = OnDeviceModelState::notDownloaded();
    afterDownload = OnDeviceModelState::failed(QStringLiteral("disk full"));
    const auto stuck = addRecording(QStringLiteral("s.m4a"));
    service->transcribe(stuck, context());
    // The transcription appears only once the wait for the models is over, so its existence is
    // what to wait for.
    ASSERT_TRUE(test::waitUntil([&] { return stuck->transcription() != nullptr; }));
    EXPECT_EQ(stuck->transcription()->status(), Status::failed);
    EXPECT_FALSE(stuck->transcription()->isRetryable());

    // Ask without a prompt: nothing is sent; with one, the answer is used.
    engine.asr = OnDeviceModelState::ready();
    settings->provider.set(Provider::ask);
    const auto asked = addRecording(QStringLiteral("ask.m4a"));
    service->transcribe(asked, context());
    settle();
    // Not even a pending record is made: without a chosen provider the recording looks as if
    // nobody had asked.
    EXPECT_FALSE(asked->transcription());
    std::function<void(std::optional<TranscriptionProviderType>)> pending;
    // The prompt is left open by keeping its callback, as a dialog would; the answer comes later
    // from the test.
    service->setOnProviderSelectionNeeded(
        [&](std::shared_ptr<NoteRecording>, std::function<void(std::optional<TranscriptionProviderType>)> choose) {
            pending = std::move(choose);
        });
    service->transcribe(asked, context());
    ASSERT_TRUE(test::waitUntil([&] { return bool(pending); }));
    const int runs = engine.runs;
    pending(Provider::local);
    // Without this rule the same recording would run on the device and be uploaded as well.
    pending(Provider::cloud); // a second answer is ignored
    ASSERT_TRUE(test::waitUntil([&] { return engine.runs == runs + 1; }));
    EXPECT_EQ(asked->transcription()->providerType(), Provider::local);

    // A queued recording is not started twice.
    settings->provider.set(Provider::local);
    const auto twice = addRecording(QStringLiteral("twice.m4a"));
    const int before = engine.runs;
    service->transcribe(twice, context());
    service->transcribe(twice, context());
    ASSERT_TRUE(test::waitUntil([&] { return !queue->isQueuedOrRunning(twice->transcription()->id()); }));
    settle();
    EXPECT_EQ(engine.runs, before + 1);
    // One start each for the recordings waiting for models, asked about and started twice. The
    // missing, unknown, German and stuck ones never began and are not counted.
    EXPECT_EQ(analyticsLines.filter(QStringLiteral("Transcription - Started")).size(), 3);
}

TEST_F(NoteServiceTest, CloudFailuresAreRoutedByKind)
{
    const auto failure = [](auto error) { return std::make_exception_ptr(error); };
    EXPECT_EQ(NoteTranscriptionService::fallbackReason(failure(APIError::paymentRequired())),
        QStringLiteral("provider_quota_402"));
    // The quota is also recognised by the number in the text of an error of any type, not just by
    // the API's own error.
    EXPECT_EQ(NoteTranscriptionService::fallbackReason(failure(std::runtime_error("upstream said 402"))),
        QStringLiteral("provider_quota_402"));
    EXPECT_EQ(NoteTranscriptionService::fallbackReason(failure(MediaError::readerFailed(QStringLiteral("bad frame")))),
        QStringLiteral("file_format_unreadable"));
    // A reader that could not be set up, here for lack of permission, says nothing about the
    // format, so unlike an unreadable frame it gives no reason to change provider.
    EXPECT_FALSE(NoteTranscriptionService::fallbackReason(
        failure(MediaError::readerSetupFailed(QStringLiteral("Permission denied")))));
    EXPECT_FALSE(NoteTranscriptionService::fallbackReason(failure(APIError::serverUnavailable())));

    EXPECT_FALSE(NoteTranscriptionService::isRetryableCloudError(failure(APIError::sessionExpired())));
    EXPECT_FALSE(NoteTranscriptionService::isRetryableCloudError(failure(APIError::fileTooLarge(500))));
    EXPECT_TRUE(NoteTranscriptionService::isRetryableCloudError(failure(APIError::serverUnavailable())));
    // A used-up quota counts as retryable here although it also has a fallback reason; the two
    // questions are answered independently.
    EXPECT_TRUE(NoteTranscriptionService::isRetryableCloudError(failure(APIError::paymentRequired())));
    EXPECT_TRUE(NoteTranscriptionService::isRetryableCloudError(failure(std::runtime_error("x"))));

    // Two failures within half a minute: one alert.
    service->showRateLimitedErrorAlert(failure(APIError::serverUnavailable()), QStringLiteral("Cloud transcription"));
    ASSERT_TRUE(ErrorAlertState::shared().isPresented());
    ErrorAlertState::shared().dismiss();
    // The window is thirty seconds from the last alert that was shown. At 29 s the second one is
    // held back, and at 30 s the third appears, so the suppressed alert did not start the window
    // anew.
    clock.advance(29'000);
    service->showRateLimitedErrorAlert(failure(APIError::serverUnavailable()), QStringLiteral("Cloud transcription"));
    EXPECT_FALSE(ErrorAlertState::shared().isPresented());
    clock.advance(1'000);
    service->showRateLimitedErrorAlert(failure(APIError::serverUnavailable()), QStringLiteral("Cloud transcription"));
    EXPECT_TRUE(ErrorAlertState::shared().isPresented());
    ErrorAlertState::shared().dismiss();

    // The server's quota is used up: the device takes over at once.
    server.on("POST", "/transcription/jobs", [](const auto&) { return Response::json(402, "{}"); });
    settings->provider.set(Provider::cloud);
    const auto quota = addRecording(QStringLiteral("q.m4a"), true, QStringLiteral("en"));
    service->transcribe(quota, context());
    ASSERT_TRUE(test::waitUntil([&] { return engine.runs == 1; }, 10000));
    // The recording is English, a language the device takes, so the same record can continue
    // locally and its cloud task is gone.
    EXPECT_EQ(quota->transcription()->providerType(), Provider::local);
    EXPECT_FALSE(service->hasActiveTask(quota->transcription()->id()));
    EXPECT_EQ(records(QStringLiteral("Cloud→Local fallback")).size(), 1u);
}

TEST(NoteServiceText, DiarizedText)
{
    const auto segment = [](const char* text, std::optional<QString> speaker) {
        return TranscriptionSegment { 0, 0, 1, QString::fromUtf8(text), std::move(speaker) };
    };
    struct Case {
        const char* name;
        QList<TranscriptionSegment> segments;
        QString expected;
    };
    // Text is labelled only if there is more than one speaker; otherwise the plain text is
    // returned as it came. Labels of the form speaker_N count from zero, so speaker_0 becomes
    // "Speaker 1", whereas S2 stays "Speaker 2". Neighbouring segments of one speaker are joined
    // without a separator, and a change of speaker starts a new paragraph.
    const Case cases[] = {
        { "none", {}, "plain" },
        { "one speaker", { segment("a", QStringLiteral("speaker_0")), segment("b", QStringLiteral("speaker_0")) },
            "plain" },
        { "two speakers",
            { segment("Hi. ", QStringLiteral("speaker_0")), segment("How are you?", QStringLiteral("speaker_0")),
                segment("Fine.", QStringLiteral("speaker_1")) },
            "Speaker 1: Hi. How are you?\n\nSpeaker 2: Fine." },
        { "S labels and none",
            { segment("x", QStringLiteral("S2")), segment("y", std::nullopt), segment("z", QStringLiteral("S3")) },
            "Speaker 2: x\n\nSpeaker Unknown: y\n\nSpeaker 3: z" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NoteTranscriptionService::formatDiarizedText(c.segments, QStringLiteral("plain")), c.expected);
    }
}

TEST_F(NoteServiceTest, EndToEndOnTheServerAndOnTheDevice)
{
    // The cloud road: the job's events end enhanced, in the record and the note.
    server.on("POST", "/transcription/jobs", [](const auto&) {
        return Response::json(201, R"({"jobId":"6f9619ff-8b86-d011-b42d-00c04fc964ff","status":"queued"})");
    });
    // An event stream, where an empty line ends each event, hence the two line breaks closing
    // every chunk. The job first reports plain text and afterwards the enhanced one, so the record
    // is completed in two steps.
    Response events = Response::text(200, {});
    events.contentType = "text/event-stream";
    events.chunks = { R"(data: {"type":"status","data":{"status":"transcribing"}})"
                      "\n\n",
        R"(data: {"type":"status","data":{"status":"completed","result":{"text":"Cloud words."}}})"
        "\n\n",
        R"(data: {"type":"enhanced","data":{"enhancedText":"Cloud words, clean."}})"
        "\n\n" };
    server.on("GET", kJobPath + "/events", [events](const auto&) { return events; });
    settings->provider.set(Provider::cloud);
    const auto cloud = addRecording(QStringLiteral("cloud.m4a"));
    service->transcribe(cloud, context());
    const QUuid cloudId = cloud->transcription()->id();
    // The upload goes on after transcribe returns, but the record and its task exist at once, so
    // the screen has something to show or cancel.
    EXPECT_TRUE(service->hasActiveTask(cloudId));
    ASSERT_TRUE(test::waitUntil([&] { return !service->hasActiveTask(cloudId); }, 10000));
    const auto stored = reread(cloudId);
    EXPECT_EQ(stored->status(), Status::enhanced);
    EXPECT_EQ(stored->cleanedText(), QStringLiteral("Cloud words, clean."));
    // The job id is dropped once the result is stored; while it is there, a restart would take the
    // job up again.
    EXPECT_FALSE(stored->remoteJobId());
    context().refreshFromStore();
    EXPECT_EQ(note->transcriptionText(), QStringLiteral("Cloud words, clean."));
    // One event although the result arrived twice, first plain and then enhanced.
    EXPECT_EQ(analyticsLines.filter(QStringLiteral("Transcription - Completed")).size(), 1);

    // The device road: stored, then submitted for enhancement.
    server.on("POST", "/transcription/local", [](const auto&) {
        return Response::json(201,
            R"({"id":"11111111-2222-3333-4444-555555555555","text":"t",)"
            R"("enhancedText":"Device words, clean.","createdAt":"2025-03-04T09:05:00Z"})");
    });
    settings->provider.set(Provider::local);
    const auto local = addRecording(QStringLiteral("local.m4a"));
    service->transcribe(local, context());
    const QUuid localId = local->transcription()->id();
    // The record is completed before it is submitted, so its status would be too early a signal.
    // The server's id is written with the submission's answer and marks the end of the road.
    ASSERT_TRUE(test::waitUntil([&] { return reread(localId)->serverTranscriptionId().has_value(); }, 10000));
    const auto submitted = reread(localId);
    EXPECT_EQ(submitted->text(), QStringLiteral("Spoken on the device."));
    EXPECT_EQ(submitted->cleanedText(), QStringLiteral("Device words, clean."));
    EXPECT_FALSE(submitted->serverSyncPending());
    // Taken once, so that both ends of the search belong to the same list.
    const auto requests = server.requests();
    const auto sent = std::find_if(
        requests.begin(), requests.end(), [](const auto& request) { return request.path == "/transcription/local"; });
    ASSERT_NE(sent, requests.end());
    EXPECT_EQ(QJsonDocument::fromJson(sent->body).object().value(QStringLiteral("text")).toString(),
        QStringLiteral("Spoken on the device."));
}

// A cloud transcript's times, whole (0.0, 3, 6.0) or not, reach the record and
// the sync push exactly as the server sent them.
TEST_F(NoteServiceTest, CloudTimesAreStoredAndPushedAsTheServerSentThem)
{
    server.on("POST", "/transcription/jobs", [](const auto&) {
        return Response::json(201, R"({"jobId":"6f9619ff-8b86-d011-b42d-00c04fc964ff","status":"queued"})");
    });
    Response events = Response::text(200, {});
    events.contentType = "text/event-stream";
    // The numbers come as whole decimals, as integers and as fractions. The third segment starts
    // at 1.5, before the second, so a service that sorted by time or rounded would fail the
    // comparison. Two segments have no speaker.
    events.chunks = { R"(data: {"type":"status","data":{"status":"completed","result":{"text":"One. Two. Three.",)"
                      R"("duration":6.0,"segments":[{"id":0,"start":0.0,"end":3.0,"text":"One.","speaker":"A"},)"
                      R"({"id":1,"start":3,"end":6,"text":"Two."},{"id":2,"start":1.5,"end":4.25,"text":"Three."}]}}})"
                      "\n\n",
        R"(data: {"type":"enhanced","data":{"enhancedText":"One. Two. Three."}})"
        "\n\n" };
    server.on("GET", kJobPath + "/events", [events](const auto&) { return events; });
    settings->provider.set(Provider::cloud);
    // The recording measured 18.417 s; the server's result says 6: its
    // figure is stored and pushed.
    const auto recording = addRecording(QStringLiteral("times.m4a"));
    recording->setDuration(18.417);
    context().save();
    service->transcribe(recording, context());
    const QUuid id = recording->transcription()->id();
    ASSERT_TRUE(test::waitUntil([&] { return !service->hasActiveTask(id); }, 10000));

    const auto stored = reread(id);
    ASSERT_EQ(stored->status(), Status::enhanced);
    const QList<StoredSegment> expected { { 0, 0.0, 3.0, QStringLiteral("One."), QStringLiteral("A") },
        { 1, 3.0, 6.0, QStringLiteral("Two."), std::nullopt },
        { 2, 1.5, 4.25, QStringLiteral("Three."), std::nullopt } };
    EXPECT_EQ(stored->segments(), expected);
    // The server's 6, not the 18.417 measured for the recording.
    EXPECT_EQ(stored->audioDuration(), 6.0);

    // The push body as the sync client sends it, read back as the server would.
    context().refreshFromStore();
    // Built by the same function that makes the sync's changes, and encoded and parsed again, so
    // the comparison covers the JSON form as well as the objects.
    SyncRequest push;
    push.changes << SyncChangeSets::makeNoteChangeRequest(*note, {}, {});
    const QJsonObject body = QJsonDocument::fromJson(push.encode()).object();
    const QJsonArray transcriptions
        = body.value("changes").toArray().at(0).toObject().value("transcriptions").toArray();
    ASSERT_EQ(transcriptions.size(), 1);
    const QJsonObject pushed = transcriptions.at(0).toObject();
    EXPECT_EQ(pushed.value("audioDuration").toDouble(), 6.0);
    QList<StoredSegment> sent;
    for (const QJsonValue& segment : pushed.value("segments").toArray()) {
        const QJsonObject o = segment.toObject();
        // An absent speaker has to stay absent; reading the key without asking first would turn it
        // into an empty string and the lists would differ.
        sent << StoredSegment { o.value("id").toInteger(), o.value("start").toDouble(), o.value("end").toDouble(),
            o.value("text").toString(),
            o.contains("speaker") ? std::optional(o.value("speaker").toString()) : std::nullopt };
    }
    EXPECT_EQ(sent, expected);
}

TEST_F(NoteServiceTest, CancellingEndsTheRunAndDismissesItsJob)
{
    QList<QUuid> dismissed;
    // Replaces the request that gives up a job on the server, so the test sees which jobs were
    // dismissed without any traffic.
    service->dismissRemoteJob = [&](QUuid job) { dismissed << job; };
    const auto record = transcriptionWith(addRecording(QStringLiteral("x.m4a")), Status::transcribing);
    record->setRemoteJobId(kJob);
    context().save();
    service->cancelTranscription(record->id(), record, &context());
    EXPECT_EQ(dismissed, QList<QUuid> { kJob });
    // The id goes together with the dismissal. Kept, it would let a later start resume a job the
    // user has cancelled.
    EXPECT_FALSE(reread(record->id())->remoteJobId());
    EXPECT_EQ(reread(record->id())->status(), Status::failed);
    EXPECT_EQ(reread(record->id())->errorMessage(), QStringLiteral("Cancelled by user"));
    // An id nobody knows, without record or context, must be accepted; it is still counted as a
    // cancellation, which makes two events.
    service->cancelTranscription(QUuid::createUuid(), nullptr, nullptr);
    EXPECT_EQ(analyticsLines.filter(QStringLiteral("Transcription - Cancelled")).size(), 2);
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

TEST_F(NoteServiceTest, FinderLooksByServerIdThenJobThenNote)
{
    const QUuid serverId = QUuid::createUuid();
    const auto byServer = transcriptionWith(addRecording(QStringLiteral("s1.m4a")));
    byServer->setServerTranscriptionId(serverId);
    const auto byJob = transcriptionWith(addRecording(QStringLiteral("s2.m4a")));
    byJob->setRemoteJobId(kJob);
    // The second record carries the wanted job but another server id. The search below gives both
    // keys, each fitting a different record, and the server id has to win.
    byJob->setServerTranscriptionId(QUuid::createUuid());
    context().save();
    TranscriptionRepository repository(context(), [](const QString&, bool) {});
    TranscriptionFinder finder(repository, clock);

    auto found = runTask(finder.find({ serverId, kJob, note->id() }));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->transcription->id(), byServer->id());
    EXPECT_EQ(found->match, TranscriptionMatch::serverTranscriptionId);

    // Two of one note without server ids would be a guess: none. One of them linked: the other.
    const auto otherNote = std::make_shared<Note>(QStringLiteral("Two"), QString(), std::nullopt, QString(),
        std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
    context().insert(otherNote);
    const auto first = transcriptionWith(addRecording(QStringLiteral("n1.m4a"), true, std::nullopt, otherNote));
    const auto second = transcriptionWith(addRecording(QStringLiteral("n2.m4a"), true, std::nullopt, otherNote));
    // The finder may not choose between two open candidates. Once the first has a server id of its
    // own it is out of the question, and the second is the only one left.
    EXPECT_FALSE(repository.byNoteId(otherNote->id()));
    first->setServerTranscriptionId(QUuid::createUuid());
    context().save();
    ASSERT_TRUE(repository.byNoteId(otherNote->id()));
    EXPECT_EQ(repository.byNoteId(otherNote->id())->id(), second->id());

    // Linked during the first pause: found by job id at the second attempt.
    const QUuid laterJob = QUuid::createUuid();
    // Other parts may already have timers on this clock, so a pause is recognised as one timer
    // more than now.
    const int timers = clock.pendingTimers();
    test::Running later(finder.find({ QUuid::createUuid(), laterJob, std::nullopt }));
    // Waits until the first attempt has failed and the pause has begun. Linking the job sooner
    // could let the first attempt find it, and the repetition would go untested.
    ASSERT_TRUE(test::waitUntil([&] { return clock.pendingTimers() == timers + 1; }));
    second->setRemoteJobId(laterJob);
    context().save();
    clock.advance(500);
    const auto linked = later.result();
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->match, TranscriptionMatch::jobId);

    // Nothing: three attempts with two pauses.
    const QDateTime start = clock.now();
    test::Running nothing(finder.find({ QUuid::createUuid(), std::nullopt, std::nullopt }));
    for (int pause = 0; pause < 2; ++pause) {
        ASSERT_TRUE(test::waitUntil([&] { return clock.pendingTimers() == timers + 1; }));
        clock.advance(500);
    }
    EXPECT_FALSE(nothing.result());
    // Two pauses of 500 ms lie between three attempts, and no pause follows the last.
    EXPECT_EQ(start.msecsTo(clock.now()), 1000);
}

TEST_F(NoteServiceTest, WorkflowEventsReachTheirRecords)
{
    const QUuid serverId = QUuid::createUuid();
    const auto completed = transcriptionWith(addRecording(QStringLiteral("w1.m4a")), Status::completed);
    completed->setServerTranscriptionId(serverId);
    const auto failed = transcriptionWith(addRecording(QStringLiteral("w2.m4a")), Status::failed);
    const QUuid failedServerId = QUuid::createUuid();
    failed->setServerTranscriptionId(failedServerId);
    context().save();
    const auto events = sync->eventsChannel();

    // Without a context events are dropped; the listener keeps reading.
    service->startSyncEventListener();
    events->yield({ SyncEvent::EnhancedText { serverId, std::nullopt, QStringLiteral("Dropped.") } });
    settle();
    // The event was taken from the channel and thrown away, not kept until a context is set.
    EXPECT_FALSE(reread(completed->id())->cleanedText());

    // A replaced listener takes nothing more: each event is handled once.
    service->setSSEModelContext(&context());
    // Starting again replaces the listener that is still running. With both of them reading, the
    // progress line awaited below could appear twice.
    service->startSyncEventListener();
    events->yield({ SyncEvent::StepStarted {
        serverId, std::nullopt, std::nullopt, 0, QStringLiteral("Clean up"), 3, QUuid::createUuid() } });
    ASSERT_TRUE(
        test::waitUntil([&] { return devLines.filter(QStringLiteral("Updated workflow progress")).size() == 1; }));
    // Step indexes count from zero, so step 0 of 3 is shown as 1/3.
    EXPECT_TRUE(devLines.contains(
        QStringLiteral("📡 SSE: Updated workflow progress (by serverTranscriptionId): [1/3] Clean up")));
    EXPECT_FALSE(reread(completed->id())->workflowStepName()); // finished records keep no progress

    events->yield({ SyncEvent::EnhancedText { failedServerId, std::nullopt, QStringLiteral("Late but clean.") } });
    ASSERT_TRUE(test::waitUntil([&] { return reread(failed->id())->cleanedText().has_value(); }));
    // The cleaned text is kept because it may be useful, but it does not turn a failed record into
    // a successful one.
    EXPECT_EQ(reread(failed->id())->status(), Status::failed);

    events->yield({ SyncEvent::StepFailed {
        serverId, std::nullopt, std::nullopt, 1, QStringLiteral("Summary"), QStringLiteral("Timeout") } });
    ASSERT_TRUE(test::waitUntil([&] { return reread(completed->id())->enhancementError().has_value(); }));
    EXPECT_EQ(reread(completed->id())->enhancementError(),
        QStringLiteral("LLM enhancement failed: Step 'Summary' failed: Timeout. Click to retry."));
    // A failed enhancement is no failed transcription: the raw text remains valid, so the error
    // goes into its own field and the status stays.
    EXPECT_EQ(reread(completed->id())->status(), Status::completed);

    // Found through its note only: linked to the server's id from then on.
    const auto lone = std::make_shared<Note>(QStringLiteral("Lone"), QString(), std::nullopt, QString(), std::nullopt,
        std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
    context().insert(lone);
    const auto onlyOne = transcriptionWith(
        addRecording(QStringLiteral("lone.m4a"), true, std::nullopt, lone), Status::completed, Provider::local);
    const QUuid newServerId = QUuid::createUuid();
    // The server id is new to the store, so the note's id has to lead to the record, which works
    // because this note has a single transcription.
    events->yield({ SyncEvent::EnhancedText { newServerId, lone->id(), QStringLiteral("Lone, clean.") } });
    ASSERT_TRUE(test::waitUntil([&] { return reread(onlyOne->id())->status() == Status::enhanced; }));
    EXPECT_EQ(reread(onlyOne->id())->serverTranscriptionId(), newServerId);
    EXPECT_EQ(records(QStringLiteral("SSE enhanced text delivered")).back().metadata.value(QStringLiteral("found_by")),
        QStringLiteral("noteId"));
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

TEST_F(NoteServiceTest, MissedEnhancementsAreAskedForOnce)
{
    // Makes a record as a device run leaves it while it waits for enhancement: completed, known to
    // the server by id, without a cleaned text, and finished the given number of seconds ago.
    const auto waitingFor = [&](const QString& name, qint64 ageSeconds, const QUuid& serverId) {
        const auto record = transcriptionWith(addRecording(name), Status::completed, Provider::local);
        record->setServerTranscriptionId(serverId);
        record->setCompletedAt(clock.now().addSecs(-ageSeconds));
        context().save();
        return record;
    };
    // The ages lie on both sides of the limits. 23 hours is still asked about and 25 is not; after
    // 60 s a missing text is merely waited for, while after 300 s it is noted as an error.
    const QUuid recovered = QUuid::createUuid();
    const auto dayOld = waitingFor(QStringLiteral("23h.m4a"), 23 * 3600, recovered);
    const auto tooOld = waitingFor(QStringLiteral("25h.m4a"), 25 * 3600, QUuid::createUuid());
    const auto fresh = waitingFor(QStringLiteral("60s.m4a"), 60, QUuid::createUuid());
    const auto overdue = waitingFor(QStringLiteral("5m.m4a"), 300, QUuid::createUuid());
    const auto syncFailed = waitingFor(QStringLiteral("err.m4a"), 300, QUuid::createUuid());
    // A submission the server refused will never be enhanced, so this record is passed over
    // despite its suitable age.
    syncFailed->setServerSyncError(QStringLiteral("refused"));
    context().save();

    const std::string notePath = "/notes/" + uuidString(note->id()).toStdString();
    const QByteArray noteId = note->id().toString(QUuid::WithoutBraces).toUtf8();
    const QByteArray recoveredId = recovered.toString(QUuid::WithoutBraces).toUtf8();
    // The note's answer knows a single transcription, the day-old one, with its enhanced text. The
    // other two records that are asked about do not appear in it and count as not enhanced yet.
    server.on("GET", notePath, [noteId, recoveredId](const auto&) {
        return Response::json(200,
            R"({"id":")" + noteId + R"(","userId":")" + noteId + R"(","scope":"personal","visibility":"private",)"
                + R"("createdByUserId":")" + noteId
                + R"(","isFavorite":false,"tags":[],"title":"n","userNotes":"","transcriptionText":"",)"
                + R"("createdAt":"2025-03-04T09:05:00Z","modifiedAt":"2025-03-04T09:05:00Z","transcriptions":[)"
                + R"({"id":")" + recoveredId
                + R"(","originalFilename":"a.m4a","enhancementQueued":false,"enhancedText":"Recovered.",)"
                + R"("createdAt":"2025-03-04T09:05:00Z","updatedAt":"2025-03-04T09:05:00Z"}]})");
    });

    runTask(service->recoverMissedEnhancements(&context()), 10000);

    size_t reads = 0;
    for (const auto& request : server.requests())
        reads += request.path == notePath ? 1 : 0;
    // One read per waiting record, although all of them belong to the same note.
    EXPECT_EQ(reads, 3u); // the day-old, the fresh and the overdue one
    EXPECT_EQ(reread(dayOld->id())->status(), Status::enhanced);
    EXPECT_EQ(reread(dayOld->id())->cleanedText(), QStringLiteral("Recovered."));
    EXPECT_FALSE(reread(fresh->id())->enhancementError());
    EXPECT_TRUE(reread(overdue->id())->enhancementError());
    EXPECT_EQ(reread(overdue->id())->status(), Status::completed);
    EXPECT_FALSE(reread(tooOld->id())->enhancementError());
    EXPECT_EQ(records(QStringLiteral("SSE recovery: enhanced text recovered")).size(), 1u);

    // Nothing waiting: no record, no request.
    const size_t before = server.requestCount();
    const auto polls = records(QStringLiteral("SSE recovery: polling for missed enhancements")).size();
    // With these two marked as refused nothing is left to wait for: the day-old record is
    // enhanced, the oldest is past the limit, and the third had its error from the start.
    for (const auto& record : { fresh, overdue })
        reread(record->id())->setServerSyncError(QStringLiteral("gave up"));
    context().save();
    runTask(service->recoverMissedEnhancements(&context()));
    EXPECT_EQ(server.requestCount(), before);
    EXPECT_EQ(records(QStringLiteral("SSE recovery: polling for missed enhancements")).size(), polls);
}

// ---------------------------------------------------------------------------
// Launch recovery

TEST_F(NoteServiceTest, ServerJobsAreResumedAndCancelledOnesForgotten)
{
    QList<QUuid> dismissed;
    service->dismissRemoteJob = [&](QUuid job) { dismissed << job; };
    // With no transcriptions stored there is nothing to resume, and the count is zero.
    EXPECT_EQ(service->recoverActiveTranscriptions(context()), 0);

    const QUuid staleJob = QUuid::createUuid();
    const auto cancelled = transcriptionWith(addRecording(QStringLiteral("c.m4a")), Status::failed);
    // A user's cancellation is stored as a failed status with this message; the message is what
    // separates it from a failure whose job is worth resuming.
    cancelled->setErrorMessage(QStringLiteral("Cancelled by user"));
    cancelled->setRemoteJobId(staleJob);
    const auto failed = transcriptionWith(addRecording(QStringLiteral("f.m4a")), Status::failed);
    failed->setErrorMessage(QStringLiteral("The network connection was lost."));
    failed->setRemoteJobId(kJob);
    const auto completed = transcriptionWith(addRecording(QStringLiteral("d.m4a")), Status::completed);
    completed->setText(QStringLiteral("Raw words."));
    completed->setRemoteJobId(kJob);
    context().save();

    // This local job hides the fixture's HTTP server; the answers in this test come from the
    // scripted API.
    TranscriptionJob server;
    server.id = kJob;
    server.status = TranscriptionJobStatus::enhanced;
    server.result = result(QStringLiteral("Raw words."), QStringLiteral("Clean words."));
    api.answers = { server };
    // Both resumed records ask about the same job, so one scripted answer has to serve every
    // query.
    api.repeatLast = true;
    // Held, so that the resumed jobs are still running when they are counted again.
    api.holdAnswers = true;
    // The interrupted record and the completed one that still lacks its enhancement. The cancelled
    // record is not resumed: its job is dismissed and its id removed.
    EXPECT_EQ(service->recoverActiveTranscriptions(context()), 2);
    EXPECT_EQ(dismissed, QList<QUuid> { staleJob });
    EXPECT_FALSE(reread(cancelled->id())->remoteJobId());
    EXPECT_EQ(reread(cancelled->id())->status(), Status::failed);
    EXPECT_FALSE(service->hasActiveTask(cancelled->id()));
    // Already followed: counted, not started twice.
    EXPECT_TRUE(service->hasActiveTask(failed->id()));
    // The number covers what is under way and not what was newly started, so repeating the call is
    // harmless.
    EXPECT_EQ(service->recoverActiveTranscriptions(context()), 2);

    api.holdAnswers = false;
    ASSERT_TRUE(test::waitUntil([&] { return service->activeTaskCount() == 0; }));
    for (const auto& record : { failed, completed }) {
        const auto stored = reread(record->id());
        EXPECT_EQ(stored->status(), Status::enhanced);
        EXPECT_EQ(stored->cleanedText(), QStringLiteral("Clean words."));
        EXPECT_FALSE(stored->remoteJobId());
    }
}

TEST_F(NoteServiceTest, AResumedServerJobEndsByItsOutcome)
{
    struct Case {
        const char* name;
        test::ScriptedJobAPI::Answer answer;
        Status before;
        bool usableText;
        Status after;
        bool keepsJob;
        std::optional<QString> enhancementError;
        bool retryable;
    };
    TranscriptionJob enhanced;
    enhanced.id = kJob;
    enhanced.status = TranscriptionJobStatus::enhanced;
    enhanced.result = result(QStringLiteral("Words."), QStringLiteral("Clean."));
    const auto error = [](auto e) { return std::make_exception_ptr(e); };
    const QString offline = QStringLiteral("Enhancement unavailable — server offline. Click to retry.");
    // Text decides the status: a record with usable text stays completed and gets an enhancement
    // error, one without fails. The kind of error decides about the job: a 404 means the server no
    // longer has it, so the id is dropped and a new upload is possible, while after an outage or a
    // 500 the id is kept. Without text the outage may be retried and the 500 may not.
    const Case cases[] = {
        { "finished on the server", enhanced, Status::transcribing, false, Status::enhanced, false, std::nullopt,
            true },
        { "lost by the server", error(APIError::serviceError(404, QStringLiteral("gone"))), Status::transcribing, false,
            Status::failed, false, std::nullopt, true },
        { "offline with usable text", error(CloudTranscriptionError::serverUnavailable()), Status::completed, true,
            Status::completed, true, offline, true },
        { "offline without text", error(CloudTranscriptionError::serverUnavailable()), Status::transcribing, false,
            Status::failed, true, std::nullopt, true },
        { "other failure with usable text", error(APIError::serviceError(500, QStringLiteral("Oops"))),
            Status::completed, true, Status::completed, true, QStringLiteral("Service error (500): Oops"), true },
        { "other failure without text", error(APIError::serviceError(500, QStringLiteral("Oops"))),
            Status::transcribing, false, Status::failed, true, std::nullopt, false },
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record
            = transcriptionWith(addRecording(QStringLiteral("r%1.m4a").arg(index++)), Status::transcribing);
        // `before` is applied just for the records with text; the others stay in transcribing,
        // which is also what their rows say.
        if (c.usableText) {
            record->setText(QStringLiteral("Words."));
            record->setStatus(c.before);
        }
        record->setRemoteJobId(kJob);
        context().save();
        api.answers = { c.answer };
        api.repeatLast = true;
        runTask(service->recoverCloudJob(record->id(), kJob, &context(), 3.0));
        const auto stored = reread(record->id());
        EXPECT_EQ(stored->status(), c.after);
        EXPECT_EQ(stored->remoteJobId().has_value(), c.keepsJob);
        EXPECT_EQ(stored->enhancementError(), c.enhancementError);
        // For a record that did not fail the flag has no meaning, so the table's value is not
        // compared.
        if (c.after == Status::failed) {
            EXPECT_EQ(stored->isRetryable(), c.retryable);
        }
    }

    // A cancelled resumption changes nothing.
    const auto untouched = transcriptionWith(addRecording(QStringLiteral("x.m4a")), Status::transcribing);
    untouched->setRemoteJobId(kJob);
    context().save();
    CancellationToken token;
    // Cancelled before it starts, so neither the outcome nor the loss of the job may be written,
    // and the next launch can resume it.
    token.cancel();
    runTask(service->recoverCloudJob(untouched->id(), kJob, &context(), 3.0, token));
    EXPECT_EQ(reread(untouched->id())->status(), Status::transcribing);
    EXPECT_EQ(reread(untouched->id())->remoteJobId(), kJob);
}

TEST_F(NoteServiceTest, TranscribingARecordWithAServerJobResumesIt)
{
    const auto recording = addRecording(QStringLiteral("again.m4a"));
    const auto record = transcriptionWith(recording, Status::failed);
    record->setErrorMessage(QStringLiteral("Timed out"));
    record->setRemoteJobId(kJob);
    context().save();
    // Another provider, or no server job: nothing to resume.
    EXPECT_FALSE(service->resumeExistingCloudJob(recording, Provider::local, context()));
    EXPECT_FALSE(service->resumeExistingCloudJob(addRecording(QStringLiteral("none.m4a")), std::nullopt, context()));

    Response pending = Response::json(200, {});
    // The answer never arrives, which keeps the resumed job running while the state in between is
    // examined.
    pending.hang = true;
    server.on("GET", kJobPath, [pending](const auto&) { return pending; });
    service->transcribe(recording, context());
    EXPECT_TRUE(service->hasActiveTask(record->id()));
    // Resuming wipes the old failure at once, so the user does not see "Timed out" beside a job
    // that is being followed.
    EXPECT_EQ(reread(record->id())->status(), Status::pending);
    EXPECT_FALSE(reread(record->id())->errorMessage());
    EXPECT_TRUE(service->resumeExistingCloudJob(recording, Provider::cloud, context()));
    // The point of resuming: the audio is not sent a second time while the server still has a job
    // for it.
    EXPECT_EQ(uploads(), 0u);
    // The hanging request would keep the task alive for good, and the fixture's destructor waits
    // for the task count to reach zero.
    service->cancelTranscription(record->id(), reread(record->id()), &context());
    EXPECT_FALSE(service->hasActiveTask(record->id()));
}

TEST_F(NoteServiceTest, CutOffDeviceRunsAreQueuedAgain)
{
    const auto withFile = addRecording(QStringLiteral("tone.wav"));
    // Overwrites the filler with a real two-second tone, because this recovery measures the file
    // when the recording has no length.
    test::writeToneWav(home.documents() + QStringLiteral("/recordings/tone.wav"), 16000, 1, 2.0, 440);
    withFile->setDuration(0);
    const auto running = transcriptionWith(withFile, Status::transcribing, Provider::local);
    const auto noFile
        = transcriptionWith(addRecording(QStringLiteral("gone.wav"), false), Status::pending, Provider::local);
    const auto finished
        = transcriptionWith(addRecording(QStringLiteral("done.wav")), Status::completed, Provider::local);
    // Just the interrupted run with its file is queued. The one without a file stays pending and
    // is not counted, and the finished one is not touched.
    EXPECT_EQ(service->recoverStuckLocalTranscriptions(context()), 1);
    EXPECT_NEAR(withFile->duration(), 2.0, 0.05);
    ASSERT_TRUE(test::waitUntil([&] { return reread(running->id())->status() == Status::completed; }));
    EXPECT_EQ(reread(noFile->id())->status(), Status::pending);
    EXPECT_EQ(reread(finished->id())->status(), Status::completed);
    EXPECT_EQ(engine.runs, 1);
}

TEST_F(NoteServiceTest, CloudRunsWithoutAJobAreSentAgainOrSettled)
{
    Response hanging = Response::json(201, {});
    hanging.hang = true;
    server.on("POST", "/transcription/jobs", [hanging](const auto&) { return hanging; });
    const auto live = addRecording(QStringLiteral("live.m4a"));
    // A session id that parses as a UUID marks the recording as transcribed live, so the journal
    // has to be asked first. The other recording's id does not parse, and it is treated like an
    // ordinary upload.
    live->setSourceRecordingSessionId(QUuid::createUuid().toString(QUuid::WithoutBraces));
    const auto liveRecord = transcriptionWith(live, Status::uploading);
    const auto plain = addRecording(QStringLiteral("plain.m4a"));
    plain->setSourceRecordingSessionId(QStringLiteral("not-a-uuid"));
    const auto plainRecord = transcriptionWith(plain, Status::uploading);
    const auto lost = transcriptionWith(addRecording(QStringLiteral("lost.m4a"), false), Status::pending);
    realtime.account = kAccount;
    QList<QUuid> reconciled;
    realtime.reconcileStep.release = released();
    realtime.reconcileStep.meanwhile = [&](QUuid recordingId, ModelContext*) { reconciled << recordingId; };
    // Counts the two that go on, live and plain. The one without audio has nothing to send, so it
    // is closed as failed for good.
    EXPECT_EQ(service->recoverStuckCloudTranscriptions(context()), 2);
    EXPECT_EQ(reread(lost->id())->status(), Status::failed);
    EXPECT_FALSE(reread(lost->id())->isRetryable());
    EXPECT_EQ(reread(plainRecord->id())->status(), Status::uploading);
    EXPECT_TRUE(service->hasActiveTask(plainRecord->id()));
    // The live one is settled first, then its file goes to the server.
    ASSERT_TRUE(test::waitUntil([&] { return reconciled == QList<QUuid> { live->id() }; }));
    // Both uploads hang, the plain one started directly and the live one after the journal
    // answered file recovery, the step's default outcome.
    ASSERT_TRUE(test::waitUntil([&] { return uploads() == 2; }));
    EXPECT_EQ(reread(liveRecord->id())->status(), Status::uploading);
    EXPECT_TRUE(service->hasActiveTask(liveRecord->id()));
    for (const auto& record : { liveRecord, plainRecord })
        service->cancelTranscription(record->id(), reread(record->id()), &context());
}

TEST_F(NoteServiceTest, RestartReconciliationActsOnlyForTheSameAccount)
{
    struct Case {
        const char* name;
        std::optional<RealtimeRecordingPersistenceOutcome> outcome; // none: the journal fails
        bool accountChanges;
        bool transcribed;
        bool finished;
    };
    // Sending the file is right only when the journal has no result to offer: it asks for file
    // recovery or cannot be read. A stored result is announced, a cancelled one ends quietly, and
    // if the account changed while waiting, nothing is sent on behalf of the new one.
    const Case cases[] = {
        { "stored", RealtimeRecordingPersistenceOutcome::stored, false, false, true },
        { "cancelled", RealtimeRecordingPersistenceOutcome::cancelled, false, false, false },
        { "file recovery", RealtimeRecordingPersistenceOutcome::fileRecovery, false, true, false },
        { "journal failure", std::nullopt, false, true, false },
        { "another account meanwhile", RealtimeRecordingPersistenceOutcome::fileRecovery, true, false, false },
    };
    Response hanging = Response::json(201, {});
    hanging.hang = true;
    server.on("POST", "/transcription/jobs", [hanging](const auto&) { return hanging; });
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        realtime.account = kAccount;
        completions.clear();
        const auto recording = addRecording(QStringLiteral("rt%1.m4a").arg(index++));
        const auto record = transcriptionWith(recording, Status::uploading);
        const size_t uploadsBefore = uploads();
        const int answered = realtime.reconcileStep.answered;
        realtime.reconcileStep.outcome = c.outcome;
        // A new unresolved promise for each case, as the one from the case before is already spent
        // and would no longer hold the journal back.
        realtime.reconcileStep.release = Promise<>();
        // The case is captured by value since the lambda stays in the fixture, which outlives the
        // table.
        realtime.reconcileStep.meanwhile = [this, c](QUuid recordingId, ModelContext* context) {
            if (c.accountChanges)
                realtime.account = QUuid::createUuid();
            if (c.outcome == RealtimeRecordingPersistenceOutcome::stored)
                storeLiveTranscript(recordingId, context);
        };
        service->reconcileRealtimeRestart(recording->id(), record->id(), context());
        // The record counts as busy while the journal is still thinking, so nobody else starts it
        // in the meantime.
        EXPECT_TRUE(service->hasActiveTask(record->id()));
        realtime.reconcileStep.release.resolve();
        // Waits for the answer and not merely for the call, which is counted before the release is
        // awaited.
        ASSERT_TRUE(test::waitUntil([&] { return realtime.reconcileStep.answered == answered + 1; }));
        ASSERT_TRUE(test::waitUntil(
            [&] { return c.transcribed ? uploads() == uploadsBefore + 1 : !service->hasActiveTask(record->id()); }));
        // A stored live transcript is announced like any finished one.
        EXPECT_EQ(completions, c.finished ? QStringList { QStringLiteral("Standup: Live words.") } : QStringList {});
        if (c.transcribed) {
            EXPECT_TRUE(service->hasActiveTask(record->id()));
            EXPECT_EQ(reread(record->id())->status(), Status::uploading);
            service->cancelTranscription(record->id(), reread(record->id()), &context());
        } else {
            EXPECT_EQ(uploads(), uploadsBefore);
        }
    }
    // One entry over all five cases, although two of them send the file.
    EXPECT_EQ(records(QStringLiteral("Realtime restart reconciliation needs file recovery")).size(), 1);
}

TEST_F(NoteServiceTest, ARecordingTranscribedLiveWaitsForItsLiveResult)
{
    using Outcome = RealtimeRecordingPersistenceOutcome;
    // What happens between the start of the wait and the arrival of the live result; each of these
    // has to keep the result from being stored.
    enum class Meanwhile { nothing, otherAccount, noteDeleted, cancelled };
    struct Case {
        const char* name;
        std::optional<Status> before; // none: no transcription yet
        bool signedIn;
        bool liveValue;
        std::optional<Outcome> outcome; // of the journal; none: it throws
        Meanwhile meanwhile;
        // Expected.
        bool waits;
        std::optional<Status> during;
        bool persisted;
        bool acknowledged;
        bool fileSent;
        bool announced;
    };
    const auto none = std::nullopt;
    // Read across, a case gives the state before, what arrives, and what must follow. The file is
    // the fallback whenever no live result was kept: the journal asks for it or throws, or no
    // value came. It is not sent once the account switched, the note was deleted or the user
    // cancelled. The switched account is the one case that closes the attempt in the journal.
    const Case cases[] = {
        { "already completed", Status::completed, true, true, Outcome::stored, Meanwhile::nothing, false,
            Status::completed, false, false, false, false },
        { "no account", none, false, true, Outcome::stored, Meanwhile::nothing, false, none, false, false, false,
            false },
        { "stored", none, true, true, Outcome::stored, Meanwhile::nothing, true, Status::transcribing, true, false,
            false, true },
        { "file recovery", Status::pending, true, true, Outcome::fileRecovery, Meanwhile::nothing, true,
            Status::transcribing, true, false, true, false },
        { "journal cancelled", none, true, true, Outcome::cancelled, Meanwhile::nothing, true, Status::transcribing,
            true, false, false, false },
        { "journal throws", none, true, true, none, Meanwhile::nothing, true, Status::transcribing, true, false, true,
            false },
        { "no live result", none, true, false, Outcome::stored, Meanwhile::nothing, true, Status::transcribing, false,
            false, true, false },
        { "failed record", Status::failed, true, true, Outcome::fileRecovery, Meanwhile::nothing, true, Status::failed,
            true, false, true, false },
        { "account switched", none, true, true, Outcome::stored, Meanwhile::otherAccount, true, Status::transcribing,
            false, true, false, false },
        { "note deleted", none, true, true, Outcome::stored, Meanwhile::noteDeleted, true, Status::transcribing, false,
            false, false, false },
        { "cancelled", none, true, true, Outcome::stored, Meanwhile::cancelled, true, Status::transcribing, false,
            false, false, false },
    };
    Response hanging = Response::json(201, {});
    hanging.hang = true;
    server.on("POST", "/transcription/jobs", [hanging](const auto&) { return hanging; });
    // The journal answers freely in this test; what is held back is the live value, which is
    // resolved after the checks on the waiting state.
    realtime.persistStep.release = released();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        realtime.account = c.signedIn ? std::optional(kAccount) : std::nullopt;
        realtime.persistStep.outcome = c.outcome;
        realtime.persistStep.meanwhile = [c](QUuid recordingId, ModelContext* context) {
            if (c.outcome == Outcome::stored)
                storeLiveTranscript(recordingId, context);
        };
        realtime.acknowledged.clear();
        completions.clear();
        // The counters run on across the cases, so each case compares with its own starting
        // values.
        const int persists = realtime.persistStep.calls;
        const size_t uploadsBefore = uploads();
        const int warnings = int(records(QStringLiteral("Realtime finalization needs file recovery")).size());

        // A note for each case, so that deleting one cannot affect the others and the title tells
        // which case was announced.
        const auto owner = std::make_shared<Note>(QStringLiteral("Call %1").arg(index), QString(), std::nullopt,
            QString(), std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
        context().insert(owner);
        const auto recording = addRecording(QStringLiteral("live%1.m4a").arg(index++), true, std::nullopt, owner);
        // Existing records begin with the device as provider, so the later check for cloud shows
        // that waiting for a live result changes it.
        if (c.before)
            transcriptionWith(recording, *c.before, Provider::local);
        const auto live = std::make_shared<RealtimeResultTask>();
        service->transcribe(recording, context(), std::nullopt, live);

        const auto transcription = recording->transcription();
        // Without an account there is nobody to keep the result for, so the live run is told to
        // stop at once.
        EXPECT_EQ(live->token.isCancelled(), !c.signedIn);
        if (!c.during) {
            EXPECT_FALSE(transcription);
            EXPECT_EQ(service->activeTaskCount(), 0);
            continue;
        }
        ASSERT_TRUE(transcription);
        const QUuid id = transcription->id();
        EXPECT_EQ(service->hasActiveTask(id), c.waits);
        // A record that had failed keeps showing failed while it waits, although a task is active
        // for it; the others show transcribing.
        EXPECT_EQ(reread(id)->status(), *c.during);
        if (!c.waits)
            continue;
        EXPECT_EQ(reread(id)->providerType(), Provider::cloud);
        EXPECT_TRUE(reread(id)->expectsEnhancement());
        // A second transcribe finds the wait and starts nothing.
        service->transcribe(recording, context());
        EXPECT_EQ(uploads(), uploadsBefore);

        switch (c.meanwhile) {
        case Meanwhile::otherAccount:
            realtime.account = QUuid::createUuid();
            break;
        case Meanwhile::noteDeleted:
            owner->setDeletedAt(clock.now());
            context().save();
            break;
        case Meanwhile::cancelled:
            service->cancelTranscription(id, reread(id), &context());
            EXPECT_TRUE(live->token.isCancelled());
            break;
        case Meanwhile::nothing:
            break;
        }
        const QUuid attempt = QUuid::createUuid();
        // The key names the account that was signed in at the start. In the switched case it no
        // longer matches the current one when the value is resolved.
        if (c.liveValue)
            live->value.resolve(RealtimeRecordingLiveResult { { { kAccount, recording->id() }, attempt }, {}, {} });
        else
            live->value.resolve(std::nullopt);
        ASSERT_TRUE(
            test::waitUntil([&] { return c.fileSent ? uploads() == uploadsBefore + 1 : !service->hasActiveTask(id); }));
        // The upload or the end of the task may be seen before the journal's step has finished. In
        // cases that never reach the journal the two counts are equal from the start.
        test::waitUntil([&] { return realtime.persistStep.answered == realtime.persistStep.calls; });
        EXPECT_EQ(realtime.persistStep.calls - persists, c.persisted ? 1 : 0);
        EXPECT_EQ(realtime.acknowledged, c.acknowledged ? QList<QUuid> { attempt } : QList<QUuid> {});
        EXPECT_EQ(completions.size(), c.announced ? 1 : 0);
        // The warning belongs to a journal that threw. A regular request for file recovery sends
        // the file as well but is not logged this way.
        EXPECT_EQ(int(records(QStringLiteral("Realtime finalization needs file recovery")).size()) - warnings,
            c.outcome || !c.persisted ? 0 : 1);
        if (c.fileSent) {
            EXPECT_TRUE(service->hasActiveTask(id));
            // The upload hangs, so its task is ended here and does not run on into the next case.
            service->cancelTranscription(id, reread(id), &context());
        } else {
            EXPECT_EQ(uploads(), uploadsBefore);
        }
        if (c.announced) {
            // `index` was already raised when the recording was named, hence one less for this
            // case's note.
            EXPECT_EQ(completions.front(), QStringLiteral("Call %1: Live words.").arg(index - 1));
            EXPECT_EQ(scheduledSyncs, 1);
            // Enhancement is on: the live transcript goes to the server,
            // without the note's id while the note is not synced.
            ASSERT_TRUE(test::waitUntil([&] { return !localSubmissions().empty(); }));
            const QJsonObject sent = QJsonDocument::fromJson(localSubmissions().front().body).object();
            EXPECT_EQ(sent.value(QStringLiteral("text")).toString(), QStringLiteral("Live words."));
            EXPECT_FALSE(sent.contains(QStringLiteral("noteId")));
            // The submission must be over before the next case begins, as it still works on this
            // case's record.
            ASSERT_TRUE(test::waitUntil([&] { return sync->submissionCount() == 0; }));
        }
    }
}

TEST_F(NoteServiceTest, FailuresWithRetriesLeftAreRetried)
{
    Response hanging = Response::json(201, {});
    hanging.hang = true;
    server.on("POST", "/transcription/jobs", [hanging](const auto&) { return hanging; });
    // Builds a failed record that is marked retryable, so whether it is taken up depends on the
    // retries made, the message and the audio file.
    const auto failedWith
        = [&](const QString& name, Provider provider, int retries, QString error, bool withFile = true) {
              const auto record = transcriptionWith(addRecording(name, withFile), Status::failed, provider);
              record->setErrorMessage(error);
              record->setIsRetryable(true);
              record->setRetryCount(retries);
              context().save();
              return record;
          };
    const auto cloud = failedWith(QStringLiteral("cloud.m4a"), Provider::cloud, 0, QStringLiteral("Timed out"));
    const auto local = failedWith(QStringLiteral("local.m4a"), Provider::local, 2, QStringLiteral("Decoder"));
    const auto ask = failedWith(QStringLiteral("ask.m4a"), Provider::ask, 1, QStringLiteral("Timed out"));
    const auto usedUp = failedWith(QStringLiteral("used.m4a"), Provider::cloud, 3, QStringLiteral("Timed out"));
    const auto cancelled = failedWith(QStringLiteral("cx.m4a"), Provider::cloud, 0, QStringLiteral("Cancelled"));
    const auto noAudio = failedWith(QStringLiteral("na.m4a"), Provider::cloud, 0, QStringLiteral("Timed out"), false);
    QList<Provider> asked;
    // Declines the choice at once. The call still shows that the record whose provider is `ask`
    // led to a prompt and not to a silent upload.
    service->setOnProviderSelectionNeeded([&](auto, auto choose) {
        asked << Provider::ask;
        choose(std::nullopt);
    });
    // Cloud, local and ask. Left out are the one with three retries behind it, the cancelled one
    // and the one without a file, each for a single reason.
    EXPECT_EQ(service->recoverRetriableTranscriptions(context()), 3);
    EXPECT_EQ(reread(cloud->id())->retryCount(), 1);
    EXPECT_EQ(reread(cloud->id())->status(), Status::uploading);
    // From 2 to 3: the last retry is still granted, and the limit applies from the next failure
    // on.
    EXPECT_EQ(reread(local->id())->retryCount(), 3);
    ASSERT_TRUE(test::waitUntil([&] { return reread(local->id())->status() == Status::completed; }));
    ASSERT_TRUE(test::waitUntil([&] { return asked.size() == 1; }));
    // The retry was counted before the question was put, so a declined prompt uses one up too.
    EXPECT_EQ(reread(ask->id())->retryCount(), 2);
    for (const auto& left : { usedUp, cancelled, noAudio })
        EXPECT_EQ(reread(left->id())->status(), Status::failed);
    service->cancelTranscription(cloud->id(), reread(cloud->id()), &context());
}

// Without a persistence of its own the service keeps live results in the
// finalization journal of the user's data folder, under the signed-in
// session's account, even while the keychain answers nothing.
TEST_F(NoteServiceTest, ALiveResultIsKeptThroughTheJournalByDefault)
{
    // The keychain, the access token and the remote log are shared by the whole process, so the
    // first two are remembered here and put back at the end.
    const std::shared_ptr<KeychainStore> previousKeychain = KeychainHelper::store();
    KeychainHelper::setStore(std::make_shared<InMemoryKeychainStore>());
    // The account is taken from the token's "sub" claim. The payload is base64url without padding,
    // as the compact form of a JWT requires.
    const QByteArray claims = QStringLiteral(R"({"sub":"%1"})").arg(uuidString(kAccount)).toUtf8();
    const std::optional<QString> previousToken = HTTPClient::currentAccessToken();
    HTTPClient::setCurrentAccessToken(QStringLiteral("e30.")
        + QString::fromLatin1(claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        + QStringLiteral(".sig"));
    QStringList results;
    // The function writes into a local list, so it has to be removed again before this test
    // returns.
    RealtimeRecordingPersistence::setRemoteLog([&](const QString& message, RemoteLogger::Level, RemoteLogger::Category,
                                                   const RemoteLogger::Metadata&) { results << message; });
    NoteTranscriptionService::Services journaled = serviceSetup;
    // No live persistence given: the service has to fall back on its own, the real journal.
    journaled.realtime = nullptr;
    service = std::make_unique<NoteTranscriptionService>(journaled);
    // The callback belongs to the replaced service, so the new one needs it set again.
    service->setOnTranscriptionCompleted(
        [this](QUuid, QString title, QString preview) { completions << title + QStringLiteral(": ") + preview; });

    const auto recording = addRecording(QStringLiteral("live.m4a"));
    const QString file = home.documents() + QStringLiteral("/recordings/live.m4a");
    std::vector<float> tone(16000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.3 * std::sin(double(i) * 0.17));
    // Replaces the filler by real encoded sound of 16,000 samples, one second at this rate, since
    // the fingerprint below has to read a length from the file.
    test::writeAacWithFFmpegMuxer(file, 16000, { tone }, 64000);
    const auto fingerprint = RealtimeRecordingPersistence::fingerprintNow(QUrl::fromLocalFile(file), nullptr);
    ASSERT_TRUE(fingerprint);
    const qint64 duration = fingerprint->durationMilliseconds;
    const RealtimeAttemptKey key { { kAccount, recording->id() }, QUuid::createUuid() };
    // The attempt is opened in the journal before its result is delivered, as a real live
    // recording would have done at its start.
    runTask(RealtimeRecordingPersistence::beginAttempt(key));
    const RealtimeCompletedTranscript transcript { QStringLiteral("session-1"), QStringLiteral("Kept live."),
        { { QStringLiteral("Kept"), 0, 300, 0 }, { QStringLiteral("live."), 300, 700, 1 } }, duration, 2 };
    const auto live = std::make_shared<RealtimeResultTask>();
    // The stream's figures are samples, 16 to a millisecond at 16,000 Hz: a length of 1,000 ms
    // corresponds to 16,000. They are derived from the measured length, so the live result and the
    // file agree.
    live->value.resolve(
        RealtimeRecordingLiveResult { key, RealtimeStreamCompletion::completed(transcript, duration * 16),
            { duration * 16, duration * 16, false, false, false, true } });

    service->transcribe(recording, context(), std::nullopt, live);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto transcription = recording->transcription();
            return transcription && transcription->status() == Status::completed;
        },
        10000));
    EXPECT_EQ(recording->transcription()->text(), QStringLiteral("Kept live."));
    EXPECT_EQ(reread(recording->transcription()->id())->status(), Status::completed);
    // The live text was used, so the audio did not have to be uploaded.
    EXPECT_EQ(uploads(), 0u);
    // Logged once the journal has the acknowledgement.
    ASSERT_TRUE(test::waitUntil([&] { return !results.isEmpty(); }));
    EXPECT_EQ(results, QStringList { QStringLiteral("Realtime result stored") });
    const auto journal = RealtimeRecordingPersistence::journalCoordinator();
    const auto record = runTask(journal->loadRecord(key.recording));
    ASSERT_TRUE(record);
    // The last phase checked: the result is in the store and the journal knows it, so this attempt
    // is no longer open.
    EXPECT_EQ(record->phase.kind, RealtimeFinalizationPhase::Case::acknowledged);
    EXPECT_TRUE(test::waitUntil([&] { return completions.size() == 1; }));

    RealtimeRecordingPersistence::setRemoteLog(nullptr);
    HTTPClient::setCurrentAccessToken(previousToken);
    KeychainHelper::setStore(previousKeychain);
}

} // namespace
} // namespace corvane
