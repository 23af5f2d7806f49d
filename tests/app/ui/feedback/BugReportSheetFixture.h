/*
 * Sets up what the bug report tests share: a fake HTTP server, a service that posts to it, and a
 * way to make sheets over the live store. The constructor prepares the path where all succeeds,
 * with a token and an answer that counts one event as ingested. A test changes the server's
 * answer, the service or the store's state first and then makes a sheet, because the sheet's
 * dependencies are gathered at that moment.
 */
#pragma once

#include "app/models/RecordingModel.h"
#include "app/transcription/TranscriptionModel.h"
#include "app/ui/feedback/BugReportSheet.h"
#include "app/ui/feedback/RootStoreBugReportState.h"
#include "core/model/Note.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/app/session/RootStoreFixture.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane::test {

// Whether a sheet that closed was deleted, its deferred deletion run.
inline bool bugSheetGone(const QPointer<BugReportSheet>& sheet)
{
    // Deferred deletions run only when asked for, so without this call the pointer could stay set
    // after the sheet has closed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return sheet.isNull();
}

// A sheet over a real state holder, sending through the bug report service
// to a fake log-ingestion server on 127.0.0.1.
class BugReportSheetTest : public RootStoreTest {
public:
    static constexpr const char* ingestPath = "/v1/datasets/corvane-logs/ingest";

    BugReportSheetTest()
    {
        RemoteLogger::Options o;
        o.ownThread = false;
        o.tokenProvider = [] { return std::optional<QString>(); };
        logger = std::make_unique<RemoteLogger>(defaults, Bundle(), std::nullopt, o);
        makeService(QStringLiteral("xaat-test"));
        answerIngested();
    }

    // Replaces the service and destroys the one before. Dependencies hold its plain address, so a
    // sheet made earlier must not send after this call.
    void makeService(std::optional<QString> token, std::optional<QUrl> base = std::nullopt)
    {
        BugReportService::Options options;
        options.tokenProvider = [token] { return token; };
        options.ingestBaseUrl = base ? *base : server.baseUrl();
        options.logger = logger.get();
        service = std::make_unique<BugReportService>(options);
    }

    void answerIngested()
    {
        server.on("POST", ingestPath, [](const auto&) {
            return FakeHttpServer::Response::json(200, R"({"ingested":1,"failed":0,"failures":[]})");
        });
    }

    BugReportSheetModel::Dependencies dependencies()
    {
        BugReportSheetModel::Dependencies deps;
        deps.service = service.get();
        deps.state = std::make_shared<RootStoreBugReportState>(store.get());
        // Reads the member when called, so a test can change the system before it makes a sheet.
        deps.systemInfo = [this] { return system; };
        deps.userIdentity = [] {
            return BugReportData::UserInfo { QStringLiteral("U-7"), QStringLiteral("ada@example.com") };
        };
        return deps;
    }

    std::unique_ptr<BugReportSheet> makeSheet(std::optional<QByteArray> screenshot)
    {
        auto sheet = std::make_unique<BugReportSheet>(
            std::make_unique<BugReportSheetModel>(dependencies(), std::move(screenshot)));
        sheet->show();
        return sheet;
    }

    // The one event of the only request so far.
    QJsonObject onlyEvent() const
    {
        const auto requests = server.requests();
        // An ASSERT cannot be used in a function that returns a value, hence the EXPECT and the
        // early return of an empty object.
        EXPECT_EQ(requests.size(), 1u);
        if (requests.empty())
            return {};
        const QJsonArray events = QJsonDocument::fromJson(requests.front().body).array();
        EXPECT_EQ(events.size(), 1);
        return events.first().toObject();
    }

    std::shared_ptr<Note> recordInto(const QString& title)
    {
        auto note = std::make_shared<Note>();
        note->setTitle(title);
        store->audioCoordinator().setCurrentNote(note);
        return note;
    }

    BugReportData::SystemInfo system { QStringLiteral("Debian GNU/Linux 12 (bookworm)"), QStringLiteral("2.4"),
        quint64(16) << 30, QStringLiteral("x86_64") };
    UserDefaults defaults { QDir(home.path()).filePath(QStringLiteral("bug-report-defaults.json")) };
    // Members are destroyed in reverse order, so the service goes before the server and the logger
    // it points to.
    std::unique_ptr<RemoteLogger> logger;
    FakeHttpServer server;
    std::unique_ptr<BugReportService> service;
};

} // namespace corvane::test
