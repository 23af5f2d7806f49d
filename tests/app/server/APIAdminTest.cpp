/*
 * Checks the admin part of the server API at three levels: records decoded from and encoded to
 * JSON, request builders, and calls sent to a fake HTTP server. The record tests start from a few
 * valid JSON samples and alter single keys to find what decoding accepts. The builder test
 * compares the method, path, query and body of requests without sending them. The last test sends
 * some of those requests through the client, including one that is first refused and has to be
 * repeated with a new token.
 */
#include "app/server/generated/APIAdmin.h"
#include "app/server/generated/APIAdminTranscription.h"
#include "app/server/generated/APIAdminWorkflows.h"
#include "app/server/generated/APIUsers.h"
#include "tests/app/server/APIFixture.h"
#include "tests/support/RunTask.h"

#include <QTimer>

#include <cmath>
#include <limits>

using namespace corvane;
using namespace corvane::test;

namespace {

// Turns decoding into a yes or no. Only DecodingError counts as a no, so any other exception still
// fails the test. All instances share one signature, which lets the case table hold them as plain
// function pointers.
template <typename T> bool readsAs(const JSONValue& value)
{
    try {
        T::decode(value);
        return true;
    } catch (const DecodingError&) {
        return false;
    }
}

// One time has fractions of a second and the other has none, so a decoder that takes just one of
// the two forms fails on this sample.
const char* const kAdminUser = R"({"id": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "email": "a@example.com",
    "authProvider": "google", "role": "admin", "isActive": true, "createdAt": "2025-03-01T09:30:12Z",
    "updatedAt": "2025-03-01T09:30:12.250Z"})";

// The status is spelled with an underscore, as it travels in JSON. There is no noteId, which the
// encoding check further down relies on.
const char* const kAdminJob = R"({"id": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "userId": "6f9619ff-8b86-d011-b42d-00c04fc964ff",
    "status": "post_processing", "progress": 40, "attempts": 1, "originalFilename": "a.m4a", "mimeType": "audio/mp4",
    "fileSize": 1024, "provider": "groq", "createdAt": "2025-03-01T09:30:12Z"})";

// sortOrder has a fraction here, so reading it as a whole number would not do.
const char* const kAdminPreset = R"({"id": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "name": "Summary", "icon": "doc",
    "color": "#aa3355", "stepType": "llm", "config": {"promptSlug": "note-summary", "maxTokens": 800},
    "isActive": true, "sortOrder": 1.5, "createdAt": "2025-03-01T09:30:12Z", "updatedAt": "2025-03-01T09:30:12Z"})";

// Holds five keys and no optional ones; the encoded size is later checked against exactly that
// number.
const char* const kAdminRelease = R"({"version": "1.4.0", "buildNumber": 140, "downloadUrl": "https://example.com/c.tar.gz",
    "signature": "c2ln", "length": 52428800})";

// The argument is pasted in as raw text and must be a complete JSON object, such as {"chat": 1}.
// The text before it stops inside "prompts", so the two closing braces added after it end first
// that object and then the whole record.
APIDashboardStatsDto adminDashboard(const char* byCategory)
{
    const QByteArray text = QByteArray(R"({"users": {"total": 10, "active": 8, "admins": 1, "newToday": 0,
        "newThisWeek": 2}, "transcriptions": {"totalJobs": 4, "todayJobs": 1, "weekJobs": 3, "completedJobs": 3,
        "failedJobs": 1, "successRate": 0.75, "byStatus": {"completed": 3}, "byProvider": {"groq": 4},
        "avgDurationByProvider": {}, "recentFailures": []}, "prompts": {"total": 3, "active": 2, "byCategory": )")
        + byCategory + "}}";
    return APIDashboardStatsDto::decode(*parseJSON(text));
}

} // namespace

