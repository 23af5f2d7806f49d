/*
 * Drives the transcription job queue against a scripted HTTP server, a fake speech engine and a
 * clock the tests move by hand. A typical test puts jobs in with setJobs, lets processQueue start
 * them, waits until the job's task has ended and then reads the job back by its id. The uploads,
 * status answers, event streams, stored defaults and recorded pauses belong to one fixture, so a
 * test can also drop the queue and build a second one over the same state, as a restart would.
 * Further tests cover the job record alone, desktop notices on a private bus, a real recognizer
 * and the home screen's list.
 */
#include "app/transcription/TranscriptionJobQueue.h"

#include "app/meetings/NotificationManager.h"
#include "app/server/TranscriptionService.h"
#include "app/settings/MeetingSettings.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/transcription/DictationStoredList.h"
#include "app/transcription/cloud/CloudTranscriptionProcessor.h"
#include "app/transcription/local/LocalTranscriptionQueue.h"
#include "app/transcription/models/ModelHubDownloader.h"
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "app/transcription/models/SpeechModelCatalog.h"
#include "app/ui/common/JobRowView.h"
#include "app/ui/dashboard/DashboardTranscriptionsSection.h"
#include "core/async/CancellationError.h"
#include "core/async/Promise.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/transcription-types/APIError.h"
#include "core/transcription-types/TranscriptionErrorMessage.h"
#include "core/util/UuidString.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/app/transcription/TranscriptionServerFixture.h"
#include "tests/support/FakeNotificationService.h"
#include "tests/support/PrivateBus.h"

#include <QDBusConnection>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

namespace corvane::test {
namespace {

using Status = TranscriptionJobStatus;
using Provider = TranscriptionProviderType;
using Response = FakeHttpServer::Response;

// The path spells the same id in upper case, as the client does when it writes one. requestsTo
// compares paths exactly, so the two spellings must not be mixed.
const QUuid kRemote(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
const std::string kRemotePath = "/transcription/jobs/6F9619FF-8B86-D011-B42D-00C04FC964FF";

// The single segment spans the whole text. An absent enhanced text and an empty one are different
// inputs here: the notification test passes an empty QString on purpose and gets an enhanced job.
TranscriptionResult resultWith(const QString& text, std::optional<QString> enhanced = std::nullopt)
{
    TranscriptionResult result;
    result.text = text;
    result.segments = QList<TranscriptionSegment> { { 0, 0, 1, text, std::nullopt } };
    result.language = QStringLiteral("en");
    result.enhancedText = std::move(enhanced);
    return result;
}

// Progress is 95 for a completed job and 40 for every other status, even enhanced or failed. A
// test that finds 100 on a job therefore knows that the queue set it and did not copy it from the
// server.
TranscriptionJob serverJob(Status status, std::optional<TranscriptionResult> result = std::nullopt,
    std::optional<QString> error = std::nullopt, QUuid id = kRemote)
{
    TranscriptionJob job;
    job.id = id;
    job.status = status;
    job.progress = status == Status::completed ? 95 : 40;
    job.result = std::move(result);
    job.error = std::move(error);
    job.originalFilename = QStringLiteral("server.m4a");
    job.fileSize = 64000;
    job.createdAt = QDateTime(QDate(2026, 1, 1), QTime(11, 0), Qt::UTC);
    return job;
}

// An engine whose calls wait for the test's answer, or end when cancelled
// unless told to finish regardless.
class FakeEngine final : public LocalSpeechEngine {
public:
    // Both states are read from plain fields at the time of the call, so a test can change them
    // between two jobs, and the fake download can make the model ready halfway through one.
    OnDeviceModelState asrModelState() const override { return asr; }
    OnDeviceModelState diarizationModelState() const override { return diarization; }
    QCoro::Task<LocalTranscriptionResult> transcribe(
        QString, std::optional<QString>, CancellationToken token, std::function<void(double)>) override
    {
        return call(false, std::move(token));
    }
    QCoro::Task<LocalTranscriptionResult> transcribeWithDiarization(
        QString, std::optional<QString>, CancellationToken token, std::function<void(double)>) override
    {
        return call(true, std::move(token));
    }

    // By default the recognizer is ready and speaker separation is not, so a local job runs
    // plainly unless a test asks for more.
    OnDeviceModelState asr = OnDeviceModelState::ready();
    OnDeviceModelState diarization = OnDeviceModelState::notDownloaded();
    // Not a QList: comparing an empty one with a cleared one hands memcmp a null pointer.
    std::vector<bool> diarized;
    std::optional<LocalTranscriptionResult> answer; // answers at once when set
    // Shared by all calls that wait: one resolve ends every one of them, and a call made after
    // that ends at once.
    Promise<LocalTranscriptionResult> pending;
    bool finishDespiteCancel = false;

private:
    // The call is noted before anything can wait, so a test can hold off until the size of
    // diarized shows how many jobs have reached the engine.
    QCoro::Task<LocalTranscriptionResult> call(bool withSpeakers, CancellationToken token)
    {
        diarized.push_back(withSpeakers);
        if (answer) {
            LocalTranscriptionResult given = *answer;
            co_return given;
        }
        // Copies of a promise share one state. The callback holds its own copy and makes a further
        // one to reject, since its capture is const. Cancelling one call thus rejects the promise
        // for all calls waiting on it; a test that cancels one of several sets
        // finishDespiteCancel.
        const Promise<LocalTranscriptionResult> waiting = pending;
        // Lives in the coroutine's frame across the co_await, which keeps the callback registered
        // for as long as the call waits.
        std::optional<CancellationRegistration> registration;
        if (!finishDespiteCancel)
            registration.emplace(
                token, [waiting] { Promise(waiting).reject(std::make_exception_ptr(CancellationError())); });
        LocalTranscriptionResult given = co_await waiting;
        co_return given;
    }
};

// Without speakers the result has one segment from 0 to 1. With speakers there is one segment
// each, and as a braced list is evaluated left to right, id++ takes effect before the times are
// read: the first gets id 0 and runs from 1 to 2, the second id 1 and from 2 to 3. The duration of
// 12 is fixed, and the local route test looks for it.
LocalTranscriptionResult localResult(const QString& text, QList<std::optional<QString>> speakers = {})
{
    LocalTranscriptionResult result;
    result.text = text;
    int id = 0;
    for (const auto& speaker : speakers)
        result.segments.push_back({ id++, double(id), double(id + 1), text, speaker });
    if (speakers.isEmpty())
        result.segments.push_back({ 0, 0, 1, text, std::nullopt });
    result.language = QStringLiteral("en");
    result.duration = 12;
    return result;
}

// Holds everything the queue points to, so each test gets its own server script, defaults file and
// engine. Nothing is started in the constructor; a test prepares the state first and then calls
// start.
class JobQueueTest : public TranscriptionServerTest {
protected:
    JobQueueTest()
    {
        // Each upload is counted and answered with the id of kRemote, so the event path below
        // belongs to whatever job was uploaded. Tests that expect the queue to attach to a known
        // server job check that this count did not grow.
        server.on("POST", "/transcription/jobs", [this](const auto&) {
            ++uploads;
            return Response::json(201, R"({"jobId":"6f9619ff-8b86-d011-b42d-00c04fc964ff","status":"queued"})");
        });
        // Streams stay open unless a test scripts them.
        Response open = Response::text(200, {});
        // With hang set the response is not finished, so a waiting job stays in its wait until the
        // test moves the clock, cancels it or drops the queue.
        open.contentType = "text/event-stream";
        open.hang = true;
        server.on("GET", kRemotePath + "/events", [open](const auto&) { return open; });
    }
    // The server's handlers count into this fixture's members: it stops
    // before they go, not with the base fixture after them.
    ~JobQueueTest() override
    {
        queue.reset();
        server.stop();
    }

    // The services are pointers to fixture members and closures that read them when called. A
    // later change to signedIn or downloadMakesReady therefore reaches a queue that already runs,
    // while the notifications pointer is taken here and must be set before.
    std::unique_ptr<TranscriptionJobQueue> makeQueue()
    {
        TranscriptionJobQueue::Services services;
        services.api = &api;
        services.activeJobs = [this] { return jobs.getActiveJobs(); };
        services.transcription = &transcription;
        services.isAuthenticated = [this] { return signedIn; };
        services.speech = &engine;
        // Returns normally even when the model stays missing, so the queue has to look at the
        // engine's state again afterwards and cannot rely on the download having ended.
        services.downloadModels = [this]() -> QCoro::Task<> {
            ++downloads;
            if (downloadMakesReady)
                engine.asr = OnDeviceModelState::ready();
            co_return;
        };
        services.transcriptionSettings = settings.get();
        services.meetingSettings = &meeting;
        services.defaults = &defaults;
        services.notifications = notifications;
        services.remoteLogger = remote.get();
        services.clock = &clock;
        // No real time passes: a pause of 2'000'000'000 ns is noted as 2000 ms and moves the clock
        // by as much, so a time-out of minutes is reached in a few passes. The clock moves before
        // the token is looked at, and a cancelled wait then ends by throwing.
        services.sleep = [this](quint64 nanoseconds, CancellationToken token) -> QCoro::Task<> {
            pauses << qint64(nanoseconds / 1'000'000);
            clock.advance(qint64(nanoseconds / 1'000'000));
            token.throwIfCancelled();
            co_return;
        };
        return std::make_unique<TranscriptionJobQueue>(services);
    }
    // Kept apart from the constructor because a new queue reads the stored jobs at once: defaults,
    // engine and notifications have to be in place before this.
    void start() { queue = makeQueue(); }

    // Writes a real file, since a stored job whose file is gone and which has no server job is not
    // restored. The content is filler and no recognizer could read it.
    QString audio(const QString& name, qint64 bytes = 2048)
    {
        const QString path = store.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'a'));
        return path;
    }
    // A job with a fresh id, a file on disk and no server id. The jobs given to the queue are
    // copies, so a later change to the returned value does not reach it.
    QueuedJob job(const QString& name, Provider provider = Provider::cloud, Status status = Status::pending)
    {
        QueuedJob out;
        out.id = QUuid::createUuid();
        out.fileURL = QUrl::fromLocalFile(audio(name));
        out.fileName = name;
        out.fileSize = 2048;
        out.status = status;
        out.createdAt = clock.now();
        out.provider = provider;
        return out;
    }
    // Returns a snapshot, to be fetched again after each step. A missing job throws, which fails
    // the test with a clear reason instead of reading an empty optional.
    QueuedJob current(const QUuid& id) const
    {
        const auto found = queue->job(id);
        if (!found)
            throw std::runtime_error("job gone");
        return *found;
    }
    // Also true for a job that was never started, so it proves something only after processQueue
    // or together with a check of the status.
    bool ended(const QUuid& id) const { return !queue->hasActiveTask(id); }
    // Gives the stored jobs' file names, not their ids, in stored order. An absent key gives an
    // empty list, the same as an empty array.
    QStringList storedIds() const
    {
        QStringList ids;
        const auto data = defaults.data(TranscriptionJobQueue::jobsKey);
        if (!data)
            return ids;
        for (const auto& element : QJsonDocument::fromJson(*data).array())
            ids << element.toObject().value(QStringLiteral("fileName")).toString();
        return ids;
    }
    // Counts from the start of the server and is not reset between the cases of a loop, so such a
    // loop has to compare with a running total.
    int requestsTo(const std::string& path) const
    {
        int n = 0;
        for (const auto& request : server.requests())
            n += request.path == path ? 1 : 0;
        return n;
    }

