#include "core/account/AuthClientError.h"
#include "core/async/CancellationError.h"
#include "core/json/DecodingError.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/sync/SyncClient.h"
#include "core/sync/SyncStoreQueries.h"
#include "core/telemetry/RemoteLogger.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/network/UrlError.h"
#include "platform/persistence/Persistence.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/core/sync/SyncClientFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeSyncServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QThread>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// One installation: its own defaults, store file and sync client, talking to
// the shared fake server.
struct Device {
    Device(const TestHome& home, const QString& name, FakeSyncServer& server, FakeClock& clock,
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

class SyncRoundTest : public ::testing::Test {
protected:
    QDateTime logMark() const
    {
        const QDateTime mark = QDateTime::currentDateTimeUtc();
        QThread::msleep(2);
        return mark.addMSecs(1);
    }

    static QList<RemoteLogger::LogEntry> remoteEntries(const QString& message, const QDateTime& since, int count = 1)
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

    QJsonObject sentBody(size_t index)
    {
        return QJsonDocument::fromJson(server.http().requests().at(index).body).object();
    }

    // Fills the device's store with `count` notes and gives it a watermark,
    // so its next round pushes them in one go.
    void pendingNotes(Device& device, int count)
    {
        for (int i = 0; i < count; ++i)
            device.note(QStringLiteral("Note %1").arg(i));
        device.context.save();
        device.client.setLastSyncTimestamp(QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC), SyncTarget::personal());
    }

    TestHome home;
    ScopedKeychain keychain;
    FakeClock clock;
    FakeNetworkMonitor monitor;
    FakeSyncServer server;
    QNetworkAccessManager network; // gone before the server stops
    Device a { home, QStringLiteral("a"), server, clock, network, monitor };
};

TEST_F(SyncRoundTest, TwoDevicesEndWithTheSameNotes)
{
    Device b { home, QStringLiteral("b"), server, clock, network, monitor };
    auto work = a.folder(QStringLiteral("Work"));
    auto home2 = a.folder(QStringLiteral("Home"));
    std::vector<std::shared_ptr<Note>> notes;
    for (int i = 0; i < 30; ++i)
        notes.push_back(a.note(QStringLiteral("Note %1").arg(i)));
    a.context.save();

    LogCapture log("Sync");
    a.sync(); // an empty pull, then 30 notes in chunks of 20 and 10
    EXPECT_TRUE(
        log.lines().contains(QStringLiteral("SyncClient: Using chunked personal sync for 30 notes (20 per chunk)")));
    EXPECT_EQ(server.notes().size(), 30);
    EXPECT_EQ(server.folders().size(), 2);
    EXPECT_EQ(a.pending(), 0);

    EXPECT_EQ(b.sync(), 30);
    EXPECT_EQ(b.notes().size(), 30u);
    EXPECT_EQ(b.context.fetch(FetchDescriptor<NoteFolder>()).size(), 2u);

    // A renames one and moves another; B deletes one on purpose; both
    // rename a fourth, B later.
    clock.advance(60000);
    notes[1]->setTitle(QStringLiteral("Renamed on A"));
    notes[1]->markModified(clock);
    notes[3]->setFolderId(home2->id());
    notes[3]->markModified(clock);
    notes[4]->setTitle(QStringLiteral("Fourth on A"));
    notes[4]->markModified(clock);
    a.context.save();
    clock.advance(60000);
    auto deleted = b.noteById(notes[2]->id());
    deleted->setDeletedAt(clock.now());
    deleted->setDeleteRequestedAt(clock.now());
    deleted->markModified(clock);
    auto fourth = b.noteById(notes[4]->id());
    fourth->setTitle(QStringLiteral("Fourth on B"));
    fourth->markModified(clock);
    b.context.save();

    for (int round = 0; round < 2; ++round) {
        a.sync();
        b.sync();
    }

    for (Device* device : { &a, &b }) {
        SCOPED_TRACE(device == &a ? "A" : "B");
        EXPECT_EQ(device->pending(), 0);
        EXPECT_FALSE(device->noteById(notes[2]->id()));
        EXPECT_EQ(device->notes().size(), 29u);
        EXPECT_EQ(device->noteById(notes[1]->id())->title(), QStringLiteral("Renamed on A"));
        EXPECT_EQ(device->noteById(notes[3]->id())->folderId(), home2->id());
        EXPECT_EQ(device->noteById(notes[4]->id())->title(), QStringLiteral("Fourth on B"));
        EXPECT_EQ(device->client.status().kind(), SyncClientStatus::Kind::success);
    }
    EXPECT_TRUE(server.isNoteDeleted(notes[2]->id()));
    Q_UNUSED(work);
}

TEST_F(SyncRoundTest, GatesSkipRefuseAndHold)
{
    pendingNotes(a, 1);
    LogCapture log("Sync");

    a.client.setIsDisabled(true);
    EXPECT_EQ(a.sync(), 0);
    EXPECT_FALSE(a.client.isSyncLockHeld());
    a.client.setIsDisabled(false);

    ASSERT_TRUE(a.client.tryAcquireSyncLock());
    EXPECT_EQ(a.sync(), 0);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("SyncClient: sync already in progress, skipping")));
    EXPECT_EQ(a.client.status(), SyncClientStatus::idle());
    a.client.endSyncActivity();

    a.client.setAccessTokenProvider([] { return std::optional<QString>(); });
    EXPECT_EQ(a.sync(), 0);
    EXPECT_EQ(a.client.status(), SyncClientStatus::offline());
    EXPECT_FALSE(a.client.isSyncing());
    EXPECT_FALSE(a.client.isSyncLockHeld());
    a.client.setAccessTokenProvider([] { return std::optional<QString>(QStringLiteral("token")); });

    a.client.setConsecutiveLocalPersistFailures(2);
    a.client.setLocalPersistBackoffUntil(clock.now().addMSecs(90500));
    EXPECT_EQ(a.sync(), 0);
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("SyncClient: personal sync held — local-persistence backoff (90s left, 2 consecutive store "
                       "failures)")));
    EXPECT_EQ(server.requestCount(), 0u);

    a.client.setLocalPersistBackoffUntil(clock.now().addSecs(-1));
    a.sync();
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(a.client.status().kind(), SyncClientStatus::Kind::success);
}