TEST(APIAdminRecords, PromptFlagsKeepTheirDefaultsAndUpdatesOnlyWhatIsSet)
{
    // Has just the three required keys, so every flag read from it must come from a default.
    const JSONValue minimal = json(R"({"slug": "note-summary", "category": "summary", "content": "Summarise."})");
    const APICreatePromptDto created = APICreatePromptDto::decode(minimal);
    EXPECT_TRUE(created.isActive);
    EXPECT_FALSE(created.isDefault);
    EXPECT_FALSE(created.isUserVisible);
    // Defaults are written out on encoding, so the server receives all three flags even though the
    // input had none of them.
    EXPECT_EQ(reparsed(created.encode()), json(R"({"slug": "note-summary", "category": "summary",
        "content": "Summarise.", "isActive": true, "isDefault": false, "isUserVisible": false})"));
    // An explicit null counts as a missing key and gives the default, while an explicit false has
    // to survive.
    EXPECT_TRUE(APICreatePromptDto::decode(with(minimal, "isActive", JSONValue())).isActive);
    EXPECT_FALSE(APICreatePromptDto::decode(with(minimal, "isActive", false)).isActive);
    // Made without the flag, as a caller would.
    EXPECT_TRUE((APICreatePromptDto { .slug = "s", .category = "c", .content = "x" }).isActive);
    // The same key is required when a prompt is created and optional when it is updated.
    EXPECT_FALSE(readsAs<APICreatePromptDto>(without(minimal, "content")));
    EXPECT_FALSE(APIUpdatePromptDto::decode(without(minimal, "content")).content);

    // An update must tell unset from false: isActive set to false is sent, and the fields left
    // alone do not appear at all. Sending them with some default would overwrite values the caller
    // never meant to change.
    EXPECT_EQ(reparsed(APIUpdatePromptDto { .isActive = false }.encode()), json(R"({"isActive": false})"));
    EXPECT_EQ(reparsed(APIUpdatePromptDto {}.encode()), json("{}"));
    EXPECT_EQ(reparsed(APIAdminUpdateUserDto { .isActive = true }.encode()), json(R"({"isActive": true})"));
    EXPECT_EQ(reparsed(APIAdminUpdateTemplateDto {}.encode()), json("{}"));
    EXPECT_EQ(reparsed(APIUpdatePresetDto {}.encode()), json("{}"));
}

