/*
 * Checks how Qt's network errors become numeric codes with a readable text, first from a table and
 * then from a reply whose connection was really refused.
 */
#include "platform/network/UrlError.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QTcpServer>

#include <gtest/gtest.h>

using corvane::UrlError;

TEST(UrlError, MapsQtNetworkErrorsOntoPlatformCodes)
{
    using E = QNetworkReply::NetworkError;
    struct Case {
        E error;
        int code;
    };
    // The numbers are written out instead of using the named constants, so a changed constant
    // fails here too.
    const Case cases[] = {
        { E::OperationCanceledError, -999 },
        { E::TimeoutError, -1001 },
        { E::HostNotFoundError, -1003 },
        { E::ConnectionRefusedError, -1004 },
        { E::RemoteHostClosedError, -1005 },
        { E::NetworkSessionFailedError, -1009 },
        { E::SslHandshakeFailedError, -1200 },
        { E::UnknownNetworkError, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(int(UrlError::codeFor(c.error)), c.code) << int(c.error);
    EXPECT_TRUE(UrlError(UrlError::cancelled).isCancelled());
    EXPECT_EQ(UrlError(UrlError::timedOut).localizedDescription(), "The request timed out.");
}

TEST(UrlError, RefusedConnectionFromARealReply)
{
    // A port that was just free: nothing listens there.
    QTcpServer probe;
    // Without a port given, the system picks a free one. Closing the server again leaves a port
    // that refuses connections at once, so the test needs no outside network.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();

    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port))));
    QEventLoop loop;
    // Connecting after get is early enough, because the reply finishes only once the event loop
    // runs.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const UrlError error = UrlError::fromReply(*reply);
    EXPECT_EQ(error.code(), UrlError::cannotConnectToHost);
    EXPECT_FALSE(error.localizedDescription().isEmpty());
    reply->deleteLater();
}