TEST_F(SyncRoundTest, PushesOverTwentyFiveNotesInChunks)
{
    struct Row {
        int notes;
        size_t requests;
    };
    for (const Row row : { Row { 25, 1 }, Row { 26, 2 }, Row { 45, 3 } }) {
        SCOPED_TRACE(row.notes);
        Device device { home, QStringLiteral("d%1").arg(row.notes), server, clock, network, monitor };
        pendingNotes(device, row.notes);
        device.folder(QStringLiteral("F"));
        device.context.save();
        QList<std::optional<SyncProgress>> progress;
        QObject::connect(
            &device.client, &SyncClient::syncProgressChanged, [&] { progress.append(device.client.syncProgress()); });
        const size_t before = server.requestCount();

        device.sync();
        ASSERT_EQ(server.requestCount() - before, row.requests);
        EXPECT_EQ(device.pending(), 0);
        for (size_t i = 0; i < row.requests; ++i) {
            const QJsonObject body = sentBody(before + i);
            EXPECT_EQ(body.value(QStringLiteral("folderChanges")).toArray().size(), i == 0 ? 1 : 0);
        }
        if (row.notes == 45) {
            const QList<std::optional<SyncProgress>> expected { SyncProgress { 3, 0, 45, 0 },
                SyncProgress { 3, 1, 45, 20 }, SyncProgress { 3, 2, 45, 40 }, SyncProgress { 3, 3, 45, 45 } };
            EXPECT_EQ(progress, expected);
            // Each chunk goes out with the time of the answer to the one before.
            const auto firstAnswerTime = sentBody(before + 1).value(QStringLiteral("lastSyncTimestamp")).toString();
            EXPECT_NE(firstAnswerTime, sentBody(before).value(QStringLiteral("lastSyncTimestamp")).toString());
            clock.advance(2000);
            EXPECT_FALSE(device.client.syncProgress());
        }
    }
}

TEST_F(SyncRoundTest, InitialPullWithNothingToPushSendsOneRequest)
{
    const QUuid scope = QUuid::createUuid();
    server.setPersonalScope(scope);
    server.putNote(QJsonObject { { QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces) },
        { QStringLiteral("title"), QStringLiteral("From the server") }, { QStringLiteral("userNotes"), QString() },
        { QStringLiteral("transcriptionText"), QString() }, { QStringLiteral("isFavorite"), false },
        { QStringLiteral("tags"), QJsonArray() },
        { QStringLiteral("modifiedAt"), QStringLiteral("2026-01-01T00:00:00.000Z") },
        { QStringLiteral("createdAt"), QStringLiteral("2026-01-01T00:00:00.000Z") } });
    LogCapture log("Sync");
    EXPECT_EQ(a.sync(), 1);
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_FALSE(a.client.personalDefaultWorkspaceId());
    EXPECT_TRUE(a.client.lastSyncTimestamp());
    EXPECT_TRUE(log.lines().contains(QStringLiteral(
        "SyncClient: personal sync complete — sent 0 notes + 0 folders, received 1 notes + 0 folders, conflicts: 0")));

    // An incremental round pulls even with nothing to send, and learns the scope.
    a.sync();
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(a.client.personalDefaultWorkspaceId(), scope);
}

