/*
 * Pins down how the API records and request builders speak to the server. Record tests parse JSON
 * text, decode it and often encode it again, to fix key spelling, defaults and which values are
 * refused. Builder tests compare method, path, query and body of unsent requests, and the last
 * test sends a few of them through the fake server to see the same rules on the wire. The tables
 * change one member of a valid base value at a time, so a failing row points at a single rule.
 */
#include "app/server/generated/APIAI.h"
#include "app/server/generated/APIJobEvents.h"
#include "app/server/generated/APITranscription.h"
#include "app/server/generated/APIWorkflows.h"
#include "tests/app/server/APIFixture.h"
#include "tests/support/RunTask.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Turns a refusal into false. Just DecodingError counts as one; any other exception escapes and
// fails the test, so a crash-like error is not mistaken for strictness.
template <typename T> bool decodes(const char* text)
{
    try {
        T::decode(json(text));
        return true;
    } catch (const DecodingError&) {
        return false;
    }
}

// Lists the keys in the encoded object's own order, which the expectations below show to be
// alphabetical and not the order of the fields.
template <typename T> QStringList keysOf(const T& record)
{
    QStringList keys;
    // Kept in a named variable because the loop walks the object inside it; looping straight over
    // the temporary could leave the loop with a destroyed value.
    const JSONValue encoded = record.encode();
    for (const auto& [key, value] : encoded.toObject())
        keys << key;
    return keys;
}

// A valid job that the table below varies. It carries one time with milliseconds and one without,
// so both forms must be readable, and it has no result.
const char* const kJob = R"({"jobId": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "status": "post_processing",
    "progress": 42.7, "attempts": 1, "originalFilename": "a.m4a", "fileSize": 10,
    "createdAt": "2025-03-01T09:30:12.345Z", "startedAt": "2025-03-01T09:30:13Z"})";

} // namespace

