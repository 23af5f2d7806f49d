/*
 * Drives LocalTranscriptionQueue through scheduling, throttling, timeouts, failures and
 * cancellation, with the clock, the memory figures and the speech engine under the test's control.
 * LocalQueueTest builds a store on disk and adds recordings to it; the queue takes its jobs from
 * there, calls FakeEngine and reports to RecordingDelegate, whose text lines the tests compare. A
 * FakeEngine call stays open until the test settles its promise or the token is cancelled, and
 * settle() must then run the event loop before results are read. LocalQueueSpeechTest puts the
 * on-device engine behind the same queue and waits for its outcomes.
 */
#include "app/transcription/local/LocalTranscriptionQueue.h"
#include "app/diagnostics/MemoryMonitor.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/transcription/models/ModelHubDownloader.h"
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "app/transcription/models/SpeechRecognizer.h"
#include "core/async/CancellationError.h"
#include "core/async/Promise.h"
#include "core/media/AudioFileDuration.h"
#include "core/media/MediaError.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/RawEnum.h"
#include "core/util/TextValues.h"
#include "core/util/UuidString.h"
#include "platform/bundle/Bundle.h"
#include "platform/persistence/Persistence.h"
#include "tests/app/settings/SettingsFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace corvane::test {
namespace {

constexpr quint64 kGiB = 1ull << 30;

// An engine whose every call waits until the test answers it, or its token
// is cancelled.
class FakeEngine final : public LocalSpeechEngine {
public:
    // One request to the engine. The waiting coroutine and the test share it by pointer, so a test
    // may clear the list of calls while a run is still finishing.
    struct Call {
        QString path;
        bool diarized = false;
        std::function<void(double)> progress;
        Promise<LocalTranscriptionResult> answer;
    };

    OnDeviceModelState asrModelState() const override { return asr; }
    OnDeviceModelState diarizationModelState() const override { return diarization; }
    QCoro::Task<LocalTranscriptionResult> transcribe(
        QString path, std::optional<QString>, CancellationToken token, std::function<void(double)> progress) override
    {
        return call(std::move(path), false, std::move(token), std::move(progress));
    }
    QCoro::Task<LocalTranscriptionResult> transcribeWithDiarization(
        QString path, std::optional<QString>, CancellationToken token, std::function<void(double)> progress) override
    {
        return call(std::move(path), true, std::move(token), std::move(progress));
    }

    QStringList fileNames() const
    {
        QStringList names;
        for (const auto& c : calls)
            names << QFileInfo(c->path).fileName();
        return names;
    }

    OnDeviceModelState asr = OnDeviceModelState::ready();
    // Starts half downloaded, so switching on speaker separation in the settings is not enough to
    // get a diarized call; a test has to set this to ready as well.
    OnDeviceModelState diarization = OnDeviceModelState::downloading(0.5);
    std::vector<std::shared_ptr<Call>> calls;
    // Answers calls as they come, when set.
    std::function<void(Call&)> onCall;

private:
    // Arguments are taken by value because the coroutine goes on waiting after the caller's
    // expression has ended; references could dangle across the co_await.
    QCoro::Task<LocalTranscriptionResult> call(
        QString path, bool diarized, CancellationToken token, std::function<void(double)> progress)
    {
        auto c = std::make_shared<Call>();
        c->path = path;
        c->diarized = diarized;
        c->progress = std::move(progress);
        // Recorded before the wait begins, so the test can find the call and answer it while the
        // queue is still suspended on it.
        calls.push_back(c);
        if (onCall)
            onCall(*c);
        // Lives in the coroutine frame until the answer arrives. Were it a temporary, it would be
        // gone before the co_await, and cancelling the token could no longer end the wait.
        CancellationRegistration registration(
            token, [c] { c->answer.reject(std::make_exception_ptr(CancellationError())); });
        const Promise<LocalTranscriptionResult> answer = c->answer;
        co_return co_await answer;
    }
};

// Turns callbacks into lines of text in order of arrival. A run that starts and ends leaves two,
// such as "status clip.m4a transcribing" and then a "completed" or "failed" line; a job refused
// before it starts leaves only the "failed" one. Several tests count on these numbers.
class RecordingDelegate final : public LocalTranscriptionQueueDelegate {
public:
    void updateTranscriptionStatus(const QUuid& id, TranscriptionStatus status, ModelContext* context) override
    {
        lines << QStringLiteral("status %1 %2").arg(name(id), toRaw(status));
        EXPECT_NE(context, nullptr);
    }
    QCoro::Task<> transcriptionCompleted(QUuid id, TranscriptionResult result, ModelContext*) override
    {
        lines << QStringLiteral("completed %1 %2").arg(name(id), result.text);
        results.push_back(result);
        co_return;
    }
    QCoro::Task<> transcriptionFailed(QUuid id, QString message, ModelContext*, bool retryable) override
    {
        lines << QStringLiteral("failed %1 %2 retryable=%3").arg(name(id), message, boolText(retryable));
        co_return;
    }
    // A transcription that addRecording() did not register shows up under its UUID, so an
    // unexpected callback still leaves a readable line.
    QString name(const QUuid& id) const { return names.value(id, uuidString(id)); }