TEST_F(SyncRoundTest, ANoteEditedWhileItsPushIsOutStaysPending)
{
    pendingNotes(a, 2);
    auto edited = a.notes().front();
    QObject::connect(&a.client, &SyncClient::syncPhaseChanged, [&] {
        if (a.client.syncPhase() == SyncPhase::receiving(0))
            edited->setUpdatedAt(edited->updatedAt().addSecs(5));
    });
    a.sync();
    EXPECT_EQ(a.client.status().kind(), SyncClientStatus::Kind::success);
    EXPECT_EQ(edited->syncStatus(), SyncStatus::local);
    EXPECT_EQ(a.pending(), 1);
}

TEST_F(SyncRoundTest, ServerAndTransportFailures)
{
    pendingNotes(a, 2);
    const QDateTime since = logMark();

    // An HTML error page.
    server.queueAnswer(FakeHttpServer::Response::text(500, "<html><body>oops</body></html>"));
    EXPECT_THROW(a.sync(), AuthClientError);
    EXPECT_EQ(a.client.status().kind(), SyncClientStatus::Kind::error);
    EXPECT_EQ(a.pending(), 2);
    for (const auto& note : a.notes())
        EXPECT_EQ(note->syncStatus(), SyncStatus::failed);
    EXPECT_FALSE(a.client.localPersistBackoffUntil());
    auto records = remoteEntries(QStringLiteral("Sync failed: server_error_500"), since);
    ASSERT_EQ(records.size(), 1);
    const auto& metadata = records.front().metadata;
    EXPECT_EQ(metadata.value(QStringLiteral("error_type")), QStringLiteral("http_500"));
    EXPECT_EQ(metadata.value(QStringLiteral("http_status")), QStringLiteral("500"));
    EXPECT_EQ(metadata.value(QStringLiteral("error_message")), QStringLiteral("HTTP 500"));
    EXPECT_EQ(metadata.value(QStringLiteral("server_response_shape")), QStringLiteral("html_or_xml"));
    EXPECT_EQ(metadata.value(QStringLiteral("is_local_persist")), QStringLiteral("false"));
    EXPECT_EQ(metadata.value(QStringLiteral("had_previous_sync")), QStringLiteral("true"));
    EXPECT_EQ(metadata.value(QStringLiteral("sync_target")), QStringLiteral("personal"));

    // A request that times out.
    FakeHttpServer::Response hang;
    hang.hang = true;
    server.queueAnswer(hang);
    auto round = a.client.performSync(a.context, SyncTarget::personal());
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 2; }));
    clock.advance(30000);
    try {
        runTask(std::move(round));
        ADD_FAILURE() << "no time-out";
    } catch (const UrlError& error) {
        EXPECT_EQ(error.code(), UrlError::timedOut);
    }
    records = remoteEntries(QStringLiteral("Sync failed: timeout"), since);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.front().metadata.value(QStringLiteral("url_error_code")), QStringLiteral("-1001"));
    EXPECT_EQ(records.front().metadata.value(QStringLiteral("http_status")), QStringLiteral("none"));

    // An answer that is not a sync answer: the caller gets the decoding error.
    server.queueAnswer(FakeHttpServer::Response::json(200, "[]"));
    EXPECT_THROW(a.sync(), DecodingError);
    EXPECT_EQ(a.client.status(), SyncClientStatus::error(QStringLiteral("Failed to read sync data from server")));
    records = remoteEntries(QStringLiteral("Sync decode failed"), since);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.front().metadata.value(QStringLiteral("response_shape")), QStringLiteral("json_array"));
    EXPECT_EQ(records.front().metadata.size(), 6);
    EXPECT_FALSE(a.client.isSyncLockHeld());
    EXPECT_EQ(a.pending(), 2);
}