    // Must come before defaults, whose initialiser asks it for a path, and so also outlives it.
    QTemporaryDir store;
    UserDefaults defaults { store.filePath(QStringLiteral("queue-defaults.json")) };
    MeetingSettings meeting { UserDefaults::standard() };
    JobService jobs { *client, &clock };
    ScriptedJobAPI api { jobs };
    TranscriptionService transcription { *client, &clock };
    FakeEngine engine;
    bool signedIn = true;
    bool downloadMakesReady = true;
    int downloads = 0;
    int uploads = 0;
    // Milliseconds of every pause the queue asked for, in order. The clock has already moved by
    // their sum.
    QList<qint64> pauses;
    // The connection name was never opened, so this manager has no bus to post to. The callback
    // answers whether the application is active.
    NotificationManager quiet { QDBusConnection(QStringLiteral("corvane-no-bus")), { [] { return false; } } };
    NotificationManager* notifications = &quiet;
    // Declared last, so it goes first when the members are destroyed; it holds pointers to the
    // ones above.
    std::unique_ptr<TranscriptionJobQueue> queue;
};

// ---------------------------------------------------------------------------
// The job record

TEST(QueuedJobRecord, JsonRoundTripAndItsStrictKeys)
{
    // One job has every optional field set and the other none, so the round trip covers both ways
    // of writing each of them.
    QueuedJob full;
    full.id = QUuid(QStringLiteral("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"));
    full.fileURL = QUrl::fromLocalFile(QStringLiteral("/tmp/Team call.m4a"));
    full.fileName = QStringLiteral("Team call.m4a");
    full.fileSize = 4'800'000;
    full.status = Status::postProcessing;
    full.progress = 80;
    full.error = QStringLiteral("late");
    full.result = resultWith(QStringLiteral("hello"), QStringLiteral("Hello."));
    full.createdAt = QDateTime(QDate(2001, 1, 2), QTime(0, 0, 1, 500), Qt::UTC);
    full.startedAt = full.createdAt.addSecs(5);
    full.completedAt = full.createdAt.addSecs(9);
    full.remoteJobId = kRemote;
    full.provider = Provider::ask;
    full.isRemoteOnly = true;
    QueuedJob bare;
    bare.id = QUuid::createUuid();
    bare.fileURL = QUrl::fromLocalFile(QStringLiteral("/tmp/a.wav"));
    bare.createdAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);

    const QByteArray data = QueuedJob::encodeList({ full, bare });
    EXPECT_EQ(QueuedJob::decodeList(data), (QList<QueuedJob> { full, bare }));
    const QJsonArray array = QJsonDocument::fromJson(data).array();
    const QJsonObject first = array.at(0).toObject();
    EXPECT_EQ(first.value(QStringLiteral("id")).toString(), QStringLiteral("A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11"));
    EXPECT_EQ(first.value(QStringLiteral("remoteJobId")).toString(), uuidString(kRemote));
    // Times are stored as seconds since the start of 2001 in UTC: one day is 86400 s, and 1.5 s
    // past midnight on 2 January gives 86401.5. The fraction has to survive, or the restored job
    // would not equal the saved one.
    EXPECT_DOUBLE_EQ(first.value(QStringLiteral("createdAt")).toDouble(), 86401.5);
    EXPECT_EQ(first.value(QStringLiteral("status")).toString(), QStringLiteral("post_processing"));
    EXPECT_EQ(first.value(QStringLiteral("provider")).toString(), QStringLiteral("Ask"));
    EXPECT_EQ(first.value(QStringLiteral("fileURL")).toString(), QStringLiteral("file:///tmp/Team%20call.m4a"));
    const QJsonObject second = array.at(1).toObject();
    // Empty optionals are left out and not written as null. Their absence is allowed on reading,
    // unlike that of the required keys below.
    for (const char* absent : { "error", "result", "startedAt", "completedAt", "remoteJobId" })
        EXPECT_FALSE(second.contains(QLatin1String(absent))) << absent;

    // One object without a required key fails the whole list.
    QJsonArray broken = array;
    QJsonObject lacking = second;
    lacking.remove(QStringLiteral("isRemoteOnly"));
    broken.replace(1, lacking);
    EXPECT_THROW(QueuedJob::decodeList(QJsonDocument(broken).toJson()), DecodingError);
}

// The server's id serves as both the job's own id and its server id, which lets the recovery tests
// look jobs up by the id the server listed. No local file exists, so the path is a made-up one
// that still carries the file name.
TEST(QueuedJobRecord, FromRemoteJobIsARemoteOnlyCloudJob)
{
    TranscriptionJob server = serverJob(Status::queued, std::nullopt, QStringLiteral("slow"));
    server.originalFilename = QStringLiteral("Board meeting.mp3");
    const QueuedJob job = QueuedJob::fromRemoteJob(server);
    EXPECT_EQ(job.id, kRemote);
    EXPECT_EQ(job.remoteJobId, kRemote);
    EXPECT_EQ(job.fileURL.toLocalFile(), QStringLiteral("/remote-only/Board meeting.mp3"));
    EXPECT_EQ(job.fileName, QStringLiteral("Board meeting.mp3"));
    EXPECT_EQ(job.fileSize, 64000);
    EXPECT_EQ(job.status, Status::queued);
    EXPECT_EQ(job.error, QStringLiteral("slow"));
    EXPECT_EQ(job.createdAt, server.createdAt);
    EXPECT_FALSE(job.startedAt);
    EXPECT_EQ(job.provider, Provider::cloud);
    EXPECT_TRUE(job.isRemoteOnly);
}

