/*
 * Submits bug reports to a local fake HTTP server and checks both the request that goes out and
 * how each answer becomes a returned id or a typed exception. A Submitter ties a submission to a
 * base URL and a fixed token, report() supplies the data, and failureOf() runs the submission and
 * hands back the exception. Two cases do without the server: a port nobody listens on, and a
 * hand-written transport. A canned answer has to be registered before the submission runs, because
 * the request is made inside runTask.
 */
#include "core/telemetry/SupportBugReport.h"

#include "core/json/DecodingError.h"
#include "platform/network/UrlError.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RunTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::FakeHttpServer;
using corvane::test::runTask;

namespace {

const std::string kBugReportIngestPath = "/v1/datasets/corvane-logs/ingest";

SupportBugReport report(const QString& description)
{
    // The 500 ms matter: the first test expects 09:30:12Z on the wire, so the fraction has to be
    // cut off, where rounding half up would give second 13.
    return { QStringLiteral("R-42"), QDateTime(QDate(2025, 3, 1), QTime(9, 30, 12, 500), Qt::UTC), description,
        { { QStringLiteral("os"), QStringLiteral("Debian 12") } }, {} };
}

struct Submitter {
    // The token is captured by value, so the provider lambda stays valid after the constructor
    // returns. Both std::nullopt and an empty string can be passed to act out a missing token.
    explicit Submitter(QUrl base, std::optional<QString> token = QStringLiteral("ingest-token"))
        : submission(
            SupportBugReportSubmission::networkTransport(), [token] { return token; },
            RemoteLogger::Endpoint { std::move(base), QStringLiteral("corvane-logs") })
    {
    }
    SupportBugReportSubmission submission;
};

// Catches only the expected type. Another exception passes through to gtest and fails the test, so
// the template argument is itself a check. The error is returned by value and outlives the
// handler.
template <typename Error> Error failureOf(SupportBugReportSubmission& submission, const SupportBugReport& report)
{
    try {
        runTask(submission.submit(report));
    } catch (const Error& error) {
        return error;
    }
    // Stands outside the try block, so the handler above cannot swallow it even when Error is a
    // base class such as std::exception.
    throw std::runtime_error("expected a failure");
}

} // namespace

TEST(SupportBugReport, SendsOneTrimmedEventAndReturnsItsId)
{
    FakeHttpServer server;
    server.on("POST", kBugReportIngestPath, [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::json(200, R"({"ingested":1,"failed":0})");
    });
    Submitter s(server.baseUrl());
    SupportBugReport r = report(QStringLiteral("  \n The pill froze.\t\n"));
    // Removes the "os" entry that report() puts in, which is why meta_json is expected with an
    // empty "system" object.
    r.system.clear();
    EXPECT_EQ(runTask(s.submission.submit(r)), QStringLiteral("R-42"));

    // ASSERT rather than EXPECT, since the next line indexes the first request.
    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.header("Authorization"), "Bearer ingest-token");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    const QJsonArray events = QJsonDocument::fromJson(request.body).array();
    // Also catches a body that is not valid JSON: fromJson then yields a null document, whose
    // array is empty.
    ASSERT_EQ(events.size(), 1);
    const QJsonObject event = events[0].toObject();
    EXPECT_EQ(event.value(QStringLiteral("_time")).toString(), QStringLiteral("2025-03-01T09:30:12Z"));
    EXPECT_EQ(event.value(QStringLiteral("report_id")).toString(), QStringLiteral("R-42"));
    EXPECT_EQ(event.value(QStringLiteral("description")).toString(), QStringLiteral("The pill froze."));
    // meta_json is a string that holds JSON, not a nested object; toString() on an object would
    // return an empty string and fail here.
    EXPECT_EQ(event.value(QStringLiteral("meta_json")).toString(), QStringLiteral(R"({"system":{},"user":{}})"));
}