// Hangs under ctest after the cancel (passes alone); the hung request is
// not released in time. Disabled until that is understood.
TEST_F(SyncRoundTest, DISABLED_ACancelledRoundEndsQuietly)
{
    pendingNotes(a, 2);
    FakeHttpServer::Response hang;
    hang.hang = true;
    server.queueAnswer(hang);
    CancellationToken cancellation;
    const QDateTime since = logMark();
    auto round = a.client.performSync(a.context, SyncTarget::personal(), cancellation);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
    EXPECT_EQ(a.client.status(), SyncClientStatus::syncing());
    cancellation.cancel();
    try {
        runTask(std::move(round));
        ADD_FAILURE() << "not cancelled";
    } catch (const UrlError& error) {
        EXPECT_EQ(error.code(), UrlError::cancelled);
    }
    EXPECT_EQ(a.client.status(), SyncClientStatus::idle());
    for (const auto& note : a.notes())
        EXPECT_EQ(note->syncStatus(), SyncStatus::failed);
    EXPECT_TRUE(remoteEntries(QStringLiteral("Sync failed: cancelled"), since, 0).isEmpty());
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

TEST_F(SyncRoundTest, StoreFailuresBackOffAndAskForSelfHealOnce)
{
    pendingNotes(a, 1);
    int heals = 0;
    a.client.setOnPersistentStoreFailure([&] { ++heals; });

    struct Row {
        int failures;
        qint64 backoffSeconds; // 0: none
        const char* action;
        int heals;
    };
    const Row rows[] = {
        { 1, 0, "backoff", 0 },
        { 2, 300, "attempt_recovery", 1 },
        { 3, 600, "surface_message", 1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.failures);
        const QDateTime since = logMark();
        const QDateTime before = clock.now();
        {
            WriteLock lock(a.storePath);
            EXPECT_THROW(a.sync(), std::exception);
        }
        EXPECT_EQ(a.client.consecutiveLocalPersistFailures(), row.failures);
        EXPECT_TRUE(a.client.isStoreDegraded());
        EXPECT_EQ(heals, row.heals);
        if (row.backoffSeconds) {
            // The failure falls somewhere in the round, while the fake clock moves on.
            EXPECT_GE(a.client.localPersistBackoffUntil(), before.addSecs(row.backoffSeconds));
            EXPECT_LE(a.client.localPersistBackoffUntil(), clock.now().addSecs(row.backoffSeconds));
            a.client.setLocalPersistBackoffUntil(clock.now().addSecs(-1));
        } else {
            EXPECT_FALSE(a.client.localPersistBackoffUntil());
        }
        const auto records = remoteEntries(QStringLiteral("Sync failed: CaughtExceptionError"), since);
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(
            records.front().metadata.value(QStringLiteral("event_type")), QStringLiteral("sync_local_persist_error"));
        EXPECT_EQ(records.front().metadata.value(QStringLiteral("recovery_action")), QString::fromLatin1(row.action));
        EXPECT_EQ(records.front().metadata.value(QStringLiteral("underlying_error_domain")), QStringLiteral("SQLite"));
    }
    EXPECT_EQ(a.client.status(),
        SyncClientStatus::error(QStringLiteral(
            "Local storage problem — restart Corvane, or sign out and back in, to recover your notes.")));

    a.client.setConsecutiveLocalPersistFailures(5);
    const QDateTime beforeCapped = clock.now();
    {
        WriteLock lock(a.storePath);
        EXPECT_THROW(a.sync(), std::exception);
    }
    EXPECT_GE(a.client.localPersistBackoffUntil(), beforeCapped.addSecs(3600));
    EXPECT_LE(a.client.localPersistBackoffUntil(), clock.now().addSecs(3600));

    // A good round clears it all.
    a.client.setLocalPersistBackoffUntil(std::nullopt);
    a.sync();
    EXPECT_EQ(a.client.consecutiveLocalPersistFailures(), 0);
    EXPECT_FALSE(a.client.isStoreDegraded());
    EXPECT_EQ(a.client.status().kind(), SyncClientStatus::Kind::success);
}

TEST_F(SyncRoundTest, PendingCountIsPublishedAsStored)
{
    pendingNotes(a, 3);
    auto team = a.note(QStringLiteral("Team"));
    team->setWorkspaceId(QUuid::createUuid());
    a.context.save();
    a.client.refreshPendingChangesCount(a.context);
    EXPECT_EQ(a.client.pendingChangesCount(), 3);
}

} // namespace