TEST(APIAdminRecords, KeysAndValuesAreReadExactly)
{
    const JSONValue user = json(kAdminUser);
    const JSONValue job = json(kAdminJob);
    const JSONValue page = json(R"({"jobs": [], "total": 1, "limit": 20, "offset": 0})");
    const JSONValue preset = json(kAdminPreset);
    const JSONValue release = json(kAdminRelease);
    const JSONValue prompt = json(R"({"id": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "slug": "s", "category": "c",
        "content": "x", "version": 3, "isActive": true, "isDefault": false, "isUserVisible": true, "sortOrder": 0,
        "createdAt": "2025-03-01T09:30:12Z", "updatedAt": "2025-03-01T09:30:12.5Z"})");
    // Wraps one job in a page that is valid by itself, so a failure to decode the page comes from
    // the job.
    const auto pageWith = [&](const JSONValue& value) { return with(page, "jobs", JSONValue(JSONArray { value })); };
    struct Case {
        const char* name;
        bool (*decode)(const JSONValue&);
        JSONValue value;
        bool decodes;
    };
    // Several failing rows differ from a passing sample by one key or value, which pins the cause.
    // Names must match exactly: "post_processing" decodes and "postProcessing" does not. An
    // unknown provider in one job makes the whole page fail rather than dropping that job. Numbers
    // are strict as well: "140" as text is refused for a build number, and 1.5 is refused for a
    // user count. The null in the preset's config sits inside an object inside an array, so the
    // check has to reach nested values.
    const Case cases[] = {
        { "job post_processing", &readsAs<APIAdminTranscriptionJobDto>, job, true },
        { "job postProcessing", &readsAs<APIAdminTranscriptionJobDto>, with(job, "status", "postProcessing"), false },
        { "page of jobs", &readsAs<APIAdminPaginatedJobsResponseDto>, pageWith(job), true },
        { "a provider beyond the two fails the page", &readsAs<APIAdminPaginatedJobsResponseDto>,
            pageWith(with(job, "provider", "openai")), false },
        { "job detail without options", &readsAs<APIAdminTranscriptionJobDetailDto>,
            with(job, "audioUrl", "https://example.com/a"), false },
        { "job detail", &readsAs<APIAdminTranscriptionJobDetailDto>,
            with(with(job, "audioUrl", "https://example.com/a"), "options", json("{}")), true },
        { "user role owner", &readsAs<APIAdminUserDto>, with(user, "role", "owner"), false },
        { "preset", &readsAs<APIWorkflowNodePresetDto>, preset, true },
        { "preset step preprocess", &readsAs<APIWorkflowNodePresetDto>, with(preset, "stepType", "preprocess"), false },
        { "preset without step", &readsAs<APIWorkflowNodePresetDto>, without(preset, "stepType"), false },
        { "preset config without slug", &readsAs<APIWorkflowNodePresetDto>, with(preset, "config", json("{}")), false },
        { "preset without sortOrder", &readsAs<APIWorkflowNodePresetDto>, without(preset, "sortOrder"), false },
        { "create preset with null inside config", &readsAs<APICreatePresetDto>,
            json(R"({"name": "n", "icon": "i", "color": "c", "config": {"a": [1, {"b": null}]}})"), false },
        { "release", &readsAs<APICreateReleaseDto>, release, true },
        { "release with downloadURL", &readsAs<APICreateReleaseDto>,
            with(without(release, "downloadUrl"), "downloadURL", "https://example.com/c.tar.gz"), false },
        { "release build number as text", &readsAs<APICreateReleaseDto>, with(release, "buildNumber", "140"), false },
        { "prompt without version", &readsAs<APIAdminPromptDto>, without(prompt, "version"), false },
        { "prompt", &readsAs<APIAdminPromptDto>, prompt, true },
        { "test run without text", &readsAs<APITestWorkflowDto>, json(R"({"goal": "g"})"), false },
        { "test run with a bad id", &readsAs<APITestWorkflowDto>,
            json(R"({"transcriptionText": "t", "transcriptionId": "nope"})"), false },
        { "dashboard figure as a fraction", &readsAs<APIUserStatsDto>,
            json(R"({"total": 1.5, "active": 1, "admins": 0, "newToday": 0, "newThisWeek": 0})"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.decode(c.value), c.decodes);
    }

    // Keys the server spells otherwise are ignored, not read.
    EXPECT_FALSE(APIAdminUserDto::decode(with(user, "avatarURL", "https://example.com/p.png")).avatarURL);
    EXPECT_EQ(APIAdminUserDto::decode(with(user, "avatarUrl", "https://example.com/p.png")).avatarURL,
        QStringLiteral("https://example.com/p.png"));
    // The same rule for ownerUserID: the record decodes, and the member stays empty.
    EXPECT_FALSE(APIAdminPromptDto::decode(with(prompt, "ownerUserID", "6f9619ff-8b86-d011-b42d-00c04fc964ff"))
                     .ownerUserID);
    // The sample holds the integer 3, which is read into a floating-point member.
    EXPECT_EQ(APIAdminPromptDto::decode(prompt).version, 3.0);
    // Here member and key differ by more than case: isMultiSelect is stored under multiSelect. The
    // key isMultiSelect is ignored on reading, and encoding writes multiSelect, also when the
    // value is false.
    const JSONValue config = json(R"({"promptSlug": "s", "isMultiSelect": true})");
    EXPECT_FALSE(APINodePresetConfigDto::decode(config).isMultiSelect);
    EXPECT_EQ(APINodePresetConfigDto::decode(with(config, "multiSelect", true)).isMultiSelect, true);
    EXPECT_EQ(reparsed(APINodePresetConfigDto { .promptSlug = "s", .isMultiSelect = false }.encode()),
        json(R"({"promptSlug": "s", "multiSelect": false})"));

    const APIAdminTranscriptionJobDto decodedJob = APIAdminTranscriptionJobDto::decode(job);
    EXPECT_EQ(decodedJob.status, APIAdminTranscriptionJobDto::Status::postProcessing);
    // Encoding has to give back the server's spelling, not the name of the enum value.
    EXPECT_EQ(decodedJob.encode().find("status")->toString(), QStringLiteral("post_processing"));
    // An unset optional is left out of the object altogether; it is not written as null.
    EXPECT_EQ(decodedJob.encode().find("noteId"), nullptr);

    APICreateReleaseDto plain = APICreateReleaseDto::decode(release);
    EXPECT_EQ(plain.encode().toObject().size(), 5u);
    APICreateReleaseDto noted = plain;
    // Changes one optional field only, to show that optional fields take part in the comparison.
    noted.changelog = QStringLiteral("Fixes");
    EXPECT_NE(plain, noted);
}