TEST(SupportBugReport, OnlyAFullAcknowledgementOfStatus200IsSuccess)
{
    FakeHttpServer server;
    Submitter s(server.baseUrl());
    // Registers the same route again for each step, so the test relies on the newest handler
    // answering. Status and body are captured by value because the handler runs after this lambda
    // has returned; the body pointers refer to string literals and stay valid.
    const auto answer = [&](int status, const char* body) {
        server.on("POST", kBugReportIngestPath,
            [status, body](const FakeHttpServer::Request&) { return FakeHttpServer::Response::json(status, body); });
    };
    const SupportBugReport r = report(QStringLiteral("Crash on stop"));

    // 201 and 204 are success codes in HTTP, yet they fail here like 503: the status must be
    // exactly 200.
    for (int status : { 201, 204, 503 }) {
        answer(status, "");
        const auto error = failureOf<SupportBugReportError>(s.submission, r);
        EXPECT_EQ(error.errorCase(), SupportBugReportError::Case::httpStatus);
        EXPECT_EQ(error.statusCode(), status);
    }

    // With status 200 the counts decide. One event was sent, so expected() is 1 while ingested()
    // is 0.
    answer(200, R"({"ingested":0,"failed":1})");
    const auto incomplete = failureOf<AxiomIngestError>(s.submission, r);
    EXPECT_EQ(incomplete.ingested(), 0);
    EXPECT_EQ(incomplete.expected(), 1);
    EXPECT_EQ(incomplete.failed(), 1);

    // A count sent as the string "1" is a decoding error and is not converted to a number.
    answer(200, R"({"ingested":"1","failed":0})");
    failureOf<DecodingError>(s.submission, r);

    answer(200, R"({"ingested":1,"failed":0,"failures":[]})");
    EXPECT_EQ(runTask(s.submission.submit(r)), QStringLiteral("R-42"));
}

TEST(SupportBugReport, NothingIsSentWithoutTokenOrDescription)
{
    FakeHttpServer server;
    // The description is blank too, so notConfigured shows that the token is checked before the
    // description.
    Submitter noToken(server.baseUrl(), std::nullopt);
    EXPECT_EQ(failureOf<SupportBugReportError>(noToken.submission, report(QStringLiteral(" \n "))).errorCase(),
        SupportBugReportError::Case::notConfigured);
    // The optional holds a value here, but an empty token counts the same as none.
    Submitter emptyToken(server.baseUrl(), QString());
    EXPECT_EQ(failureOf<SupportBugReportError>(emptyToken.submission, report(QStringLiteral("x"))).errorCase(),
        SupportBugReportError::Case::notConfigured);
    Submitter plainHttp(QUrl(QStringLiteral("http://logs.example.com")));
    EXPECT_EQ(failureOf<SupportBugReportError>(plainHttp.submission, report(QStringLiteral("x"))).errorCase(),
        SupportBugReportError::Case::notConfigured);
    Submitter blank(server.baseUrl());
    EXPECT_EQ(failureOf<SupportBugReportError>(blank.submission, report(QStringLiteral(" \n\t "))).errorCase(),
        SupportBugReportError::Case::emptyDescription);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(SupportBugReport, TransportFailuresAndNonHttpAnswersAreErrors)
{
    // Borrows a free port from the system and releases it, so that the connection is refused. The
    // port has to be read before close(), since serverPort() returns 0 once the server stops
    // listening.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    QUrl closed(QStringLiteral("http://127.0.0.1"));
    closed.setPort(probe.serverPort());
    probe.close();
    Submitter refused(closed);
    EXPECT_EQ(
        failureOf<UrlError>(refused.submission, report(QStringLiteral("x"))).code(), UrlError::cannotConnectToHost);

    // The stub answers with a default-constructed Response, which must be reported as
    // invalidResponse. The https endpoint only has to pass the configuration check; the stub never
    // contacts it.
    SupportBugReportSubmission notHttp(
        [](QNetworkRequest, QByteArray) -> QCoro::Task<SupportBugReportSubmission::Response> {
            co_return SupportBugReportSubmission::Response {};
        },
        [] { return std::optional<QString>(QStringLiteral("t")); },
        RemoteLogger::Endpoint { QUrl(QStringLiteral("https://logs.example.com")), QStringLiteral("corvane-logs") });
    EXPECT_EQ(failureOf<SupportBugReportError>(notHttp, report(QStringLiteral("x"))).errorCase(),
        SupportBugReportError::Case::invalidResponse);
}