    QMap<QUuid, QString> names; // transcription id → the test's name for it
    QStringList lines;
    std::vector<TranscriptionResult> results;
};

// Makes one segment per entry in speakers, each a second long and carrying the same text. Four
// entries give segments 0-1, 1-2, 2-3 and 3-4 and a duration of 4. The default is a single segment
// without a speaker, not an empty list.
LocalTranscriptionResult resultWith(const QString& text, std::vector<std::optional<QString>> speakers = { {} })
{
    LocalTranscriptionResult result;
    result.text = text;
    for (size_t i = 0; i < speakers.size(); ++i)
        result.segments.push_back({ int(i), double(i), double(i + 1), text, speakers[i] });
    result.duration = double(speakers.size());
    return result;
}

Bundle appBundle()
{
    QVariantMap info;
    info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.velbor.corvane.debug"));
    return Bundle(QString(), info);
}

class LocalQueueTest : public SettingsTest {
protected:
    LocalQueueTest()
    {
        start();
        // The hooks are static and shared by the whole process, so they are cleared before the
        // store is used and again in the destructor; otherwise one test's audio lookup could leak
        // into the next.
        clearHooks();
        store = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), storeConfiguration());
        note = std::make_shared<Note>(QStringLiteral("Note"), QString(), std::nullopt, QString(), std::nullopt,
            std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
        context().insert(note);
        context().save();

        RemoteLogger::Options options;
        options.clock = &clock;
        options.ownThread = false;
        options.tokenProvider = [] { return std::optional<QString>(); };
        remote = std::make_unique<RemoteLogger>(defaults(), appBundle(), std::nullopt, options);
        analytics = makeRecordingAnalytics(analyticsLines);

        MemoryMonitor::Services memoryServices;
        memoryServices.clock = &clock;
        // Reads the member at the time of the call, so a test changes the memory situation by
        // assigning to reading; the new figures count from the monitor's next measurement.
        memoryServices.measure = [this] { return reading; };
        memoryServices.devLog = [](const QString&) {};
        memory = std::make_unique<MemoryMonitor>(memoryServices);
    }
    ~LocalQueueTest() override
    {
        // The queue goes first and the loop runs once more, so that work left over from its runs
        // can finish while the engine, delegate and store still exist.
        queue.reset();
        settle();
        clearHooks();
    }
    static void clearHooks()
    {
        NoteRecording::storageBaseURLProvider = nullptr;
        NoteRecording::fileExistenceChecker = nullptr;
        NoteRecording::fallbackFileURLResolver = nullptr;
    }
    // Builds the same file path on each call, which lets a test open a second container on the
    // store and see what was really written.
    ModelConfiguration storeConfiguration() const
    {
        return ModelConfiguration::file(home.dataHome() + QStringLiteral("/store/default.store"));
    }
    ModelContext& context() { return store->mainContext(); }

    // Uses the fake engine unless another is given. The services are raw pointers into the
    // fixture, so whatever is passed in must outlive the queue; the queue itself stays owned by
    // the fixture.
    LocalTranscriptionQueue& makeQueue(LocalSpeechEngine* with = nullptr)
    {
        LocalTranscriptionQueue::Services services;
        services.engine = with ? with : &engine;
        services.memoryMonitor = memory.get();
        services.settings = &model->transcription();
        services.remoteLogger = remote.get();
        services.analytics = analytics.get();
        services.clock = &clock;
        queue = std::make_unique<LocalTranscriptionQueue>(services);
        queue->setDelegate(&delegate);
        return *queue;
    }

    // A recording of `duration` seconds whose file "recordings/<name>" holds
    // `bytes` (none: no file), with a transcription to make.
    std::shared_ptr<NoteRecording> addRecording(
        const QString& name, double duration, std::optional<QByteArray> bytes = QByteArray(4096, 'a'))
    {
        auto recording = std::make_shared<NoteRecording>(duration, 0, std::nullopt, clock);
        recording->setOriginalFilename(name);
        recording->setLocalFilePath(QStringLiteral("recordings/") + name);
        // The recording is saved only after it hangs on the note and has its transcription, so the
        // store holds the whole chain before a job refers to it.
        note->addToRecordings(recording);
        auto transcription = std::make_shared<LocalTranscription>(QString(), clock);
        recording->setTranscription(transcription);
        context().save();
        // Registered before the job is queued, because from then on a callback may come and look
        // up the name.
        delegate.names.insert(transcription->id(), name);
        // The folder is made even when no bytes are given, since some tests write or copy their
        // own audio file into it afterwards.
        QDir().mkpath(recordingsFolder());
        // The default 4096 bytes are not audio. They only have to get past the queue's check for
        // empty files, as FakeEngine never opens the path.
        if (bytes) {
            QFile file(recordingsFolder() + u'/' + name);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*bytes);
        }
        return recording;
    }
    QString recordingsFolder() const { return home.documents() + QStringLiteral("/recordings"); }

    void enqueue(const std::shared_ptr<NoteRecording>& recording) { queue->enqueue(*recording, context()); }

    // A resumed coroutine can post further events, so one pass may not reach the end of a chain
    // such as answer, report, next job. Twenty passes give it room without waiting on actual time.
    static void settle()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // The index counts calls since the list was last cleared, and at() throws if the queue has not
    // made that call yet.
    void answer(size_t call, const LocalTranscriptionResult& result)
    {
        engine.calls.at(call)->answer.resolve(result);
        settle();
    }

    // Matches the whole message, not a part of it. The log is kept for the length of a test, so
    // loops that share one logger compare the last entry or the growth in number.
    QList<RemoteLogger::LogEntry> records(const QString& message)
    {
        settle();
        QList<RemoteLogger::LogEntry> found;
        for (const auto& entry : runTask(remote->recentEntries())) {
            if (entry.message == message)
                found.append(entry);
        }
        return found;
    }
    QStringList analyticsErrors() const { return analyticsLines.filter(QStringLiteral("Transcription - Error")); }

    FakeClock clock;
    // Total and available memory. Half of 32 GiB free is the nominal case, in which up to three
    // jobs run at once.
    MemoryMonitor::Reading reading { 32 * kGiB, 16 * kGiB };
    std::unique_ptr<MemoryMonitor> memory;
    std::unique_ptr<RemoteLogger> remote;
    QStringList analyticsLines;
    std::unique_ptr<AnalyticsService> analytics;
    std::unique_ptr<ModelContainer> store;
    std::shared_ptr<Note> note;
    FakeEngine engine;
    RecordingDelegate delegate;
    // Declared last and so destroyed first, since it holds pointers to the members above.
    std::unique_ptr<LocalTranscriptionQueue> queue;
};

