/*
 * Runs the cloud transcription processor against a fake HTTP server or a scripted job API and
 * checks what it returns, what it tells its delegate and what it logs. A full run uploads a file,
 * listens to the job's event stream, falls back to status polling when the stream gives no final
 * answer, then delivers the result; other tests enter at one of those stages directly. The fixture
 * shares one fake clock between processor and tests, and pauses advance it instead of waiting, so
 * waits of several minutes finish at once. Scripted answers, delegate calls, pauses and log
 * records build up within a test, so tests clear them or compare against an earlier count.
 */
#include "app/transcription/cloud/CloudTranscriptionProcessor.h"

#include "app/settings/TranscriptionSettings.h"
#include "core/async/CancellationError.h"
#include "core/media/AudioFileDuration.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/transcription-types/APIError.h"
#include "core/util/UuidString.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/network/UrlError.h"
#include "tests/app/transcription/TranscriptionServerFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <deque>

namespace corvane {
namespace {

using test::errorAs;
using test::FakeHttpServer;
using test::runTask;
using Response = FakeHttpServer::Response;
using Status = TranscriptionJobStatus;
using test::ScriptedJobAPI;

// The same id is spelled in lower case in the JSON bodies and in upper case in kJobPath. The
// fixture compares request paths as plain strings, so the upper-case spelling there matters.
const QUuid kJob(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
const std::string kJobPath = "/transcription/jobs/6F9619FF-8B86-D011-B42D-00C04FC964FF";
const QUuid kRecord(QStringLiteral("11111111-2222-3333-4444-555555555555"));

// The blank line made by the second newline is what ends a server-sent event; without it the
// parser would go on collecting lines.
QByteArray event(const QByteArray& json) { return "data: " + json + "\n\n"; }
QByteArray statusEvent(const char* status)
{
    // The raw string ends with an opening quote, so statusEvent("queued") gives
    // {"type":"status","data":{"status":"queued"}} after the data prefix.
    return event(R"({"type":"status","data":{"status":")" + QByteArray(status) + "\"}}");
}
QByteArray completedEvent(const char* text)
{
    // The text goes in twice, as the whole transcript and as its single segment. It is spliced in
    // without escaping, so it must hold no quotes or backslashes.
    return event(R"({"type":"status","data":{"status":"completed","result":{"text":")" + QByteArray(text)
        + R"(","language":"en","segments":[{"start":0,"end":1,"text":")" + QByteArray(text) + "\"}]}}}");
}
QByteArray failedEvent(const char* error)
{
    // A null error leaves the key out altogether instead of sending an empty one; that is the case
    // expected to surface as "Unknown error".
    return error ? event(R"({"type":"status","data":{"status":"failed","error":")" + QByteArray(error) + "\"}}")
                 : statusEvent("failed");
}
QByteArray enhancedEvent(const char* text)
{
    // Carries the enhanced text alone, with no transcript beside it, so a listener that has no raw
    // result yet cannot build a full one from it.
    return event(R"({"type":"enhanced","data":{"enhancedText":")" + QByteArray(text) + "\"}}");
}

// A job record as the status request answers it.
Response jobRecord(const char* status, const char* text = nullptr, const char* enhanced = nullptr)
{
    QByteArray result;
    // The enhanced text is nested inside the result, so passing it without a text has no effect,
    // and a record without a text has no result key at all.
    if (text) {
        result = R"(,"result":{"text":")" + QByteArray(text) + "\"";
        if (enhanced)
            result += R"(,"enhancedText":")" + QByteArray(enhanced) + "\"";
        result += "}";
    }
    return Response::json(200,
        R"({"jobId":"6f9619ff-8b86-d011-b42d-00c04fc964ff","status":")" + QByteArray(status)
            + R"(","progress":50,"attempts":1,"originalFilename":"a.m4a","fileSize":10,)"
            + R"("createdAt":"2024-05-01T12:34:56Z")" + result + "}");
}

// Builds a job directly, bypassing JSON. As with jobRecord, the enhanced text counts only together
// with a text, so job(Status::enhanced) is an enhanced job without any result, while the error is
// set in either case.
TranscriptionJob job(Status status, std::optional<QString> text = std::nullopt,
    std::optional<QString> enhanced = std::nullopt, std::optional<QString> error = std::nullopt)
{
    TranscriptionJob out;
    out.id = kJob;
    out.status = status;
    out.error = std::move(error);
    if (text) {
        TranscriptionResult result;
        result.text = *text;
        result.enhancedText = std::move(enhanced);
        out.result = result;
    }
    return out;
}

// Every call in order, as short lines.
class RecordingDelegate final : public QObject, public CloudTranscriptionProcessorDelegate {
public:
    QCoro::Task<> saveRemoteJobId(QUuid, QUuid jobId, ModelContext*) override
    {
        // QUuid prints in lower case, so kJob is recorded as "save 6f96" whatever spelling the
        // server paths use.
        calls << QStringLiteral("save ") + jobId.toString(QUuid::WithoutBraces).left(4);
        co_return;
    }
    QCoro::Task<> updateTranscriptionStatus(QUuid, TranscriptionJobStatus status, ModelContext*) override
    {
        calls << QStringLiteral("status ") + toRaw(status);
        co_return;
    }
    // The call is recorded before the answer is given, so a refused completion still shows up in
    // the list. A missing enhanced text is written as "-", for example "complete Raw/-".
    QCoro::Task<bool> completeTranscription(QUuid, TranscriptionResult result, ModelContext*) override
    {
        calls << QStringLiteral("complete ") + result.text + QStringLiteral("/")
                + result.enhancedText.value_or(QStringLiteral("-"));
        co_return completes;
    }
    QCoro::Task<> updateEnhancedText(QUuid, QString text, ModelContext*) override
    {
        calls << QStringLiteral("enhanced ") + text;
        co_return;
    }
    // Like the completion, this is recorded even when it is refused, which lets a test tell a
    // refused acknowledgement from one that was not asked for.
    QCoro::Task<bool> acknowledgeCloudDelivery(QUuid, QUuid, TranscriptionResult, ModelContext*) override
    {
        calls << QStringLiteral("ack");
        co_return acknowledges;
    }
    QCoro::Task<> reportCloudCompletion(TranscriptionResult, QUuid, ModelContext*) override
    {
        calls << QStringLiteral("report");
        co_return;
    }
    QStringList calls;
    // What the two calls returning bool answer. Setting either to false plays a delegate that
    // could not store the result, and the flag stays that way until a test sets it back.
    bool completes = true;
    bool acknowledges = true;
};

