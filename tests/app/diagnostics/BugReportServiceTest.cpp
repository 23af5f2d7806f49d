/*
 * Runs BugReportService against a fake HTTP server and checks what it sends, which error each kind
 * of answer becomes, and what it logs. In the sending tests the fixture builds the service and
 * sendError turns a thrown BugReportError into a value that can be compared. The later tests cover
 * the parts that fill a report: screenshot, app state, user identity and recent log entries. The
 * profile id source is static state shared by the whole process, so the test that sets it must
 * clear it again.
 */
#include "app/diagnostics/BugReportService.h"

#include "platform/defaults/UserDefaults.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::FakeHttpServer;
using Case = BugReportService::BugReportError::Case;

// The two report variants differ only in the screenshot, so any difference between their request
// bodies comes from it.
BugReportData report(bool withScreenshot)
{
    BugReportData data;
    data.reportId = QStringLiteral("BR-20260301-093012");
    data.timestamp = QDateTime(QDate(2026, 3, 1), QTime(9, 30, 12), Qt::UTC);
    data.description = QStringLiteral("Export froze");
    if (withScreenshot)
        data.screenshot = QByteArray("\xff\xd8jpeg");
    return data;
}

// GoogleTest builds a new fixture for each test, so every test has its own server and request
// counts start from zero.
class BugReportServiceTest : public ::testing::Test {
protected:
    BugReportService make(std::optional<QString> token = QStringLiteral("xaat-secret"))
    {
        BugReportService::Options options;
        // The token is captured by value because the service asks for it after make() has
        // returned, when the parameter is gone.
        options.tokenProvider = [token] { return token; };
        options.ingestBaseUrl = server.baseUrl();
        return BugReportService(options);
    }

    // The error a send ends with; none when it succeeds.
    std::optional<BugReportService::BugReportError> sendError(BugReportService& service, bool withScreenshot = false)
    {
        // Only BugReportError is turned into a result. Any other exception type leaves this
        // function and makes the test fail.
        try {
            test::runTask(service.sendReport(report(withScreenshot)));
        } catch (const BugReportService::BugReportError& error) {
            return error;
        }
        return std::nullopt;
    }

    // Used both to register the server's answer and to build the expected ingest URL, so the two
    // cannot drift apart.
    static constexpr const char* path = "/v1/datasets/corvane-logs/ingest";
    FakeHttpServer server;
};