TEST(LocalTranscriptionTimeout, GrowsWithTheRecordingAndReadsInMinutes)
{
    // The figures fit a quarter of the duration, held between 60 and 1800 seconds: 1000 gives 250,
    // 100 would give 25 and is raised to 60, 10000 would give 2500 and is cut to 1800. An unknown
    // duration of 0 gets the minimum.
    const std::pair<double, double> timeouts[] = { { 100, 60 }, { 1000, 250 }, { 10000, 1800 }, { 0, 60 } };
    for (const auto& [duration, timeout] : timeouts)
        EXPECT_EQ(LocalTranscriptionQueue::timeoutFor(duration), timeout) << duration;

    // Seconds are cut, not rounded: 59.9 reads "59s" and does not become a minute. The minutes
    // part appears from 60 seconds on, and then the seconds stay even when they are zero.
    const std::pair<double, const char*> texts[] = { { 60, "1m 0s" }, { 59.9, "59s" }, { 1800, "30m 0s" } };
    for (const auto& [seconds, text] : texts) {
        EXPECT_TRUE(TranscriptionTimeoutError(seconds, 10, QStringLiteral("a.m4a"))
                        .errorDescription()
                        .contains(QStringLiteral("after %1 (").arg(text)))
            << seconds;
    }
    EXPECT_EQ(TranscriptionTimeoutError(90, 360, QStringLiteral("a.m4a")).errorDescription(),
        "Local transcription timed out after 1m 30s (recording: 360.0s, file: a.m4a)");
}

TEST_F(LocalQueueTest, KnownDurationsGoShortestFirstAndUnknownLast)
{
    reading = { 16 * kGiB, 2 * kGiB }; // critical: one slot
    makeQueue();
    // Takes the only slot, so the three jobs after it must wait together and can be sorted;
    // without it the first of them would start at once.
    enqueue(addRecording(QStringLiteral("blocker.m4a"), 10));
    for (const auto& [name, duration] :
        std::vector<std::pair<QString, double>> { { "long.m4a", 300 }, { "unknown.m4a", 0 }, { "short.m4a", 60 } })
        enqueue(addRecording(name, duration));
    settle();
    ASSERT_EQ(engine.fileNames(), QStringList { "blocker.m4a" });
    EXPECT_EQ(queue->pendingCount(), 3);
    // Each answer must start exactly one further job. The size check comes before answer(), so a
    // stalled queue fails here and not with an exception from at().
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(engine.calls.size(), i + 1);
        answer(i, resultWith(QStringLiteral("text %1").arg(i)));
    }
    EXPECT_EQ(engine.fileNames(), (QStringList { "blocker.m4a", "short.m4a", "long.m4a", "unknown.m4a" }));
    EXPECT_EQ(delegate.lines.filter("completed").size(), 4);
    // Idle: no context is kept and no re-check waits.
    EXPECT_EQ(queue->activeCount(), 0);
    EXPECT_EQ(queue->pendingCount(), 0);
    EXPECT_EQ(queue->modelContext(), nullptr);
    EXPECT_FALSE(queue->hasPendingRetry());
}