// The estimate is the time so far times the share left over the share done: 30 s at 50 % leaves 30
// s, and 1000 s at 10 % leaves 9000 s, cut to 1800 and shown as 30 min. Seconds and minutes are
// rounded down, so 59.9 s reads as 59 s and 119 s as 1 min. There is no text at 5 %, at 100 %,
// without a start, with no time elapsed, or for a finished job.
TEST(QueuedJobRecord, TimeLeftEstimates)
{
    const QDateTime now(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    struct Case {
        Status status;
        int progress;
        double startedSecondsAgo; // negative: never started
        std::optional<QString> text;
    };
    const Case cases[] = {
        { Status::transcribing, 50, 30, QStringLiteral("~30s remaining") },
        { Status::transcribing, 5, 30, std::nullopt },
        { Status::transcribing, 100, 30, std::nullopt },
        { Status::uploading, 10, 1000, QStringLiteral("~30 min remaining") }, // 9000 s, limited to 1800
        { Status::pending, 50, 59.9, QStringLiteral("~59s remaining") },
        { Status::queued, 50, 119, QStringLiteral("~1 min remaining") },
        { Status::completed, 50, 30, std::nullopt },
        { Status::transcribing, 50, -1, std::nullopt },
        { Status::transcribing, 50, 0, std::nullopt },
    };
    for (const Case& c : cases) {
        QueuedJob job;
        job.status = c.status;
        job.progress = c.progress;
        // Zero still sets a start time, equal to now, which is a different case from a job that
        // never started; neither gives an estimate.
        if (c.startedSecondsAgo >= 0)
            job.startedAt = now.addMSecs(-qint64(c.startedSecondsAgo * 1000));
        EXPECT_EQ(job.estimatedTimeRemainingText(now), c.text) << c.progress << " " << c.startedSecondsAgo;
    }
}

// The order of the keyword tests matters: the first text names both the network and a
// cancellation, and cancellation has to win. Matching ignores case, as the TIMEOUT text shows. An
// unknown text ends in the general failure and keeps its message.
TEST(QueuedJobRecord, FailureCategoriesByKeyword)
{
    using Kind = TranscriptionFailureCategory::Case;
    const std::pair<const char*, Kind> cases[] = {
        { "Network connection lost, cancelled", Kind::cancelled },
        { "No speech detected in recording", Kind::noSpeechDetected },
        { "The request TIMEOUT expired", Kind::networkError },
        { "Audio file is empty", Kind::audioIssue },
        { "HTTP 503", Kind::serverError },
        { "Something odd", Kind::failed },
    };
    for (const auto& [text, kind] : cases) {
        const TranscriptionFailureCategory category { QString::fromUtf8(text) };
        EXPECT_EQ(category.kind(), kind) << text;
        // For these two kinds the message is dropped; the title and explanation are there for
        // every kind tested.
        const bool keepsText = kind != Kind::cancelled && kind != Kind::noSpeechDetected;
        EXPECT_EQ(category.message(), keepsText ? std::optional(QString::fromUtf8(text)) : std::nullopt) << text;
        EXPECT_FALSE(category.title().isEmpty());
        EXPECT_FALSE(category.explanation().isEmpty());
    }
    QueuedJob job;
    job.error = QStringLiteral("HTTP 503");
    // An error text on a job that has not failed gives no category, and its status is shown
    // instead. The same text becomes the status text once the job has failed.
    EXPECT_FALSE(job.failureCategory());
    EXPECT_EQ(job.statusText(), displayName(Status::pending));
    job.status = Status::failed;
    EXPECT_EQ(job.failureCategory()->kind(), Kind::serverError);
    EXPECT_EQ(job.statusText(), QStringLiteral("HTTP 503"));
}

// Runs of blanks and line breaks count as one gap. A split that kept empty parts would report a
// word for the blank string.
TEST(QueuedJobRecord, WordsAreRunsWithoutBlanks)
{
    EXPECT_EQ(countWords(QStringLiteral("one  two\nthree")), 3);
    EXPECT_EQ(countWords(QStringLiteral("  ")), 0);
    EXPECT_EQ(countWords(QString()), 0);
}

// ---------------------------------------------------------------------------
// Persistence

TEST_F(JobQueueTest, SavedAndRestoredByStatusServerJobAndFile)
{
    // Two filters are tested one after the other: which jobs setJobs writes to the defaults, and
    // which of those restorable brings back at the next start. Each row names the expected outcome
    // of both.
    start();
    struct Case {
        const char* name;
        Status status;
        bool remote;
        std::optional<QString> error;
        bool fileKept;
        bool remoteOnly;
        bool saved;
        bool restored;
        Status restoredStatus;
    };
    // An unfinished job is saved whatever its file looks like, but restored only with a file on
    // disk or a server job to attach to, so "deleted" and "remote-only" stop at the second filter.
    // Of the failed jobs here, only the one that lost its connection and has a server id is saved;
    // it comes back as pending, so it can be followed again. A cancelled job stays away even
    // though it has a server id.
    const Case cases[] = {
        { "pending.m4a", Status::pending, false, std::nullopt, true, false, true, true, Status::pending },
        { "moving.m4a", Status::transcribing, false, std::nullopt, true, false, true, true, Status::pending },
        { "done.m4a", Status::completed, true, std::nullopt, true, false, false, false, Status::completed },
        { "clean.m4a", Status::enhanced, true, std::nullopt, true, false, false, false, Status::enhanced },
        { "lost-net.m4a", Status::failed, true, QStringLiteral("The network connection was lost."), true, false, true,
            true, Status::pending },
        { "cancelled.m4a", Status::failed, true, TranscriptionErrorMessage::cancelled(), true, false, false, false,
            Status::failed },
        { "failed-local.m4a", Status::failed, false, QStringLiteral("Bad audio"), true, false, false, false,
            Status::failed },
        { "deleted.m4a", Status::queued, false, std::nullopt, false, false, true, false, Status::pending },
        { "remote-only.m4a", Status::queued, false, std::nullopt, true, true, true, false, Status::pending },
        { "remote-kept.m4a", Status::queued, true, std::nullopt, false, true, true, true, Status::pending },
    };
    QList<QueuedJob> list;
    for (const Case& c : cases) {
        QueuedJob j = job(QString::fromUtf8(c.name), Provider::cloud, c.status);
        // Every job starts at 40, so a restored value of 0 shows a reset and 40 shows that a
        // pending job was left untouched.
        j.progress = 40;
        j.error = c.error;
        if (c.remote)
            j.remoteJobId = QUuid::createUuid();
        j.isRemoteOnly = c.remoteOnly;
        if (!c.fileKept)
            QFile::remove(j.fileURL.toLocalFile());
        list << j;
    }
    queue->setJobs(list);
    QStringList saved;
    for (const Case& c : cases) {
        if (c.saved)
            saved << QString::fromUtf8(c.name);
    }
    EXPECT_EQ(storedIds(), saved);

    // Takes the decoded list directly, so the filter is tested without a second queue, which would
    // go on to start the jobs.
    const QList<QueuedJob> restored
        = TranscriptionJobQueue::restorable(QueuedJob::decodeList(*defaults.data(TranscriptionJobQueue::jobsKey)));
    QStringList names;
    for (const QueuedJob& j : restored) {
        names << j.fileName;
        // Pending jobs come back as they were; the others start again at 0 %.
        EXPECT_EQ(j.progress, j.fileName == QLatin1String("pending.m4a") ? 40 : 0) << qPrintable(j.fileName);
        EXPECT_EQ(j.status, Status::pending) << qPrintable(j.fileName);
    }
    QStringList expected;
    for (const Case& c : cases) {
        if (c.restored)
            expected << QString::fromUtf8(c.name);
    }
    EXPECT_EQ(names, expected);

    // The last unfinished job leaving removes the key.
    queue->setJobs({ job(QStringLiteral("only-done.m4a"), Provider::cloud, Status::completed) });
    EXPECT_FALSE(defaults.contains(TranscriptionJobQueue::jobsKey));
}

TEST_F(JobQueueTest, AnUndecodableListIsDroppedAndTheQueueStartsEmpty)
{
    // The list is made from a valid one by removing a single required key. It has to be in the
    // defaults before start, as the queue reads it while it is built.
    QueuedJob j = job(QStringLiteral("a.m4a"));
    QJsonArray array = QJsonDocument::fromJson(QueuedJob::encodeList({ j })).array();
    QJsonObject object = array.at(0).toObject();
    object.remove(QStringLiteral("isRemoteOnly"));
    array.replace(0, object);
    defaults.setData(TranscriptionJobQueue::jobsKey, QJsonDocument(array).toJson());
    start();
    EXPECT_TRUE(queue->jobs().isEmpty());
    EXPECT_FALSE(defaults.contains(TranscriptionJobQueue::jobsKey));
}

TEST_F(JobQueueTest, DismissedIdsAndFingerprints)
{
    start();
    // Ids: newest first, no duplicates, at most 200.
    const QUuid first = QUuid::createUuid();
    queue->dismissRemoteJob(first);
    // With the first id these make exactly 200. Dismissing that id again must move it to the front
    // without a second entry; were it added twice, the list would be over its limit and lose
    // another id.
    for (int i = 0; i < 199; ++i)
        queue->dismissRemoteJob(QUuid::createUuid());
    queue->dismissRemoteJob(first);
    QList<QUuid> ids = queue->loadDismissedRemoteJobIds();
    EXPECT_EQ(ids.size(), 200);
    EXPECT_EQ(ids.front(), first);
    EXPECT_EQ(ids.count(first), 1);
    // The next new id has to push out this one, the last in the list, and leave the size at 200.
    const QUuid oldest = ids.back();
    queue->dismissRemoteJob(QUuid::createUuid());
    ids = queue->loadDismissedRemoteJobIds();
    EXPECT_EQ(ids.size(), 200);
    EXPECT_FALSE(ids.contains(oldest));

    // Fingerprints: cloud jobs with a size and a name only.
    QueuedJob cloud = job(QStringLiteral("cloud.m4a"));
    cloud.remoteJobId = QUuid::createUuid();
    QueuedJob local = job(QStringLiteral("local.m4a"), Provider::local);
    local.remoteJobId = QUuid::createUuid();
    QueuedJob empty = job(QStringLiteral("empty.m4a"));
    empty.fileSize = 0;
    QueuedJob nameless = job(QStringLiteral("x.m4a"));
    nameless.fileName.clear();
    // The cloud job goes in twice and must leave one fingerprint. The local job leaves none, but
    // its server id is remembered all the same, and the repeated cloud job moves its own id ahead
    // of it.
    for (const QueuedJob& j : { cloud, local, empty, nameless, cloud })
        queue->rememberDismissedJob(j);
    auto fingerprints = queue->loadDismissedRemoteJobFingerprints();
    ASSERT_EQ(fingerprints.size(), 1);
    EXPECT_EQ(fingerprints.front().fileName, QStringLiteral("cloud.m4a"));
    EXPECT_EQ(fingerprints.front().fileSize, 2048);
    ids = queue->loadDismissedRemoteJobIds();
    EXPECT_EQ(ids.mid(0, 2), (QList<QUuid> { *cloud.remoteJobId, *local.remoteJobId }));

    // Seven days later the fingerprint is gone, and so is its stored copy.
    clock.advance(TranscriptionJobQueue::fingerprintLifetimeSeconds * 1000 - 1000);
    EXPECT_EQ(queue->loadDismissedRemoteJobFingerprints().size(), 1);
    // The step above stopped one second short of the lifetime and the entry was still there. This
    // second reaches it exactly, and at that age the entry has already expired. Loading also
    // removes what has expired from the defaults.
    clock.advance(1000);
    EXPECT_TRUE(queue->loadDismissedRemoteJobFingerprints().isEmpty());
    EXPECT_FALSE(defaults.contains(TranscriptionJobQueue::dismissedFingerprintsKey));

    queue->rememberDismissedJob(cloud);
    queue->forgetDismissedJob(cloud);
    EXPECT_TRUE(queue->loadDismissedRemoteJobFingerprints().isEmpty());
}

// ---------------------------------------------------------------------------
// Scheduling

TEST_F(JobQueueTest, AtMostThreeInFlightInListOrder)
{
    start();
    // With no immediate answer the started jobs stay in flight, so the limit can be read from the
    // list without racing against their end.
    engine.answer.reset(); // local jobs wait for the test
    QList<QueuedJob> list;
    // No task follows this job, yet its status counts against the limit. Only two places are left,
    // and p1 and p2 take them because they come first in the list.
    list << job(QStringLiteral("running.m4a"), Provider::local, Status::transcribing);
    for (const char* name : { "p1.m4a", "p2.m4a", "p3.m4a", "p4.m4a" })
        list << job(QString::fromUtf8(name), Provider::local);
    queue->setJobs(list);
    queue->processQueue();
    QList<Status> statuses;
    for (const QueuedJob& j : queue->jobs())
        statuses << j.status;
    EXPECT_EQ(statuses,
        (QList<Status> {
            Status::transcribing, Status::transcribing, Status::transcribing, Status::pending, Status::pending }));
    EXPECT_TRUE(current(list[1].id).startedAt);
    EXPECT_FALSE(current(list[3].id).startedAt);

    // Three or more in flight: nothing starts.
    queue->processQueue();
    // A job that merely waits on the server counts too. With four in flight the number of free
    // places would be negative, and that has to mean that nothing starts.
    QList<QueuedJob> crowded = queue->jobs();
    crowded.prepend(job(QStringLiteral("recovered.m4a"), Provider::cloud, Status::queued));
    queue->setJobs(crowded);
    queue->processQueue();
    EXPECT_EQ(current(list[3].id).status, Status::pending);

    // An ask job runs on the server.
    QueuedJob ask = job(QStringLiteral("ask.m4a"), Provider::ask);
    // The limit looks at the jobs in the list now: with the earlier ones replaced, this one starts
    // during the call and is already uploading when it returns.
    queue->setJobs({ ask });
    queue->processQueue();
    EXPECT_EQ(current(ask.id).status, Status::uploading);
    ASSERT_TRUE(waitUntil([&] { return uploads == 1; }));
}

// The jobs passed to the queue here are snapshots from before setJobs. The queue goes by the id
// and the state it holds itself: "completed" is ignored by the first retry, but accepted by the
// second, after its cancellation, although the passed copy still says completed.
TEST_F(JobQueueTest, RetryCancelAndEnhancedTextRules)
{
    start();
    QueuedJob failed = job(QStringLiteral("failed.m4a"), Provider::cloud, Status::failed);
    failed.error = QStringLiteral("Bad audio");
    failed.progress = 30;
    failed.remoteJobId = kRemote;
    failed.result = resultWith(QStringLiteral("old"));
    const QueuedJob completed = job(QStringLiteral("done.m4a"), Provider::cloud, Status::completed);
    queue->setJobs({ failed, completed });

    // Retry does nothing on anything but a failed job.
    queue->retryJob(completed);
    EXPECT_EQ(current(completed.id).status, Status::completed);

    // Cancel without a task still fails the job and remembers its dismissal.
    queue->cancelJob(completed);
    EXPECT_EQ(current(completed.id).status, Status::failed);
    EXPECT_EQ(current(completed.id).error, TranscriptionErrorMessage::cancelled());
    EXPECT_EQ(queue->loadDismissedRemoteJobFingerprints().size(), 1);

    // A retry forgets the fingerprint, keeps the server id and attaches to it.
    api.answers = { serverJob(Status::enhanced, resultWith(QStringLiteral("raw"), QStringLiteral("Clean."))) };
    // The single answer already carries the final result, so the job with a server id needs
    // neither a stream nor an upload to finish. The retry also clears the old error text.
    queue->retryJob(completed);
    EXPECT_TRUE(queue->loadDismissedRemoteJobFingerprints().isEmpty());
    queue->retryJob(failed);
    ASSERT_TRUE(waitUntil([&] { return current(failed.id).status == Status::enhanced; }));
    EXPECT_EQ(current(failed.id).remoteJobId, kRemote);
    EXPECT_EQ(current(failed.id).result->enhancedText, QStringLiteral("Clean."));
    EXPECT_FALSE(current(failed.id).error);
    EXPECT_EQ(uploads, 0);

    // Enhanced text: a job without a result is left alone.
    QueuedJob bare = job(QStringLiteral("bare.m4a"), Provider::cloud, Status::completed);
    queue->setJobs({ bare });
    queue->applyEnhancedText(bare.id, QStringLiteral("x"));
    EXPECT_EQ(current(bare.id).status, Status::completed);

    meeting.diarizationSetting.set(QStringLiteral("telephonic"));
    meeting.postProcessEnabled.set(false);
    EXPECT_EQ(queue->makeTranscriptionOptions().diarizationSetting, DiarizationSetting::telephonic);
    // A setting that is not a known name falls back to meeting. With post-processing on, the
    // options name the workflow that produces the enhanced text.
    meeting.diarizationSetting.set(QStringLiteral("anything"));
    meeting.postProcessEnabled.set(true);
    meeting.expectedSpeakers.set(3);
    const TranscriptionOptions options = queue->makeTranscriptionOptions();
    EXPECT_EQ(options.diarizationSetting, DiarizationSetting::meeting);
    EXPECT_EQ(options.numSpeakers, 3);
    EXPECT_EQ(options.workflowSlug, QStringLiteral("full-transcription-pipeline"));
}

// ---------------------------------------------------------------------------
// Waiting for a server job

TEST(JobQueueWait, TimeOutGrowsWithTheAudio)
{
    // The size stands for the length at 8000 bytes a second, so 4'800'000 bytes are 600 s. The
    // time-out is a quarter of that length, held between 300 s and 2400 s: 28'800'000 bytes are
    // 3600 s and give 900, while 200'000'000 would give 6250 and are cut to 2400. The sizes
    // 9'600'000 and 76'800'000 land exactly on the two limits.
    const auto timeoutFor = [](qint64 bytes) {
        QueuedJob job;
        job.fileSize = bytes;
        return TranscriptionJobQueue::adaptiveTimeout(job.estimatedDuration());
    };
    EXPECT_EQ(timeoutFor(0), 300);
    EXPECT_EQ(timeoutFor(9'600'000), 300);
    EXPECT_EQ(timeoutFor(28'800'000), 900);
    EXPECT_EQ(timeoutFor(76'800'000), 2400);
    EXPECT_EQ(timeoutFor(200'000'000), 2400);
    QueuedJob sized;
    sized.fileSize = 4'800'000;
    EXPECT_EQ(sized.estimatedDuration(), 600);
}

// The raw text and its enhancement can arrive in separate events, so the wait has to merge them:
// an enhanced event without a transcript must not wipe out the text received earlier. Once a text
// is there, a later failure or the end of the stream still returns it. An enhanced event with no
// text before it is not enough, and the job is polled instead.
TEST_F(JobQueueTest, EventScriptsEndInTheirResult)
{
    struct Case {
        const char* name;
        QList<TranscriptionJob> events;
        std::deque<ScriptedJobAPI::Answer> polls;
        QString text;
        std::optional<QString> enhanced;
        // Expected number of pauses between polls. It stays 0 when the stream or the first answer
        // already settles the result.
        int pauses = 0;
    };
    // The pauses of 2 s explain the 61: after 60 of them exactly 120 s have passed, which is not
    // yet more than the allowed wait for the enhancement, so one more follows and the raw text is
    // returned at 122 s.
    const Case cases[] = {
        { "completed then enhanced",
            { serverJob(Status::transcribing), serverJob(Status::completed, resultWith(QStringLiteral("raw"))),
                serverJob(Status::enhanced,
                    TranscriptionResult {
                        QString(), std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Clean.") }) },
            {}, QStringLiteral("raw"), QStringLiteral("Clean.") },
        { "completed then failed",
            { serverJob(Status::completed, resultWith(QStringLiteral("raw"))),
                serverJob(Status::failed, std::nullopt, QStringLiteral("LLM down")) },
            {}, QStringLiteral("raw"), std::nullopt },
        { "completed then the end", { serverJob(Status::completed, resultWith(QStringLiteral("raw"))) }, {},
            QStringLiteral("raw"), std::nullopt },
        { "enhanced first",
            { serverJob(Status::enhanced,
                TranscriptionResult { QString(), std::nullopt, std::nullopt, std::nullopt, QStringLiteral("C.") }) },
            { serverJob(Status::transcribing),
                serverJob(Status::enhanced, resultWith(QStringLiteral("polled"), QStringLiteral("Polled."))) },
            QStringLiteral("polled"), QStringLiteral("Polled."), 1 },
        { "completed never enhanced while polling", {},
            { serverJob(Status::completed, resultWith(QStringLiteral("raw"))) }, QStringLiteral("raw"), std::nullopt,
            61 }, // returned at the first pass more than 120 s after the completed answer
        { "a completed answer carrying its enhanced text", {},
            { serverJob(Status::completed, resultWith(QStringLiteral("raw"), QStringLiteral("Done."))) },
            QStringLiteral("raw"), QStringLiteral("Done.") },
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueuedJob j = job(QStringLiteral("wait.m4a"), Provider::cloud, Status::transcribing);
        queue->setJobs({ j });
        // A scripted list without events is a stream that ends at once, so those cases go straight
        // to polling. Leaving events unset, as the next test does, uses the server's open stream.
        api.events = c.events;
        api.answers = c.polls;
        api.repeatLast = true;
        // The queue and its pause list are shared by all cases, so what an earlier case recorded
        // has to go before this one is counted.
        pauses.clear();
        const TranscriptionResult result = runTask(queue->subscribeAndWait(j.id, kRemote, 0));
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.enhancedText, c.enhanced);
        // The job shows what the server said last; the caller writes the outcome.
        EXPECT_NE(current(j.id).status, Status::pending);
        EXPECT_EQ(pauses.size(), c.pauses);
    }
}

// The 2048-byte job is far below the shortest time-out, so the stream is given up after 300 s.
// Polling then has its own limit of 60 s and ends in an error, as the server keeps answering that
// it is transcribing.
TEST_F(JobQueueTest, AStreamThatNeverEndsFallsBackToPollingAfterTheTimeOut)
{
    start();
    QueuedJob j = job(QStringLiteral("slow.m4a"), Provider::cloud, Status::transcribing);
    queue->setJobs({ j });
    api.answers = { serverJob(Status::transcribing) };
    api.repeatLast = true;
    // Runs alongside the test, which has to move the clock while the wait is going on; runTask
    // would not return before its end.
    Running<TranscriptionResult> waiting(queue->subscribeAndWait(j.id, kRemote, 0));
    // The clock may move only once the stream has been asked for. Moved earlier, the 300 s could
    // pass before the wait measures its start, and the time-out would not come.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kRemotePath + "/events") == 1; }));
    EXPECT_EQ(api.statusCalls, 0);
    clock.advance(300'000);
    const std::exception_ptr failure = waiting.failure();
    ASSERT_TRUE(failure);
    const auto error = errorAs<APIError>(failure);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), APIError::Case::transcriptionFailed);
    EXPECT_EQ(error->statusCode(), 0);
    EXPECT_EQ(error->message(), QStringLiteral("Polling timeout after 60s"));
    // Calls at 0, 2, 4 and so on up to 60 s make 31: thirty pauses and one call more than that.
    EXPECT_EQ(api.statusCalls, 31); // every 2 s for at least 60 s
    EXPECT_EQ(current(j.id).progress, 40);
}

// The failure event does not end the wait by itself; the status is asked for once more and that
// answer decides. It carries no text, so the error says "Unknown error" and not the "Corrupt" of
// the event.
TEST_F(JobQueueTest, AServerFailureBeforeAnyResultIsThrownAfterPolling)
{
    start();
    QueuedJob j = job(QStringLiteral("bad.m4a"), Provider::cloud, Status::transcribing);
    queue->setJobs({ j });
    api.events = QList<TranscriptionJob> { serverJob(Status::failed, std::nullopt, QStringLiteral("Corrupt")) };
    api.answers = { serverJob(Status::failed) };
    const auto error = errorAs<CloudTranscriptionError>(failureOf(queue->subscribeAndWait(j.id, kRemote, 0)));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, CloudTranscriptionError::serverError(QStringLiteral("Unknown error")));
    EXPECT_EQ(api.statusCalls, 1);
}

// ---------------------------------------------------------------------------
// The server route

TEST_F(JobQueueTest, ARestartDuringTheWaitAttachesInsteadOfUploadingAgain)
{
    start();
    QueuedJob j = job(QStringLiteral("Team call.m4a"));
    queue->setJobs({ j });
    queue->processQueue();
    // The first queue has to be in its wait before it is dropped, for by then the upload has been
    // answered and the server id stored. Dropped earlier, the next start would have no job to
    // attach to.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kRemotePath + "/events") == 1; }));
    EXPECT_EQ(current(j.id).status, Status::transcribing);
    EXPECT_EQ(current(j.id).progress, 10);
    EXPECT_EQ(current(j.id).remoteJobId, kRemote);
    EXPECT_EQ(api.lastOptions, queue->makeTranscriptionOptions());
    // The server id is stored before the wait.
    EXPECT_EQ(QueuedJob::decodeList(*defaults.data(TranscriptionJobQueue::jobsKey)).front().remoteJobId, kRemote);

    // Ends the first run without cancelling the job: the stored copy stays unfinished, so the
    // second queue finds it.
    queue.reset();
    // Attaching takes the first answer, which only says that the job is queued. The stream below
    // ends without events, and polling then meets the completed answer, repeated until the wait
    // for an enhanced text is over. No call to processQueue is needed, as the new queue starts
    // restored jobs itself.
    api.answers = { serverJob(Status::queued), serverJob(Status::completed, resultWith(QStringLiteral("after"))) };
    api.repeatLast = true;
    api.events = QList<TranscriptionJob> {};
    start();
    ASSERT_TRUE(waitUntil([&] { return ended(j.id) && current(j.id).status == Status::completed; }));
    EXPECT_EQ(current(j.id).result->text, QStringLiteral("after"));
    EXPECT_EQ(current(j.id).progress, 100);
    EXPECT_EQ(uploads, 1);
    EXPECT_FALSE(defaults.contains(TranscriptionJobQueue::jobsKey));
}

// The server id is dropped when the server's answer says that the job failed or is unknown to it.
// A server error or a missing result says nothing final about the job, so the id stays and a retry
// can attach to it again.
TEST_F(JobQueueTest, AttachingFollowsTheServerJob)
{
    struct Case {
        const char* name;
        ScriptedJobAPI::Answer status;
        Status outcome;
        std::optional<QString> error;
        bool keepsServerId;
    };
    // The expected error is left empty in the failing rows for 404 and 500, which means that their
    // text is not checked, not that there is none.
    const Case cases[] = {
        { "enhanced with result", serverJob(Status::enhanced, resultWith(QStringLiteral("t"), QStringLiteral("T."))),
            Status::enhanced, std::nullopt, true },
        { "queued: waits for the same job", serverJob(Status::queued), Status::enhanced, std::nullopt, true },
        { "failed without text", serverJob(Status::failed), Status::failed, QStringLiteral("Job failed on server"),
            false },
        { "unknown to the server", std::make_exception_ptr(APIError::serviceError(404, QStringLiteral("Not found"))),
            Status::failed, std::nullopt, false },
        { "completed without result", serverJob(Status::completed), Status::failed,
            localizedDescription(CloudTranscriptionError::noResult()), true },
        { "status request fails otherwise",
            std::make_exception_ptr(APIError::serviceError(500, QStringLiteral("Oops"))), Status::failed, std::nullopt,
            true },
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueuedJob j = job(QStringLiteral("attach.m4a"));
        j.remoteJobId = kRemote;
        queue->setJobs({ j });
        // One answer without repetition: anything beyond the first status request has to come from
        // the event script, which completes and then enhances the job.
        api.answers = { c.status };
        api.repeatLast = false;
        api.events = QList<TranscriptionJob> { serverJob(Status::completed, resultWith(QStringLiteral("w"))),
            serverJob(Status::enhanced,
                TranscriptionResult { QString(), std::nullopt, std::nullopt, std::nullopt, QStringLiteral("W.") }) };
        queue->processQueue();
        ASSERT_TRUE(waitUntil([&] { return ended(j.id) && isFinal(current(j.id).status); }));
        const QueuedJob done = current(j.id);
        EXPECT_EQ(done.status, c.outcome);
        if (c.error) {
            EXPECT_EQ(done.error, c.error);
        }
        EXPECT_EQ(done.remoteJobId.has_value(), c.keepsServerId);
        if (c.outcome != Status::failed) {
            EXPECT_EQ(done.progress, 100);
        }
    }
    EXPECT_EQ(uploads, 0);
}

// ---------------------------------------------------------------------------
// The on-device route

TEST_F(JobQueueTest, LocalJobsTranscribeOnTheDevice)
{
    // Each row sets up the models, the wish for speaker separation, the session and the
    // enhancement, then checks the outcome and what was called on the way: downloads, the kind of
    // engine call, and submissions to the server.
    struct Case {
        const char* name;
        bool modelsMissing;
        bool downloadHelps;
        bool diarizationWanted;
        bool diarizationReady;
        bool signedIn;
        bool enhancement;
        QString text;
        Status outcome;
        int downloads;
        std::vector<bool> diarized;
        int submissions;
    };
    // Enhancement is asked for only when it is switched on, the user is signed in and there is
    // some text; otherwise the job ends as completed with its transcript. Speaker separation that
    // is wanted but not ready falls back to a plain call instead of failing or downloading. A
    // missing recognizer model is downloaded, and if it is still missing the engine is not called
    // at all.
    const Case cases[] = {
        { "models downloaded first", true, true, false, false, true, false, QStringLiteral("hi"), Status::completed, 1,
            { false }, 0 },
        { "download leaves them missing", true, false, false, false, true, false, QStringLiteral("hi"), Status::failed,
            1, {}, 0 },
        { "speaker separation not ready: plain", false, true, true, false, true, false, QStringLiteral("hi"),
            Status::completed, 0, { false }, 0 },
        { "speaker separation ready", false, true, true, true, true, false, QStringLiteral("hi"), Status::completed, 0,
            { true }, 0 },
        { "enhanced answer", false, true, false, false, true, true, QStringLiteral("hi"), Status::enhanced, 0,
            { false }, 1 },
        { "signed out", false, true, false, false, false, true, QStringLiteral("hi"), Status::completed, 0, { false },
            0 },
        { "empty text", false, true, false, false, true, true, QString(), Status::completed, 0, { false }, 0 },
    };
    // Answers every submission with an enhanced text, so a row that ends without one shows that
    // nothing was sent or used.
    server.on("POST", "/transcription/local", [](const auto&) {
        return Response::json(201,
            R"({"id":"11111111-2222-3333-4444-555555555555","text":"t",)"
            R"("enhancedText":"Hi there.","createdAt":"2025-03-04T09:05:00Z"})");
    });
    start();
    // The server keeps the requests of all rows, so the count has to grow from row to row instead
    // of starting at 0.
    int submitted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything a row depends on is set again here, because the engine, the settings and the
        // counters outlive the row before.
        engine.asr = c.modelsMissing ? OnDeviceModelState::notDownloaded() : OnDeviceModelState::ready();
        engine.diarization = c.diarizationReady ? OnDeviceModelState::ready() : OnDeviceModelState::notDownloaded();
        engine.answer = localResult(c.text);
        engine.diarized.clear();
        downloadMakesReady = c.downloadHelps;
        downloads = 0;
        signedIn = c.signedIn;
        settings->noteEnhancement.set(c.enhancement);
        settings->localDiarizationEnabled.set(c.diarizationWanted);
        QueuedJob j = job(QStringLiteral("local.m4a"), Provider::local);
        queue->setJobs({ j });
        queue->processQueue();
        ASSERT_TRUE(waitUntil([&] { return ended(j.id); }));
        const QueuedJob done = current(j.id);
        EXPECT_EQ(done.status, c.outcome);
        EXPECT_EQ(downloads, c.downloads);
        EXPECT_EQ(engine.diarized, c.diarized);
        submitted += c.submissions;
        EXPECT_EQ(requestsTo("/transcription/local"), submitted);
        if (c.outcome == Status::failed) {
            EXPECT_EQ(done.error, localizedDescription(OnDeviceSpeechError::modelsNotDownloaded()));
            continue;
        }
        EXPECT_EQ(done.progress, 100);
        EXPECT_EQ(done.result->text, c.text);
        EXPECT_EQ(done.result->segments->size(), 1);
        EXPECT_EQ(done.result->duration, 12);
        EXPECT_EQ(done.result->enhancedText,
            c.outcome == Status::enhanced ? std::optional(QStringLiteral("Hi there.")) : std::nullopt);
    }
}