// Keys that differ from their fields, each read and written as the server spells it.
TEST(APITranscriptionRecords, KeysAreTheServersOwn)
{
    // The spelling is mixed within one record: response_format and num_speakers use underscores,
    // noteId and skipWorkflow do not. The id goes in as lowercase and comes out as uppercase, and
    // skipWorkflow is written although it was not set here.
    APITranscribeByURLDto byURL {};
    byURL.url = "https://example.com/a.mp3";
    byURL.responseFormat = APITranscribeByURLDto::ResponseFormat::verboseJSON;
    byURL.numSpeakers = 2;
    byURL.noteID = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    EXPECT_EQ(reparsed(byURL.encode()), json(R"({"url": "https://example.com/a.mp3", "response_format": "verbose_json",
        "num_speakers": 2.0, "noteId": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "skipWorkflow": false})"));
    // A missing skipWorkflow reads as false and is then written out, so decoding and encoding adds
    // a key that the input did not have.
    EXPECT_EQ(reparsed(APITranscribeByURLDto::decode(json(R"({"url": "u"})")).encode()),
        json(R"({"skipWorkflow": false, "url": "u"})"));
    EXPECT_FALSE(APITranscribeByURLDto::decode(json(R"({"url": "u", "skipWorkflow": null})")).isSkipWorkflow);
    EXPECT_NE(APITranscribeByURLDto::decode(json(R"({"url": "u", "skipWorkflow": true})")),
        APITranscribeByURLDto::decode(json(R"({"url": "u"})")));

    // The empty optionals in third and fifth place leave no key, while a duration of 0.0 does:
    // zero is a value, not an absence.
    EXPECT_EQ(keysOf(APISaveDictationResultDto { "raw", "enhanced", {}, 0.0, {}, QUuid::createUuid() }),
        (QStringList { "duration", "enhancedText", "noteId", "rawText" }));
    EXPECT_TRUE(APISaveDictationResultResponseDto::decode(json(R"({"id": "6f9619ff-8b86-d011-b42d-00c04fc964ff",
        "saved": true})"))
                    .isSaved);
    // The field's own name is no substitute for the server's key: "saved" is required, and without
    // it the record is refused.
    EXPECT_FALSE(decodes<APISaveDictationResultResponseDto>(R"({"id": "6f9619ff-8b86-d011-b42d-00c04fc964ff",
        "isSaved": true})"));
    EXPECT_EQ(keysOf(APISynthesizeDto { "Hello", "nova" }), (QStringList { "text", "voiceId" }));
    // The thumbnail address is kept as plain text, so something that is no URL must not make the
    // whole transcript unreadable.
    EXPECT_EQ(APIYouTubeTranscriptResponseDto::decode(json(R"({"videoId": "v", "thumbnailUrl": "not a link",
        "segments": [{"text": "x", "start": 0, "duration": 2.5}], "fullText": " "})"))
                  .thumbnailURL,
        QStringLiteral("not a link"));
    // With both spellings present, the value under the underscore key is taken and the camel-case
    // one is ignored.
    EXPECT_EQ(APITranscriptionResponseDto::decode(json(R"({"text": "", "analysis_model": "m", "analysisModel": "n"})"))
                  .analysisModel,
        QStringLiteral("m"));
    // The stray "isMultiSample": false at the end must not override "multiSample": true; unknown
    // keys are skipped without an error.
    EXPECT_EQ(APIStepConfigDto::decode(json(R"({"multiSample": true, "slidingWindow": false,
        "multiSelect": true, "cleanFillerWords": true, "sentencesStepId": "s", "isMultiSample": false})")),
        (APIStepConfigDto { .isMultiSample = true,
            .isSlidingWindow = false,
            .isMultiSelect = true,
            .sentencesStepID = "s",
            .isCleanFillerWords = true }));
    // Neither key is the server's, so both are ignored and the field keeps its default even though
    // the text says true.
    EXPECT_FALSE(APIStepConfigDto::decode(json(R"({"sentencesStepID": "s", "isMultiSample": true})")).isMultiSample);
    EXPECT_TRUE(decodes<APIWorkflowStepDefinitionDto>(
        R"({"id": "a", "type": "chunked_llm", "config": {}, "dependsOn": [], "optional": false})"));
    // Fails for the missing "optional", since an unknown key alone would be skipped.
    EXPECT_FALSE(decodes<APIWorkflowStepDefinitionDto>(
        R"({"id": "a", "type": "llm", "config": {}, "dependsOn": [], "isOptional": false})"));
    EXPECT_EQ(keysOf(APIStartWorkflowDto { .templateSlug = "s" }), QStringList { "templateSlug" });
}