TEST_F(LocalQueueTest, AnItemIsQueuedOnceAndARecordingWithoutTranscriptionNever)
{
    reading = { 16 * kGiB, 2 * kGiB };
    makeQueue();
    enqueue(addRecording(QStringLiteral("blocker.m4a"), 10));
    auto waiting = addRecording(QStringLiteral("waiting.m4a"), 20);
    enqueue(waiting);
    enqueue(waiting);
    // The blocker already runs and is not pending, and the second enqueue of the same recording
    // adds nothing.
    EXPECT_EQ(queue->pendingCount(), 1);
    // Two entries are the blocker and the waiting job; the repeated enqueue leaves no log entry
    // either.
    EXPECT_EQ(records("Local transcription job added to queue").size(), 2);

    auto bare = std::make_shared<NoteRecording>(5, 0, std::nullopt, clock);
    note->addToRecordings(bare);
    context().save();
    enqueue(bare);
    EXPECT_EQ(queue->pendingCount(), 1);
    EXPECT_EQ(records("Local transcription job added to queue").size(), 2);
    const auto added = records("Local transcription job added to queue").last();
    // The depth includes the job just added but not the running blocker, hence 1.
    EXPECT_EQ(added.metadata.value("queue_depth"), "1");
    EXPECT_EQ(added.metadata.value("duration_seconds"), "20.0");
    EXPECT_EQ(added.metadata.value("transcription_id"), uuidString(waiting->transcription()->id()));
}

TEST_F(LocalQueueTest, MemoryDecidesHowManyRunAtOnce)
{
    // The warning field is the reason the queue must log for holding jobs back. Four jobs are
    // added in each case and at most three start, so at least one is left waiting.
    struct Case {
        const char* name;
        quint64 total;
        quint64 available;
        size_t started;
        QString warning;
    };
    const QString slotsFull = QStringLiteral("Local transcription queue throttled: slots full");
    const QString lowMemory = QStringLiteral("Local transcription queue throttled: low memory");
    // The share of free memory does not decide alone: in the last case a third is free, more than
    // the 22 percent or so of "warning", yet a single job starts and the reason given is low
    // memory.
    const Case cases[] = {
        { "nominal", 32 * kGiB, 16 * kGiB, 3, slotsFull },
        { "warning", 16 * kGiB, 3 * kGiB + kGiB / 2, 2, slotsFull },
        { "critical", 16 * kGiB, 2 * kGiB, 1, slotsFull },
        { "1 GiB free", 3 * kGiB, kGiB, 1, lowMemory },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls of the previous case are still listed, and the size must count this case's starts
        // only.
        engine.calls.clear();
        reading = { c.total, c.available };
        // Measures again, as the one monitor serves all the cases and would otherwise still hold
        // the previous figures.
        memory->refresh();
        makeQueue();
        for (int i = 0; i < 4; ++i)
            enqueue(addRecording(QStringLiteral("%1-%2.m4a").arg(c.name).arg(i), 10 + i));
        settle();
        EXPECT_EQ(engine.calls.size(), c.started);
        EXPECT_EQ(queue->activeCount(), int(c.started));
        EXPECT_EQ(memory->activeTaskCount(), int(c.started));
        const auto warnings = records(c.warning);
        ASSERT_FALSE(warnings.isEmpty());
        EXPECT_EQ(warnings.last().metadata.value("active_slots"), QString::number(c.started));
        // Bytes to whole mebibytes: 3.5 GiB is logged as 3584, and 1 GiB as 1024.
        EXPECT_EQ(warnings.last().metadata.value("available_mb"), QString::number(c.available / (1 << 20)));
        // Waiting items are looked at again two seconds later.
        EXPECT_TRUE(queue->hasPendingRetry());
        // The wait of 2000 ms must add a single new warning and start nothing, since neither the
        // memory nor the slots have changed.
        const qsizetype before = warnings.size();
        clock.advance(2000);
        EXPECT_EQ(records(c.warning).size(), before + 1);
        EXPECT_EQ(engine.calls.size(), c.started);
        // The monitor lives on into the next case, where its count of active tasks must equal that
        // case's starts, so the old queue has to give back its slots first.
        queue.reset();
        settle();
    }
}

TEST_F(LocalQueueTest, UnavailableAudioIsSkippedWithAFinalFailure)
{
    struct Case {
        const char* name;
        std::function<std::shared_ptr<NoteRecording>()> make;
        QString reason;
        QString size;
        QString message;
    };
    const Case cases[] = {
        { "50 bytes", [&] { return addRecording("tiny.m4a", 5, QByteArray(50, 'x')); }, "empty_file", "50",
            "Audio recording is empty or corrupted" },
        { "file gone", [&] { return addRecording("gone.m4a", 5, std::nullopt); }, "missing_file", "-1",
            "Audio file not found on this device" },
        { "no audio location",
            [&] {
                auto recording = addRecording("nowhere.m4a", 5);
                // The file itself exists here; only the recording's path to it is gone. The
                // outcome must be the same as for a file missing from disk.
                recording->setLocalFilePath(std::nullopt);
                context().save();
                return recording;
            },
            "missing_file", "-1", "Audio file not found on this device" },
    };
    makeQueue();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.lines.clear();
        analyticsLines.clear();
        const auto recording = c.make();
        enqueue(recording);
        settle();
        // The comparison covers the whole list, so it also shows that the job never reached the
        // "transcribing" status.
        EXPECT_EQ(delegate.lines,
            QStringList {
                QStringLiteral("failed %1 %2 retryable=false").arg(*recording->originalFilename(), c.message) });
        ASSERT_EQ(analyticsErrors().size(), 1);
        EXPECT_TRUE(analyticsErrors().first().contains("error_type=fatal")) << qPrintable(analyticsErrors().first());
        EXPECT_TRUE(analyticsErrors().first().contains("provider=Local"));
        const auto skipped = records("Local transcription skipped: audio file unavailable");
        ASSERT_FALSE(skipped.isEmpty());
        EXPECT_EQ(skipped.last().metadata.value("reason"), c.reason);
        // A size of -1 stands for no file at all, which keeps it apart from a file that exists but
        // is too small, logged with its 50 bytes.
        EXPECT_EQ(skipped.last().metadata.value("file_size_bytes"), c.size);
        EXPECT_EQ(skipped.last().metadata.value("transcription_id"), uuidString(recording->transcription()->id()));
    }
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_EQ(queue->activeCount(), 0);
}