// The answer says that the enhancement is queued but brings no enhanced text, so the job ends as
// completed. What matters is the text sent: with two different speakers it has a heading for each.
TEST_F(JobQueueTest, TwoSpeakersAreSubmittedWithTheirHeadings)
{
    server.on("POST", "/transcription/local", [](const auto&) {
        return Response::json(201,
            R"({"id":"11111111-2222-3333-4444-555555555555","text":"t","isEnhancementQueued":true,)"
            R"("createdAt":"2025-03-04T09:05:00Z"})");
    });
    settings->noteEnhancement.set(true);
    start();
    engine.answer = localResult(QStringLiteral("words"), { QStringLiteral("A"), QStringLiteral("B") });
    QueuedJob j = job(QStringLiteral("pair.m4a"), Provider::local);
    queue->setJobs({ j });
    queue->processQueue();
    ASSERT_TRUE(waitUntil([&] { return ended(j.id); }));
    EXPECT_EQ(current(j.id).status, Status::completed);
    // Kept as a local copy, so that the iterators of the search and the end they are compared with
    // belong to one container.
    const auto requests = server.requests();
    const auto sent = std::find_if(
        requests.begin(), requests.end(), [](const auto& request) { return request.path == "/transcription/local"; });
    ASSERT_NE(sent, requests.end());
    const QString text = QJsonDocument::fromJson(sent->body).object().value(QStringLiteral("text")).toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Speaker "))) << qPrintable(text);
    EXPECT_EQ(text.count(QStringLiteral("Speaker ")), 2) << qPrintable(text);
}