TEST(APITranscriptionRecords, ValuesAreReadStrictly)
{
    const JSONValue job = json(kJob);
    const APITranscriptionJobDto decoded = APITranscriptionJobDto::decode(job);
    EXPECT_EQ(decoded.status, APITranscriptionJobDto::Status::postProcessing);
    EXPECT_EQ(decoded.progress, 42.7);
    EXPECT_EQ(decoded.encode().find("status")->toString(), QStringLiteral("post_processing"));
    // An unset result is left out when encoding, so the lookup gives a null pointer instead of a
    // JSON null.
    EXPECT_EQ(decoded.encode().find("result"), nullptr);

    // Labels may hold free-form JSON: text, numbers, booleans, nested lists and objects. The table
    // then shows the limit: labels may be null as a whole, but a null inside them is refused.
    const JSONValue voice = json(R"({"id": "nova", "name": "Nova", "labels": {"accent": "us", "tags": [1, "a", true,
        {"x": false}]}})");
    const JSONValue page = json(R"({"items": [], "total": 0, "page": 1, "pages": 0})");
    // A valid history item. In the table, audioDownloadUrl must parse as a URL, so a space in the
    // host is refused, while audioUrl is plain text and accepts "x y".
    const JSONValue item = json(R"({"id": "6f9619ff-8b86-d011-b42d-00c04fc964ff",
        "userId": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "text": "t", "provider": "groq", "duration": 12.5,
        "createdAt": "2025-03-01T09:30:12Z", "updatedAt": "2025-03-01T09:30:12.5Z"})");
    const auto pageWith = [&](const JSONValue& value) { return with(page, "items", JSONValue(JSONArray { value })); };
    // `decodes` is the expected outcome, and `name` is printed when the row fails.
    struct Case {
        const char* name;
        bool (*decode)(const JSONValue&);
        JSONValue value;
        bool decodes;
    };
    // The record is passed for its type alone, which decltype reads without capturing anything.
    // That keeps the inner lambda free of captures, so the unary plus can turn it into the plain
    // function pointer that Case stores.
    const auto as = [](auto record) {
        return +[](const JSONValue& value) {
            try {
                decltype(record)::decode(value);
                return true;
            } catch (const DecodingError&) {
                return false;
            }
        };
    };
    // Enum values must match the server's spelling exactly, case included, and numbers given as
    // text are refused. The total of 1 << 31 is 2147483648, one more than a signed 32-bit integer
    // holds; it is shifted as qint64 because a 32-bit int could not hold the result. An absent or
    // null result is accepted, but a missing attempts is not.
    const Case cases[] = {
        { "job enhanced", as(APITranscriptionJobDto {}), with(job, "status", "enhanced"), false },
        { "job Completed", as(APITranscriptionJobDto {}), with(job, "status", "Completed"), false },
        { "job postProcessing", as(APITranscriptionJobDto {}), with(job, "status", "postProcessing"), false },
        { "job without attempts", as(APITranscriptionJobDto {}), without(job, "attempts"), false },
        { "job result null", as(APITranscriptionJobDto {}), with(job, "result", JSONValue()), true },
        { "history page", as(APITranscriptionHistoryResponseDto {}), pageWith(item), true },
        { "history provider Groq", as(APITranscriptionHistoryResponseDto {}), pageWith(with(item, "provider", "Groq")),
            false },
        { "history total beyond 32 bits", as(APITranscriptionHistoryResponseDto {}),
            with(page, "total", qint64(1) << 31), false },
        { "history duration text", as(APITranscriptionHistoryResponseDto {}), pageWith(with(item, "duration", "1")),
            false },
        { "history bad download URL", as(APITranscriptionHistoryResponseDto {}),
            pageWith(with(item, "audioDownloadUrl", "http://exa mple.com")), false },
        { "history odd audioUrl", as(APITranscriptionHistoryResponseDto {}), pageWith(with(item, "audioUrl", "x y")),
            true },
        { "voice labels", as(APIVoiceDto {}), voice, true },
        { "voice null labels", as(APIVoiceDto {}), with(voice, "labels", JSONValue()), true },
        { "voice null inside labels", as(APIVoiceDto {}), with(voice, "labels", json(R"({"a": [1, null]})")), false },
        { "voice labels not an object", as(APIVoiceDto {}), with(voice, "labels", "x"), false },
        { "reasoningEffort High", as(APIStepConfigDto {}), json(R"({"reasoningEffort": "High"})"), false },
        { "operation camel case", as(APIStepConfigDto {}), json(R"({"operation": "reconstructDiarization"})"), false },
        { "timeout as text", as(APIStepConfigDto {}), json(R"({"timeout": "30"})"), false },
        { "save to transcription summary", as(APISaveToTranscriptionConfigDto {}), json(R"({"field": "summary"})"),
            false },
        { "save to transcription", as(APISaveToTranscriptionConfigDto {}), json(R"({"field": "enhancedText"})"), true },
        { "outputSchema null member", as(APIStepConfigDto {}), json(R"({"outputSchema": {"type": null}})"), false },
        { "summary status pending", as(APISummaryStatusDto {}), json(R"({"status": "pending"})"), false },
        { "summary start none", as(APISummaryJobResponseDto {}), json(R"({"status": "none"})"), false },
        { "flashcards as array", as(APIFlashcardsJobResponseDto {}),
            json(R"({"status": "completed", "flashcards": []})"), false },
        { "message role", as(APIMessageDto {}),
            json(R"({"id": "m", "role": "tool", "content": "", "createdAt": "2025-03-01T09:30:12Z"})"), false },
        { "enhance answer any id", as(APIEnhanceTranscriptionResponseDto {}),
            json(R"({"id": "not-a-uuid", "enhancedText": "e", "model": "other"})"), true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.decode(c.value), c.decodes) << c.name;

    // The item is copied out, because the decoded page is a temporary that ends with this
    // statement.
    const APITranscriptionHistoryItemDto history = APITranscriptionHistoryResponseDto::decode(pageWith(item)).items[0];
    EXPECT_EQ(history.duration, 12.5f);
    // The fraction ".5" means half a second, so it must read as 500 ms and not as 5.
    EXPECT_EQ(history.updatedAt.time().msec(), 500);
    using Item = Paths::AiGlobalControllerGetActiveJobsResponseItem;
    // A status is enough for an active job; the other members may be missing.
    EXPECT_EQ(Item::decode(json(R"({"status": "processing"})")), (Item { .status = Item::Status::processing }));
    // One unreadable item refuses the whole list. "completed" is no status of an active job, so
    // the valid first item is not returned on its own.
    EXPECT_THROW(
        Codec<QList<Item>>::decode(json(R"([{"status": "processing"}, {"status": "completed"}])"), {}), DecodingError);
}