TEST_F(LocalQueueTest, ARecordingGoneBeforeItsTurnIsDroppedWithoutAReport)
{
    reading = { 16 * kGiB, 2 * kGiB };
    makeQueue();
    enqueue(addRecording(QStringLiteral("blocker.m4a"), 10));
    auto doomed = addRecording(QStringLiteral("doomed.m4a"), 20);
    enqueue(doomed);
    // The test still holds the object through its pointer, so what the queue has to notice is that
    // the store no longer has it.
    context().deleteObject(doomed);
    context().save();
    settle();
    // Capture starts before the blocker is answered, because it is the freed slot that makes the
    // queue look at the deleted job.
    LogCapture log("Transcription");
    answer(0, resultWith(QStringLiteral("done")));
    EXPECT_EQ(delegate.lines.filter("doomed").size(), 0) << qPrintable(delegate.lines.join('\n'));
    EXPECT_EQ(engine.calls.size(), 1u);
    EXPECT_FALSE(log.lines().filter("no longer exists or has no transcription").isEmpty());
    EXPECT_EQ(queue->pendingCount(), 0);
}

TEST_F(LocalQueueTest, AHangingRunTimesOutAfterItsLimit)
{
    makeQueue();
    auto clip = addRecording(QStringLiteral("clip.m4a"), 30);
    enqueue(clip);
    settle();
    ASSERT_EQ(engine.calls.size(), 1u);
    EXPECT_EQ(delegate.lines, QStringList { "status clip.m4a transcribing" });
    // The 30 second clip gets the 60 second minimum. At 59 seconds nothing may have happened, and
    // the last second tips it over, which pins the limit from both sides.
    clock.advance(59000);
    settle();
    EXPECT_EQ(delegate.lines.size(), 1);
    clock.advance(1000);
    settle();
    EXPECT_EQ(delegate.lines.last(),
        "failed clip.m4a Local transcription timed out after 1m 0s (recording: 30.0s, file: clip.m4a) "
        "retryable=true");
    ASSERT_EQ(analyticsErrors().size(), 1);
    EXPECT_TRUE(analyticsErrors().first().contains("error_type=retryable"));
    const auto failed = records("Local transcription failed: Local transcription timed out after 1m 0s "
                                "(recording: 30.0s, file: clip.m4a)");
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first().metadata.value("timeout_seconds"), "60");
    EXPECT_EQ(failed.first().metadata.value("file_name"), "clip.m4a");
    // The slot is free again although the test never answered the engine call.
    EXPECT_EQ(queue->activeCount(), 0);
    EXPECT_EQ(queue->modelContext(), nullptr);
}

// The limit is for a run that makes no progress: a ten-minute import that
// moves on slowly on a busy machine (its limit 150 s, here 250 s in all)
// finishes; the limit counts again from each step forward, and a run that
// stops moving fails that long after its last step.
TEST_F(LocalQueueTest, TheTimeLimitCountsFromTheLastProgress)
{
    makeQueue();
    auto import = addRecording(QStringLiteral("import.m4a"), 600);
    enqueue(import);
    settle();
    ASSERT_EQ(engine.calls.size(), 1u);
    ASSERT_TRUE(engine.calls[0]->progress);
    // Five gaps of 140 seconds make 700, far beyond the limit of 150, while no single gap reaches
    // it. The move from 0.6 to 0.605 shows that even a small step restarts the count.
    for (const double fraction : { 0.2, 0.4, 0.6, 0.605, 0.9 }) {
        clock.advance(140000);
        settle();
        engine.calls[0]->progress(fraction);
        settle();
    }
    EXPECT_EQ(delegate.lines.size(), 1) << qPrintable(delegate.lines.join(u'\n'));
    clock.advance(149000);
    settle();
    EXPECT_EQ(delegate.lines.size(), 1);
    // The same figure again is no step forward.
    engine.calls[0]->progress(0.9);
    // The 150th second since 0.9 was first reported. Had the repeated figure restarted the count,
    // the run would now have 149 seconds left and no failure would be reported.
    clock.advance(1000);
    settle();
    EXPECT_EQ(delegate.lines.last(),
        "failed import.m4a Local transcription timed out after 2m 30s (recording: 600.0s, file: import.m4a) "
        "retryable=true");
}