class CloudProcessorTest : public test::TranscriptionServerTest {
protected:
    // Members are initialised before this body runs, so makeProcessor can already take the
    // addresses of the API and the delegate.
    CloudProcessorTest()
    {
        // Each upload is answered with the id of kJob, so repeated runs within one test work on
        // the same job and the same paths.
        server.on("POST", "/transcription/jobs", [](const auto&) {
            return Response::json(201, R"({"jobId":"6f9619ff-8b86-d011-b42d-00c04fc964ff","status":"queued"})");
        });
        makeProcessor();
    }

    // The services are plain pointers into the fixture, so the objects behind them have to outlive
    // the processor.
    void makeProcessor()
    {
        CloudTranscriptionProcessor::Services services;
        services.api = &api;
        services.settings = settings.get();
        services.remoteLogger = remote.get();
        services.clock = &clock;
        services.sleep = [this](quint64 nanoseconds, CancellationToken token) { return sleepHook(nanoseconds, token); };
        processor = std::make_unique<CloudTranscriptionProcessor>(services);
        // One object is passed twice because it is both the callback interface and a QObject.
        // DeliveryAndUpload destroys such an object and expects an error rather than a call on it.
        processor->setDelegate(&delegate, &delegate);
    }
    // Pauses pass at once, moving the clock on by their length.
    QCoro::Task<> sleepHook(quint64 nanoseconds, CancellationToken token)
    {
        // Nanoseconds become whole milliseconds, so a pause of 500'000'000 ns is recorded as 500.
        pauses << qint64(nanoseconds / 1'000'000);
        clock.advance(qint64(nanoseconds / 1'000'000));
        // Checked after the pause has been recorded and the clock moved, so a cancelled pause
        // still counts in both before it throws.
        token.throwIfCancelled();
        co_return;
    }

    // Each chunk is one write of the stream, which closes after the last one. With a status other
    // than 200 the same route plays a refused connection.
    void streamAnswers(std::vector<QByteArray> chunks, int status = 200)
    {
        Response response = Response::text(status, {});
        response.contentType = "text/event-stream";
        response.chunks = std::move(chunks);
        // The response is captured by value because the handler runs long after this function has
        // returned.
        server.on("GET", kJobPath + "/events", [response](const auto&) { return response; });
    }
    void statusAnswers(std::vector<Response> answers) { server.onSequence("GET", kJobPath, std::move(answers)); }
    // Counts only exact matches of the job's path, so requests for its "/events" stream are left
    // out. The count covers the whole test, which is why callers subtract an earlier value.
    size_t statusRequests() const
    {
        size_t n = 0;
        for (const auto& request : server.requests())
            n += request.path == kJobPath ? 1 : 0;
        return n;
    }

    // The content is filler that no decoder would accept. That is enough for an mp3 name, which is
    // uploaded unconverted; a wav name would send it through the converter.
    QString audioFile(const QString& name)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        // EXPECT rather than ASSERT, since the fatal form returns without a value and cannot be
        // used in a function that returns a path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'a'));
        return path;
    }

    // Starts the full path from upload to delivery. The default duration of 100 s gives the
    // shortest time-out, 300 s.
    test::Running<TranscriptionResult> process(const QString& name = QStringLiteral("talk.mp3"), double duration = 100)
    {
        return test::Running(processor->process(kRecord, audioFile(name), QStringLiteral("en-US"), nullptr, duration));
    }

    // Declared before the API because the API is built from it; swapping the two would hand over
    // an object that is not yet constructed.
    JobService jobs { *client, &clock };
    // While its script is empty, status requests go on through the job service to the fake server,
    // so a test can use either source of answers.
    ScriptedJobAPI api { jobs };
    RecordingDelegate delegate;
    QList<qint64> pauses;
    // Declared last so that it is destroyed first, while the API, the delegate and the list of
    // pauses it reaches through its services still exist.
    std::unique_ptr<CloudTranscriptionProcessor> processor;
};