TEST_F(BugReportServiceTest, SendsOneEventWithTheBearerToken)
{
    server.on("POST", path,
        [](const auto&) { return FakeHttpServer::Response::json(200, R"({"ingested":1,"failed":0,"failures":[]})"); });
    BugReportService service = make();
    EXPECT_EQ(service.ingestURL(), QUrl(server.baseUrl().toString() + path));

    test::LogCapture log(".BugReportService");
    EXPECT_EQ(test::runTask(service.sendReport(report(false))), "BR-20260301-093012");
    EXPECT_EQ(test::runTask(service.sendReport(report(true))), "BR-20260301-093012");
    EXPECT_TRUE(log.lines().contains("Bug report sent successfully: BR-20260301-093012"));
    // The token belongs in the Authorization header alone; no captured log line may contain it,
    // for either of the two sends.
    for (const auto& line : log.lines())
        EXPECT_FALSE(line.contains("xaat-secret"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer xaat-secret");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // Request 0 comes from the report without a screenshot and request 1 from the one with it.
    // Each body must be an array holding one event, not a bare object.
    for (int i = 0; i < 2; ++i) {
        const QJsonDocument body = QJsonDocument::fromJson(requests[i].body);
        ASSERT_TRUE(body.isArray());
        ASSERT_EQ(body.array().size(), 1);
        // Keys come back sorted, and screenshot_base64 sorts after report_id, so appending it
        // keeps the expected order.
        QStringList expected { "_time", "description", "meta_json", "report_id" };
        if (i == 1)
            expected.append("screenshot_base64");
        EXPECT_EQ(body.array().first().toObject().keys(), expected);
    }
}

TEST_F(BugReportServiceTest, WithoutATokenNothingIsSent)
{
    // A missing token and an empty one must behave alike: no ingest URL, a notConfigured error and
    // a single log line.
    for (const std::optional<QString>& token : { std::optional<QString>(), std::optional<QString>("") }) {
        BugReportService service = make(token);
        EXPECT_EQ(service.ingestURL(), std::nullopt);
        test::LogCapture log(".BugReportService");
        const auto error = sendError(service);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), Case::notConfigured);
        EXPECT_EQ(log.lines(), QStringList { "Cannot send bug report: Axiom not configured" });
    }
    // Checked after both rounds, so it shows that neither token value led to a request.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(BugReportServiceTest, RefusesToSendTheTokenInTheClear)
{
    BugReportService::Options options;
    options.tokenProvider = [] { return std::optional<QString>("xaat-secret"); };
    // A token is present this time, yet a plain http address for this host still leaves the
    // service without an ingest URL. The send then ends in the same notConfigured case as a
    // missing token.
    options.ingestBaseUrl = QUrl("http://logs.example.com");
    BugReportService service(options);
    EXPECT_EQ(service.ingestURL(), std::nullopt);
    EXPECT_EQ(sendError(service)->errorCase(), Case::notConfigured);
}

// A send succeeds only when the status is 200 and the body reports one ingested record, none
// failed and no failure entries. The table breaks one of these conditions at a time and names the
// expected error case.
TEST_F(BugReportServiceTest, AnswersOtherThanOneAcceptedRecordFail)
{
    struct Answer {
        int status;
        QByteArray body;
        Case expected;
        QString detail;
    };
    // The status is judged before the body: 201 with an otherwise good body is a serverError,
    // while 200 with a bad body is an invalidResponse. For a serverError the detail is the body
    // text. An empty body gives an empty detail, whereas the three bytes in the last row, which
    // are not valid UTF-8, give "no body".
    const Answer answers[] = {
        { 200, R"({"ingested":0,"failed":0})", Case::invalidResponse, {} },
        { 200, R"({"ingested":1,"failed":1})", Case::invalidResponse, {} },
        { 200, R"({"ingested":1,"failed":0,"failures":[{"error":"bad"}]})", Case::invalidResponse, {} },
        { 200, "accepted", Case::invalidResponse, {} },
        { 201, R"({"ingested":1,"failed":0})", Case::serverError, R"({"ingested":1,"failed":0})" },
        { 204, "", Case::serverError, "" },
        { 500, "", Case::serverError, "" },
        { 500, QByteArray("\xff\xfe\xfa", 3), Case::serverError, "no body" },
    };
    BugReportService service = make();
    for (const Answer& answer : answers) {
        // Registers the handler anew in each round, with its own copy of the row, so the next send
        // gets this row's answer.
        server.on(
            "POST", path, [answer](const auto&) { return FakeHttpServer::Response::text(answer.status, answer.body); });
        // Created inside the loop so that the exact comparison below sees the lines of this round
        // alone.
        test::LogCapture log(".BugReportService");
        const auto error = sendError(service);
        ASSERT_TRUE(error) << answer.status;
        EXPECT_EQ(error->errorCase(), answer.expected) << answer.status << " " << answer.body.toStdString();
        if (answer.expected == Case::serverError) {
            EXPECT_EQ(error->statusCode(), answer.status);
            EXPECT_EQ(error->detail(), answer.detail);
            // With an empty detail the text still keeps its separator, so a 204 logs "Axiom
            // returned 204: " with a trailing space.
            EXPECT_EQ(log.lines(),
                QStringList { QStringLiteral("Axiom returned %1: %2").arg(answer.status).arg(answer.detail) });
            EXPECT_EQ(
                error->description(), QStringLiteral("Server error (%1): %2").arg(answer.status).arg(answer.detail));
        } else {
            // An invalidResponse is reported through the exception alone and writes no log line.
            EXPECT_TRUE(log.lines().isEmpty());
        }
    }
}

TEST_F(BugReportServiceTest, UnreachableServiceIsANetworkError)
{
    BugReportService::Options options;
    options.tokenProvider = [] { return std::optional<QString>("xaat-secret"); };
    // The address is taken while the server still runs. Once the server has stopped, nothing
    // answers there and the connection itself fails, so no HTTP status is involved.
    QUrl closed = server.baseUrl();
    server.stop();
    options.ingestBaseUrl = closed;
    BugReportService service(options);
    test::LogCapture log(".BugReportService");
    const auto error = sendError(service);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), Case::networkError);
    ASSERT_EQ(log.lines().size(), 1);
    // Only the beginning is compared, because the rest is the network layer's own wording, which
    // can differ between systems.
    EXPECT_TRUE(log.lines().first().startsWith("Network error sending bug report: "));
    EXPECT_TRUE(error->description().startsWith("Network error: "));
}