// A cancelled job must stay cancelled when its engine call delivers a result after all, and its
// place must go to the next waiting job.
TEST_F(JobQueueTest, AJobCancelledWhileTheDeviceFinishesEndsCancelled)
{
    start();
    engine.answer.reset();
    // Without this the cancellation would reject the promise that all three calls wait on, and the
    // two other jobs would fail with it.
    engine.finishDespiteCancel = true;
    QueuedJob waiting = job(QStringLiteral("next.m4a"), Provider::local);
    QList<QueuedJob> list;
    for (const char* name : { "a.m4a", "b.m4a", "c.m4a" })
        list << job(QString::fromUtf8(name), Provider::local);
    list << waiting;
    queue->setJobs(list);
    queue->processQueue();
    // Three calls fill the limit, so the fourth job is still waiting when the first is cancelled.
    ASSERT_TRUE(waitUntil([&] { return engine.diarized.size() == 3; }));
    queue->cancelJob(list[0]);
    EXPECT_FALSE(queue->hasActiveTask(list[0].id));
    // Ends the calls still waiting, that of the cancelled job included. Its late text must be
    // thrown away: the checks below want the cancelled error and no result.
    engine.pending.resolve(localResult(QStringLiteral("late")));
    ASSERT_TRUE(waitUntil([&] { return current(list[1].id).status == Status::completed; }));
    ASSERT_TRUE(waitUntil([&] { return current(waiting.id).status == Status::completed; }));
    EXPECT_EQ(current(list[0].id).status, Status::failed);
    EXPECT_EQ(current(list[0].id).error, TranscriptionErrorMessage::cancelled());
    EXPECT_FALSE(current(list[0].id).result);
}