TEST_F(LocalQueueTest, FailuresAreClassifiedByCause)
{
    // In unreadable, "true" and "false" are the values expected in the log entry, whereas none
    // means that the failure must not be logged as an error at all.
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool removeFile;
        bool retryable;
        std::optional<QString> unreadable; // none: no error record
    };
    // The second and fifth rows carry the same engine error, but in the fifth the file is deleted
    // meanwhile, which turns a retryable failure into a final one. In the fourth row the nested
    // media error decides, not the service error around it.
    const Case cases[] = {
        { "models missing", std::make_exception_ptr(OnDeviceSpeechError::modelsNotDownloaded()), false, true, "false" },
        { "engine failure", std::make_exception_ptr(OnDeviceSpeechError::transcriptionFailed("decoder stopped")), false,
            true, "false" },
        { "converter cannot open",
            std::make_exception_ptr(MediaError::readerSetupFailed(QStringLiteral("Invalid data found"))), false, false,
            "true" },
        { "decode failure inside the service's error",
            std::make_exception_ptr(OnDeviceSpeechError::transcriptionFailed(
                "Audio read failed: x", std::make_exception_ptr(MediaError::readerFailed(QStringLiteral("x"))))),
            false, false, "true" },
        { "file vanished", std::make_exception_ptr(OnDeviceSpeechError::transcriptionFailed("decoder stopped")), true,
            false, "true" },
        { "too short", std::make_exception_ptr(SpeechEngineError::invalidAudioData()), false, false, std::nullopt },
    };
    makeQueue();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.lines.clear();
        analyticsLines.clear();
        // Taken before the job is queued, so the "too short" case can show that the log grew by
        // two entries and no failure among them.
        const auto before = runTask(remote->recentEntries()).size();
        const QString name = QStringLiteral("%1.m4a").arg(QString::fromLatin1(c.name).replace(u' ', u'-'));
        enqueue(addRecording(name, 5));
        settle();
        ASSERT_EQ(engine.calls.size(), 1u);
        // Removed only once the run has started; earlier, the job would be skipped as a missing
        // file and never reach the engine.
        if (c.removeFile)
            QFile::remove(recordingsFolder() + u'/' + name);
        engine.calls.front()->answer.reject(c.error);
        // Clearing after the rejection leaves the next case with exactly one call in the list. The
        // rejected run keeps its own share of the call and finishes in settle().
        engine.calls.clear();
        settle();
        const QString description = localizedDescription(c.error);
        ASSERT_EQ(delegate.lines.size(), 2);
        EXPECT_EQ(delegate.lines.last(),
            QStringLiteral("failed %1 %2 retryable=%3").arg(name, description, boolText(c.retryable)));
        // Analytics gets an error for every row, including "too short", which leaves no error in
        // the remote log.
        ASSERT_EQ(analyticsErrors().size(), 1);
        EXPECT_TRUE(analyticsErrors().first().contains(c.retryable ? "error_type=retryable" : "error_type=fatal"));
        const auto failed = records(QStringLiteral("Local transcription failed: ") + description);
        if (c.unreadable) {
            ASSERT_FALSE(failed.isEmpty());
            EXPECT_EQ(failed.last().metadata.value("unreadable_audio_file"), *c.unreadable);
            EXPECT_EQ(failed.last().metadata.value("file_name"), name);
        } else {
            EXPECT_TRUE(failed.isEmpty());
            EXPECT_EQ(runTask(remote->recentEntries()).size(), before + 2) << "queued and started only";
        }
    }
}

TEST_F(LocalQueueTest, SpeakerSeparationFallsBackAndCountsSpeakers)
{
    // The setting is on for the whole test; what changes is the state of the diarization model.
    // Calls are never cleared here, so the indexes run on from one recording to the next.
    model->transcription().localDiarizationEnabled.set(true);
    makeQueue();

    // Models still downloading: no separation is tried.
    enqueue(addRecording(QStringLiteral("plain.m4a"), 5));
    settle();
    ASSERT_EQ(engine.calls.size(), 1u);
    EXPECT_FALSE(engine.calls[0]->diarized);
    answer(0, resultWith(QStringLiteral("plain")));
    EXPECT_EQ(
        records("Local transcription processing completed").last().metadata.value("diarization_requested"), "false");

    // Separation fails: the plain transcription stands in, and says so.
    engine.diarization = OnDeviceModelState::ready();
    enqueue(addRecording(QStringLiteral("fallback.m4a"), 5));
    settle();
    ASSERT_EQ(engine.calls.size(), 2u);
    // One recording uses two calls: number 1 with separation, which fails, and number 2 without
    // it. Both belong to the same job, which ends in a single "completed" line.
    EXPECT_TRUE(engine.calls[1]->diarized);
    engine.calls[1]->answer.reject(
        std::make_exception_ptr(OnDeviceSpeechError::transcriptionFailed(QStringLiteral("no voices"))));
    settle();
    ASSERT_EQ(engine.calls.size(), 3u);
    EXPECT_FALSE(engine.calls[2]->diarized);
    answer(2, resultWith(QStringLiteral("fallback")));
    EXPECT_EQ(records("Local diarization failed, transcribed without speakers").size(), 1);
    auto completed = records("Local transcription processing completed").last();
    EXPECT_EQ(completed.metadata.value("diarization_requested"), "true");
    EXPECT_EQ(completed.metadata.value("speakers_count"), "0");
    // The plain run before had no speakers either, but it had not asked for them, so only the
    // fallback run is logged.
    EXPECT_EQ(records("Diarization requested but produced 0 speakers").size(), 1);
    EXPECT_TRUE(delegate.lines.contains("completed fallback.m4a fallback"));

    // Four segments, three of them labelled 1, 2 and 1.
    enqueue(addRecording(QStringLiteral("speakers.m4a"), 5));
    settle();
    ASSERT_EQ(engine.calls.size(), 4u);
    answer(3, resultWith(QStringLiteral("two voices"), { "1", "2", "1", std::nullopt }));
    completed = records("Local transcription processing completed").last();
    EXPECT_EQ(completed.metadata.value("segments_count"), "4");
    // Counts different labels, not labelled segments: 1, 2 and 1 give two, and the segment without
    // a label adds none.
    EXPECT_EQ(completed.metadata.value("speakers_count"), "2");
    ASSERT_EQ(delegate.results.back().segments->size(), 4);
    EXPECT_EQ(delegate.results.back().segments->at(1).speaker, "2");
    // Still the one entry from the fallback run, since this run did find speakers.
    EXPECT_EQ(records("Diarization requested but produced 0 speakers").size(), 1);

    // A language the device cannot do is not retried without speakers.
    enqueue(addRecording(QStringLiteral("japanese.m4a"), 5));
    settle();
    ASSERT_EQ(engine.calls.size(), 5u);
    engine.calls[4]->answer.reject(std::make_exception_ptr(OnDeviceSpeechError::unsupportedLanguage("ja")));
    settle();
    EXPECT_EQ(engine.calls.size(), 5u);
    EXPECT_TRUE(delegate.lines.last().startsWith("failed japanese.m4a")) << qPrintable(delegate.lines.last());
}

