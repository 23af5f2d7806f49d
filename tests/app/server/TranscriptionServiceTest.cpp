/*
 * Runs the transcription client against a fake HTTP server and checks what is sent and what the
 * caller gets back for uploads, local submissions, dictation records and enhanced-text polling.
 * Time comes from a clock that the tests move by hand, so a limit of half an hour can be checked
 * to the millisecond. A test sets the server's answers first, then starts the call; where a timer
 * matters, it waits until request and timer exist and only then moves the clock.
 */
#include "app/server/TranscriptionService.h"

#include "app/models/ErrorAlertState.h"
#include "core/json/JSONCodec.h"
#include "core/transcription-types/APIError.h"
#include "tests/app/server/ServiceFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures.h"

#include <QDir>
#include <QTemporaryDir>

namespace corvane {
namespace {

using test::errorAs;
using test::FakeHttpServer;
using test::runTask;
using Response = FakeHttpServer::Response;

class TranscriptionServiceTest : public test::UploadServiceTest {
protected:
    // The context must turn up as a form part and the empty prompt must leave its part out; the
    // answer-status test checks both on its last request.
    static TranscriptionOptions options()
    {
        TranscriptionOptions o = TranscriptionOptions::standard();
        o.context = QStringLiteral("Budget review");
        o.recognitionPrompt = QString();
        return o;
    }