// Names the format so that the bytes are read as JPEG. If they cannot be decoded the image stays
// null with size 0 x 0, and the caller's size check fails.
QImage decodeJpeg(const QByteArray& jpeg)
{
    QImage image;
    image.loadFromData(jpeg, "JPEG");
    return image;
}

TEST(BugReportScreenshot, ScaledDownToEightHundredWideNeverUp)
{
    // The width is capped at 800 and the height follows the same factor: 1600 x 1000 is halved to
    // 800 x 500. Sizes at or below 800 wide, such as 800 x 3, stay as they are.
    EXPECT_EQ(BugReportService::screenshotSize({ 1600, 1000 }), QSize(800, 500));
    EXPECT_EQ(BugReportService::screenshotSize({ 600, 400 }), QSize(600, 400));
    EXPECT_EQ(BugReportService::screenshotSize({ 800, 3 }), QSize(800, 3));

    // Capturing works without a token, so the provider returns none and no request is made.
    BugReportService service({ {}, [] { return std::optional<QString>(); }, QUrl("https://example.com"), nullptr });
    struct Window {
        QSize size;
        QSize expected;
    };
    for (const Window& w : { Window { { 1600, 900 }, { 800, 450 } }, Window { { 600, 300 }, { 600, 300 } } }) {
        QWidget window;
        // Lets show() make the widget visible to Qt without putting a real window on the screen.
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.setStyleSheet("background: #3B82F6;");
        window.resize(w.size);
        window.show();
        test::LogCapture log(".BugReportService");
        const auto jpeg = test::runTask(service.captureScreenshot(&window));
        ASSERT_TRUE(jpeg);
        const QImage image = decodeJpeg(*jpeg);
        // The decoded picture must follow the same rule as screenshotSize: 1600 x 900 becomes 800
        // x 450, and 600 x 300 is not enlarged.
        EXPECT_EQ(image.size(), w.expected);
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().first().startsWith("Screenshot captured: "));
        EXPECT_TRUE(log.lines().first().endsWith("KB"));
    }

    // This widget is never shown. The capture then returns nullopt without throwing, and one log
    // line gives the reason, so a report can still go out without a picture.
    QWidget hidden;
    hidden.resize(400, 300);
    test::LogCapture log(".BugReportService");
    EXPECT_EQ(test::runTask(service.captureScreenshot(&hidden)), std::nullopt);
    EXPECT_EQ(log.lines(), QStringList { "Skipping screenshot: window has no on-screen device (windowNumber=0)" });
}

// A state source steered by two fields. Setting note also supplies the title and turns recording
// on, while progress is independent of it.
class FakeState : public BugReportStateSource {
public:
    std::optional<QUuid> note;
    qint64 progress = 0;
    std::optional<QUuid> currentNoteId() const override { return note; }
    std::optional<QString> currentNoteTitle() const override
    {
        return note ? std::optional<QString>("Standup") : std::nullopt;
    }
    bool isRecording() const override { return note.has_value(); }
    qint64 transcriptionProgress() const override { return progress; }
    std::optional<QString> lastRecordingError() const override { return std::nullopt; }
};

