#pragma once

#include "app/ui/youtube/YouTubeImportOverlayController.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RunTask.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace corvane::test {

// A YouTube prompt over a fake oEmbed server: "slow..." ids answer after
// `slowMs`, "missing...." ids with YouTube's 404 page, "hang..." ids never;
// the rest with a record titled after the id.
class YouTubeOverlayFixture : public ::testing::Test {
protected:
    YouTubeOverlayFixture()
    {
        server.on("GET", "/oembed", [this](const FakeHttpServer::Request& request) {
            const QUrl watch(QString::fromStdString(request.query.find("url")->second));
            const QString id = QUrlQuery(watch).queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded);
            if (id.startsWith(QStringLiteral("missing"))) {
                FakeHttpServer::Response page
                    = FakeHttpServer::Response::text(404, "<html><body>404 Not Found</body></html>");
                page.contentType = "text/html";
                return page;
            }
            FakeHttpServer::Response r = FakeHttpServer::Response::json(200,
                QString::fromLatin1(R"({"title":"Video %1","author_name":"Channel","thumbnail_url":null})")
                    .arg(id)
                    .toUtf8());
            r.hang = id.startsWith(QStringLiteral("hang"));
            if (id.startsWith(QStringLiteral("slow")))
                r.delayMs = slowMs;
            return r;
        });
        QGuiApplication::clipboard()->clear();
    }
    ~YouTubeOverlayFixture() override { QGuiApplication::clipboard()->clear(); }

    std::unique_ptr<YouTubeImportOverlayController> makeController()
    {
        YouTubeImportOverlayController::Dependencies deps;
        deps.clock = &clock;
        deps.network = &network;
        deps.sites.oEmbedBase = server.baseUrl();
        return std::make_unique<YouTubeImportOverlayController>(deps);
    }

    // Waits until the controller's fetch has ended one way or the other.
    static bool settled(const YouTubeImportOverlayController& c)
    {
        return waitUntil([&] { return !c.isLoading(); });
    }

    // The clock outlives the network's replies, which time out on it.
    FakeClock clock;
    FakeHttpServer server;
    QNetworkAccessManager network;
    int slowMs = 300;
};

} // namespace corvane::test