// ---------------------------------------------------------------------------
// Launch recovery and removal

Response activeJobs(const QList<std::pair<QUuid, QByteArray>>& jobs)
{
    // Longer than one byte means that an entry already follows the bracket, so a comma is due.
    // Names go in unescaped and must hold no quotes or backslashes. The size is 64000 for every
    // entry, which a fingerprint has to match to count.
    QByteArray body = "[";
    for (const auto& [id, name] : jobs) {
        if (body.size() > 1)
            body += ',';
        body += R"({"jobId":")" + uuidString(id).toUtf8() + R"(","status":"transcribing","progress":30,)"
            + R"("attempts":1,"originalFilename":")" + name + R"(","fileSize":64000,)"
            + R"("createdAt":"2024-05-01T12:34:56Z"})";
    }
    return Response::json(200, body + "]");
}

// Five listed jobs, of which two are new. One was dismissed by id, one matches a dismissed name
// and size under a new id, and one is already in the list, where even a failed job counts. The
// fingerprint for b.m4a has another size, so the name alone does not hold that job back.
TEST_F(JobQueueTest, RecoveryBringsBackOnlyNewServerJobs)
{
    start();
    const QUuid dismissed = QUuid::createUuid();
    const QUuid fingerprinted = QUuid::createUuid();
    const QUuid followed = QUuid::createUuid();
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    queue->dismissRemoteJob(dismissed);
    QueuedJob gone = job(QStringLiteral("fp.m4a"));
    gone.fileSize = 64000;
    queue->rememberDismissedJob(gone);
    QueuedJob otherSize = job(QStringLiteral("b.m4a"));
    otherSize.fileSize = 1;
    queue->rememberDismissedJob(otherSize);
    QueuedJob existing = job(QStringLiteral("existing.m4a"), Provider::cloud, Status::failed);
    existing.remoteJobId = followed;
    queue->setJobs({ existing });
    server.on("GET", "/transcription/jobs/active", [&](const auto&) {
        return activeJobs({ { dismissed, "d.m4a" }, { fingerprinted, "fp.m4a" }, { followed, "existing.m4a" },
            { a, "a.m4a" }, { b, "b.m4a" } });
    });
    EXPECT_EQ(runTask(queue->recoverActiveJobs()), 2);
    QList<QUuid> order;
    for (const QueuedJob& j : queue->jobs())
        order << j.id;
    // Each recovered job is put at the front, so b, listed after a, ends up first and the existing
    // job last.
    EXPECT_EQ(order, (QList<QUuid> { b, a, existing.id }));
    EXPECT_TRUE(current(a).isRemoteOnly);
    EXPECT_EQ(current(a).remoteJobId, a);
    EXPECT_TRUE(queue->hasActiveTask(a));
    EXPECT_TRUE(queue->hasActiveTask(b));
    // A match by fingerprint also records the job's id, so from then on it is held back by its id,
    // even after the fingerprint has expired.
    EXPECT_EQ(queue->loadDismissedRemoteJobIds().front(), fingerprinted);

    // Removing a waiting job cancels it; the next launch leaves it alone.
    queue->removeJob(current(a));
    EXPECT_FALSE(queue->hasActiveTask(a));
    EXPECT_FALSE(queue->job(a));
    queue->removeJob(current(b));
    // The passed job is a copy from before setJobs, found by its id. Were its server id not
    // dismissed here, the second recovery would bring the job back, since the server still lists
    // it.
    queue->removeJob(existing); // not followed by a task: still dismissed
    EXPECT_TRUE(queue->jobs().isEmpty());
    EXPECT_EQ(runTask(queue->recoverActiveJobs()), 0);
    EXPECT_TRUE(queue->jobs().isEmpty());

    // Without a session the request fails: nothing changes.
    client->clearTokens();
    // The failed request is reported as 0 recovered jobs and not thrown, so a launch without a
    // session goes on normally.
    EXPECT_EQ(runTask(queue->recoverActiveJobs()), 0);
}