TEST(APIAdminRecords, DashboardsCompareByValue)
{
    // The same counts in a different key order must give equal records with equal hashes; a hash
    // that depended on the order would break lookups in a QHash or QSet.
    const APIDashboardStatsDto a = adminDashboard(R"({"summary": 2, "chat": 1})");
    const APIDashboardStatsDto b = adminDashboard(R"({"chat": 1, "summary": 2})");
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, adminDashboard(R"({"chat": 1, "summary": 3})"));
    // An empty map is kept as an empty object when encoded, not dropped like an unset optional.
    EXPECT_EQ(reparsed(adminDashboard("{}").encode()).find("prompts")->find("byCategory")->toObject().size(), 0u);
    // Encoding a valid dashboard and taking one section out shows that the section is required.
    EXPECT_FALSE(readsAs<APIDashboardStatsDto>(without(adminDashboard("{}").encode(), "transcriptions")));

    APIDashboardStatsDto zero = a;
    APIDashboardStatsDto negativeZero = a;
    // 0.0 and -0.0 compare equal but differ in their bits, so a hash taken from the raw bits would
    // break the rule that equal values have equal hashes.
    zero.transcriptions.successRate = 0.0;
    negativeZero.transcriptions.successRate = -0.0;
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(qHash(zero), qHash(negativeZero));
    APIDashboardStatsDto notANumber = a;
    notANumber.transcriptions.successRate = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal to itself, and that carries through the nested record: even the same object
    // does not equal itself.
    EXPECT_NE(notANumber, notANumber);
    EXPECT_NE(a, zero);
}

