/*
 * Runs TranscriptionServerSync against a fake HTTP server and checks which transcriptions are
 * submitted, which are skipped, how a queued enhancement is polled for, and how pending
 * submissions are recovered later. ServerSyncTest wires the sync to a scripted server, a
 * switchable sign-in flag and a fake clock, and counts the submissions that end. Tests script the
 * server's answer first, then submit, then compare the result with the requests, developer-log
 * lines and log records left behind. ServerSyncRecoveryTest adds a store on disk, from which the
 * recovery pass picks its pending records.
 */
#include "app/transcription/sync/TranscriptionServerSync.h"

#include "app/server/TranscriptionService.h"
#include "app/settings/TranscriptionSettings.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/UuidString.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/Persistence.h"
#include "tests/app/transcription/TranscriptionServerFixture.h"
#include "tests/support/LogCapture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <thread>

namespace corvane {
namespace {

using test::FakeHttpServer;
using test::runTask;
using Response = FakeHttpServer::Response;

const QUuid kServerId(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
const QUuid kNote(QStringLiteral("11111111-2222-3333-4444-555555555555"));
const QUuid kLocal(QStringLiteral("99999999-2222-3333-4444-555555555555"));

// The extra text goes in just before the closing brace, so it must be empty or start with a comma,
// as in ,"enhancedText":"Clean." for an answer that is already enhanced.
QByteArray localAnswer(const char* extra = "")
{
    return QByteArray(R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","text":"t","createdAt":"2025-03-04T09:05:00Z")")
        + extra + "}";
}

// The one transcription in this note carries the same id as localAnswer(), so a poll for that
// submission can find it here. The enhanced text is pasted between quotes without escaping, so it
// must hold no quote or backslash.
QByteArray noteWithEnhancement(const char* enhanced)
{
    return QByteArray(R"({"id":"11111111-2222-3333-4444-555555555555","userId":"11111111-2222-3333-4444-555555555555",
        "scope":"personal","visibility":"private","createdByUserId":"11111111-2222-3333-4444-555555555555",
        "isFavorite":false,"tags":[],"title":"n","userNotes":"","transcriptionText":"",
        "createdAt":"2025-03-04T09:05:00Z","modifiedAt":"2025-03-04T09:05:00Z","transcriptions":[
        {"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","originalFilename":"a.m4a","enhancementQueued":false,
        "enhancedText":")")
        + enhanced + R"(","createdAt":"2025-03-04T09:05:00Z","updatedAt":"2025-03-04T09:05:00Z"}]})";
}

// Lets a held server answer go however the test ends.
struct ReleaseAtExit {
    // A failed ASSERT leaves the test early; without this the server handler would loop on the
    // flag for ever. Declare it after the flag, so that it runs while the flag still exists.
    std::atomic<bool>& flag;
    ~ReleaseAtExit() { flag = true; }
};

// Base for the submission tests. sync is the last member, so it is destroyed first, while the
// service, the clock and the lines its callbacks write to are still there.
class ServerSyncTest : public test::TranscriptionServerTest {
protected:
    ServerSyncTest()
    {
        TranscriptionServerSync::Services services;
        services.transcription = &service;
        services.isAuthenticated = [this] { return signedIn; };
        services.settings = settings.get();
        services.remoteLogger = remote.get();
        services.clock = &syncClock;
        services.devLog = [this](const QString& line) { devLines << line; };
        sync = std::make_unique<TranscriptionServerSync>(services);
        // Counts submissions as they end, whatever the outcome: success, failure, skip and
        // cancellation each add one.
        QObject::connect(sync.get(), &TranscriptionServerSync::submissionEnded, [this] { ++ended; });
    }

    void answerSubmissions(const QByteArray& body, int status = 201, int delayMs = 0)
    {
        Response response = Response::json(status, body);
        response.delayMs = delayMs;
        server.on("POST", "/transcription/local", [response](const auto&) { return response; });
    }
    size_t submissions() const
    {
        size_t n = 0;
        for (const auto& request : server.requests())
            n += request.path == "/transcription/local" ? 1 : 0;
        return n;
    }
    // Lets queued developer-log lines land.
    QStringList devLog()
    {
        // The lines may still be queued in the event loop, so a few rounds run first. The list is
        // not cleared here; it holds the lines since the last clear().
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return devLines;
    }
    // Runs `task`, moving the sync's clock on whenever it waits on it; the
    // HTTP client's limits keep their own clock.
    template <typename T> T withClock(QCoro::Task<T> task) { return test::runWithClock(std::move(task), syncClock); }