// The recovered job is followed without a call to processQueue: recovery itself starts the wait
// for its events. The server's id is the job's id, so the test looks it up by kRemote.
TEST_F(JobQueueTest, ARecoveredJobEndsWithTheServersResult)
{
    start();
    server.on("GET", "/transcription/jobs/active", [&](const auto&) { return activeJobs({ { kRemote, "r.m4a" } }); });
    api.events = QList<TranscriptionJob> { serverJob(Status::completed, resultWith(QStringLiteral("raw"))),
        serverJob(Status::enhanced,
            TranscriptionResult { QString(), std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Raw.") }) };
    EXPECT_EQ(runTask(queue->recoverActiveJobs()), 1);
    ASSERT_TRUE(waitUntil([&] { return ended(kRemote); }));
    EXPECT_EQ(current(kRemote).status, Status::enhanced);
    EXPECT_EQ(current(kRemote).progress, 100);
    EXPECT_EQ(current(kRemote).result->enhancedText, QStringLiteral("Raw."));

    // Cleared finished jobs are not brought back either.
    queue->clearCompletedJobs();
    EXPECT_TRUE(queue->jobs().isEmpty());
    EXPECT_EQ(runTask(queue->recoverActiveJobs()), 0);
}

// A recovered job can have a wait of its own and still be pending, which makes it a candidate for
// processQueue. Starting it replaces the first wait, and the end of that wait must not mark the
// job as failed or cancelled, nor dismiss it.
TEST_F(JobQueueTest, ARecoveredPendingJobStartedByTheQueueIsHandedOverNotCancelled)
{
    start();
    engine.answer.reset(); // the local job waits for the test
    QueuedJob local = job(QStringLiteral("local.m4a"), Provider::local);
    queue->setJobs({ local });
    // Gives the queue a running job whose end will make it look for the next pending one; that is
    // what starts the recovered job later.
    queue->processQueue();
    ASSERT_TRUE(waitUntil([&] { return engine.diarized.size() == 1; }));

    // The server still lists a job of an earlier run, not yet started there.
    server.on("GET", "/transcription/jobs/active", [&](const auto&) {
        return Response::json(200,
            R"([{"jobId":"6f9619ff-8b86-d011-b42d-00c04fc964ff","status":"pending","progress":0,"attempts":0,)"
            R"("originalFilename":"r.m4a","fileSize":64000,"createdAt":"2024-05-01T12:34:56Z"}])");
    });
    EXPECT_EQ(runTask(queue->recoverActiveJobs()), 1);
    ASSERT_EQ(current(kRemote).status, Status::pending);
    QList<Status> seen;
    // Context object of the connection. It is declared after the list the lambda writes to, so it
    // is destroyed first and the connection ends while the list still exists.
    QObject watching;
    // Records each status the job passes through, because a short failure that is overwritten at
    // once would not show in the final state.
    QObject::connect(queue.get(), &TranscriptionJobQueue::jobsChanged, &watching, [&] {
        if (const auto j = queue->job(kRemote))
            seen << j->status;
    });

    // The local job ends, so the queue starts the recovered one: it follows
    // the same server job on, and the wait it replaces writes nothing.
    api.answers = { serverJob(Status::transcribing),
        serverJob(Status::enhanced, resultWith(QStringLiteral("late"), QStringLiteral("Late."))) };
    engine.pending.resolve(localResult(QStringLiteral("done")));
    ASSERT_TRUE(waitUntil([&] { return current(local.id).status == Status::completed; }));
    // The second request for the events is the sign that the new wait has taken over; the first
    // came from the recovery.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kRemotePath + "/events") == 2; }));
    EXPECT_EQ(current(kRemote).status, Status::transcribing);
    EXPECT_FALSE(current(kRemote).error);
    EXPECT_TRUE(queue->hasActiveTask(kRemote));
    EXPECT_TRUE(storedIds().contains(QStringLiteral("r.m4a")));

    // Its stream stays silent: after the time-out the job is polled to its end.
    clock.advance(300'000);
    // The first scripted answer was used up when the queue attached, so polling gets the enhanced
    // one. The job's 64000 bytes are 8 s of audio, which puts its time-out at the 300 s minimum.
    ASSERT_TRUE(waitUntil([&] { return ended(kRemote) && current(kRemote).status == Status::enhanced; }));
    EXPECT_EQ(current(kRemote).result->enhancedText, QStringLiteral("Late."));
    EXPECT_FALSE(seen.contains(Status::failed));
    EXPECT_FALSE(queue->loadDismissedRemoteJobIds().contains(kRemote));
}

// ---------------------------------------------------------------------------
// Notifications

// Title and body of each notification the desktop was given.
QStringList notificationBodies(const FakeNotificationService& desktop)
{
    // Title and body are joined into one string, so a single list comparison checks both, and the
    // order in which they were posted.
    QStringList out;
    for (const auto& shown : desktop.notifications)
        out << shown.summary + QStringLiteral(" | ") + shown.body;
    return out;
}

// Runs on a bus of its own, so no real desktop is involved; without dbus-daemon the test is
// skipped. A notice is due when the status changes to an outcome, not on every write.
TEST_F(JobQueueTest, OneNotificationPerOutcomeWithTheRightCount)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is needed";
    {
        // The named connection is used inside this block and closed after it, once the manager and
        // the handle on it are gone.
        QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("queue-client"));
        bool active = false;
        NotificationManager manager(client, { [&active] { return active; } });
        runTask(manager.requestPermission());
        // No notification service is on the bus yet, so permission is refused. Asking again after
        // the fake has registered must succeed, which means that the first refusal is not kept for
        // good.
        EXPECT_FALSE(manager.hasNotificationPermission());
        FakeNotificationService fake(bus.address());
        ASSERT_TRUE(fake.isRegistered());
        runTask(manager.requestPermission());
        ASSERT_TRUE(manager.hasNotificationPermission());
        // Has to come before start, as the queue takes the pointer when it is built.
        notifications = &manager;
        start();

        // Completed, then failed on the server after the text: one ready notice
        // counting the text, as the enhanced text is empty.
        QueuedJob first = job(QStringLiteral("Team call.m4a"));
        first.remoteJobId = kRemote;
        api.answers = { serverJob(Status::transcribing) };
        api.events = QList<TranscriptionJob> { serverJob(Status::completed,
                                                   resultWith(QStringLiteral("one two  three"), QString())),
            serverJob(Status::failed, std::nullopt, QStringLiteral("LLM down")) };
        queue->setJobs({ first });
        queue->processQueue();
        ASSERT_TRUE(waitUntil([&] { return ended(first.id) && fake.notifications.size() == 1; }));
        // An enhanced text that is there but empty: the count is the transcript's.
        EXPECT_EQ(current(first.id).status, Status::enhanced);
        EXPECT_EQ(notificationBodies(fake),
            QStringList { QStringLiteral("Transcription Ready | \"Team call.m4a\" — 3 words transcribed") });

        // A failure: one notice with its text; the same status again posts nothing.
        QueuedJob second = job(QStringLiteral("Broken.m4a"));
        second.remoteJobId = kRemote;
        api.answers = { serverJob(Status::failed, std::nullopt, QStringLiteral("Corrupt audio")) };
        queue->setJobs({ second });
        queue->processQueue();
        ASSERT_TRUE(waitUntil([&] { return ended(second.id) && fake.notifications.size() == 2; }));
        // This call must post nothing, as the job has already failed. The change to completed
        // right after it brings the third notice, and had the repeat been posted, the comparison
        // of the texts below would find it between the two. The job has no result, hence the 0
        // words.
        queue->updateJob(second.id, std::nullopt, Status::failed, QStringLiteral("again"), std::nullopt);
        queue->updateJob(second.id, std::nullopt, Status::completed, std::nullopt, std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return fake.notifications.size() == 3; }));
        EXPECT_EQ(notificationBodies(fake).mid(1),
            (QStringList { QStringLiteral("Transcription Failed | \"Broken.m4a\" — Corrupt audio"),
                QStringLiteral("Transcription Ready | \"Broken.m4a\" — 0 words transcribed") }));
        // The same identifier replaces the earlier notice.
        queue->updateJob(second.id, std::nullopt, Status::failed, QStringLiteral("x"), std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return fake.notifications.size() == 4; }));
        // The new failure takes the place of notice 2, the earlier failure of this job, and not of
        // the ready notice posted between them.
        EXPECT_EQ(fake.notifications.at(3).replacesId, 2u);

        // While the application is active nothing is posted.
        active = true;
        // The status really changes here, so only the active application holds the notice back.
        // The change also matters for the next call, which would otherwise repeat the failed
        // status and post nothing.
        queue->updateJob(second.id, std::nullopt, Status::completed, std::nullopt, std::nullopt);
        active = false;
        queue->updateJob(second.id, std::nullopt, Status::failed, QStringLiteral("y"), std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return fake.notifications.size() == 5; }));
        EXPECT_EQ(notificationBodies(fake).back(), QStringLiteral("Transcription Failed | \"Broken.m4a\" — y"));
        // The manager is local to this block while the queue belongs to the fixture, so the queue
        // has to go first or it would keep a pointer to a destroyed object.
        queue.reset();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("queue-client"));
}