TEST(APITranscriptionRecords, JobStreamEventsMapByType)
{
    const QByteArray data
        = R"({"jobId": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "status": "transcribing", "progress": 37.5})";
    // Builds an event block with noise around the payload: an event name that does not match the
    // type, an earlier data line, extra spaces and a trailing carriage return. Decoding has to use
    // the last data line and take the kind of event from the "type" inside it.
    const auto block = [&](const char* type) {
        return QByteArray("event: message\nid: 4\ndata: {\"old\": 1}\ndata:  {\"type\": \"") + type
            + "\", \"data\": " + data + "}  \r";
    };
    const auto status = decodeJobStreamEvent(block("status"));
    // Both conditions are asserted in this order, since the std::get below needs a filled optional
    // holding exactly this alternative.
    ASSERT_TRUE(status && std::holds_alternative<APISSEProgressEventDto>(*status));
    const auto& progress = std::get<APISSEProgressEventDto>(*status);
    EXPECT_EQ(progress.type, APISSEProgressEventDto::Type::status);
    EXPECT_EQ(progress.data.progress, 37.5);
    EXPECT_EQ(progress.encode().find("type")->toString(), QStringLiteral("status"));
    // The same data, with nothing but id, status and progress, must also do for failed and
    // completed events.
    EXPECT_TRUE(std::holds_alternative<APISSEFailedEventDto>(*decodeJobStreamEvent(block("failed"))));
    EXPECT_TRUE(std::holds_alternative<APISSECompletedEventDto>(*decodeJobStreamEvent(block("completed"))));
    // No event is a normal result here: a ping and a comment line give an empty optional, whereas
    // the cases after them throw. A reader of the stream must handle both outcomes.
    EXPECT_FALSE(decodeJobStreamEvent("data: {\"type\": \"ping\"}"));
    EXPECT_FALSE(decodeJobStreamEvent(": keep-alive"));
    EXPECT_THROW(decodeJobStreamEvent(block("started")), DecodingError);
    EXPECT_THROW(decodeJobStreamEvent("data: {\"type\": \"enhanced\", \"data\": {\"jobId\": "
                                      "\"6f9619ff-8b86-d011-b42d-00c04fc964ff\", \"enhancedText\": \"x\"}}"),
        DecodingError);
    // Each event record checks its own type, so a failed event cannot be read as a completed one
    // even when decoded directly.
    EXPECT_FALSE(decodes<APISSECompletedEventDto>(R"({"type": "failed", "data": {}})"));
}