    test::FakeClock syncClock;
    TranscriptionService service { *client, &syncClock };
    bool signedIn = true;
    int ended = 0;
    QStringList devLines;
    std::unique_ptr<TranscriptionServerSync> sync;
};

TEST_F(ServerSyncTest, SubmissionsAreSkippedForTheirReasons)
{
    struct Case {
        const char* name;
        bool signedIn;
        bool enhancement;
        QString text;
        double duration;
        QString message;
    };
    // Each row breaks exactly one condition and leaves the others valid, so the message shows
    // which check stopped the submission. Zero and negative lengths share one message.
    const Case cases[] = {
        { "signed out", false, true, "Hi", 3, "⏭️ Skipping server submission - not authenticated" },
        { "enhancement off", true, false, "Hi", 3, "⏭️ Skipping server submission - enhancement disabled" },
        { "empty", true, true, "", 3, "⏭️ Skipping server submission - empty text" },
        { "no length", true, true, "Hi", 0, "⏭️ Skipping server submission - zero or negative duration" },
        { "negative length", true, true, "Hi", -1, "⏭️ Skipping server submission - zero or negative duration" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devLines.clear();
        signedIn = c.signedIn;
        settings->noteEnhancement.set(c.enhancement);
        EXPECT_FALSE(runTask(sync->submitToServer(c.text, std::nullopt, c.duration, kNote, kLocal)));
        EXPECT_EQ(devLog(), QStringList { c.message });
    }
    EXPECT_EQ(server.requestCount(), 0u);

    // The recovery pass skips for the same reasons, before reading anything.
    devLines.clear();
    // The last row left enhancement on, so being signed out is the only reason here; the second
    // pass then reverses the two. The null context and empty callbacks can be passed because the
    // pass returns before it uses them.
    signedIn = false;
    runTask(sync->retryPendingSubmissions(nullptr, {}, {}));
    signedIn = true;
    settings->noteEnhancement.set(false);
    runTask(sync->retryPendingSubmissions(nullptr, {}, {}));
    EXPECT_EQ(devLog(),
        (QStringList { "⏭️ Skipping server sync recovery - not authenticated",
            "⏭️ Skipping server sync recovery - enhancement disabled" }));
}

TEST_F(ServerSyncTest, AnswersAndTheirEnhancements)
{
    struct Case {
        const char* name;
        QByteArray answer;
        std::optional<QUuid> noteId;
        std::vector<QByteArray> notes; // answers of the note reads
        std::optional<QString> enhanced;
        QString wasAsync; // of the enhancement record; empty: none
        size_t noteReads;
    };
    // An absent and an empty enhancement differ. An empty text that the server did not queue is
    // passed on as an empty string, while a queued one that turns out empty after its poll is
    // returned as absent. Neither leaves an enhancement record.
    const Case cases[] = {
        { "enhanced at once", localAnswer(R"(,"enhancedText":"Clean.")"), kNote, {}, QStringLiteral("Clean."), "false",
            0 },
        { "empty and not queued", localAnswer(R"(,"enhancedText":"")"), kNote, {}, QString(), "", 0 },
        { "queued without a note", localAnswer(R"(,"isEnhancementQueued":true)"), std::nullopt, {}, std::nullopt, "",
            0 },
        { "queued, then polled", localAnswer(R"(,"isEnhancementQueued":true)"), kNote,
            { noteWithEnhancement("Later.") }, QStringLiteral("Later."), "true", 1 },
        { "queued, finished empty", localAnswer(R"(,"isEnhancementQueued":true)"), kNote, { noteWithEnhancement("") },
            std::nullopt, "", 1 },
    };
    test::LogCapture log("API");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answerSubmissions(c.answer);
        std::vector<Response> notes;
        for (const QByteArray& body : c.notes)
            notes.push_back(Response::json(200, body));
        if (!notes.empty())
            server.onSequence("GET", "/notes/11111111-2222-3333-4444-555555555555", notes);
        // Server, clock and logger live on through all the rows, so each row measures what it
        // added rather than totals.
        const size_t before = server.requestCount();
        const qint64 started = syncClock.monotonicMs();
        const auto before_records = records(QStringLiteral("Enhancement completed")).size();

        const auto result = withClock(
            sync->submitToServer(QStringLiteral("Spoken words"), QStringLiteral("en"), 12.5, c.noteId, kLocal));

        ASSERT_TRUE(result);
        EXPECT_EQ(result->serverId, kServerId);
        EXPECT_EQ(result->enhancedText, c.enhanced);
        // One POST for the submission plus the expected note reads, so the two polled rows make
        // two requests and the others one.
        EXPECT_EQ(server.requestCount() - before, 1 + c.noteReads);
        // Polling starts only after the ten-second wait.
        EXPECT_EQ(syncClock.monotonicMs() - started >= 10'000, c.noteReads > 0);
        const auto reports = records(QStringLiteral("Enhancement completed"));
        if (c.wasAsync.isEmpty()) {
            EXPECT_EQ(reports.size(), before_records);
        } else {
            ASSERT_EQ(reports.size(), before_records + 1);
            const auto& metadata = reports.back().metadata;
            EXPECT_EQ(metadata.value(QStringLiteral("was_async")), c.wasAsync);
            EXPECT_EQ(metadata.value(QStringLiteral("server_transcription_id")), uuidString(kServerId));
            EXPECT_EQ(metadata.value(QStringLiteral("transcription_id")), uuidString(kLocal));
            EXPECT_EQ(metadata.value(QStringLiteral("event_type")), QStringLiteral("enhancement_ms"));
        }
    }
    // Comes from the row that queues an enhancement without giving a note id.
    EXPECT_TRUE(log.lines().contains(QStringLiteral("No noteId available for polling")));
    const auto sent = server.requests().front();
    const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
    EXPECT_EQ(body.value(QStringLiteral("text")).toString(), QStringLiteral("Spoken words"));
    EXPECT_EQ(body.value(QStringLiteral("noteId")).toString().toUpper(), uuidString(kNote));
    // Nothing here chose a workflow or a model, so the keys are left out altogether rather than
    // sent empty.
    EXPECT_FALSE(body.contains(QStringLiteral("workflowSlug")));
    EXPECT_FALSE(body.contains(QStringLiteral("enhancementModel")));
}

// The ended counter grows through the whole test, one step for each submission that ends, so each
// part waits for the next number: 1 for success, 2 for failure, 3 for the skip, 4 and 5 for the
// cancellations, 6 and 7 for the replaced pair.
TEST_F(ServerSyncTest, BackgroundSubmissions)
{
    QStringList outcomes;
    const auto onSuccess = [&](EnhancementResult result) -> QCoro::Task<> {
        outcomes << QStringLiteral("ok ") + result.enhancedText.value_or(QStringLiteral("-"));
        co_return;
    };
    const auto onFailure = [&](QString message) -> QCoro::Task<> {
        // Adds 0 when a message came and 1 when it was empty, so "failed 0" below means the
        // failure had a text to show.
        outcomes << QStringLiteral("failed ") + QString::number(message.isEmpty());
        co_return;
    };
    const auto start = [&](const QString& text, double duration = 5) {
        sync->startSubmission(kLocal, text, std::nullopt, duration, kNote, onSuccess, onFailure);
    };

    // Success, failure, and a skipped one that calls neither.
    answerSubmissions(localAnswer(R"(,"enhancedText":"Fine.")"));
    start(QStringLiteral("a"));
    EXPECT_TRUE(sync->hasSubmission(kLocal));
    ASSERT_TRUE(test::waitUntil([&] { return ended == 1; }));
    EXPECT_FALSE(sync->hasSubmission(kLocal));
    answerSubmissions("{}", 500);
    start(QStringLiteral("b"));
    ASSERT_TRUE(test::waitUntil([&] { return ended == 2; }));
    // A length of zero is skipped, so submissionEnded comes but neither callback does.
    start(QStringLiteral("c"), 0);
    ASSERT_TRUE(test::waitUntil([&] { return ended == 3; }));
    EXPECT_FALSE(sync->hasSubmission(kLocal));
    EXPECT_EQ(outcomes, (QStringList { "ok Fine.", "failed 0" }));

    // Cancelled while the request runs: no callback.
    outcomes.clear();
    answerSubmissions(localAnswer(R"(,"enhancedText":"Too late.")"), 201, 200);
    start(QStringLiteral("d"));
    // The third request: one each from a and b, none from the skipped c. Cancelling only once it
    // has arrived makes sure that the request is running.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 3; }));
    sync->cancelSubmission(kLocal);
    // The entry goes at once, though the submission itself ends a little later.
    EXPECT_FALSE(sync->hasSubmission(kLocal));
    ASSERT_TRUE(test::waitUntil([&] { return ended == 4; }));
    EXPECT_TRUE(outcomes.isEmpty());

    // Cancelled while it waits for a queued enhancement: the polling runs at
    // once and the success callback still comes.
    answerSubmissions(localAnswer(R"(,"isEnhancementQueued":true)"));
    server.on("GET", "/notes/11111111-2222-3333-4444-555555555555",
        [](const auto&) { return Response::json(200, noteWithEnhancement("Polled.")); });
    start(QStringLiteral("e"));
    // One pending timer means the submission has its answer and is in the wait before polling. The
    // test does not advance the clock, so it is the cancellation that ends that wait.
    ASSERT_TRUE(test::waitUntil([&] { return syncClock.pendingTimers() == 1; }));
    sync->cancelSubmission(kLocal);
    ASSERT_TRUE(test::waitUntil([&] { return ended == 5; }));
    EXPECT_EQ(outcomes, (QStringList { "ok Polled." }));

    // A replacement stays listed when the one it replaced ends.
    std::atomic<bool> release { false };
    const ReleaseAtExit releasing { release };
    server.on("POST", "/transcription/local", [&release](const FakeHttpServer::Request& request) {
        // Only the second submission is held, so the first, which it replaces, is sure to end
        // before it.
        if (request.body.contains("second")) {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return Response::json(201, localAnswer(R"(,"enhancedText":"A")"));
    });
    start(QStringLiteral("first"));
    start(QStringLiteral("second"));
    ASSERT_TRUE(test::waitUntil([&] { return ended == 6; }));
    // The ended one must remove only its own entry; if it removed whatever stands under the id,
    // the running replacement could no longer be cancelled.
    EXPECT_TRUE(sync->hasSubmission(kLocal));
    release = true;
    ASSERT_TRUE(test::waitUntil([&] { return ended == 7; }));
    EXPECT_FALSE(sync->hasSubmission(kLocal));
    sync->cancelSubmission(QUuid::createUuid()); // nothing listed: nothing happens
}

// Adds a store with one saved note, to which each test attaches recordings with transcriptions in
// different sync states.
class ServerSyncRecoveryTest : public ServerSyncTest {
protected:
    ServerSyncRecoveryTest()
    {
        store = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(),
            ModelConfiguration::file(home.dataHome() + QStringLiteral("/store/default.store")));
        note = std::make_shared<Note>(QStringLiteral("Note"), QString(), std::nullopt, QString(), std::nullopt,
            std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
        note->setId(kNote);
        context().insert(note);
        context().save();
    }
    ModelContext& context() { return store->mainContext(); }

    // Builds a pending record and hangs it on a new recording of kNote, then saves, so the
    // recovery pass can find it in the store. The recording is 7.5 s long whatever audioDuration
    // says; that is the length used when audioDuration is absent.
    std::shared_ptr<LocalTranscription> add(const QString& text, std::optional<double> audioDuration,
        qint64 failures = 0, const QString& provider = QStringLiteral("Local"))
    {
        auto recording = std::make_shared<NoteRecording>(7.5, 0, std::nullopt, clock);
        note->addToRecordings(recording);
        auto transcription = std::make_shared<LocalTranscription>(text, clock);
        transcription->setProviderRaw(provider);
        transcription->setServerSyncPending(true);
        transcription->setServerSyncRetryCount(failures);
        transcription->setAudioDuration(audioDuration);
        recording->setTranscription(transcription);
        context().save();
        return transcription;
    }

    std::unique_ptr<ModelContainer> store;
    std::shared_ptr<Note> note;
};

// Five of the six records are local and pending, and those are what the pass finds. One has used
// up its three tries and one is already being submitted, which leaves three requests: good,
// unmeasured and refused.
TEST_F(ServerSyncRecoveryTest, PendingRecordsAreSubmittedOneByOne)
{
    const auto good = add(QStringLiteral("first"), 4.0);
    const auto exhausted = add(QStringLiteral("tired"), 4.0, 3);
    const auto withoutLength = add(QStringLiteral("unmeasured"), std::nullopt);
    const auto failing = add(QStringLiteral("refused"), 4.0);
    const auto busy = add(QStringLiteral("busy"), 4.0);
    add(QStringLiteral("cloud"), 4.0, 0, QStringLiteral("Cloud"));

    // A background submission of one of them is still running.
    std::atomic<bool> release { false };
    const ReleaseAtExit releasing { release };
    server.on("POST", "/transcription/local", [&release](const FakeHttpServer::Request& request) {
        // Holds the background submission while the pass runs. The other requests must be answered
        // meanwhile, so only this text blocks.
        if (request.body.contains("busy")) {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return request.body.contains("refused") ? Response::json(500, "{}")
                                                : Response::json(201, localAnswer(R"(,"enhancedText":"E")"));
    });
    sync->startSubmission(
        busy->id(), QStringLiteral("busy"), std::nullopt, 4, kNote,
        [](EnhancementResult) -> QCoro::Task<> { co_return; }, [](QString) -> QCoro::Task<> { co_return; });
    // The busy request must be under way before the pass starts, so that the pass finds it listed.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 1; }));

    QStringList outcomes;
    const qint64 started = syncClock.monotonicMs();
    withClock(sync->retryPendingSubmissions(
        &context(),
        [&](QUuid id, EnhancementResult result) -> QCoro::Task<> {
            // A question mark stands for a record that should not have been called back; it would
            // make the comparison below fail.
            outcomes << QStringLiteral("ok ")
                    + (id == good->id()                 ? "good"
                            : id == withoutLength->id() ? "unmeasured"
                                                        : "?")
                    + QStringLiteral(" ") + result.enhancedText.value_or(QString());
            co_return;
        },
        [&](QUuid id, QString) -> QCoro::Task<> {
            outcomes << QStringLiteral("failed ") + (id == failing->id() ? "refused" : "?");
            co_return;
        }));

    outcomes.sort();
    EXPECT_EQ(outcomes, (QStringList { "failed refused", "ok good E", "ok unmeasured E" }));
    // Three reached the server, each followed by half a second.
    EXPECT_GE(syncClock.monotonicMs() - started, 1500);
    QStringList sent;
    for (const auto& request : server.requests()) {
        if (request.path == "/transcription/local")
            sent << QJsonDocument::fromJson(request.body).object().value(QStringLiteral("text")).toString();
    }
    EXPECT_EQ(sent.count(QStringLiteral("busy")), 1);
    EXPECT_FALSE(sent.contains(QStringLiteral("tired")));
    EXPECT_FALSE(sent.contains(QStringLiteral("cloud")));
    // The recording's length stands in for a record stored without one.
    for (const auto& request : server.requests()) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (body.value(QStringLiteral("text")).toString() == QStringLiteral("unmeasured")) {
            EXPECT_EQ(body.value(QStringLiteral("duration")).toDouble(), 7.5);
        }
    }
    const QStringList lines = devLog();
    EXPECT_TRUE(lines.contains(QStringLiteral("🔄 Found 5 pending server submissions to retry")));
    EXPECT_TRUE(
        lines.contains(QStringLiteral("⏭️ Skipping ") + uuidString(exhausted->id()) + " - max retries exceeded"));
    EXPECT_TRUE(lines.contains(QStringLiteral("⏭️ Skipping ") + uuidString(busy->id()) + " - already in progress"));
    EXPECT_TRUE(lines.contains(QStringLiteral("✅ Retry succeeded for ") + uuidString(good->id())));
    // Let the held submission finish and leave its record before the records are counted.
    release = true;
    ASSERT_TRUE(test::waitUntil([&] { return !sync->hasSubmission(busy->id()); }));
    // Reports of the recovery carry no local id; only the background one does.
    int withoutId = 0;
    for (const auto& record : records(QStringLiteral("Enhancement completed"))) {
        if (record.metadata.contains(QStringLiteral("transcription_id"))) {
            EXPECT_EQ(record.metadata.value(QStringLiteral("transcription_id")), uuidString(busy->id()));
        } else {
            ++withoutId;
        }
    }
    // good and unmeasured leave a record each; refused has no enhancement to report.
    EXPECT_EQ(withoutId, 2);
}

TEST_F(ServerSyncRecoveryTest, NothingPending)
{
    add(QStringLiteral("synced"), 4.0)->setServerSyncPending(false);
    // add() saved the record as pending, so the cleared flag has to be saved as well.
    context().save();
    withClock(sync->retryPendingSubmissions(&context(), {}, {}));
    EXPECT_EQ(devLog(), QStringList { "✅ No pending server submissions to retry" });
    EXPECT_EQ(server.requestCount(), 0u);
}

} // namespace
} // namespace corvane