// ---------------------------------------------------------------------------
// A local job on the real recognizer

// The queue over the real speech service and pocketsphinx's en-us model.
class JobQueueSpeechTest : public JobQueueTest {
protected:
    // The model folder is set before the service is built, so that the service finds an installed
    // model and has no need of a download.
    JobQueueSpeechTest()
    {
        SpeechModelCatalog::setInstalledModelFolderForTesting(QStringLiteral("/usr/share/pocketsphinx/model/en-us"));
        service = std::make_unique<OnDeviceSpeechService>(
            OnDeviceSpeechService::Services { *settings, defaults, quietAnalytics, downloader, clock, {}, {} });
        speech = std::make_unique<OnDeviceSpeechEngine>(*service);
    }
    // Taken down from the user to the used: the queue points to the engine, and the engine refers
    // to the service. The folder is set for the whole process, so it is cleared to leave no trace
    // for later tests.
    ~JobQueueSpeechTest() override
    {
        queue.reset();
        speech.reset();
        service.reset();
        SpeechModelCatalog::setInstalledModelFolderForTesting({});
    }

    // These two are declared before the service that is given them, so they also outlive it.
    AnalyticsService quietAnalytics { false, nullptr };
    ModelHubDownloader downloader;
    std::unique_ptr<OnDeviceSpeechService> service;
    std::unique_ptr<OnDeviceSpeechEngine> speech;
};

// The one test here in which a queued job is turned into text by a real recognizer. It needs the
// model and the sample recording in the folders named, and real time, so its waits are far longer
// than the others.
TEST_F(JobQueueSpeechTest, ALocalJobIsRecognisedOnTheDeviceAndItsTextKept)
{
    // The model becomes ready some time after the service was built. The job is queued only then,
    // or it could take the download path, which this test expects not to be used.
    ASSERT_TRUE(waitUntil([&] { return service->asrModelState().isReady(); }, 30000));
    settings->noteEnhancement.set(false);
    settings->localDiarizationEnabled.set(false);
    // Differs from makeQueue in the engine and in a download that only counts. No sleep function
    // is given, as a local job does not poll the server.
    TranscriptionJobQueue::Services services;
    services.api = &api;
    services.activeJobs = [this] { return jobs.getActiveJobs(); };
    services.transcription = &transcription;
    services.isAuthenticated = [] { return true; };
    services.speech = speech.get();
    services.downloadModels = [this]() -> QCoro::Task<> {
        ++downloads;
        co_return;
    };
    services.transcriptionSettings = settings.get();
    services.meetingSettings = &meeting;
    services.defaults = &defaults;
    services.notifications = &quiet;
    services.remoteLogger = remote.get();
    services.clock = &clock;
    queue = std::make_unique<TranscriptionJobQueue>(services);

    const QString path = store.filePath(QStringLiteral("Austen reading.wav"));
    // The copy gives the recording the name the job will show and keeps the test away from the
    // installed file. It fails if the sample is missing.
    ASSERT_TRUE(QFile::copy(
        QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav"),
        path));
    // The helper writes a filler file that is not audio, so the path, the name and the size are
    // all replaced by those of the recording.
    QueuedJob j = job(QStringLiteral("unused.wav"), Provider::local);
    j.fileURL = QUrl::fromLocalFile(path);
    j.fileName = QStringLiteral("Austen reading.wav");
    j.fileSize = QFileInfo(path).size();
    queue->setJobs({ j });
    queue->processQueue();
    ASSERT_TRUE(waitUntil([&] { return ended(j.id); }, 60000));

    const QueuedJob done = current(j.id);
    ASSERT_EQ(done.status, Status::completed) << qPrintable(done.error.value_or(QString()));
    EXPECT_EQ(done.progress, 100);
    EXPECT_EQ(downloads, 0);
    EXPECT_EQ(requestsTo("/transcription/local"), 0);
    ASSERT_TRUE(done.result);
    const QStringList heard = done.result->text.toLower().split(u' ', Qt::SkipEmptyParts);
    int found = 0;
    // Whole words are looked for in the lower-cased text, and four of the eight are enough,
    // because a recognizer seldom gets a sentence fully right.
    for (const char* word : { "he", "was", "not", "an", "ill", "disposed", "young", "man" })
        found += heard.contains(QString::fromLatin1(word)) ? 1 : 0;
    EXPECT_GE(found, 4) << qPrintable(done.result->text);
    ASSERT_TRUE(done.result->segments && !done.result->segments->isEmpty());
    EXPECT_GT(done.result->duration.value_or(0), 2.0);

    // Only unfinished jobs are saved for the next launch: the finished one leaves the file.
    EXPECT_FALSE(UserDefaults(defaults.filePath()).contains(TranscriptionJobQueue::jobsKey));
}

// ---------------------------------------------------------------------------
// The home screen's job list

TEST_F(JobQueueTest, HomeScreenListsEveryJobAndItsButtonsActOnTheQueue)
{
    // The queue changes at once on a click, while the section follows through the event loop.
    // Checks on the queue are therefore made directly and those on the rows through waitUntil.
    start();
    QueuedJob failed = job(QStringLiteral("failed.m4a"), Provider::cloud, Status::failed);
    failed.error = QStringLiteral("The network connection was lost.");
    QueuedJob running = job(QStringLiteral("running.m4a"), Provider::cloud, Status::transcribing);
    QueuedJob done = job(QStringLiteral("done.m4a"), Provider::cloud, Status::completed);
    queue->setJobs({ failed, running, done });
    DashboardTranscriptionsSection section(*queue, clock);
    section.show();
    // Reads the rows anew at each call, since the section may replace them whenever the list
    // changes.
    auto ids = [&] {
        QList<QUuid> out;
        for (JobRowView* row : section.rows())
            out << row->job().id;
        return out;
    };
    // Finds the button by its accessible name and returns right after the click, so the loops do
    // not go on over rows that the click may have replaced. False means that there is no such row
    // or button, which the asserts turn into a failure.
    auto press = [&](const QUuid& id, const QString& name) {
        for (JobRowView* row : section.rows())
            if (row->job().id == id)
                for (QToolButton* button : row->buttons())
                    if (button->accessibleName() == name)
                        return button->click(), true;
        return false;
    };
    EXPECT_EQ(ids(), (QList<QUuid> { failed.id, running.id, done.id }));
    EXPECT_EQ(section.activeLabel()->text(), QStringLiteral("(1 active)"));
    // Asks whether the button would show if the section did, so the answer does not depend on a
    // window being on screen.
    EXPECT_TRUE(section.clearDoneButton()->isVisibleTo(&section));

    ASSERT_TRUE(press(running.id, QStringLiteral("Cancel transcription")));
    EXPECT_EQ(current(running.id).status, Status::failed);
    ASSERT_TRUE(waitUntil([&] { return section.activeLabel()->isHidden(); }));

    section.clearDoneButton()->click();
    // Clearing takes away the completed job only. The failed one and the one just cancelled stay,
    // as they can still be retried, and with no completed job left the button hides.
    ASSERT_TRUE(waitUntil([&] { return ids() == QList<QUuid> { failed.id, running.id }; }));
    EXPECT_FALSE(section.clearDoneButton()->isVisibleTo(&section));

    ASSERT_TRUE(press(running.id, QStringLiteral("Remove job")));
    ASSERT_TRUE(waitUntil([&] { return ids() == QList<QUuid> { failed.id }; }));

    // Retry hands the failed job back to the queue, which starts it again.
    ASSERT_TRUE(press(failed.id, QStringLiteral("Retry transcription")));
    EXPECT_NE(current(failed.id).status, Status::failed);
    ASSERT_TRUE(
        waitUntil([&] { return section.rows().size() == 1 && section.rows()[0]->job().status != Status::failed; }));

    // With no jobs at all the whole section goes from the home screen, not just its rows.
    queue->setJobs({});
    ASSERT_TRUE(waitUntil([&] { return section.isHidden(); }));
}

} // namespace
} // namespace corvane::test
