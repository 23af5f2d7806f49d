/*
 * Exercises the fake HTTP server with real requests from QNetworkAccessManager. One test checks
 * that a chunked response reaches the client piece by piece, the other that queued answers are
 * played in order and that requests are recorded. Each reply is awaited with waitUntil and deleted
 * by hand once its values are read.
 */
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RunTask.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

using corvane::test::FakeHttpServer;

TEST(FakeHttpServer, StreamedResponseArrivesInPiecesBeforeTheBodyEnds)
{
    FakeHttpServer server;
    FakeHttpServer::Response streamed;
    streamed.contentType = "text/event-stream";
    streamed.chunks = {"data: one\n\n", "data: two\n\n", "data: three\n\n"};
    // The pause lets the client read the first piece alone; without it several could arrive in one
    // readyRead.
    streamed.chunkDelayMs = 150;
    server.on("GET", "/events", [&](const FakeHttpServer::Request&) { return streamed; });

    QNetworkAccessManager manager;
    QUrl url = server.baseUrl();
    url.setPath("/events");
    QNetworkReply* reply = manager.get(QNetworkRequest(url));
    QByteArray firstPiece;
    bool finishedBeforeFirstPiece = false;
    QObject::connect(reply, &QNetworkReply::readyRead, [&] {
        // Only the first signal reads. Later bytes stay buffered in the reply, which is why
        // readAll after the end returns the second and third pieces together.
        if (firstPiece.isEmpty()) {
            finishedBeforeFirstPiece = reply->isFinished();
            firstPiece = reply->readAll();
        }
    });
    ASSERT_TRUE(corvane::test::waitUntil([&] { return reply->isFinished(); }, 5000));
    EXPECT_EQ(firstPiece, "data: one\n\n");
    EXPECT_FALSE(finishedBeforeFirstPiece);
    EXPECT_EQ(reply->readAll(), "data: two\n\ndata: three\n\n");
    delete reply;
}

TEST(FakeHttpServer, RecordsRequestsAndPlaysSequences)
{
    FakeHttpServer server;
    server.onSequence("POST", "/ingest",
                      {FakeHttpServer::Response::json(503, "{}"), FakeHttpServer::Response::json(200, R"({"ok":1})")});
    QNetworkAccessManager manager;
    QUrl url = server.baseUrl();
    url.setPath("/ingest");
    QList<int> statuses;
    // Three requests meet two queued answers: the last answer repeats, giving 503, 200, 200.
    for (int i = 0; i < 3; ++i) {
        QNetworkRequest request(url);
        request.setRawHeader("Authorization", "Bearer t");
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = manager.post(request, QByteArray("[1]"));
        ASSERT_TRUE(corvane::test::waitUntil([&] { return reply->isFinished(); }));
        statuses << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        delete reply;
    }
    EXPECT_EQ(statuses, (QList<int>{503, 200, 200}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // Looked up in lower case although it was sent as Authorization.
    EXPECT_EQ(requests[0].header("authorization"), "Bearer t");
    EXPECT_EQ(requests[0].body, "[1]");
}