TEST(APIAdminBuilders, EveryOperationBuildsItsRequest)
{
    using Q = std::optional<APIQueryItems>;
    using Users = Paths::AdminControllerGetUsersParameters;
    using Jobs = Paths::TranscriptionAdminControllerListJobsParameters;
    using Runs = Paths::WorkflowAdminControllerListRunsParameters;
    // Given in lower case, while the expected queries below hold it in upper case.
    const QUuid someone = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    // The fields are set in a different order from the expected query, which shows that the
    // builder fixes the order: status, provider, userId, dateFrom, limit. The 400 ms in dateFrom
    // are absent from the expected text, 2024-03-01T08:00:00Z.
    Jobs jobs {};
    jobs.limit = 20;
    jobs.userID = someone;
    jobs.provider = Jobs::Provider::nexara;
    jobs.status = Jobs::Status::postProcessing;
    jobs.dateFrom = QDateTime(QDate(2024, 3, 1), QTime(8, 0, 0, 400), Qt::UTC);
    // Filled by position; the two empty values at the end are optional fields, and the expected
    // body has no keys for them.
    const APICreateReleaseDto release { "1.4.0", 140, "https://example.com/c.tar.gz", "c2ln", 1024, {}, {} };
    // The query distinguishes no query at all ({}) from an empty list (APIQueryItems {}). A null
    // body means the request must have none, which is not the same as an empty JSON object.
    struct Case {
        APIRequestBase request;
        const char* method;
        const char* path;
        Q query;
        const char* body; // nullptr: none
        bool answered;
    };
    // Absent parameters are not treated alike: getUsers without parameters has no query, with an
    // empty parameter set it has an empty list, and listTemplates without a category also has an
    // empty list. An empty search text is still sent as an item. Numbers are floating-point, so
    // page 2 goes into the query as "2.0" and offset 0 as "0.0", not left out. In the stream
    // request the token keeps its space, because query items are held unescaped at this stage.
    const Case cases[] = {
        { Paths::AdminController_login({ "root", "secret" }), "POST", "/admin/login", {},
            R"({"username": "root", "password": "secret"})", true },
        { Paths::AdminController_getUsers(std::nullopt), "GET", "/admin/users", {}, nullptr, true },
        { Paths::AdminController_getUsers(Users {}), "GET", "/admin/users", APIQueryItems {}, nullptr, true },
        { Paths::AdminController_getUsers(Users { .page = 2, .limit = 20 }), "GET", "/admin/users",
            APIQueryItems { { "page", "2.0" }, { "limit", "20.0" } }, nullptr, true },
        { Paths::AdminController_getUsers(Users { .role = Users::Role::admin, .isActive = false }), "GET",
            "/admin/users", APIQueryItems { { "role", "admin" }, { "isActive", "false" } }, nullptr, true },
        { Paths::AdminController_getUsers(Users { .search = "" }), "GET", "/admin/users",
            APIQueryItems { { "search", "" } }, nullptr, true },
        { Paths::AdminController_getUser("u1"), "GET", "/admin/users/u1", {}, nullptr, true },
        { Paths::AdminController_updateUser("u1", { APIAdminUpdateUserDto::Role::user, {} }), "PATCH",
            "/admin/users/u1", {}, R"({"role": "user"})", true },
        { Paths::AdminController_getDashboardStats(), "GET", "/admin/stats", {}, nullptr, true },
        { Paths::AdminController_getPrompts(), "GET", "/admin/prompts", {}, nullptr, true },
        { Paths::AdminController_getPrompt("p1"), "GET", "/admin/prompts/p1", {}, nullptr, true },
        { Paths::AdminController_createPrompt({ .slug = "s", .category = "c", .content = "x" }), "POST",
            "/admin/prompts", {},
            R"({"slug": "s", "category": "c", "content": "x", "isActive": true, "isDefault": false,
                "isUserVisible": false})",
            true },
        { Paths::AdminController_updatePrompt("p1", { .sortOrder = 2 }), "PATCH", "/admin/prompts/p1", {},
            R"({"sortOrder": 2.0})", true },
        { Paths::AdminController_deletePrompt("p1"), "DELETE", "/admin/prompts/p1", {}, nullptr, false },
        { Paths::TranscriptionAdminController_listJobs(jobs), "GET", "/admin/transcription/jobs",
            APIQueryItems { { "status", "post_processing" }, { "provider", "nexara" },
                { "userId", "6F9619FF-8B86-D011-B42D-00C04FC964FF" }, { "dateFrom", "2024-03-01T08:00:00Z" },
                { "limit", "20.0" } },
            nullptr, true },
        { Paths::TranscriptionAdminController_listJobs(Jobs { .limit = 20, .offset = 40 }), "GET",
            "/admin/transcription/jobs", APIQueryItems { { "limit", "20.0" }, { "offset", "40.0" } }, nullptr, true },
        { Paths::TranscriptionAdminController_listJobs(std::nullopt), "GET", "/admin/transcription/jobs", {}, nullptr,
            true },
        // An identifier stays one path segment, whatever it holds.
        { Paths::TranscriptionAdminController_getJob("a/b"), "GET", "/admin/transcription/jobs/a%2Fb", {}, nullptr,
            true },
        { Paths::TranscriptionAdminController_getStats(), "GET", "/admin/transcription/stats", {}, nullptr, true },
        { Paths::WorkflowAdminController_listTemplates(std::nullopt), "GET", "/admin/workflows/templates",
            APIQueryItems {}, nullptr, true },
        { Paths::WorkflowAdminController_listTemplates("summary"), "GET", "/admin/workflows/templates",
            APIQueryItems { { "category", "summary" } }, nullptr, true },
        { Paths::WorkflowAdminController_createTemplate({ .slug = "s", .category = "c", .name = "n" }), "POST",
            "/admin/workflows/templates", {}, R"({"slug": "s", "category": "c", "name": "n", "steps": []})", true },
        { Paths::WorkflowAdminController_getTemplate("t1"), "GET", "/admin/workflows/templates/t1", {}, nullptr, true },
        { Paths::WorkflowAdminController_updateTemplate("t1", { .isActive = false }), "PATCH",
            "/admin/workflows/templates/t1", {}, R"({"isActive": false})", true },
        { Paths::WorkflowAdminController_deleteTemplate("t1"), "DELETE", "/admin/workflows/templates/t1", {}, nullptr,
            false },
        { Paths::WorkflowAdminController_duplicateTemplate("t1"), "POST", "/admin/workflows/templates/t1/duplicate",
            {}, nullptr, true },
        { Paths::WorkflowAdminController_testTemplate("t1", { "Hello there", {}, {} }), "POST",
            "/admin/workflows/templates/t1/test", {}, R"({"transcriptionText": "Hello there"})", true },
        { Paths::WorkflowAdminController_listRuns(std::nullopt), "GET", "/admin/workflows/runs", {}, nullptr, true },
        { Paths::WorkflowAdminController_listRuns(Runs {}), "GET", "/admin/workflows/runs", APIQueryItems {}, nullptr,
            true },
        { Paths::WorkflowAdminController_listRuns(Runs { .status = Runs::Status::partial, .limit = 20 }), "GET",
            "/admin/workflows/runs", APIQueryItems { { "status", "partial" }, { "limit", "20.0" } }, nullptr, true },
        { Paths::WorkflowAdminController_listRuns(Runs { .templateID = someone, .offset = 0 }), "GET",
            "/admin/workflows/runs",
            APIQueryItems { { "templateId", "6F9619FF-8B86-D011-B42D-00C04FC964FF" }, { "offset", "0.0" } }, nullptr,
            true },
        { Paths::WorkflowAdminController_getRun("r1"), "GET", "/admin/workflows/runs/r1", {}, nullptr, true },
        { Paths::WorkflowAdminController_cancelRun("r1"), "POST", "/admin/workflows/runs/r1/cancel", {}, nullptr,
            true },
        { Paths::WorkflowAdminController_retryRun("r1"), "POST", "/admin/workflows/runs/r1/retry", {}, nullptr, true },
        { Paths::WorkflowAdminController_resumeFromStep("r1", "s2"), "POST", "/admin/workflows/runs/r1/resume-from/s2",
            {}, nullptr, true },
        { Paths::WorkflowAdminController_getResumeInfo("r1"), "GET", "/admin/workflows/runs/r1/resume-info", {},
            nullptr, false },
        { Paths::WorkflowAdminController_streamRun("r1", "tok en"), "GET", "/admin/workflows/runs/r1/stream",
            APIQueryItems { { "token", "tok en" } }, nullptr, false },
        { Paths::WorkflowAdminController_getModels(), "GET", "/admin/workflows/models", {}, nullptr, false },
        { Paths::WorkflowAdminController_listPresets(std::nullopt), "GET", "/admin/workflows/presets",
            APIQueryItems {}, nullptr, true },
        { Paths::WorkflowAdminController_listPresets(false), "GET", "/admin/workflows/presets",
            APIQueryItems { { "activeOnly", "false" } }, nullptr, true },
        { Paths::WorkflowAdminController_createPreset({ .name = "n", .icon = "i", .color = "c" }), "POST",
            "/admin/workflows/presets", {}, R"({"name": "n", "icon": "i", "color": "c", "config": {}})", true },
        { Paths::WorkflowAdminController_getPreset("p1"), "GET", "/admin/workflows/presets/p1", {}, nullptr, true },
        { Paths::WorkflowAdminController_updatePreset("p1", { .config = APINodePresetConfigDto { .promptSlug = "s" } }),
            "PATCH", "/admin/workflows/presets/p1", {}, R"({"config": {"promptSlug": "s"}})", true },
        { Paths::WorkflowAdminController_deletePreset("p1"), "DELETE", "/admin/workflows/presets/p1", {}, nullptr,
            false },
        { Paths::WorkflowAdminController_seedPresets(), "POST", "/admin/workflows/presets/seed", {}, nullptr, false },
        { Paths::UpdatesController_createRelease(release), "POST", "/updates/releases", {},
            R"({"version": "1.4.0", "buildNumber": 140.0, "downloadUrl": "https://example.com/c.tar.gz",
                "signature": "c2ln", "length": 1024.0})",
            false },
    };
    // Collects the distinct operation names. Some operations fill several rows, so the number of
    // rows would not show whether one is missing.
    QSet<QString> operations;
    for (const Case& c : cases) {
        // Names the operation and path in a failure message, since the rows themselves carry no
        // title.
        SCOPED_TRACE(c.request.operationId.toStdString() + " " + c.path);
        operations.insert(c.request.operationId);
        EXPECT_EQ(c.request.method, QByteArray(c.method));
        EXPECT_EQ(c.request.path, QString::fromLatin1(c.path));
        EXPECT_EQ(c.request.query, c.query);
        EXPECT_TRUE(c.request.headers.isEmpty());
        EXPECT_FALSE(c.request.rawBody);
        // An assertion that stops the test, because the body is a callable invoked just below and
        // the two sides have to agree on whether there is one.
        ASSERT_EQ(bool(c.request.body), c.body != nullptr);
        if (c.body) {
            // Both sides are compared as parsed JSON, so spacing and line breaks in the table do
            // not matter.
            EXPECT_EQ(reparsed(c.request.body()), json(c.body));
        }
    }
    // Has to be raised together with the table when an operation is added, and it catches a row
    // that was deleted or a builder that reuses another's name.
    EXPECT_EQ(operations.size(), 35);
    // Whether a send decodes an answer is in the request's type.
    static_assert(std::is_same_v<decltype(Paths::AdminController_deletePrompt(""))::ResponseType, void>);
    // These checks run at compile time, and decltype does not evaluate the call, so no request is
    // built for them.
    static_assert(std::is_same_v<decltype(Paths::AdminController_getPrompts())::ResponseType,
        QList<APIAdminPromptDto>>);
    static_assert(std::is_same_v<decltype(Paths::UpdatesController_createRelease(release))::ResponseType, void>);
    static_assert(std::is_same_v<decltype(Paths::WorkflowAdminController_streamRun("", ""))::ResponseType, void>);
}