    // This dereferences `client` while the fixture is being constructed, so the base class must
    // set it up in its constructor and not in SetUp.
    TranscriptionService service { *client, &clock };
};

TEST_F(TranscriptionServiceTest, SpeakerCountsOutsideOneToTenAreRefusedBeforeAnyFileWork)
{
    // 0 and 11 are the nearest values outside the range. The path does not exist, so touching the
    // file first would bring another error than the expected one.
    for (const int speakers : { 0, 11 }) {
        TranscriptionOptions o = options();
        o.numSpeakers = speakers;
        const auto failure = test::Running(service.transcribe(QStringLiteral("/nonexistent.wav"), o)).failure();
        EXPECT_EQ(errorAs<APIError>(failure),
            APIError::invalidParameters(QStringLiteral("num_speakers must be between 1 and 10")));
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(TranscriptionServiceTest, EachAnswerStatusHasItsOutcome)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        std::optional<APIError> error; // none: success
        QString record; // remote record, if any
        QString httpStatus;
    };
    // The 400 rows differ in whether the body is valid UTF-8: the first text is passed on whole,
    // while the bytes FF FE cannot be decoded and a fixed message takes their place. The body of
    // the 502 gives way to a fixed message too. 202 counts as a failure although it is a 2xx
    // status, with its body as the message; 201 is the row that succeeds.
    const Case cases[] = {
        { "400 text", 400, "Bad audio ✗", APIError::invalidParameters(QStringLiteral("Bad audio ✗")),
            QStringLiteral("Transcription upload failed: invalid parameters"), QStringLiteral("400") },
        { "400 bytes", 400, QByteArray("\xff\xfe", 2),
            APIError::invalidParameters(QStringLiteral("Invalid file or parameters")),
            QStringLiteral("Transcription upload failed: invalid parameters"), QStringLiteral("400") },
        { "502", 502, "gateway",
            APIError::transcriptionFailed(502, QStringLiteral("Transcription service unavailable")),
            QStringLiteral("Transcription service unavailable"), QStringLiteral("502") },
        { "202", 202, "later", APIError::transcriptionFailed(202, QStringLiteral("later")),
            QStringLiteral("Transcription upload failed"), QStringLiteral("202") },
        { "201", 201, R"({"text":"hello","language":null})", std::nullopt, QStringLiteral("Cloud upload completed"),
            {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("POST", "/transcription", [&](const auto&) { return Response::text(c.status, c.body); });
        const test::RemoteLogProbe probe;
        test::Running upload(service.transcribe(recording(), options()));
        const auto failure = upload.failure(20000);
        if (c.error) {
            EXPECT_EQ(errorAs<APIError>(failure), *c.error);
        } else {
            ASSERT_FALSE(failure);
            const TranscriptionResponse response = upload.result();
            EXPECT_EQ(response.text, QStringLiteral("hello"));
            EXPECT_FALSE(response.language);
        }
        const auto record = probe.find(c.record);
        ASSERT_TRUE(record);
        if (!c.httpStatus.isEmpty()) {
            EXPECT_EQ(record->metadata.value(QStringLiteral("http_status")), c.httpStatus);
            EXPECT_EQ(record->metadata.value(QStringLiteral("endpoint")), QStringLiteral("/transcription"));
            EXPECT_EQ(record->metadata.value(QStringLiteral("provider")), QStringLiteral("nexara"));
        } else {
            EXPECT_EQ(record->metadata.value(QStringLiteral("prepared_audio")), QStringLiteral("true"));
        }
        EXPECT_TRUE(probe.find(QStringLiteral("Cloud upload started")));
        // The copy made for the upload must be gone whichever way the request ended.
        EXPECT_TRUE(uploadCopies().isEmpty());
    }
    // One attempt each: an answer of the server is never repeated.
    EXPECT_EQ(server.requestCount(), std::size(cases));

    const auto requests = server.requests();
    const auto& sent = requests.back();
    EXPECT_EQ(sent.header("Authorization"), "Bearer a1");
    EXPECT_NE(sent.target.find("provider=nexara"), std::string::npos);
    ASSERT_TRUE(sent.part("file"));
    EXPECT_EQ(sent.part("file")->filename, "Team_call.m4a");
    ASSERT_TRUE(sent.part("context"));
    EXPECT_EQ(sent.part("context")->content, "Budget review");
    EXPECT_FALSE(sent.part("recognitionPrompt"));
}

TEST_F(TranscriptionServiceTest, AnUndecodableAnswerRaisesTheAlertThenFails)
{
    server.on("POST", "/transcription", [](const auto&) { return Response::json(200, R"({"segments":[]})"); });
    int alerts = 0;
    // The signal reports a change in either direction. Adding 1 when shown and 0 when hidden
    // counts presentations, so an alert shown and then closed still gives 1.
    QObject::connect(&ErrorAlertState::shared(), &ErrorAlertState::isPresentedChanged, &ErrorAlertState::shared(),
        [&] { alerts += ErrorAlertState::shared().isPresented() ? 1 : 0; });
    const test::RemoteLogProbe probe;

    const auto failure = test::Running(service.transcribe(recording(), options())).failure(20000);

    // One failure is seen in two ways: the alert holds `decodingFailed`, while the caller gets the
    // `unknown` case checked below.
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(ErrorAlertState::shared().currentError(), APIError::decodingFailed(QStringLiteral("Transcription")));
    EXPECT_FALSE(ErrorAlertState::shared().retryAction());
    // The retry wrapper hands the decoding error on as an unknown failure.
    ASSERT_TRUE(errorAs<APIError>(failure));
    EXPECT_EQ(errorAs<APIError>(failure)->errorCase(), APIError::Case::unknown);
    const auto record = probe.find(QStringLiteral("Transcription decode failed"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->metadata.value(QStringLiteral("error_type")), QStringLiteral("DecodingError"));
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(uploadCopies().isEmpty());
}

TEST_F(TranscriptionServiceTest, TheRequestLimitAndTheAttemptsFollowTheDeadline)
{
    struct Case {
        const char* name;
        std::optional<double> timeoutInterval;
        std::optional<qint64> deadlineMs; // from the start
        qint64 limitMs; // when the hanging first request is given up
        bool succeeds; // a second attempt answers
    };
    // The limit is the smaller of the request's own time-out and the time left until the deadline:
    // 90 s in the options with a deadline 30 s away gives up at 30,000 ms. With no value in the
    // options, 1,800 s apply.
    const Case cases[] = {
        { "options' 90 s", 90.0, std::nullopt, 90'000, true },
        { "default 1800 s", std::nullopt, std::nullopt, 1'800'000, true },
        { "dictation deadline", 90.0, 30'000, 30'000, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has its own server, so request counts start at zero. The resolver below
        // captures it by reference and is set back at the end of the round, before `local` is
        // destroyed.
        FakeHttpServer local;
        API::setBaseURLResolver([&](APIEnvironment) { return local.baseUrl(); });
        API::setClient(nullptr);
        Response hang;
        hang.hang = true;
        local.onSequence("POST", "/transcription", { hang, Response::json(200, R"({"text":"late"})") });
        TranscriptionOptions o = options();
        o.timeoutInterval = c.timeoutInterval;
        std::optional<DictationCloudBudget::Deadline> deadline;
        if (c.deadlineMs)
            deadline = DictationCloudBudget::Deadline { clock.monotonicMs() + *c.deadlineMs, {} };

        test::Running upload(service.transcribe(recording(), o, deadline));
        // The clock must not move before the timer is armed, or the limit would be counted from a
        // later moment and the checks one millisecond before and at the limit would miss it.
        ASSERT_TRUE(test::waitUntil([&] { return local.requestCount() == 1 && clock.pendingTimers() == 1; }, 20000));
        clock.advance(c.limitMs - 1);
        EXPECT_FALSE(upload.done());
        clock.advance(1);
        if (c.succeeds) {
            // The time-out is transient: one more attempt after a second.
            ASSERT_TRUE(test::waitUntil([&] { return clock.pendingTimers() == 1; }));
            clock.advance(1000);
            EXPECT_EQ(upload.result().text, QStringLiteral("late"));
            EXPECT_EQ(local.requestCount(), 2u);
        } else {
            // The deadline covers all attempts together. Once it is used up there is no pause and
            // no second request, and the caller gets the budget's own error.
            EXPECT_EQ(errorAs<DictationCloudBudget::Failure>(upload.failure()),
                DictationCloudBudget::Failure::deadlineExceeded());
            EXPECT_EQ(local.requestCount(), 1u);
        }
        EXPECT_TRUE(uploadCopies().isEmpty());
        API::network().clearConnectionCache();
        API::setBaseURLResolver([this](APIEnvironment) { return server.baseUrl(); });
        API::setClient(nullptr);
    }
}

TEST(LocalTranscriptionText, LongTextsAreCutAtTheLastSpaceByCharacter)
{
    // The limit is 100,000 characters as a reader counts them, not QChars. A longer text is cut
    // there, then back to the last white space if there is one, and the marker is added after the
    // cut, so the result can exceed the limit.
    const QString marker = QStringLiteral("\n\n[... text truncated due to length]");
    const QString accented = QStringLiteral("e\u0301"); // one character, two code points
    // One character over the limit. The space at index 99,989 leaves 99,989 characters; stopping
    // at the first white space instead, the line feed at index 50, would leave 50.
    QString spaced(100'001, u'a');
    spaced[99'989] = u' ';
    spaced[50] = u'\n';
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    // The accented rows hold 200,000 and 200,002 QChars but count as 100,000 and 100,001
    // characters, so the first stays whole and the second loses one pair. The last row has 101,001
    // characters: the cut falls among the d's and goes back to the line feed at index 99,000,
    // which counts as a space.
    const Case cases[] = {
        { "at the limit", QString(100'000, u'a'), QString(100'000, u'a') },
        { "space near the end", spaced, spaced.left(99'989) + marker },
        { "no space", QString(150'000, u'b'), QString(100'000, u'b') + marker },
        { "combining marks at the limit", accented.repeated(100'000), accented.repeated(100'000) },
        { "combining marks past it", accented.repeated(100'001), accented.repeated(100'000) + marker },
        { "line feed last", QString(99'000, u'c') + u'\n' + QString(2'000, u'd'), QString(99'000, u'c') + marker },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TranscriptionService::limitLocalText(c.text), c.expected);
    }
}

TEST_F(TranscriptionServiceTest, LocalSubmissionSendsOnlyWhatIsGivenAndFillsDefaults)
{
    // The answer names neither a provider nor a queue state, so the values checked on the response
    // are defaults filled in by the client.
    server.on("POST", "/transcription/local", [](const auto&) {
        return Response::json(201, R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","text":"t",
            "createdAt":"2025-03-04T09:05:00Z"})");
    });
    test::LogCapture log("API");
    const QString text = QString(100'001, u'a');

    const auto response = runTask(service.submitLocalTranscription(
        text, QStringLiteral("en"), {}, {}, APICreateLocalTranscriptionDto::EnhancementModel::openaiGptOss20b, {}));

    EXPECT_EQ(response.provider, QStringLiteral("local"));
    EXPECT_FALSE(response.isEnhancementQueued);
    const JSONValue body = *parseJSON(server.requests().at(0).body);
    // Comparing all the other keys exactly shows that the empty arguments are left out and not
    // sent as null.
    EXPECT_EQ(test::without(body, QStringLiteral("text")),
        test::json(R"({"language":"en","enhancementModel":"openai/gpt-oss-20b"})"));
    EXPECT_EQ(body.toObject().at(QStringLiteral("text")).toString(), TranscriptionService::limitLocalText(text));
    // With no space to go back to, the text is cut at 100,000 and the 36 characters of the marker
    // follow: 100,036, the length in both log lines.
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("Text truncated before LLM submission: 100001 -> 100036 chars (limit: 100000)")));
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("Submitting local transcription to server (100036 chars, workflow=default)...")));
}

TEST_F(TranscriptionServiceTest, DictationRecordIsBestEffort)
{
    server.on("POST", "/transcription/dictation-save", [](const auto&) { return Response::json(500, "{}"); });
    test::LogCapture log("API");

    runTask(service.saveDictationResult(QStringLiteral("raw"), QStringLiteral("Enhanced."), {}, {}, {}));

    const auto requests = server.requests();
    const auto& sent = requests.at(0);
    EXPECT_EQ(*parseJSON(sent.body), test::json(R"({"rawText":"raw","enhancedText":"Enhanced."})"));
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_TRUE(
        log.lines().contains(QStringLiteral("Dictation result saved to server (status=500, raw=3ch, enhanced=9ch)")));

    // With the server stopped there is no status to log, so the failure takes the other path and
    // is logged as non-critical.
    server.stop();
    runTask(service.saveDictationResult(QStringLiteral("raw"), QStringLiteral("x"), {}, 1.5, {}));
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("Failed to save dictation result (non-critical): ")));
}

// Enhanced-text polling.

const QUuid kNote = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
const QUuid kTranscription = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));

// `transcription` goes into the array as it stands, and an empty one gives an empty array. The
// pointer may come from a temporary QByteArray, since its bytes are copied before the call
// returns.
QByteArray noteWith(const char* transcription)
{
    return QByteArray(R"({"id":"11111111-2222-3333-4444-555555555555","userId":"11111111-2222-3333-4444-555555555555",
        "scope":"personal","visibility":"private","createdByUserId":"11111111-2222-3333-4444-555555555555",
        "isFavorite":false,"tags":[],"title":"n","userNotes":"","transcriptionText":"",
        "createdAt":"2025-03-04T09:05:00Z","modifiedAt":"2025-03-04T09:05:00Z","transcriptions":[)")
        + transcription + "]}";
}

class PollTest : public TranscriptionServiceTest {
protected:
    // Answers are served in order. The time-out test hands in one body for twelve requests and so
    // relies on the last answer being repeated.
    void answer(std::vector<QByteArray> bodies)
    {
        std::vector<Response> responses;
        for (const QByteArray& body : bodies)
            responses.push_back(Response::json(200, body));
        server.onSequence("GET", "/notes/11111111-2222-3333-4444-555555555555", responses);
    }
    // `fields` is pasted between two commas, so it must hold at least one member and have no comma
    // at either end.
    static QByteArray transcription(const char* fields)
    {
        return QByteArray(R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","originalFilename":"a.m4a",)") + fields
            + R"(,"createdAt":"2025-03-04T09:05:00Z","updatedAt":"2025-03-04T09:05:00Z"})";
    }
    test::LogCapture log { "API" };
};

TEST_F(PollTest, WaitsDoubleUpToTheCeilingThenGiveUp)
{
    answer({ noteWith(transcription(R"("enhancementQueued":true)")) });
    test::Running poll(service.pollEnhancedText(kNote, kTranscription, 12, 2, 30));
    // Twelve attempts have eleven waits between them. The wait doubles from 2 s; after 16 the next
    // would be 32, which the ceiling makes 30.
    const qint64 waits[] = { 2, 4, 8, 16, 30, 30, 30, 30, 30, 30, 30 };
    for (size_t i = 0; i < std::size(waits); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == i + 1 && clock.pendingTimers() == 1; }));
        clock.advance(waits[i] * 1000 - 1);
        EXPECT_EQ(clock.pendingTimers(), 1);
        clock.advance(1);
    }
    // The result arrives without another step of the clock, so no wait follows the last attempt.
    EXPECT_FALSE(poll.result());
    EXPECT_EQ(server.requestCount(), 12u);
    EXPECT_EQ(log.lines().last(),
        QStringLiteral("Enhancement polling timed out after 12 attempts for note "
                       "11111111-2222-3333-4444-555555555555"));
}

TEST_F(PollTest, EndsAsSoonAsTheServerHasAnOutcome)
{
    struct Case {
        const char* name;
        std::vector<QByteArray> answers;
        int attempts;
        std::optional<QString> expected;
        size_t requests;
    };
    const QByteArray queued = noteWith(transcription(R"("enhancementQueued":true)"));
    // A note that lacks the transcription is treated like one still queued, hence three requests
    // in the first row. A finished enhancement with an empty text ends the polling at once without
    // a result, and a limit of one attempt means one request and no wait.
    const Case cases[] = {
        { "ready at the third",
            { queued, noteWith(""), noteWith(transcription(R"("enhancementQueued":false,"enhancedText":"Done.")")) },
            12, QStringLiteral("Done."), 3 },
        { "finished empty", { noteWith(transcription(R"("enhancementQueued":false,"enhancedText":"")")) }, 12,
            std::nullopt, 1 },
        { "single look", { queued }, 1, std::nullopt, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeHttpServer local;
        API::setBaseURLResolver([&](APIEnvironment) { return local.baseUrl(); });
        API::setClient(nullptr);
        std::vector<Response> responses;
        for (const QByteArray& body : c.answers)
            responses.push_back(Response::json(200, body));
        local.onSequence("GET", "/notes/11111111-2222-3333-4444-555555555555", responses);

        const auto result
            = test::runWithClock(service.pollEnhancedText(kNote, kTranscription, c.attempts, 2, 30), clock);

        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(local.requestCount(), c.requests);
        EXPECT_EQ(clock.pendingTimers(), 0);
        API::network().clearConnectionCache();
    }
    // The capture belongs to the fixture and spans all rows: poll 2 is the second answer of the
    // first row.
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Poll 2: transcription 6F9619FF-8B86-D011-B42D-00C04FC964FF not "
                                                    "found in note")));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Enhancement workflow completed but returned empty text for note "
                                                    "11111111-2222-3333-4444-555555555555")));
    API::setBaseURLResolver([this](APIEnvironment) { return server.baseUrl(); });
    API::setClient(nullptr);
}

} // namespace
} // namespace corvane