// Plays whole event scripts through the full run and compares the exact order of delegate calls,
// not just the final text.
TEST_F(CloudProcessorTest, EventScriptsEndInTheirResult)
{
    struct Case {
        const char* name;
        std::vector<QByteArray> chunks;
        std::vector<Response> statuses; // for the polling that may follow
        QString text; // the result's, or the failure's text
        std::optional<QString> enhanced;
        bool fails;
        QStringList calls; // after "save"
        size_t statusRequests;
    };
    // In the first row the raw text is completed as soon as it arrives, then completed again with
    // the enhanced text at delivery, followed by acknowledgement and report. In the second row the
    // stream ends after the raw text, so the job is polled: the first record still lacks the
    // enhanced text, the second brings "Polished", which gives two requests and a "status
    // enhanced" although the record itself says completed.
    const Case cases[] = {
        { "completed then enhanced",
            { statusEvent("queued"), statusEvent("transcribing"), completedEvent("Raw"), enhancedEvent("Clean") }, {},
            "Raw", QStringLiteral("Clean"), false,
            { "status queued", "status transcribing", "status completed", "complete Raw/-", "status enhanced",
                "enhanced Clean", "complete Raw/Clean", "ack", "report" },
            0 },
        { "completed then the stream closes", { completedEvent("Raw") },
            { jobRecord("completed", "Raw"), jobRecord("completed", "Raw", "Polished") }, "Raw",
            QStringLiteral("Polished"), false,
            { "status completed", "complete Raw/-", "status enhanced", "complete Raw/Polished", "ack", "report" }, 2 },
        { "completed then failed", { completedEvent("Raw"), failedEvent("workflow broke") }, {}, "Raw", std::nullopt,
            false, { "status completed", "complete Raw/-", "status failed", "complete Raw/-", "ack", "report" }, 0 },
        { "failed first with a text", { failedEvent("bad audio") }, {}, "bad audio", std::nullopt, true,
            { "status failed" }, 0 },
        { "failed first without a text", { failedEvent(nullptr) }, {}, "Unknown error", std::nullopt, true,
            { "status failed" }, 0 },
        // An enhanced-text event carries no transcript: the job is fetched instead.
        { "enhanced first", { enhancedEvent("Clean") }, { jobRecord("completed", "Full", "Clean") }, "Full",
            QStringLiteral("Clean"), false,
            { "status enhanced", "status completed", "complete Full/Clean", "ack", "report" }, 1 },
        { "two completed", { completedEvent("One"), completedEvent("Two"), enhancedEvent("Done") }, {}, "Two",
            QStringLiteral("Done"), false,
            { "status completed", "complete One/-", "status completed", "complete Two/-", "status enhanced",
                "enhanced Done", "complete Two/Done", "ack", "report" },
            0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.calls.clear();
        const size_t before = statusRequests();
        streamAnswers(c.chunks);
        // Rows without records are expected to make no status request, so nothing is set up for
        // them.
        if (!c.statuses.empty())
            statusAnswers(c.statuses);
        auto running = process();
        // Waits for the run to end and gives a null pointer on success, so one call serves both
        // kinds of row.
        const std::exception_ptr failure = running.failure(20000);
        if (c.fails) {
            const auto error = errorAs<CloudTranscriptionError>(failure);
            ASSERT_TRUE(error);
            EXPECT_EQ(*error, CloudTranscriptionError::serverError(c.text));
        } else {
            ASSERT_FALSE(failure) << localizedDescription(failure).toStdString();
            const TranscriptionResult result = running.result();
            EXPECT_EQ(result.text, c.text);
            EXPECT_EQ(result.enhancedText, c.enhanced);
        }
        // The job id has to be saved before any status is reported, so that a job already created
        // on the server can be found again later.
        QStringList expected { QStringLiteral("save 6f96") };
        for (const QString& call : c.calls)
            expected << call;
        EXPECT_EQ(delegate.calls, expected);
        EXPECT_EQ(statusRequests() - before, c.statusRequests);
        // The mapping from job to recording is still there after a full run, for failed rows too.
        // recoverJob differs here and removes its entry.
        EXPECT_EQ(processor->jobMappings().at(kJob), kRecord);
    }
    // Log records are not cleared between rows, so these counts are totals over the whole table.
    EXPECT_EQ(records(QStringLiteral("Job SSE disconnected")).size(), 1u);
    const auto failed = records(QStringLiteral("Cloud transcription failed (SSE): workflow broke"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].metadata.value(QStringLiteral("remote_job_id")), uuidString(kJob));
    EXPECT_EQ(failed[0].metadata.value(QStringLiteral("provider")), QStringLiteral("Cloud"));
    // The enhanced-first and stream-ended cases fell back; the failed ones did not.
    EXPECT_EQ(records(QStringLiteral("Polling fallback triggered")).size(), 1u);
    // The "en-US" passed by process() is cut down to the bare language code before the upload.
    EXPECT_EQ(api.lastOptions->language, QStringLiteral("en"));
    EXPECT_FALSE(api.lastOptions->skipWorkflow);
}

// Calls the listener on its own, without upload, polling or delivery, using scripted events that
// the JSON helpers cannot express.
TEST_F(CloudProcessorTest, ScriptedEnhancedEventsBeforeAnyRawResult)
{
    // With a whole result the event's result is taken as it is; without a
    // transcript the listener asks for the job.
    api.events = QList<TranscriptionJob> { job(Status::enhanced, QStringLiteral("Whole"), QStringLiteral("Neat")) };
    const TranscriptionResult whole = runTask(processor->listenForJobEvents(kJob, kRecord, nullptr));
    EXPECT_EQ(whole.text, QStringLiteral("Whole"));
    EXPECT_EQ(whole.enhancedText, QStringLiteral("Neat"));

    api.events = QList<TranscriptionJob> { job(Status::enhanced) };
    const auto failure = test::Running(processor->listenForJobEvents(kJob, kRecord, nullptr)).failure();
    // Alone, the listener ends with noResult and logs one error. In a full run the same kind of
    // event leads to a status request that fetches the transcript, as the "enhanced first" row
    // shows.
    EXPECT_EQ(errorAs<CloudTranscriptionError>(failure), CloudTranscriptionError::noResult());
    EXPECT_EQ(records(QStringLiteral("Job SSE error")).size(), 1u);

    // Completed, then an enhanced event without enhanced text: the raw result.
    api.events = QList<TranscriptionJob> { job(Status::completed, QStringLiteral("Raw")), job(Status::enhanced) };
    delegate.calls.clear();
    const TranscriptionResult raw = runTask(processor->listenForJobEvents(kJob, kRecord, nullptr));
    EXPECT_EQ(raw.text, QStringLiteral("Raw"));
    EXPECT_FALSE(raw.enhancedText);
    // QStringList::contains compares whole entries, so this rules out an update made with an empty
    // enhanced text.
    EXPECT_FALSE(delegate.calls.contains(QStringLiteral("enhanced ")));
}

// Needs no fixture: these are static functions whose results depend on their arguments alone.
TEST(CloudProcessorRules, TimeoutsBudgetsAndOptions)
{
    struct Case {
        double duration;
        double timeout;
        double budgetAfterWholeWait;
        double budgetAtOnce;
    };
    // The time-out fits 0.6 s per second of audio with a floor of 300 s: 1000 s gives 600, while
    // 500 s would also give exactly 300. After the whole wait is used up, polling still gets 0.3 s
    // per second of audio, at least 120 s: 500 s gives 150, and 100 s would give 30 and is raised
    // to 120. If no time has passed, the full time-out remains. Negative and zero durations land
    // on the floors.
    const Case cases[] = {
        { -5, 300, 120, 300 },
        { 0, 300, 120, 300 },
        { 100, 300, 120, 300 },
        { 500, 300, 150, 300 },
        { 1000, 600, 300, 600 },
        { 4000, 2400, 1200, 2400 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        const double timeout = CloudTranscriptionProcessor::adaptiveTimeout(c.duration);
        EXPECT_EQ(timeout, c.timeout);
        EXPECT_EQ(CloudTranscriptionProcessor::pollingBudget(timeout, timeout, c.duration), c.budgetAfterWholeWait);
        EXPECT_EQ(CloudTranscriptionProcessor::pollingBudget(timeout, 0, c.duration), c.budgetAtOnce);
    }

    // "auto", an unknown code and no code at all each leave the language unset.
    EXPECT_FALSE(CloudTranscriptionProcessor::jobOptions(QStringLiteral("auto"), true).language);
    EXPECT_FALSE(CloudTranscriptionProcessor::jobOptions(QStringLiteral("xx-YY"), true).language);
    EXPECT_FALSE(CloudTranscriptionProcessor::jobOptions(std::nullopt, true).language);
    // The region is dropped from "de-AT". The second argument says whether enhancement is wanted,
    // so false turns into skipWorkflow being true.
    const TranscriptionOptions german = CloudTranscriptionProcessor::jobOptions(QStringLiteral("de-AT"), false);
    EXPECT_EQ(german.language, QStringLiteral("de"));
    EXPECT_TRUE(german.skipWorkflow);
    EXPECT_EQ(german.diarizationSetting, DiarizationSetting::meeting);
    EXPECT_EQ(german.recordingType, TranscriptionRecordingType::meeting);
    EXPECT_FALSE(german.numSpeakers);

    // The extension is matched without regard to case, and just the last suffix is replaced, so
    // "a.b.aif" keeps its inner dot and becomes "a.b.m4a".
    EXPECT_EQ(
        CloudTranscriptionProcessor::convertedUploadPath(QStringLiteral("/r/talk.WAV")), QStringLiteral("/r/talk.m4a"));
    EXPECT_EQ(
        CloudTranscriptionProcessor::convertedUploadPath(QStringLiteral("/r/a.b.aif")), QStringLiteral("/r/a.b.m4a"));
    // No value means that the file is uploaded as it is.
    for (const char* kept : { "/r/talk.mp3", "/r/talk.m4a", "/r/talk.ogg" })
        EXPECT_FALSE(CloudTranscriptionProcessor::convertedUploadPath(QString::fromUtf8(kept)));

    QList<qint64> polling;
    QList<qint64> enhancement;
    for (int i = 0; i < 6; ++i) {
        polling << CloudTranscriptionProcessor::pollingPauseMs(i);
        enhancement << CloudTranscriptionProcessor::enhancementPauseMs(i);
    }
    // Doubles from 500 ms and is capped at 5000: the fifth step would be 8000.
    EXPECT_EQ(polling, (QList<qint64> { 500, 1000, 2000, 4000, 5000, 5000 }));
    // Grows by half from 2000 ms with the same cap: 2000, 3000, 4500, then 6750 cut to 5000.
    EXPECT_EQ(enhancement, (QList<qint64> { 2000, 3000, 4500, 5000, 5000, 5000 }));
}

// Covers the choice waitForJobResult makes once the stream fails: give up, or go on with polling
// and some remaining budget.
TEST_F(CloudProcessorTest, StreamRefusalsAndTheTimeout)
{
    // 404: the job is unknown; nothing is polled.
    streamAnswers({}, 404);
    auto missing = test::Running(processor->waitForJobResult(kJob, kRecord, nullptr, 100));
    EXPECT_EQ(
        errorAs<APIError>(missing.failure()), APIError::serviceError(404, QStringLiteral("SSE connection failed")));
    EXPECT_EQ(statusRequests(), 0u);

    // 500: polling takes over.
    streamAnswers({}, 500);
    statusAnswers({ jobRecord("transcribing"), jobRecord("completed", "Raw", "Clean") });
    const TranscriptionResult polled = runTask(processor->waitForJobResult(kJob, kRecord, nullptr, 100));
    EXPECT_EQ(polled.enhancedText, QStringLiteral("Clean"));
    // The 404 part made no status request, so the running total is exactly the two records played
    // here.
    EXPECT_EQ(statusRequests(), 2u);

    // A stream that outlasts the time-out: the listener is stopped and the
    // polling gets what is left of the wait, at least two minutes.
    Response slow = Response::text(200, {});
    slow.contentType = "text/event-stream";
    slow.chunks = { statusEvent("queued"), statusEvent("transcribing") };
    // This delay is real time, far longer than the test runs, so the second event does not arrive
    // and the stream stays open until the listener is stopped.
    slow.chunkDelayMs = 60000;
    server.on("GET", kJobPath + "/events", [slow](const auto&) { return slow; });
    statusAnswers({ jobRecord("completed", "Late", "Later") });
    delegate.calls.clear();
    auto waiting = test::Running(processor->waitForJobResult(kJob, kRecord, nullptr, 100));
    // Waiting for the first event makes sure that the listener is already running when the clock
    // jumps; otherwise the jump could fall before the time-out is even measured.
    ASSERT_TRUE(test::waitUntil([&] { return delegate.calls.contains(QStringLiteral("status queued")); }));
    // 300'000 ms is exactly the adaptive time-out for 100 s of audio.
    clock.advance(300'000);
    EXPECT_EQ(waiting.result(10000).text, QStringLiteral("Late"));
    const auto fallback = records(QStringLiteral("Polling fallback triggered"));
    // One record comes from the 500 answer above and one from this time-out; the 404 adds none.
    // The latest is the last in the list.
    ASSERT_EQ(fallback.size(), 2u);
    EXPECT_EQ(fallback.back().metadata.value(QStringLiteral("reason")), QStringLiteral("timeout"));
    EXPECT_EQ(fallback.back().metadata.value(QStringLiteral("adaptive_timeout_seconds")), QStringLiteral("300"));
}

// A single poll has three outcomes: a status, a transient failure handed back as a value so that
// the loop can count it, or an exception that ends the polling.
TEST_F(CloudProcessorTest, StatusPollsAreClassified)
{
    struct Case {
        const char* name;
        Response answer;
        bool transient;
    };
    // The first body is valid JSON but lacks the other fields of a job record. It counts as
    // transient, so one garbled answer does not end the job, while a 500 or a 404 is thrown.
    const Case cases[] = {
        { "undecodable", Response::json(200, R"({"status":"queued"})"), true },
        { "502", Response::json(502, "{}"), true },
        { "503", Response::json(503, "{}"), true },
        { "504", Response::json(504, "{}"), true },
        { "500", Response::json(500, "{}"), false },
        { "404", Response::json(404, "{}"), false },
        { "status", jobRecord("queued"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statusAnswers({ c.answer });
        auto polling = test::Running(processor->pollStatusOnce(kJob));
        const std::exception_ptr failure = polling.failure();
        // Both conditions are needed, because the undecodable answer also has status 200.
        if (c.answer.status == 200 && !c.transient) {
            EXPECT_TRUE(polling.result().isStatus());
        } else if (c.transient) {
            ASSERT_FALSE(failure);
            EXPECT_FALSE(polling.result().isStatus());
        } else {
            EXPECT_TRUE(errorAs<APIError>(failure));
        }
    }
    for (const UrlError::Code code : { UrlError::timedOut, UrlError::networkConnectionLost,
             UrlError::cannotConnectToHost, UrlError::notConnectedToInternet, UrlError::dnsLookupFailed }) {
        api.answers = { std::make_exception_ptr(UrlError(code)) };
        EXPECT_FALSE(runTask(processor->pollStatusOnce(kJob)).isStatus());
    }
    // Close to the codes above but treated as final, so a host that cannot be found is not
    // retried.
    api.answers = { std::make_exception_ptr(UrlError(UrlError::cannotFindHost)) };
    EXPECT_TRUE(errorAs<UrlError>(test::Running(processor->pollStatusOnce(kJob)).failure()));

    // A request that ends after its caller gave up is a cancellation.
    CancellationToken token;
    // Cancelled before the request starts. The server would answer normally, yet the caller must
    // see the cancellation and not a status.
    token.cancel();
    statusAnswers({ jobRecord("queued") });
    EXPECT_TRUE(errorAs<CancellationError>(test::Running(processor->pollStatusOnce(kJob, token)).failure()));
}

TEST_F(CloudProcessorTest, PollingLoopOutcomes)
{
    // These build a fresh answer per call, each holding its exception as a pointer that the
    // scripted API can hand out later.
    const auto lost
        = [] { return ScriptedJobAPI::Answer(std::make_exception_ptr(UrlError(UrlError::networkConnectionLost))); };
    const auto unavailable = [] {
        return ScriptedJobAPI::Answer(std::make_exception_ptr(APIError::serviceError(503, QStringLiteral("busy"))));
    };

    // Statuses up to enhanced: one completion per completed poll, the last
    // raw result with the server's enhanced text.
    api.answers = { job(Status::queued), job(Status::transcribing), job(Status::completed, QStringLiteral("A")),
        job(Status::completed, QStringLiteral("B")), job(Status::enhanced, QStringLiteral("x"), QStringLiteral("E")) };
    const TranscriptionResult enhanced = runTask(processor->pollForResult(kJob, kRecord, nullptr, 600));
    // The text is that of the last completed poll. The "x" in the enhanced record is ignored, and
    // just its enhanced text is taken over.
    EXPECT_EQ(enhanced.text, QStringLiteral("B"));
    EXPECT_EQ(enhanced.enhancedText, QStringLiteral("E"));
    EXPECT_EQ(delegate.calls.filter(QRegularExpression(QStringLiteral("^complete "))),
        (QStringList { "complete A/-", "complete B/-" }));
    // Five polls with four pauses between them: the first request goes out at once.
    EXPECT_EQ(pauses, (QList<qint64> { 500, 1000, 2000, 4000 }));

    // The server's status records have no "enhanced": a completed job with its
    // enhanced text ends the wait too.
    api.answers = { job(Status::completed, QStringLiteral("C")),
        job(Status::completed, QStringLiteral("C"), QStringLiteral("CE")) };
    EXPECT_EQ(runTask(processor->pollForResult(kJob, kRecord, nullptr, 600)).enhancedText, QStringLiteral("CE"));

    // Five lost connections end it with the fifth; five 503s do not.
    pauses.clear();
    api.answers = { lost(), lost(), lost(), lost(), lost(), job(Status::enhanced, QStringLiteral("never")) };
    EXPECT_TRUE(errorAs<UrlError>(test::Running(processor->pollForResult(kJob, kRecord, nullptr, 600)).failure()));
    // The fifth failure is thrown straight away, so there are just the four pauses between the
    // five attempts.
    EXPECT_EQ(pauses.size(), 4);
    // Six failures in a row here, one more than ends the loop for lost connections, so an
    // unavailable server is waited out for as long as the budget lasts.
    api.answers = { unavailable(), unavailable(), unavailable(), unavailable(), unavailable(), unavailable(),
        job(Status::enhanced, QStringLiteral("Late"), QStringLiteral("L")) };
    EXPECT_EQ(runTask(processor->pollForResult(kJob, kRecord, nullptr, 600)).text, QStringLiteral("Late"));
    EXPECT_EQ(records(QStringLiteral("Cloud transcription: transient poll failure 6 — retrying")).size(), 1u);

    // Four transient failures, a status, then four more are tolerated.
    api.answers = { lost(), lost(), lost(), lost(), job(Status::queued), lost(), lost(), lost(), lost(),
        job(Status::enhanced, QStringLiteral("Reset"), QStringLiteral("R")) };
    // Eight lost connections in total, but the status between them resets the count, so neither
    // run reaches five.
    EXPECT_EQ(runTask(processor->pollForResult(kJob, kRecord, nullptr, 600)).text, QStringLiteral("Reset"));

    // No budget: no request at all.
    const int calls = api.statusCalls;
    EXPECT_EQ(
        errorAs<CloudTranscriptionError>(test::Running(processor->pollForResult(kJob, kRecord, nullptr, 0)).failure()),
        CloudTranscriptionError::timeout());
    EXPECT_EQ(api.statusCalls, calls);

    // One transient failure, then only pending until the budget ends: that failure.
    api.answers = { lost(), job(Status::pending) };
    // Keeps giving the last answer, pending, so that only the budget can end the loop.
    api.repeatLast = true;
    // The successful polls after the lost connection do not erase it; when the 30 s run out it is
    // reported instead of a plain time-out.
    EXPECT_TRUE(errorAs<UrlError>(test::Running(processor->pollForResult(kJob, kRecord, nullptr, 30)).failure()));

    // Completed and never enhanced: the raw result once 120 s have passed.
    clock.advance(1);
    api.answers = { job(Status::completed, QStringLiteral("Raw only")) };
    const QDateTime start = clock.now();
    // The budget of 2400 s is far above the limit on waiting for the enhancement, so it is that
    // limit which ends the loop.
    const TranscriptionResult raw = runTask(processor->pollForResult(kJob, kRecord, nullptr, 2400));
    EXPECT_EQ(raw.text, QStringLiteral("Raw only"));
    EXPECT_FALSE(raw.enhancedText);
    // The pauses add up to 117.5 s after 26 of them (500, 1000, 2000 and 4000 ms, then 22 of 5000)
    // and to 122.5 s after 27, which lies between the two bounds.
    EXPECT_GT(start.msecsTo(clock.now()), 120'000);
    EXPECT_LT(start.msecsTo(clock.now()), 130'000);
    api.repeatLast = false;

    // Failed after a raw result: the raw result; failed before: the server's text.
    api.answers = { job(Status::completed, QStringLiteral("Kept")),
        job(Status::failed, std::nullopt, std::nullopt, QStringLiteral("x")) };
    EXPECT_EQ(runTask(processor->pollForResult(kJob, kRecord, nullptr, 600)).text, QStringLiteral("Kept"));
    api.answers = { job(Status::failed) };
    // The scripted job has no error text, so the same default is used as for a failed event on the
    // stream.
    EXPECT_EQ(errorAs<CloudTranscriptionError>(
                  test::Running(processor->pollForResult(kJob, kRecord, nullptr, 600)).failure()),
        CloudTranscriptionError::serverError(QStringLiteral("Unknown error")));
}

// Covers the wait that starts from a raw result already in hand. Whatever goes wrong with the
// enhancement, that raw result is returned rather than an error.
TEST_F(CloudProcessorTest, EnhancementWait)
{
    TranscriptionResult raw;
    raw.text = QStringLiteral("Raw");
    raw.language = QStringLiteral("en");
    api.answers = { job(Status::completed, QStringLiteral("Raw")), job(Status::completed, QStringLiteral("Raw")),
        job(Status::completed, QStringLiteral("Raw")),
        job(Status::enhanced, QStringLiteral("x"), QStringLiteral("Neat")) };
    const TranscriptionResult neat = runTask(processor->pollForEnhancement(kJob, raw, kRecord, nullptr));
    // Text and language come from the raw result passed in, not from the "x" of the last record,
    // which adds its enhanced text alone.
    EXPECT_EQ(neat.text, QStringLiteral("Raw"));
    EXPECT_EQ(neat.language, QStringLiteral("en"));
    EXPECT_EQ(neat.enhancedText, QStringLiteral("Neat"));
    // Four polls and four pauses: unlike pollForResult, this wait pauses before its first request.
    EXPECT_EQ(pauses, (QList<qint64> { 2000, 3000, 4500, 5000 }));
    // The three completed polls are not reported, since the caller has already dealt with the
    // completion.
    EXPECT_EQ(delegate.calls, (QStringList { "status enhanced" }));

    // Never enhanced: the raw result after 120 s; five transient failures,
    // of any status, end it too; so does a failed job.
    api.answers = { job(Status::transcribing) };
    api.repeatLast = true;
    // Compares the whole result, so language and segments must be unchanged as well.
    EXPECT_EQ(runTask(processor->pollForEnhancement(kJob, raw, kRecord, nullptr)), raw);
    api.repeatLast = false;
    api.answers = {};
    for (int i = 0; i < 5; ++i)
        api.answers.push_back(std::make_exception_ptr(APIError::serviceError(503, QStringLiteral("busy"))));
    const int before = api.statusCalls;
    EXPECT_EQ(runTask(processor->pollForEnhancement(kJob, raw, kRecord, nullptr)), raw);
    // pollForResult waits out any number of 503s within its budget; here the fifth ends the wait,
    // since a usable transcript already exists.
    EXPECT_EQ(api.statusCalls - before, 5);
    api.answers = { job(Status::failed, std::nullopt, std::nullopt, QStringLiteral("llm down")) };
    EXPECT_EQ(runTask(processor->pollForEnhancement(kJob, raw, kRecord, nullptr)), raw);
    EXPECT_EQ(records(QStringLiteral("Cloud transcription enhancement failed: llm down")).size(), 1u);
}

// Picks up a job that was uploaded earlier: one fetch of its status decides whether to return,
// wait for the enhancement, rejoin the stream or fail.
TEST_F(CloudProcessorTest, RecoveryByServerStatus)
{
    struct Case {
        const char* name;
        std::vector<ScriptedJobAPI::Answer> answers;
        bool awaitEnhancement;
        std::optional<QString> text; // none: fails
        std::optional<QString> enhanced;
        QStringList calls;
    };
    // No row expects an acknowledgement or a report, as recoverJob stops short of the delivery
    // that process() performs. In the second row the first answer serves the fetch and the other
    // two the enhancement wait, whose "transcribing" is not passed on.
    const Case cases[] = {
        { "completed, no wait", { job(Status::completed, QStringLiteral("Done")) }, false, QStringLiteral("Done"),
            std::nullopt, { "status completed", "complete Done/-" } },
        { "completed, waits for the enhancement",
            { job(Status::completed, QStringLiteral("Done")), job(Status::transcribing),
                job(Status::enhanced, QStringLiteral("x"), QStringLiteral("Nice")) },
            true, QStringLiteral("Done"), QStringLiteral("Nice"),
            { "status completed", "complete Done/-", "status enhanced" } },
        { "completed with its enhancement", { job(Status::completed, QStringLiteral("Done"), QStringLiteral("Nice")) },
            true, QStringLiteral("Done"), QStringLiteral("Nice"), { "status completed", "complete Done/Nice" } },
        { "enhanced", { job(Status::enhanced, QStringLiteral("Done"), QStringLiteral("Nice")) }, true,
            QStringLiteral("Done"), QStringLiteral("Nice"), { "status enhanced" } },
        { "enhanced without a result", { job(Status::enhanced) }, true, std::nullopt, std::nullopt,
            { "status enhanced" } },
        { "failed", { job(Status::failed) }, true, std::nullopt, std::nullopt, { "status failed" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.calls.clear();
        api.answers = std::deque<ScriptedJobAPI::Answer>(c.answers.begin(), c.answers.end());
        auto running = test::Running(processor->recoverJob(kJob, kRecord, c.awaitEnhancement, nullptr, 100));
        const std::exception_ptr failure = running.failure();
        if (c.text) {
            ASSERT_FALSE(failure);
            const TranscriptionResult result = running.result();
            EXPECT_EQ(result.text, *c.text);
            EXPECT_EQ(result.enhancedText, c.enhanced);
        } else {
            EXPECT_TRUE(errorAs<CloudTranscriptionError>(failure));
        }
        EXPECT_EQ(delegate.calls, c.calls);
        // Holds for failing rows too: the mapping is removed however the recovery ends, so no
        // entry is left behind.
        EXPECT_TRUE(processor->jobMappings().empty());
    }
    api.answers = { job(Status::failed) };
    // The default text differs from the "Unknown error" of stream and polling.
    EXPECT_EQ(errorAs<CloudTranscriptionError>(
                  test::Running(processor->recoverJob(kJob, kRecord, true, nullptr, 100)).failure()),
        CloudTranscriptionError::serverError(QStringLiteral("Job failed on server")));

    // Still running: the job's stream as after a fresh upload.
    api.answers = { job(Status::queued) };
    // The empty QString still counts as a text, so the event has a result that can carry the
    // enhanced text; without it there would be none.
    api.events = QList<TranscriptionJob> { job(Status::completed, QStringLiteral("S")),
        job(Status::enhanced, QString(), QStringLiteral("SE")) };
    const TranscriptionResult streamed = runTask(processor->recoverJob(kJob, kRecord, true, nullptr, 100));
    EXPECT_EQ(streamed.enhancedText, QStringLiteral("SE"));
    EXPECT_TRUE(processor->jobMappings().empty());

    // 503s are retried through the 240 s window, then the last one is thrown.
    pauses.clear();
    api.answers = { std::make_exception_ptr(APIError::serviceError(503, QStringLiteral("busy"))) };
    api.repeatLast = true;
    EXPECT_EQ(errorAs<APIError>(test::Running(processor->recoverJob(kJob, kRecord, true, nullptr, 100)).failure()),
        APIError::serviceError(503, QStringLiteral("busy")));
    EXPECT_EQ(pauses.mid(0, 6), (QList<qint64> { 500, 1000, 2000, 4000, 5000, 5000 }));
    qint64 total = 0;
    for (const qint64 pause : pauses)
        total += pause;
    // The first four pauses make 7.5 s and 46 full ones of 5 s another 230 s, so the last must be
    // shortened to 2.5 s to end exactly on the window.
    EXPECT_EQ(total, 240'000);
    EXPECT_TRUE(processor->jobMappings().empty());

    // Five lost connections end the fetch.
    api.answers = { std::make_exception_ptr(UrlError(UrlError::networkConnectionLost)) };
    const int before = api.statusCalls;
    EXPECT_TRUE(errorAs<UrlError>(test::Running(processor->recoverJob(kJob, kRecord, true, nullptr, 100)).failure()));
    // The same limit as in the polling loop, well inside the window that 503s are given.
    EXPECT_EQ(api.statusCalls - before, 5);
    api.repeatLast = false;

    // Cancelled while the status request runs: nothing reaches the delegate.
    delegate.calls.clear();
    CancellationToken token;
    statusAnswers({ [] {
        Response slow = jobRecord("completed", "x");
        // Real time, long enough for the cancel below to arrive while the request is still open.
        slow.delayMs = 300;
        return slow;
    }() });
    // Empties the script so that the request reaches the server and its delayed answer.
    api.answers = {};
    auto cancelled = test::Running(processor->recoverJob(kJob, kRecord, false, nullptr, 100, token));
    // The copy given to recoverJob shares its state with this token, so cancelling here is seen by
    // the task already running.
    token.cancel();
    EXPECT_TRUE(errorAs<CancellationError>(cancelled.failure()));
    EXPECT_TRUE(delegate.calls.isEmpty());
    EXPECT_TRUE(processor->jobMappings().empty());
}

// Covers both ends of a full run: what is uploaded, and what happens when the finished result
// cannot be handed over.
TEST_F(CloudProcessorTest, DeliveryAndUpload)
{
    const auto finishedStream = [this] { streamAnswers({ completedEvent("Said"), enhancedEvent("Said well") }); };

    // The delegate's refusals and its absence all end in "not saved".
    struct Case {
        const char* name;
        bool completes;
        bool acknowledges;
        bool present;
        QStringList tail;
    };
    const Case cases[] = {
        { "completion refused", false, true, true, { "complete Said/Said well" } },
        { "acknowledgement refused", true, false, true, { "complete Said/Said well", "ack" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        finishedStream();
        delegate.calls.clear();
        delegate.completes = c.completes;
        delegate.acknowledges = c.acknowledges;
        EXPECT_EQ(
            errorAs<CloudTranscriptionError>(process().failure(20000)), CloudTranscriptionError::resultNotSaved());
        // Compares the end of the list, which also shows where delivery stopped: no
        // acknowledgement after a refused completion, and no report after a refused
        // acknowledgement.
        EXPECT_EQ(delegate.calls.mid(delegate.calls.size() - c.tail.size()), c.tail);
    }
    delegate.completes = delegate.acknowledges = true;
    {
        auto gone = std::make_unique<RecordingDelegate>();
        processor->setDelegate(gone.get(), gone.get());
        // Destroyed before the run starts, so the processor has to notice that its delegate is
        // gone and must not use the old pointer.
        gone.reset();
        finishedStream();
        EXPECT_EQ(
            errorAs<CloudTranscriptionError>(process().failure(20000)), CloudTranscriptionError::resultNotSaved());
        // The rest of the test expects a successful delivery and needs a living delegate again.
        processor->setDelegate(&delegate, &delegate);
    }

    // An uncompressed recording goes up as M4A beside it; others as they are.
    const QString wav = files.filePath(QStringLiteral("talk.WAV"));
    // A real recording this time, because the wav name sends it through the converter, which has
    // to decode it.
    test::writeToneWav(wav, 16000, 2, 1.0, 440);
    finishedStream();
    api.uploads.clear();
    // Turning note enhancement off is what sets skipWorkflow below. The stream still sends an
    // enhanced text, and the run still returns it.
    settings->noteEnhancement.set(false);
    const TranscriptionResult done = runTask(processor->process(kRecord, wav, std::nullopt, nullptr, 1), 20000);
    EXPECT_EQ(done.enhancedText, QStringLiteral("Said well"));
    EXPECT_EQ(api.uploads, (QStringList { "talk.m4a" }));
    // The conversion writes a second file and must leave the user's recording in place.
    EXPECT_TRUE(QFile::exists(wav));
    const auto converted = AudioFileDuration::of(files.filePath(QStringLiteral("talk.m4a")));
    ASSERT_TRUE(converted);
    EXPECT_NEAR(double(converted->frames) / converted->sampleRate, 1.0, 0.1);
    EXPECT_TRUE(api.lastOptions->skipWorkflow);
    EXPECT_FALSE(api.lastOptions->language);

    // A file that cannot be converted creates no job.
    const size_t jobsBefore = server.requestCount();
    QFile broken(files.filePath(QStringLiteral("broken.wav")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not audio at all");
    // Closed before processing so that the buffered bytes are on disk when the converter opens the
    // file.
    broken.close();
    EXPECT_TRUE(test::Running(processor->process(kRecord, broken.fileName(), std::nullopt, nullptr, 1)).failure(20000));
    EXPECT_EQ(server.requestCount(), jobsBefore);
}

} // namespace
} // namespace corvane