TEST(APITranscriptionBuilders, EveryOperationBuildsItsRequest)
{
    using Q = std::optional<APIQueryItems>;
    Paths::TranscriptionControllerCreateJobParameters createJob {};
    createJob.task = Paths::TranscriptionControllerCreateJobParameters::Task::diarize;
    createJob.responseFormat = Paths::TranscriptionControllerCreateJobParameters::ResponseFormat::verboseJSON;
    createJob.numSpeakers = 3;
    Paths::TranscriptionControllerTranscribeParameters transcribe {};
    transcribe.isSkipWorkflow = false;
    Paths::TranscriptionControllerListJobsParameters listJobs {};
    listJobs.status = Paths::TranscriptionControllerListJobsParameters::Status::postProcessing;
    listJobs.page = 2;
    Paths::WorkflowControllerListRunsParameters runs {};
    runs.noteID = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    runs.status = Paths::WorkflowControllerListRunsParameters::Status::partial;
    runs.limit = 20;
    runs.offset = 0;
    // The id was given in lowercase above and is expected in uppercase without braces in the
    // query.
    const APIQueryItem noteItem { "noteId", "6F9619FF-8B86-D011-B42D-00C04FC964FF" };
    struct Case {
        APIRequestBase request;
        const char* method;
        const char* path;
        Q query;
        const char* body; // nullptr: none; "bytes": the raw body
    };
    // Numbers in a query are written as doubles, so 3 becomes "3.0" and 100 becomes "100.0", while
    // booleans become "true" or "false". Items follow the order of the parameters, and unset ones
    // are left out. Path arguments are percent-encoded, so "a/b" stays one segment as "a%2Fb". A
    // plain {} in the query column is nullopt; a builder whose optional arguments are all unset,
    // such as startSummary, yields an empty list instead.
    const Case cases[] = {
        { Paths::TranscriptionController_createJob(createJob, "form"), "POST", "/transcription/jobs",
            APIQueryItems { { "task", "diarize" }, { "response_format", "verbose_json" }, { "num_speakers", "3.0" } },
            "bytes" },
        { Paths::TranscriptionController_createJob(std::nullopt, "form"), "POST", "/transcription/jobs", {}, "bytes" },
        { Paths::TranscriptionController_createLocalTranscription(
              { "t", {}, {}, {}, APICreateLocalTranscriptionDto::EnhancementModel::openaiGptOss20b, {} }),
            "POST", "/transcription/local", {}, R"({"text": "t", "enhancementModel": "openai/gpt-oss-20b"})" },
        { Paths::TranscriptionController_enhanceTranscription("a/b", {}), "POST", "/transcription/a%2Fb/enhance", {},
            "{}" },
        { Paths::TranscriptionController_getActiveJobs(), "GET", "/transcription/jobs/active", {}, nullptr },
        { Paths::TranscriptionController_getById("abc"), "GET", "/transcription/abc", {}, nullptr },
        { Paths::TranscriptionController_getHistory(100, 2), "GET", "/transcription",
            APIQueryItems { { "limit", "100.0" }, { "page", "2.0" } }, nullptr },
        { Paths::TranscriptionController_getJobStatus("j"), "GET", "/transcription/jobs/j", {}, nullptr },
        { Paths::TranscriptionController_getYouTubeTranscript({ "https://youtu.be/x", {} }), "POST",
            "/transcription/youtube", {}, R"({"url": "https://youtu.be/x"})" },
        { Paths::TranscriptionController_jobEvents("j"), "GET", "/transcription/jobs/j/events", {}, nullptr },
        { Paths::TranscriptionController_listJobs(listJobs), "GET", "/transcription/jobs",
            APIQueryItems { { "status", "post_processing" }, { "page", "2.0" } }, nullptr },
        { Paths::TranscriptionController_saveDictationResult({ "r", "e", {}, {}, {}, {} }), "POST",
            "/transcription/dictation-save", {}, R"({"rawText": "r", "enhancedText": "e"})" },
        { Paths::TranscriptionController_transcribe(transcribe, "form"), "POST", "/transcription",
            APIQueryItems { { "skipWorkflow", "false" } }, "bytes" },
        { Paths::TranscriptionController_transcribeUrl(APITranscribeByURLDto { .url = "u" }), "POST",
            "/transcription/url", {}, R"({"url": "u", "skipWorkflow": false})" },
        { Paths::TranscriptionController_userEvents(), "GET", "/transcription/user-events", {}, nullptr },
        { Paths::TtsController_getVoices(), "GET", "/tts/voices", {}, nullptr },
        { Paths::TtsController_synthesize({ "Hello", "nova" }), "POST", "/tts/synthesize", {},
            R"({"text": "Hello", "voiceId": "nova"})" },
        { Paths::WorkflowController_cancelRun("r"), "DELETE", "/workflows/runs/r", {}, nullptr },
        { Paths::WorkflowController_getRun("r"), "GET", "/workflows/runs/r", {}, nullptr },
        { Paths::WorkflowController_getTemplate("t"), "GET", "/workflows/templates/t", {}, nullptr },
        { Paths::WorkflowController_listRuns(runs), "GET", "/workflows/runs",
            APIQueryItems { noteItem, { "status", "partial" }, { "limit", "20.0" }, { "offset", "0.0" } }, nullptr },
        { Paths::WorkflowController_listRuns(std::nullopt), "GET", "/workflows/runs", {}, nullptr },
        { Paths::WorkflowController_listTemplates(), "GET", "/workflows/templates", {}, nullptr },
        { Paths::WorkflowController_retryRun("r"), "POST", "/workflows/runs/r/retry", {}, nullptr },
        { Paths::WorkflowController_startWorkflow({}), "POST", "/workflows", {}, "{}" },
        { Paths::WorkflowController_streamRun("r"), "GET", "/workflows/runs/r/stream", {}, nullptr },
        { Paths::AiController_getConversations("n"), "GET", "/notes/n/ai/conversations", {}, nullptr },
        { Paths::AiController_getMessages("n", "c"), "GET", "/notes/n/ai/conversations/c/messages", {}, nullptr },
        { Paths::AiController_sendMessage("n", { "hi", {}, {} }), "POST", "/notes/n/ai/chat", {},
            R"({"message": "hi"})" },
        { Paths::AiController_streamChat("n", "c", "m"), "GET", "/notes/n/ai/chat/c/m/stream", {}, nullptr },
        { Paths::AiController_startSummary("n", true, std::nullopt, std::nullopt), "POST", "/notes/n/ai/summarize",
            APIQueryItems { { "regenerate", "true" } }, nullptr },
        { Paths::AiController_startSummary("n", std::nullopt, std::nullopt, APIGenerateSummaryDto {}), "POST",
            "/notes/n/ai/summarize", APIQueryItems {}, "{}" },
        { Paths::AiController_getSummaryStatus("n"), "GET", "/notes/n/ai/summarize/status", {}, nullptr },
        { Paths::AiController_streamSummary("n"), "GET", "/notes/n/ai/summarize/stream", {}, nullptr },
        { Paths::AiController_startFlashcards("n", false, "de"), "POST", "/notes/n/ai/flashcards",
            APIQueryItems { { "regenerate", "false" }, { "language", "de" } }, nullptr },
        { Paths::AiController_getFlashcardsStatus("n"), "GET", "/notes/n/ai/flashcards/status", {}, nullptr },
        { Paths::AiController_streamFlashcards("n"), "GET", "/notes/n/ai/flashcards/stream", {}, nullptr },
        { Paths::AiGlobalController_getActiveJobs(std::nullopt), "GET", "/ai/active", {}, nullptr },
        { Paths::AiGlobalController_getActiveJobs(Paths::AiGlobalControllerGetActiveJobsParameters {
              Paths::AiGlobalControllerGetActiveJobsParameters::Type::actionItems }),
            "GET", "/ai/active", APIQueryItems { { "type", "action_items" } }, nullptr },
    };
    for (const Case& c : cases) {
        // Names the operation and path in each failure, as the rows share the same checks.
        SCOPED_TRACE(c.request.operationId.toStdString() + " " + c.path);
        EXPECT_EQ(c.request.method, QByteArray(c.method));
        EXPECT_EQ(c.request.path, QString::fromLatin1(c.path));
        EXPECT_EQ(c.request.query, c.query);
        // Builders set no headers themselves, which leaves the content type to the caller or to
        // the sending step.
        EXPECT_TRUE(c.request.headers.isEmpty());
        const bool raw = c.body && QByteArray(c.body) == "bytes";
        EXPECT_EQ(c.request.rawBody.has_value(), raw);
        // body is a callable that yields the JSON, so its truth value tells whether one is set. A
        // request carries either this or rawBody, not both.
        EXPECT_EQ(bool(c.request.body), c.body && !raw);
        // EXPECT does not stop the test, so both sides are checked again before the callable is
        // run and the expected text is read.
        if (c.request.body && c.body) {
            EXPECT_EQ(reparsed(c.request.body()), json(c.body));
        }
    }
    // Here all arguments are unset, yet the query is an empty list.
    EXPECT_EQ(Paths::TranscriptionController_getHistory(std::nullopt, std::nullopt).query, APIQueryItems {});
    // Passing a parameter record without values gives an empty list, unlike the nullopt row in the
    // table, which gives no query.
    EXPECT_EQ(Paths::AiGlobalController_getActiveJobs(Paths::AiGlobalControllerGetActiveJobsParameters {}).query,
        APIQueryItems {});
}

TEST_F(APITest, TranscriptionAndAICallsOnTheWire)
{
    server.on("GET", "/transcription", [](const auto&) {
        return FakeHttpServer::Response::json(200, R"({"items": [], "total": 3, "page": 2, "pages": 2})");
    });
    const APITranscriptionHistoryResponseDto history
        = runTask(API::send(Paths::TranscriptionController_getHistory(100, 2)));
    EXPECT_EQ(history.total, 3);
    // Confirms on the wire what the table states for the builder: whole numbers keep their ".0" in
    // the target.
    EXPECT_EQ(server.requests().back().target, "/transcription?limit=100.0&page=2.0");

    server.on("GET", "/ai/active", [](const auto&) {
        return FakeHttpServer::Response::json(200,
            R"([{"jobId": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "type": "summary", "status": "pending",
                "partialText": "So far"}])");
    });
    const auto jobs
        = runTask(API::send(Paths::AiGlobalController_getActiveJobs(Paths::AiGlobalControllerGetActiveJobsParameters {
            Paths::AiGlobalControllerGetActiveJobsParameters::Type::summary })));
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].partialText, QStringLiteral("So far"));
    EXPECT_EQ(server.requests().back().target, "/ai/active?type=summary");

    server.on("GET", "/tts/voices", [](const auto&) {
        return FakeHttpServer::Response::json(200, R"([{"id": "nova", "name": "Nova", "labels": {"a": [1, null]}}])");
    });
    // The null inside labels reaches the caller as DecodingError through send(), even though the
    // server answered 200.
    EXPECT_THROW(runTask(API::send(Paths::TtsController_getVoices())), DecodingError);

    // A caller's own content type stands; a raw body goes out as it is.
    server.on("POST", "/transcription/jobs", [](const auto&) {
        return FakeHttpServer::Response::json(
            201, R"({"jobId": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "status": "x"})");
    });
    // The length is given explicitly because the first byte is zero; read as a C string, the body
    // would be empty.
    auto upload = Paths::TranscriptionController_createJob(std::nullopt, QByteArray("\x00\x01audio", 7));
    // Set on the built request before sending, and expected to arrive unchanged.
    upload.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("audio/mp4")));
    // The result is dropped, but the call must not throw: a 201 counts as success, and the status
    // "x" of a newly created job is accepted as it stands.
    runTask(API::send(upload));
    EXPECT_EQ(server.requests().back().header("Content-Type"), "audio/mp4");
    EXPECT_EQ(server.requests().back().body, QByteArray("\x00\x01audio", 7));
}