TEST_F(LocalQueueTest, CancellingStopsWithoutAReportAndFreesTheSlot)
{
    reading = { 16 * kGiB, 2 * kGiB };
    makeQueue();
    auto running = addRecording(QStringLiteral("running.m4a"), 10);
    auto waiting = addRecording(QStringLiteral("waiting.m4a"), 20);
    auto next = addRecording(QStringLiteral("next.m4a"), 30);
    enqueue(running);
    enqueue(waiting);
    enqueue(next);
    settle();
    ASSERT_EQ(engine.fileNames(), QStringList { "running.m4a" });

    const QUuid waitingId = waiting->transcription()->id();
    // A waiting job is simply taken off the list, so it is gone at once; the running one below
    // needs the event loop to end.
    queue->cancel(waitingId);
    queue->refreshCounts();
    EXPECT_FALSE(queue->isQueuedOrRunning(waitingId));
    EXPECT_EQ(queue->pendingCount(), 1);

    const QUuid runningId = running->transcription()->id();
    queue->cancel(runningId);
    EXPECT_FALSE(queue->isQueued(runningId));
    // Cancelling only signals the token. The job still counts as running until its coroutine has
    // resumed with the cancellation error and wound up, which happens in settle().
    EXPECT_TRUE(queue->isQueuedOrRunning(runningId));
    queue->refreshCounts();
    queue->processQueue();
    settle();
    EXPECT_EQ(engine.fileNames(), (QStringList { "running.m4a", "next.m4a" }));
    // Both lines are starts: the cancelled run leaves neither a "completed" nor a "failed" line,
    // and the waiting job that was cancelled never appears.
    EXPECT_EQ(delegate.lines, (QStringList { "status running.m4a transcribing", "status next.m4a transcribing" }));
    EXPECT_TRUE(analyticsErrors().isEmpty());
    EXPECT_EQ(queue->activeCount(), 1);
    EXPECT_FALSE(queue->isQueuedOrRunning(runningId));
}

TEST_F(LocalQueueTest, AMissingDurationIsReadFromTheFileAndStored)
{
    makeQueue();
    // Added with duration 0 and no bytes, because the WAV written next must be the file the queue
    // finds; it has to be there before the job is queued.
    auto recording = addRecording(QStringLiteral("tone.wav"), 0, std::nullopt);
    writeToneWav(recordingsFolder() + QStringLiteral("/tone.wav"), 16000, 1, 3.0, 440);
    LogCapture log("Transcription");
    enqueue(recording);
    settle();
    EXPECT_NEAR(recording->duration(), 3.0, 0.01);
    EXPECT_FALSE(log.lines()
                     .filter(QStringLiteral("Fixed recording duration from file: 3.0s for %1")
                                 .arg(uuidString(recording->transcription()->id())))
                     .isEmpty());
    // Another connection reads the repaired value from the file.
    ModelContainer other(CorvaneModelSchema::schema(), storeConfiguration());
    // Fetched through a separate container, so a value changed only in the first context's memory
    // would not pass.
    FetchDescriptor<NoteRecording> descriptor;
    descriptor.predicate = Where(QStringLiteral("id")) == recording->id();
    const auto stored = other.mainContext().fetch(descriptor);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NEAR(stored.front()->duration(), 3.0, 0.01);
    // The run's limit is the minimum for three seconds of audio.
    clock.advance(59999);
    settle();
    EXPECT_EQ(delegate.lines.size(), 1);
    clock.advance(1);
    settle();
    EXPECT_TRUE(delegate.lines.last().contains("timed out after 1m 0s (recording: 3.0s, file: tone.wav)"));
}