TEST(BugReportState, AppStateAndIdentity)
{
    // A null source is allowed and gives an idle state: no note, not recording, no transcriptions.
    const auto none = BugReportService::captureAppState(nullptr);
    EXPECT_EQ(none.currentNoteId, std::nullopt);
    EXPECT_FALSE(none.isRecording);
    EXPECT_EQ(none.activeTranscriptions, 0);

    FakeState state;
    state.note = QUuid("{0f8fad5b-d9cb-469f-a165-70867728950e}");
    // Progress is a measure, not a count: 73 must come out as one active transcription, not as 73.
    state.progress = 73;
    const auto captured = BugReportService::captureAppState(&state);
    // The id is expected in upper case without braces, whereas QUuid's own default text is lower
    // case with braces.
    EXPECT_EQ(captured.currentNoteId, QString("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_EQ(captured.currentNoteTitle, QString("Standup"));
    EXPECT_TRUE(captured.isRecording);
    EXPECT_EQ(captured.activeTranscriptions, 1);

    // Id and email fall back to "anonymous" separately, so a known email is kept even when the id
    // is missing.
    const auto anonymous = BugReportService::currentUserIdentity(std::nullopt, std::nullopt);
    EXPECT_EQ(anonymous.id, "anonymous");
    EXPECT_EQ(anonymous.email, "anonymous");
    const auto emailOnly = BugReportService::currentUserIdentity(std::nullopt, QString("ada@example.com"));
    EXPECT_EQ(emailOnly.id, "anonymous");
    EXPECT_EQ(emailOnly.email, "ada@example.com");
    const auto both = BugReportService::currentUserIdentity(QString("ABC-1"), QString("ada@example.com"));
    EXPECT_EQ(both.id, "ABC-1");
}

// The signed-in profile's id reaches a report only through the source the
// application sets; without one the report names nobody.
TEST(BugReportIdentity, ProfileIdComesFromTheSetSource)
{
    test::TestHome home;
    EXPECT_EQ(BugReportService::currentUserIdentity().id, "anonymous");
    BugReportService::setProfileIdSource([] { return std::optional<QString>("ABC-2"); });
    EXPECT_EQ(BugReportService::currentUserIdentity().id, "ABC-2");
    // An empty function removes the source. Besides checking the fallback, this keeps ABC-2 from
    // reaching tests that run later in the same process.
    BugReportService::setProfileIdSource({});
    EXPECT_EQ(BugReportService::currentUserIdentity().id, "anonymous");
}

TEST(BugReportLogs, NewestFiftyOldestFirstWithRawNames)
{
    test::TestHome home;
    UserDefaults defaults(QDir(home.path()).filePath("defaults.json"));
    RemoteLogger::Options o;
    o.ownThread = false;
    o.tokenProvider = [] { return std::optional<QString>(); };
    RemoteLogger logger(defaults, Bundle(), std::nullopt, o);
    // Each append finishes before the next begins, which fixes the order. Odd entries are warnings
    // and even ones debug, and only entry 54 has metadata.
    for (int i = 0; i < 55; ++i)
        test::runTask(logger.append(QStringLiteral("entry %1").arg(i),
            i % 2 ? RemoteLogger::Level::warning : RemoteLogger::Level::debug, RemoteLogger::Category::sync,
            i == 54 ? RemoteLogger::Metadata { { "k", "v" } } : RemoteLogger::Metadata {}));

    // The service receives a pointer to the logger, which is declared earlier and so outlives it.
    BugReportService service({ {}, [] { return std::optional<QString>(); }, QUrl("https://example.com"), &logger });
    const auto logs = test::runTask(service.recentLogs());
    // Of 55 entries the newest 50 remain, so entries 0 to 4 drop out and the list runs from entry
    // 5, an odd one and thus a warning, to entry 54.
    ASSERT_EQ(logs.size(), 50);
    EXPECT_EQ(logs.first().message, "entry 5");
    EXPECT_EQ(logs.first().level, "warning");
    EXPECT_EQ(logs.last().message, "entry 54");
    EXPECT_EQ(logs.last().level, "debug");
    EXPECT_EQ(logs.last().category, "sync");
    EXPECT_EQ(logs.last().metadata, (QMap<QString, QString> { { "k", "v" } }));
    // Metadata that was empty when logged comes back as nullopt, not as an empty map.
    EXPECT_EQ(logs.first().metadata, std::nullopt);
}

} // namespace
} // namespace corvane
