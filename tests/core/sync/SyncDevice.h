#pragma once

#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/sync/SyncClient.h"
#include "core/sync/SyncStoreQueries.h"
#include "core/telemetry/RemoteLogger.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/Persistence.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/core/sync/SyncClientFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeSyncServer.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QThread>

#include <sqlite3.h>

namespace corvane::test {

// One installation: its own defaults, store file and sync client, talking to
// the shared fake server.
struct SyncDevice {
    SyncDevice(const TestHome& home, const QString& name, FakeSyncServer& server, FakeClock& clock,
        QNetworkAccessManager& network, NetworkMonitor& monitor)
        : standard(home.configHome() + u'/' + name + QStringLiteral("-standard.json"))
        , account(home.configHome() + u'/' + name + QStringLiteral("-account.json"))
        , storePath(home.dataHome() + u'/' + name + QStringLiteral(".store"))
        , store(CorvaneModelSchema::schema(), configuration(storePath))
        , context(store.mainContext())
        , client([&] {
            SyncClient::Options o;
            o.defaults = &standard;
            o.accountDefaults = &account;
            o.networkMonitor = &monitor;
            o.clock = &clock;
            o.network = &network;
            o.baseURLProvider = [&server] { return server.baseUrl(); };
            o.accessTokenProvider = [] { return std::optional<QString>(QStringLiteral("token")); };
            return o;
        }())
        , clock(clock)
    {
    }

    static ModelConfiguration configuration(const QString& path)
    {
        ModelConfiguration c = ModelConfiguration::file(path);
        c.busyTimeoutMs = 100;
        return c;
    }

    std::shared_ptr<Note> note(const QString& title)
    {
        auto created = std::make_shared<Note>(title, QStringLiteral("body of ") + title, std::nullopt, QString(),
            std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
        context.insert(created);
        return created;
    }

    std::shared_ptr<NoteFolder> folder(const QString& name)
    {
        auto created = std::make_shared<NoteFolder>(name, QStringLiteral("folder"), QStringLiteral("8E8E93"), 0,
            std::nullopt, std::nullopt, NoteScope::personal, clock);
        context.insert(created);
        return created;
    }

    std::vector<std::shared_ptr<Note>> notes() { return context.fetch(FetchDescriptor<Note>()); }
    std::shared_ptr<Note> noteById(const QUuid& id)
    {
        FetchDescriptor<Note> descriptor;
        descriptor.predicate = SyncQueries::noteByIdPredicate(id);
        const auto found = context.fetch(descriptor);
        return found.empty() ? nullptr : found.front();
    }
    int pending()
    {
        FetchDescriptor<Note> descriptor;
        descriptor.predicate = SyncQueries::pendingNotePredicate();
        return int(context.fetchCount(descriptor));
    }

    // Fills the store with `count` saved notes and gives it a watermark, so
    // its next round pushes them in one go.
    void pendingNotes(int count)
    {
        for (int i = 0; i < count; ++i)
            note(QStringLiteral("Note %1").arg(i));
        context.save();
        client.setLastSyncTimestamp(QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC), SyncTarget::personal());
    }

    // Runs a round; the fake clock moves on while it waits, for the pauses
    // between chunks.
    int sync(CancellationToken cancellation = {})
    {
        auto round = client.performSync(context, SyncTarget::personal(), cancellation);
        waitUntil([&] {
            if (!round.isReady())
                clock.advance(100);
            return round.isReady();
        });
        return runTask(std::move(round));
    }

    UserDefaults standard;
    UserDefaults account;
    QString storePath;
    ModelContainer store;
    ModelContext& context;
    SyncClient client;
    FakeClock& clock;
};

// One device against the fake server, for tests that need a second.
class SyncDeviceTest : public ::testing::Test {
protected:
    TestHome home;
    ScopedKeychain keychain;
    FakeClock clock;
    FakeNetworkMonitor monitor;
    FakeSyncServer server;
    QNetworkAccessManager network; // gone before the server stops
    SyncDevice a { home, QStringLiteral("a"), server, clock, network, monitor };
};

// A note as another device left it on the server.
inline QJsonObject serverNote(const QString& title)
{
    return QJsonObject { { QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces) },
        { QStringLiteral("title"), title }, { QStringLiteral("userNotes"), QString() },
        { QStringLiteral("transcriptionText"), QString() }, { QStringLiteral("isFavorite"), false },
        { QStringLiteral("tags"), QJsonArray() },
        { QStringLiteral("modifiedAt"), QStringLiteral("2026-01-01T00:00:00.000Z") },
        { QStringLiteral("createdAt"), QStringLiteral("2026-01-01T00:00:00.000Z") } };
}

// A time after every record the remote logger has stamped so far.
inline QDateTime remoteLogMark()
{
    const QDateTime mark = QDateTime::currentDateTimeUtc();
    QThread::msleep(2);
    return mark.addMSecs(1);
}

// Remote-log records with `message` taken at or after `since`, waiting up to
// two seconds for `count` of them (a fifth of that when expecting none).
inline QList<RemoteLogger::LogEntry> remoteRecords(const QString& message, const QDateTime& since, int count = 1)
{
    QList<RemoteLogger::LogEntry> out;
    waitUntil(
        [&] {
            out.clear();
            for (const auto& entry : runTask(RemoteLogger::shared().recentEntries())) {
                if (entry.message == message && entry.timestamp >= since)
                    out.append(entry);
            }
            return count == 0 ? !out.isEmpty() : out.size() >= count;
        },
        count == 0 ? 200 : 2000);
    return out;
}

// Another connection holds the store's write lock, so the round's save fails.
class WriteLock {
public:
    explicit WriteLock(const QString& path)
    {
        sqlite3_open(path.toUtf8().constData(), &m_db);
        sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
    ~WriteLock()
    {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }

private:
    sqlite3* m_db = nullptr;
};

} // namespace corvane::test