// The queue over the real speech service and pocketsphinx's en-us model.
class LocalQueueSpeechTest : public LocalQueueTest {
protected:
    // The model folder is set before the service is built, so it is in place whenever the service
    // looks for its model. The queue comes last, as it needs the finished engine.
    LocalQueueSpeechTest()
    {
        SpeechModelCatalog::setInstalledModelFolderForTesting(QStringLiteral("/usr/share/pocketsphinx/model/en-us"));
        quietAnalytics = std::make_unique<AnalyticsService>(false, nullptr);
        service = std::make_unique<OnDeviceSpeechService>(OnDeviceSpeechService::Services {
            model->transcription(), defaults(), *quietAnalytics, downloader, clock, {}, {} });
        service->asrRuntime().setKeepWarm(true);
        speech = std::make_unique<OnDeviceSpeechEngine>(*service);
        makeQueue(speech.get());
    }
    ~LocalQueueSpeechTest() override
    {
        // Members of this class are destroyed before those of the base, so the queue, which the
        // base owns, would outlive its engine if it were not reset here. Engine and service follow
        // in reverse order of creation.
        queue.reset();
        settle();
        speech.reset();
        service.reset();
        SpeechModelCatalog::setInstalledModelFolderForTesting({});
    }
    // Counts delegate lines, not finished runs. A run leaves two lines and the list is never
    // cleared, so the test waits for 2, 4 and then 6.
    bool waitForOutcomes(qsizetype count)
    {
        return waitUntil([&] { return delegate.lines.size() >= count; }, 60000);
    }

    ModelHubDownloader downloader;
    std::unique_ptr<AnalyticsService> quietAnalytics;
    std::unique_ptr<OnDeviceSpeechService> service;
    std::unique_ptr<OnDeviceSpeechEngine> speech;
};

TEST_F(LocalQueueSpeechTest, RealSpeechShortAndUnreadableAudio)
{
    const QString librivox = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/");
    // The model loads in the background; a job queued earlier could fail because the models are
    // not ready.
    ASSERT_TRUE(waitUntil([&] { return service->asrModelState().isReady(); }, 30000));

    auto speechRecording = addRecording(QStringLiteral("speech.wav"), 0, std::nullopt);
    ASSERT_TRUE(QFile::copy(librivox + "sense_and_sensibility_01_austen_64kb-0880.wav",
        recordingsFolder() + QStringLiteral("/speech.wav")));
    enqueue(speechRecording);
    ASSERT_TRUE(waitForOutcomes(2)) << qPrintable(delegate.lines.join('\n'));
    ASSERT_EQ(delegate.results.size(), 1u) << qPrintable(delegate.lines.join('\n'));
    const TranscriptionResult& result = delegate.results.front();
    // Split into words so that short ones such as "an" match only as a whole and not inside
    // another word.
    const QStringList heard = result.text.toLower().split(u' ', Qt::SkipEmptyParts);
    int found = 0;
    for (const char* word : { "he", "was", "not", "an", "ill", "disposed", "young", "man" })
        found += heard.contains(QString::fromLatin1(word)) ? 1 : 0;
    // Half of the eight words is enough, because recognition is not exact and the test is about
    // the path through the queue, not the model's accuracy.
    EXPECT_GE(found, 4) << qPrintable(result.text);
    ASSERT_TRUE(result.segments && !result.segments->isEmpty());
    // The recording's length, the last word ending within it.
    const auto length = AudioFileDuration::of(recordingsFolder() + QStringLiteral("/speech.wav"));
    ASSERT_TRUE(length && result.duration);
    EXPECT_DOUBLE_EQ(*result.duration, length->seconds());
    EXPECT_LE(result.segments->last().end, *result.duration);

    // Half a second: too short for the recognizer, a final failure without an error record.
    auto shortRecording = addRecording(QStringLiteral("short.wav"), 0.5, std::nullopt);
    writeToneWav(recordingsFolder() + QStringLiteral("/short.wav"), 16000, 1, 0.5, 300);
    enqueue(shortRecording);
    ASSERT_TRUE(waitForOutcomes(4));
    EXPECT_TRUE(delegate.lines.last().startsWith("failed short.wav ")) << qPrintable(delegate.lines.last());
    EXPECT_TRUE(delegate.lines.last().contains("at least 1 second"));
    EXPECT_TRUE(delegate.lines.last().endsWith("retryable=false"));

    // Bytes no decoder reads: the converter's failure marks the audio unreadable.
    auto garbage = addRecording(QStringLiteral("garbage.m4a"), 5, QByteArray(4096, 'z'));
    enqueue(garbage);
    ASSERT_TRUE(waitForOutcomes(6));
    EXPECT_TRUE(delegate.lines.last().endsWith("retryable=false")) << qPrintable(delegate.lines.last());
    // The converter's wording is not fixed here, so the message is cut out of the delegate's line,
    // between the "failed garbage.m4a " prefix and the " retryable=false" suffix, and then looked
    // up in the log.
    const auto failed = records(QStringLiteral("Local transcription failed: ")
        + delegate.lines.last()
              .mid(QStringLiteral("failed garbage.m4a ").size())
              .chopped(QStringLiteral(" retryable=false").size()));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first().metadata.value("unreadable_audio_file"), "true");
}

} // namespace
} // namespace corvane::test