TEST_F(APITest, AdminCallsOnTheWire)
{
    // Answers with one page holding the sample user, so decoding a list of records is covered
    // along with the request.
    server.on("GET", "/admin/users", [](const auto&) {
        return FakeHttpServer::Response::json(200,
            QByteArray(R"({"items": [)") + kAdminUser + R"(], "total": 1, "page": 1, "pages": 1})");
    });
    const APIPaginatedUsersDto users = runTask(API::send(Paths::AdminController_getUsers(
        Paths::AdminControllerGetUsersParameters { .search = "ann lee", .isActive = true })));
    // Stops here if the list has the wrong size, as the next line reads its first element.
    ASSERT_EQ(users.items.size(), 1);
    EXPECT_EQ(users.items[0].role, APIAdminUserDto::Role::admin);
    EXPECT_EQ(users.pages, 1.0);
    // The target is the raw text on the wire, where the space has become %20 and the unset page,
    // limit and role are missing. The next line reads the same value after the server has decoded
    // it.
    EXPECT_EQ(server.requests().back().target, "/admin/users?search=ann%20lee&isActive=true");
    EXPECT_EQ(server.requests().back().query.find("search")->second, "ann lee");

    // Any success deletes, whatever the body holds.
    server.onSequence("DELETE", "/admin/prompts/p1",
        { FakeHttpServer::Response::text(204, ""), FakeHttpServer::Response::json(200, R"({"deleted": true})") });
    // The two calls take the prepared answers in turn, first 204 with no body and then 200 with a
    // JSON body. Neither may throw, so the content of a successful answer must not matter to
    // sendVoid.
    runTask(API::sendVoid(Paths::AdminController_deletePrompt("p1")));
    runTask(API::sendVoid(Paths::AdminController_deletePrompt("p1")));

    // A stale token is refreshed once and the call made again.
    server.onSequence("GET", "/admin/stats",
        { FakeHttpServer::Response::json(401, "{}"),
            FakeHttpServer::Response::json(200, writeJSON(adminDashboard(R"({"chat": 1})").encode())) });
    // The token is shared by the whole process and has to be in place before the call, so that the
    // first request goes out with the stale value and gets the 401.
    AuthDelegate::shared().accessToken = QStringLiteral("stale");
    int refreshes = 0;
    // The new token is stored before completion reports success, so the repeated request can pick
    // it up. Completion is put off to the next turn of the event loop, which makes the caller
    // really wait for the refresh instead of getting its answer inside the callback.
    AuthDelegate::shared().onTokenRefreshNeeded = [&refreshes](auto completion) {
        ++refreshes;
        AuthDelegate::shared().accessToken = QStringLiteral("fresh");
        QTimer::singleShot(0, [completion] { completion(true); });
    };
    // The first answer is a 401, so a decoded dashboard can only come from the second request.
    const APIDashboardStatsDto stats = runTask(API::send(Paths::AdminController_getDashboardStats()));
    EXPECT_EQ(stats.prompts.byCategory.value(QStringLiteral("chat")), 1);
    // Exactly one refresh for the one refusal; a second would mean that the repeated call was
    // refused or the refresh was asked for twice.
    EXPECT_EQ(refreshes, 1);
    // The last request recorded is the repeated one, and it must carry the new token rather than a
    // header kept from the first attempt.
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer fresh");
}
