#include "core/account/AuthClientError.h"
#include "core/async/CancellationError.h"
#include "core/json/DecodingError.h"
#include "core/model/GuardedSave.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/model/NoteHistoryStore.h"
#include "core/model/NoteRecording.h"
#include "core/model/NoteRevision.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/sync/SyncClient.h"
#include "core/sync/SyncEditNotices.h"
#include "core/sync/SyncStoreQueries.h"
#include "core/telemetry/RemoteLogger.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/memory/FreedMemory.h"
#include "platform/network/UrlError.h"
#include "platform/persistence/Persistence.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/core/sync/SyncClientFixture.h"
#include "tests/core/sync/SyncDevice.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeSyncServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>

#include <sqlite3.h>

#include <signal.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

using Device = SyncDevice;

// What the sync rounds told each device of its own text giving way.
class GaveWayNotices {
public:
    struct Told {
        const SyncClient* client;
        QList<QUuid> ids;
        QStringList titles;
    };
    GaveWayNotices()
        : m_connection(QObject::connect(&SyncEditNotices::shared(), &SyncEditNotices::localEditsGaveWay,
            [this](const SyncClient* client, const QList<QUuid>& ids, const QStringList& titles) {
                m_told.append({ client, ids, titles });
            }))
    {
    }
    ~GaveWayNotices() { QObject::disconnect(m_connection); }
    GaveWayNotices(const GaveWayNotices&) = delete;
    GaveWayNotices& operator=(const GaveWayNotices&) = delete;

    QList<Told> to(const Device& device) const
    {
        QList<Told> out;
        for (const Told& t : m_told)
            if (t.client == &device.client)
                out.append(t);
        return out;
    }

private:
    QList<Told> m_told;
    QMetaObject::Connection m_connection;
};

class SyncRoundTest : public SyncDeviceTest {
protected:
    static QDateTime logMark() { return remoteLogMark(); }
    static QList<RemoteLogger::LogEntry> remoteEntries(const QString& message, const QDateTime& since, int count = 1)
    {
        return remoteRecords(message, since, count);
    }

    // Another program's edit of `note`, saved through its own context.
    static QUuid editElsewhere(ModelContext& elsewhere, Note& note)
    {
        note.setTitle(QStringLiteral("Edited elsewhere"));
        note.setUpdatedAt(note.updatedAt().addSecs(5));
        note.setSyncStatus(SyncStatus::local);
        elsewhere.save();
        return note.id();
    }

    // The edit made elsewhere during the round is stored, pending, and the
    // next round puts it on the server.
    void expectTheEditStaysPendingAndGoesOutNext(const QUuid& id)
    {
        const auto reader = a.store.makeContext();
        FetchDescriptor<Note> byId;
        byId.predicate = SyncQueries::noteByIdPredicate(id);
        const auto stored = reader->fetch(byId);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored.front()->syncStatus(), SyncStatus::local);
        EXPECT_EQ(stored.front()->title(), QStringLiteral("Edited elsewhere"));
        EXPECT_EQ(a.pending(), 1);
        a.sync();
        EXPECT_EQ(a.pending(), 0);
        EXPECT_EQ(
            server.notes().value(id).value(QStringLiteral("title")).toString(), QStringLiteral("Edited elsewhere"));
    }

    QJsonObject sentBody(size_t index)
    {
        return QJsonDocument::fromJson(server.http().requests().at(index).body).object();
    }

    static void pendingNotes(Device& device, int count) { device.pendingNotes(count); }

    // Two notes of the device's own, saved; the server holds an older copy
    // of the second, which then gets an edit that is not saved yet.
    struct LocalEdits {
        std::shared_ptr<Note> mine;
        std::shared_ptr<Note> shared;
    };
    LocalEdits localEditsBesideAnOlderServerCopy()
    {
        LocalEdits edits { a.note(QStringLiteral("Mine")), a.note(QStringLiteral("Edited here")) };
        a.context.save();
        QJsonObject onServer = serverNote(QStringLiteral("Server copy"));
        onServer.insert(QStringLiteral("id"), edits.shared->id().toString(QUuid::WithoutBraces));
        onServer.insert(QStringLiteral("modifiedAt"), QStringLiteral("2020-01-01T00:00:00.000Z"));
        server.putNote(onServer);
        edits.shared->setUserNotes(QStringLiteral("Typed, not saved yet"));
        return edits;
    }

    void execOnStore(const std::string& sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(a.storePath.toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    // After the failed pull the store takes writes again: the next round
    // completes, holds `notes`, and sends the device's edits.
    void nextRoundRecovers(const LocalEdits& edits, size_t notes, const std::function<void()>& sync)
    {
        execOnStore("DROP TRIGGER Z_TEST_FULL");
        a.clock.advance(3600 * 1000); // past the back-off of a failed save
        sync();
        EXPECT_TRUE(a.client.lastSyncTimestamp());
        EXPECT_EQ(a.notes().size(), notes);
        EXPECT_EQ(a.pending(), 0);
        EXPECT_EQ(server.notes().value(edits.shared->id()).value(QStringLiteral("userNotes")).toString(),
            QStringLiteral("Typed, not saved yet"));
        EXPECT_TRUE(server.notes().contains(edits.mine->id()));
    }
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

// A deleted note's audio stays while its deletion waits for the server (the
// note can still be restored) and goes once the server has acknowledged the
// deletion and the purge is stored; another note's audio stays.
TEST_F(SyncRoundTest, ADeletedNotesAudioGoesOnceTheServerAcknowledgedTheDeletion)
{
    const auto withAudio = [&](const QString& title) {
        auto note = a.note(title);
        auto recording = std::make_shared<NoteRecording>(10, 0, std::nullopt, clock);
        note->addToRecordings(recording);
        a.context.insert(recording);
        const QString relative
            = QStringLiteral("recordings/%1.m4a").arg(recording->id().toString(QUuid::WithoutBraces));
        const QString path = home.documents() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64, 'a'));
        recording->setLocalFilePath(relative);
        return std::pair { note, path };
    };
    const auto [meeting, meetingAudio] = withAudio(QStringLiteral("Meeting"));
    const auto [kept, keptAudio] = withAudio(QStringLiteral("Kept"));
    // An import of a file already in the recordings folder shares it.
    const auto [doomed, sharedAudio] = withAudio(QStringLiteral("Doomed"));
    auto sharer = std::make_shared<NoteRecording>(10, 0, std::nullopt, clock);
    kept->addToRecordings(sharer);
    a.context.insert(sharer);
    sharer->setLocalFilePath(QStringLiteral("recordings/") + QFileInfo(sharedAudio).fileName());
    a.context.save();
    a.sync();
    ASSERT_EQ(a.pending(), 0);

    meeting->softDelete(clock);
    doomed->softDelete(clock);
    a.context.save();
    EXPECT_TRUE(QFileInfo::exists(meetingAudio)) << "a deletion the server has not acknowledged keeps the audio";

    QSignalSpy purged(&a.client, &SyncClient::notesPurged);
    a.sync();
    EXPECT_EQ(purged.size(), 1) << "the mirror is taken again after a purge";
    EXPECT_TRUE(server.isNoteDeleted(meeting->id()));
    EXPECT_FALSE(a.noteById(meeting->id()));
    EXPECT_FALSE(QFileInfo::exists(meetingAudio));
    EXPECT_TRUE(QFileInfo::exists(keptAudio));
    EXPECT_TRUE(a.noteById(kept->id()));
    EXPECT_FALSE(a.noteById(doomed->id()));
    EXPECT_TRUE(QFileInfo::exists(sharedAudio)) << "another recording still names it";
}

// Notes brought back from a damaged store are all pending. The first full
// pull confirms those the store held as synced whose server copy has the
// same server id and body; the others go out like any local note.
TEST_F(SyncRoundTest, RecoveredNotesTheServerHoldsUnchangedAreNotPushedAgain)
{
    const auto recovered = [&](const QString& title, const std::optional<QString>& onServer) {
        auto note = a.note(title);
        note->setServerId(note->id());
        if (onServer) {
            QJsonObject copy = serverNote(title);
            copy.insert(QStringLiteral("id"), note->id().toString(QUuid::WithoutBraces));
            copy.insert(QStringLiteral("userNotes"), *onServer);
            server.putNote(copy);
        }
        return note;
    };
    auto same = recovered(QStringLiteral("Same"), QStringLiteral("body of Same"));
    auto changed = recovered(QStringLiteral("Changed offline"), QStringLiteral("the server's older body"));
    auto offline = a.note(QStringLiteral("Never synced"));
    a.context.save();
    SyncClient::setRecoveredNoteIds(a.client.defaults(), { same->id(), changed->id() });
    ASSERT_EQ(a.pending(), 3);

    LogCapture log("Sync");
    a.sync();

    EXPECT_EQ(log.lines().filter(QStringLiteral("personal sync complete — sent 2 notes + 0 folders")).size(), 1)
        << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(a.pending(), 0);
    EXPECT_EQ(server.notes().value(changed->id()).value(QStringLiteral("userNotes")).toString(),
        QStringLiteral("body of Changed offline"));
    EXPECT_TRUE(server.notes().contains(offline->id()));
    EXPECT_EQ(a.noteById(same->id())->syncStatusRaw(), QStringLiteral("synced"));
    EXPECT_FALSE(a.client.defaults().contains(SyncClient::recoveredNoteIdsKey));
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
    // 250: more chunks than have their notes read at once.
    for (const Row row : { Row { 25, 1 }, Row { 26, 2 }, Row { 45, 3 }, Row { 250, 13 } }) {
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

TEST_F(SyncRoundTest, ANoteEditedWhileALaterChunkIsOutStaysPending)
{
    pendingNotes(a, 45);
    std::shared_ptr<Note> edited;
    QObject::connect(&a.client, &SyncClient::syncProgressChanged, [&] {
        const auto progress = a.client.syncProgress();
        if (edited || !progress || progress->completedChunks != 1)
            return;
        // The first chunk is synced; edit a note still waiting for its own.
        for (const auto& note : a.notes()) {
            if (note->syncStatus() == SyncStatus::syncing) {
                edited = note;
                break;
            }
        }
        ASSERT_TRUE(edited);
        edited->setTitle(QStringLiteral("Edited while pushing"));
        edited->setUpdatedAt(edited->updatedAt().addSecs(5));
    });
    a.sync();
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->syncStatus(), SyncStatus::local);
    EXPECT_EQ(a.pending(), 1);
    EXPECT_EQ(server.notes().size(), 45);
    a.sync();
    EXPECT_EQ(a.pending(), 0);
    EXPECT_EQ(server.notes().value(edited->id()).value(QStringLiteral("title")).toString(),
        QStringLiteral("Edited while pushing"));
}

// Another program (corvane-mcp, on the same file) edits a note of the
// second chunk after that chunk's notes were loaded and sent: the note is
// not stored synced over that edit, and the next round sends it.
TEST_F(SyncRoundTest, ANoteAnotherProgramEditsWhileItsChunkIsOutStaysPending)
{
    pendingNotes(a, 45);
    const auto elsewhere = a.store.makeContext();
    std::optional<QUuid> edited;
    QObject::connect(&a.client, &SyncClient::syncProgressChanged, [&] {
        const auto progress = a.client.syncProgress();
        if (edited || !progress || progress->completedChunks != 1)
            return;
        // The second chunk is loaded and on its way: the first of its notes.
        FetchDescriptor<Note> syncing;
        syncing.predicate = SyncQueries::syncingNotePredicate();
        const auto notes = elsewhere->fetch(syncing);
        ASSERT_FALSE(notes.empty());
        const auto& note = notes.front();
        edited = editElsewhere(*elsewhere, *note);
    });
    a.sync();
    ASSERT_TRUE(edited);
    expectTheEditStaysPendingAndGoesOutNext(*edited);
}

// Another program edits, removes or re-creates (same id, a new row) a note
// of the third chunk while the second is out, after the third chunk's notes
// were listed with the first's: an edit or a re-created note goes out with
// its chunk as it stands and stays pending until a later round sends it
// again; a removed note is not sent and does not come back.
TEST_F(SyncRoundTest, ANoteAnotherProgramChangesBeforeItsChunkIsSentGoesOutAsItStands)
{
    enum class Change { edited, removed, recreated };
    const struct {
        Change change;
        const char* name;
        QString sentTitle;
    } cases[] = {
        { Change::edited, "edited", QStringLiteral("Edited elsewhere") },
        { Change::removed, "removed", {} },
        { Change::recreated, "recreated", QStringLiteral("Re-created elsewhere") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Device device { home, QString::fromLatin1(c.name), server, clock, network, monitor };
        pendingNotes(device, 45);
        const auto elsewhere = device.store.makeContext();
        std::optional<QUuid> changed;
        QObject::connect(&device.client, &SyncClient::syncProgressChanged, [&] {
            const auto progress = device.client.syncProgress();
            if (changed || !progress || progress->completedChunks != 1)
                return;
            // The last note listed, in the third chunk.
            FetchDescriptor<Note> last;
            last.predicate = Where(QStringLiteral("title")) == QStringLiteral("Note 44");
            const auto notes = elsewhere->fetch(last);
            ASSERT_EQ(notes.size(), 1u);
            const auto& note = notes.front();
            ASSERT_EQ(note->syncStatus(), SyncStatus::syncing);
            switch (c.change) {
            case Change::edited:
                note->setTitle(c.sentTitle);
                note->setUpdatedAt(note->updatedAt().addSecs(5));
                note->setSyncStatus(SyncStatus::local);
                break;
            case Change::removed:
                elsewhere->deleteObject(note);
                break;
            case Change::recreated: {
                elsewhere->deleteObject(note);
                elsewhere->save();
                auto again = std::make_shared<Note>(c.sentTitle, QStringLiteral("Restored"), std::nullopt, QString(),
                    std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_);
                again->setId(note->id());
                again->setUpdatedAt(note->updatedAt().addSecs(5));
                elsewhere->insert(again);
                break;
            }
            }
            elsewhere->save();
            changed = note->id();
        });
        const size_t before = server.requestCount();
        device.sync();
        ASSERT_TRUE(changed);
        ASSERT_EQ(server.requestCount() - before, 3u);
        const QJsonArray third = sentBody(before + 2).value(QStringLiteral("changes")).toArray();
        std::optional<QJsonObject> sent;
        for (const auto& change : third) {
            if (QUuid(change.toObject().value(QStringLiteral("id")).toString()) == *changed)
                sent = change.toObject();
        }
        EXPECT_EQ(device.client.status().kind(), SyncClientStatus::Kind::success);
        if (c.change == Change::removed) {
            EXPECT_FALSE(sent);
            EXPECT_EQ(third.size(), 4);
            EXPECT_FALSE(server.notes().contains(*changed));
            EXPECT_FALSE(device.noteById(*changed));
            EXPECT_EQ(device.pending(), 0);
            continue;
        }
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->value(QStringLiteral("title")).toString(), c.sentTitle);
        const auto reader = device.store.makeContext();
        FetchDescriptor<Note> byId;
        byId.predicate = SyncQueries::noteByIdPredicate(*changed);
        const auto stored = reader->fetch(byId);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored.front()->syncStatus(), SyncStatus::local);
        EXPECT_EQ(stored.front()->title(), c.sentTitle);
        EXPECT_EQ(device.pending(), 1);
        device.sync();
        EXPECT_EQ(device.pending(), 0);
        EXPECT_EQ(server.notes().value(*changed).value(QStringLiteral("title")).toString(), c.sentTitle);
    }
}

// Every transcript a chunked push sent is taken as the server's once the
// push ends, from the echo each chunk brought; one whose segments were edited
// after its chunk went out keeps the edit and stays to be sent again.
TEST_F(SyncRoundTest, AChunkedPushAcknowledgesTheTranscriptsItSent)
{
    const QList<StoredSegment> segments { { 0, 0, 1.5, QStringLiteral("Hello"), QStringLiteral("Speaker 1") },
        { 1, 1.5, 3.25, QStringLiteral("world"), QStringLiteral("Speaker 2") } };
    std::vector<std::shared_ptr<LocalTranscription>> transcriptions;
    for (int i = 0; i < 45; ++i) {
        auto note = a.note(QStringLiteral("Meeting %1").arg(i));
        auto recording = std::make_shared<NoteRecording>(65.0, 0, QStringLiteral("en"));
        auto transcription = std::make_shared<LocalTranscription>(QStringLiteral("hello world %1").arg(i));
        transcription->setStatus(TranscriptionStatus::completed);
        transcription->setSegments(segments);
        recording->setTranscription(transcription);
        note->addToRecordings(recording);
        transcriptions.push_back(transcription);
    }
    a.context.save();
    a.client.setLastSyncTimestamp(QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC), SyncTarget::personal());

    QList<StoredSegment> edit = segments;
    edit[1].text = QStringLiteral("world, edited");
    std::shared_ptr<LocalTranscription> edited;
    QObject::connect(&a.client, &SyncClient::syncProgressChanged, [&] {
        const auto progress = a.client.syncProgress();
        if (edited || !progress || progress->completedChunks != 1)
            return;
        // Sent with the first chunk, edited while the second is out.
        for (const auto& transcription : transcriptions) {
            const auto recording = transcription->recording();
            if (recording && recording->note() && recording->note()->syncStatus() == SyncStatus::synced) {
                edited = transcription;
                break;
            }
        }
        ASSERT_TRUE(edited);
        edited->setSegments(edit);
    });
    a.sync();
    ASSERT_TRUE(edited);
    for (const auto& transcription : transcriptions) {
        SCOPED_TRACE(transcription->text().toStdString());
        EXPECT_EQ(transcription->serverTranscriptionId(), transcription->id());
        EXPECT_EQ(transcription->serverSyncPending(), transcription == edited);
        EXPECT_EQ(transcription->segments(), transcription == edited ? edit : segments);
    }
    EXPECT_EQ(a.pending(), 0);
}

// A chunked push in another process that is killed: after the server failed
// its second chunk and the store was saved, or while the second chunk is
// out. The file then holds the first chunk synced, as it was saved once
// answered, and every note the server has not taken as pending (a note a
// killed round left syncing counts, and goes out again), and the next
// round pushes exactly those.
TEST_F(SyncRoundTest, AKilledChunkedPushLeavesEveryUnsentNotePending)
{
    struct Row {
        const char* name;
        bool serverFails; // else the second chunk never gets its answer
        int syncedInFile;
    };
    for (const Row row :
        { Row { "server error, then saved and killed", true, 20 }, Row { "killed while a chunk is out", false, 20 } }) {
        SCOPED_TRACE(row.name);
        FakeSyncServer server;
        Device device { home, QString::fromLatin1(row.name).left(6), server, clock, network, monitor };
        device.pendingNotes(45);
        FakeHttpServer::Response second = FakeHttpServer::Response::text(500, "<html>oops</html>");
        second.hang = !row.serverFails;
        server.failRequest(2, second);

        QProcess child;
        child.start(QStringLiteral(CORVANE_TEST_SYNC_PUSH),
            { device.storePath, device.standard.filePath(), server.baseUrl(),
                row.serverFails ? QStringLiteral("save") : QStringLiteral("nosave") });
        ASSERT_TRUE(child.waitForStarted(5000));
        if (row.serverFails) {
            ASSERT_TRUE(child.waitForReadyRead(30000)) << child.readAllStandardError().toStdString();
            EXPECT_EQ(child.readLine().trimmed(), QByteArray("round failed"));
        } else {
            ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 2; }, 30000));
        }
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(5000);
        EXPECT_EQ(server.notes().size(), 20);

        const auto reader = device.store.makeContext();
        FetchDescriptor<Note> synced;
        synced.predicate = Where(QStringLiteral("syncStatusRaw")) == QStringLiteral("synced");
        EXPECT_EQ(reader->fetchCount(synced), row.syncedInFile);
        device.client.refreshPendingChangesCount(*reader);
        EXPECT_EQ(device.client.pendingChangesCount(), 45 - row.syncedInFile);
        for (const auto& note : reader->fetch(synced))
            EXPECT_TRUE(server.notes().contains(note->id()));

        const size_t before = server.requestCount();
        device.sync();
        EXPECT_EQ(device.pending(), 0);
        EXPECT_EQ(server.notes().size(), 45);
        // What the server had taken is not sent again when it is known.
        int resent = 0;
        for (size_t i = before; i < server.requestCount(); ++i)
            resent += int(QJsonDocument::fromJson(server.http().requests().at(i).body)
                              .object()
                              .value(QStringLiteral("changes"))
                              .toArray()
                              .size());
        EXPECT_EQ(resent, 45 - row.syncedInFile);
    }
}

// A push of four chunks killed while its third is out, in another process
// that edited a note of the second while that chunk was out. The file holds
// every note of the first two chunks synced with its recording's server id
// but the edited one, which is pending with its edit; the next round sends
// the edit and every note the server has not taken, and nothing else.
TEST_F(SyncRoundTest, AChunkedPushKilledAfterTwoChunksKeepsWhatTheServerTook)
{
    FakeSyncServer server;
    Device device { home, QStringLiteral("killed"), server, clock, network, monitor };
    for (int i = 0; i < 65; ++i) {
        auto note = device.note(QStringLiteral("Note %1").arg(i));
        note->addToRecordings(std::make_shared<NoteRecording>(65.0, 0, QStringLiteral("en")));
    }
    device.context.save();
    device.client.setLastSyncTimestamp(QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC), SyncTarget::personal());
    FakeHttpServer::Response third = FakeHttpServer::Response::text(500, "<html>oops</html>");
    third.hang = true;
    server.failRequest(3, third);

    QProcess child;
    child.start(QStringLiteral(CORVANE_TEST_SYNC_PUSH),
        { device.storePath, device.standard.filePath(), server.baseUrl(), QStringLiteral("nosave"),
            QStringLiteral("Note 25") });
    ASSERT_TRUE(child.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 3; }, 30000));
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(5000);
    ASSERT_EQ(server.notes().size(), 40);

    const auto reader = device.store.makeContext();
    int synced = 0;
    QUuid edited;
    for (const auto& note : reader->fetch(FetchDescriptor<Note>())) {
        SCOPED_TRACE(note->title().toStdString());
        const bool taken = server.notes().contains(note->id());
        if (note->title() == QStringLiteral("Note 25 (edited)")) {
            edited = note->id();
            EXPECT_TRUE(taken);
            EXPECT_EQ(note->syncStatus(), SyncStatus::local);
            continue;
        }
        EXPECT_EQ(note->syncStatus() == SyncStatus::synced, taken);
        ASSERT_EQ(note->recordings().size(), 1u);
        EXPECT_EQ(note->recordings().front()->serverId().has_value(), taken);
        synced += note->syncStatus() == SyncStatus::synced ? 1 : 0;
    }
    EXPECT_EQ(synced, 39);
    ASSERT_FALSE(edited.isNull());
    device.client.refreshPendingChangesCount(*reader);
    EXPECT_EQ(device.client.pendingChangesCount(), 26);

    const auto taken = server.notes();
    const size_t before = server.requestCount();
    device.sync();
    EXPECT_EQ(device.pending(), 0);
    int resent = 0;
    for (size_t i = before; i < server.requestCount(); ++i) {
        for (const auto& change : QJsonDocument::fromJson(server.http().requests().at(i).body)
                                      .object()
                                      .value(QStringLiteral("changes"))
                                      .toArray()) {
            ++resent;
            const QUuid id(change.toObject().value(QStringLiteral("id")).toString());
            EXPECT_TRUE(!taken.contains(id) || id == edited);
        }
    }
    EXPECT_EQ(resent, 26);
    EXPECT_EQ(server.notes().size(), 65);
    EXPECT_EQ(
        server.notes().value(edited).value(QStringLiteral("title")).toString(), QStringLiteral("Note 25 (edited)"));
}

// The server fails the second of three chunks. The notes of the first are
// synced with their recordings; every other one, a deletion and a note not
// saved yet among them, is pending again; the next round sends exactly
// those and removes the deletion once the server has it.
TEST_F(SyncRoundTest, AChunkedPushStoppedByTheServerKeepsItsUnsentNotesPending)
{
    for (int i = 0; i < 44; ++i) {
        auto note = a.note(QStringLiteral("Meeting %1").arg(i));
        auto recording = std::make_shared<NoteRecording>(65.0, 0, QStringLiteral("en"));
        auto transcription = std::make_shared<LocalTranscription>(QStringLiteral("words of meeting %1").arg(i));
        transcription->setStatus(TranscriptionStatus::completed);
        recording->setTranscription(transcription);
        note->addToRecordings(recording);
    }
    auto deleted = a.note(QStringLiteral("Deleted here"));
    deleted->softDelete(clock);
    ASSERT_TRUE(deleted->deleteRequestedAt());
    a.context.save();
    a.client.setLastSyncTimestamp(QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC), SyncTarget::personal());
    auto unsaved = a.note(QStringLiteral("Not saved yet"));
    server.failRequest(2, FakeHttpServer::Response::text(500, "<html>oops</html>"));

    EXPECT_ANY_THROW(a.sync());
    ASSERT_EQ(server.requestCount(), 2u);
    ASSERT_EQ(server.notes().size(), 20);
    for (const auto& note : a.notes()) {
        SCOPED_TRACE(note->title().toStdString());
        const bool sent = server.notes().contains(note->id());
        EXPECT_EQ(note->syncStatus(), sent ? SyncStatus::synced : SyncStatus::failed);
        for (const auto& recording : note->recordings())
            EXPECT_EQ(recording->serverId().has_value(), sent);
    }
    EXPECT_EQ(a.pending(), 26);

    const size_t before = server.requestCount();
    a.sync();
    EXPECT_EQ(a.pending(), 0);
    int resent = 0;
    for (size_t i = before; i < server.requestCount(); ++i)
        resent += int(sentBody(i).value(QStringLiteral("changes")).toArray().size());
    EXPECT_EQ(resent, 26);
    EXPECT_EQ(server.notes().size(), 45);
    EXPECT_TRUE(server.notes().contains(unsaved->id()));
    EXPECT_TRUE(server.isNoteDeleted(deleted->id()));
    EXPECT_FALSE(a.noteById(deleted->id()));
    for (const auto& note : a.notes()) {
        EXPECT_EQ(note->syncStatus(), SyncStatus::synced);
        for (const auto& recording : note->recordings())
            EXPECT_TRUE(recording->serverId());
    }
}

TEST_F(SyncRoundTest, InitialPullWithNothingToPushSendsOneRequest)
{
    const QUuid scope = QUuid::createUuid();
    server.setPersonalScope(scope);
    server.putNote(serverNote(QStringLiteral("From the server")));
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

// A full pull is a one-off bulk job: its threads' freed memory goes back
// once it is applied, off the round's thread; later rounds give nothing back.
TEST_F(SyncRoundTest, AFullPullGivesItsFreedMemoryBackOnceAndLaterRoundsDoNot)
{
    for (int i = 0; i < 3; ++i)
        server.putNote(serverNote(QStringLiteral("From the server %1").arg(i)));
    QThreadPool& pool = *QThreadPool::globalInstance();
    ASSERT_TRUE(pool.waitForDone(10000));
    const quint64 before = FreedMemory::releaseCount();
    EXPECT_EQ(a.sync(), 3);
    ASSERT_TRUE(pool.waitForDone(10000));
    EXPECT_EQ(FreedMemory::releaseCount(), before + 1);

    server.putNote(serverNote(QStringLiteral("Later")));
    EXPECT_EQ(a.sync(), 1);
    a.sync();
    ASSERT_TRUE(pool.waitForDone(10000));
    EXPECT_EQ(FreedMemory::releaseCount(), before + 1);
    EXPECT_EQ(a.notes().size(), 4u);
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

// Another program (corvane-mcp writes to the same file) edits a note while a
// single push request is out: the answer must not store it synced over that
// edit, which would then never go out.
TEST_F(SyncRoundTest, ANoteAnotherProgramEditsWhileItsPushIsOutStaysPending)
{
    pendingNotes(a, 2);
    const auto elsewhere = a.store.makeContext();
    std::optional<QUuid> edited;
    QObject::connect(&a.client, &SyncClient::syncPhaseChanged, [&] {
        if (edited || a.client.syncPhase() != SyncPhase::receiving(0))
            return;
        const auto notes = elsewhere->fetch(FetchDescriptor<Note>());
        ASSERT_EQ(notes.size(), 2u);
        const auto& note = notes.front();
        edited = editElsewhere(*elsewhere, *note);
    });
    a.sync();
    ASSERT_TRUE(edited);
    EXPECT_EQ(a.client.status().kind(), SyncClientStatus::Kind::success);
    expectTheEditStaysPendingAndGoesOutNext(*edited);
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

TEST_F(SyncRoundTest, ACancelledRoundEndsQuietly)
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

TEST_F(SyncRoundTest, StoreFailuresBackOffAndAskForSelfHealOnce)
{
    pendingNotes(a, 1);
    int heals = 0;
    a.client.setOnPersistentStoreFailure([&] {
        ++heals;
        return true;
    });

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

    // The sixth and the seventh failure both hold rounds for the hour.
    a.client.setConsecutiveLocalPersistFailures(5);
    for (const int failures : { 6, 7 }) {
        SCOPED_TRACE(failures);
        a.client.setLocalPersistBackoffUntil(std::nullopt);
        const QDateTime beforeCapped = clock.now();
        {
            WriteLock lock(a.storePath);
            EXPECT_THROW(a.sync(), std::exception);
        }
        EXPECT_EQ(a.client.consecutiveLocalPersistFailures(), failures);
        EXPECT_GE(a.client.localPersistBackoffUntil(), beforeCapped.addSecs(3600));
        EXPECT_LE(a.client.localPersistBackoffUntil(), clock.now().addSecs(3600));
    }

    // A good round clears it all.
    a.client.setLocalPersistBackoffUntil(std::nullopt);
    a.sync();
    EXPECT_EQ(a.client.consecutiveLocalPersistFailures(), 0);
    EXPECT_FALSE(a.client.isStoreDegraded());
    EXPECT_EQ(a.client.status().kind(), SyncClientStatus::Kind::success);
}

// A chunked push marks its notes syncing a window of 500 at a time before
// the first chunk goes, each window in one statement. When the file refuses
// one note's mark (in the first window, or in the second after the first was
// stored), nothing is sent, none of that window is marked, the failure is
// reported as the store's, every note still counts as pending, and the next
// round pushes every note (sent for the short list only: a push of 520 notes
// takes seconds here).
TEST_F(SyncRoundTest, ARefusedSyncingMarkSendsNothingAndLeavesEveryNotePending)
{
    struct Row {
        int notes;
        int syncingInFile; // the windows stored before the refusal
    };
    for (const Row row : { Row { 30, 0 }, Row { 520, 500 } }) {
        const int notes = row.notes;
        SCOPED_TRACE(notes);
        Device device { home, QStringLiteral("refused%1").arg(notes), server, clock, network, monitor };
        const size_t before = server.requestCount();
        device.pendingNotes(notes);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(device.storePath.toUtf8().constData(), &db), SQLITE_OK);
        const std::string refuse = "CREATE TRIGGER Z_TEST_REFUSE BEFORE UPDATE OF ZSYNCSTATUSRAW ON ZNOTE WHEN "
                                   "new.ZSYNCSTATUSRAW = 'syncing' AND old.ZTITLE = 'Note "
            + std::to_string(notes - 3) + "' BEGIN SELECT RAISE(ABORT, 'refused'); END";
        ASSERT_EQ(sqlite3_exec(db, refuse.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        const QDateTime since = logMark();

        EXPECT_THROW(device.sync(), CaughtExceptionError);
        EXPECT_EQ(server.requestCount(), before);
        EXPECT_EQ(device.client.status().kind(), SyncClientStatus::Kind::error);
        const auto records = remoteEntries(QStringLiteral("Sync failed: CaughtExceptionError"), since);
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(
            records.front().metadata.value(QStringLiteral("event_type")), QStringLiteral("sync_local_persist_error"));
        const auto reader = device.store.makeContext();
        FetchDescriptor<Note> syncing;
        syncing.predicate = SyncQueries::syncingNotePredicate();
        EXPECT_EQ(reader->fetchCount(syncing), row.syncingInFile);
        device.client.refreshPendingChangesCount(*reader);
        EXPECT_EQ(device.client.pendingChangesCount(), notes);
        EXPECT_EQ(device.pending(), notes);
        for (const auto& note : device.notes())
            EXPECT_NE(note->syncStatus(), SyncStatus::syncing);

        ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER Z_TEST_REFUSE", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        if (notes > 100)
            continue;
        device.client.setLocalPersistBackoffUntil(std::nullopt);
        device.sync();
        EXPECT_EQ(device.pending(), 0);
        EXPECT_EQ(server.notes().size(), notes);
    }
}

TEST_F(SyncRoundTest, AFailedSaveKeepsEditsMadeBeforeTheRound)
{
    pendingNotes(a, 1);
    auto pushed = a.notes().front();
    auto synced = a.note(QStringLiteral("Synced"));
    synced->setSyncStatus(SyncStatus::synced);
    a.context.save();
    server.putNote(serverNote(QStringLiteral("From elsewhere")));
    // Unsaved when the round starts.
    synced->setTitle(QStringLiteral("Edited, not saved yet"));

    {
        WriteLock lock(a.storePath);
        EXPECT_THROW(a.sync(), CaughtExceptionError);
    }
    // The round's own changes are gone: the pulled note and the push's marks.
    EXPECT_EQ(a.notes().size(), 2u);
    EXPECT_EQ(pushed->syncStatus(), SyncStatus::local);
    EXPECT_EQ(synced->title(), QStringLiteral("Edited, not saved yet"));
    EXPECT_TRUE(a.context.hasChanges());

    a.context.save();
    FetchDescriptor<Note> descriptor;
    descriptor.predicate = SyncQueries::noteByIdPredicate(synced->id());
    EXPECT_EQ(a.client.status().kind(), SyncClientStatus::Kind::error);
    const auto reader = a.store.makeContext();
    EXPECT_EQ(reader->fetch(descriptor).front()->title(), QStringLiteral("Edited, not saved yet"));
}

// The pull's save fails part way through writing its notes (the file
// refuses the 31st): nothing of the pull stays, the round keeps no
// watermark, and the device's own edits, saved and unsaved, are untouched
// and go out with the next round.
TEST_F(SyncRoundTest, APullWhoseSaveFailsHalfwayKeepsNoWatermarkAndEveryLocalEdit)
{
    for (int i = 0; i < 60; ++i)
        server.putNote(serverNote(QStringLiteral("Server %1").arg(i)));
    const LocalEdits edits = localEditsBesideAnOlderServerCopy();

    execOnStore("CREATE TRIGGER Z_TEST_FULL BEFORE INSERT ON ZNOTE WHEN (SELECT COUNT(*) FROM ZNOTE) >= 32 "
                "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
    EXPECT_ANY_THROW(a.sync());
    EXPECT_FALSE(a.client.lastSyncTimestamp());
    EXPECT_EQ(a.client.status().kind(), SyncClientStatus::Kind::error);
    const auto reader = a.store.makeContext();
    EXPECT_EQ(reader->fetchCount(FetchDescriptor<Note>()), 2);
    EXPECT_EQ(a.notes().size(), 2u);
    EXPECT_EQ(edits.shared->userNotes(), QStringLiteral("Typed, not saved yet"));
    EXPECT_EQ(edits.shared->title(), QStringLiteral("Edited here"));
    EXPECT_EQ(a.pending(), 2);

    nextRoundRecovers(edits, 62, [&] { a.sync(); });
}

// A pull of more than one batch saves each batch on its own. When a later
// batch's save fails, the batches saved before stay as synced notes, the
// round stores no watermark (the next round pulls everything again over
// them), and the device's own edits, saved and unsaved, stay and go out
// with the next round.
TEST_F(SyncRoundTest, APullInBatchesThatFailsHalfwayKeepsNoWatermarkAndEveryLocalEdit)
{
    const int onServerCount = SyncClient::pullBatchSize + 300;
    for (int i = 0; i < onServerCount - 1; ++i)
        server.putNote(serverNote(QStringLiteral("Server %1").arg(i)));
    const LocalEdits edits = localEditsBesideAnOlderServerCopy();

    // The answer comes in many pieces; a fake clock that moved on with each
    // would time the request out.
    const auto sync = [&] { return runTask(a.client.performSync(a.context, SyncTarget::personal()), 60000); };
    // The file fills up during the second batch.
    execOnStore("CREATE TRIGGER Z_TEST_FULL BEFORE INSERT ON ZNOTE WHEN (SELECT COUNT(*) FROM ZNOTE) >= "
        + std::to_string(SyncClient::pullBatchSize + 100) + " BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
    EXPECT_THROW(sync(), CaughtExceptionError);
    EXPECT_FALSE(a.client.lastSyncTimestamp());
    EXPECT_EQ(a.client.status().kind(), SyncClientStatus::Kind::error);
    // The first batch: its server notes (the one of the device's edited
    // note is skipped, if it was among them) and the device's two.
    const qint64 stored = a.store.makeContext()->fetchCount(FetchDescriptor<Note>());
    EXPECT_GE(stored, SyncClient::pullBatchSize + 1);
    EXPECT_LE(stored, SyncClient::pullBatchSize + 2);
    EXPECT_EQ(qint64(a.notes().size()), stored);
    EXPECT_EQ(edits.shared->userNotes(), QStringLiteral("Typed, not saved yet"));
    EXPECT_EQ(edits.shared->title(), QStringLiteral("Edited here"));
    EXPECT_EQ(a.pending(), 2);

    nextRoundRecovers(edits, size_t(onServerCount + 1), [&] { sync(); });
}

// The first pull's answer is read as it arrives and its notes are saved a
// batch at a time, but only once the whole answer has been read: one that
// turns out broken at its end, after more than a batch of good notes,
// stores none of them, keeps no watermark and leaves every local edit.
TEST_F(SyncRoundTest, AnAnswerBrokenAfterItsNotesStoresNoneOfThem)
{
    QByteArray notes;
    for (int i = 0; i < SyncClient::pullBatchSize + 10; ++i) {
        if (i > 0)
            notes.append(',');
        notes.append(QJsonDocument(serverNote(QStringLiteral("Server %1").arg(i))).toJson(QJsonDocument::Compact));
    }
    const struct {
        const char* name;
        QByteArray body;
    } cases[] = {
        { "no usable time", R"({"changes":[)" + notes + R"(],"syncTimestamp":"yesterday"})" },
        { "cut short", R"({"changes":[)" + notes + R"(],"syncTimestamp":"2026-01-01T12:00:00.000Z")" },
        { "text after it", R"({"changes":[)" + notes + R"(],"syncTimestamp":"2026-01-01T12:00:00.000Z"} x)" },
    };
    const LocalEdits edits = localEditsBesideAnOlderServerCopy();
    const QDateTime since = logMark();
    // Read in many pieces: a fake clock that moved on with each would time
    // the request out on a slow machine.
    const auto sync = [&] { return runTask(a.client.performSync(a.context, SyncTarget::personal()), 60000); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.queueAnswer(FakeHttpServer::Response::json(200, c.body));
        EXPECT_THROW(sync(), DecodingError);
        EXPECT_FALSE(a.client.lastSyncTimestamp());
        EXPECT_EQ(a.client.status(), SyncClientStatus::error(QStringLiteral("Failed to read sync data from server")));
        EXPECT_EQ(a.store.makeContext()->fetchCount(FetchDescriptor<Note>()), 2);
        EXPECT_EQ(a.notes().size(), 2u);
        EXPECT_EQ(edits.shared->userNotes(), QStringLiteral("Typed, not saved yet"));
        EXPECT_EQ(a.pending(), 2);
    }
    // The record describes the whole body, of which the round kept only the first bytes.
    const auto records = remoteEntries(QStringLiteral("Sync decode failed"), since);
    ASSERT_EQ(records.size(), std::size(cases));
    EXPECT_EQ(records.back().metadata.value(QStringLiteral("response_bytes")), QString::number(cases[2].body.size()));
    EXPECT_EQ(records.back().metadata.value(QStringLiteral("response_shape")), QStringLiteral("json_object"));

    sync();
    EXPECT_TRUE(a.client.lastSyncTimestamp());
    EXPECT_EQ(a.pending(), 0);
    EXPECT_EQ(server.notes().value(edits.shared->id()).value(QStringLiteral("userNotes")).toString(),
        QStringLiteral("Typed, not saved yet"));
}

// The first pull brings a transcript with its segments as the server holds them.
TEST_F(SyncRoundTest, AFirstPullBringsTranscriptsWithTheirSegments)
{
    QJsonObject note = serverNote(QStringLiteral("Standup"));
    // Whole-number times as well as fractions: each is kept as sent.
    const QJsonArray segments {
        QJsonObject { { "id", 0 }, { "start", 0 }, { "end", 1.5 }, { "text", "Hello" }, { "speaker", "Speaker 1" } },
        QJsonObject { { "id", 1 }, { "start", 1.5 }, { "end", 3.25 }, { "text", "there" } },
        QJsonObject { { "id", 2 }, { "start", 3 }, { "end", 6 }, { "text", "again" } },
    };
    const QJsonObject transcription { { "id", QUuid::createUuid().toString(QUuid::WithoutBraces) },
        { "text", "Hello there" }, { "createdAt", "2026-01-01T00:00:00.000Z" }, { "audioDuration", 6 },
        { "segments", segments } };
    note.insert(QStringLiteral("recordings"),
        QJsonArray { QJsonObject { { "id", QUuid::createUuid().toString(QUuid::WithoutBraces) },
            { "filename", "Standup.m4a" }, { "duration", 3.25 }, { "fileSize", 1024 },
            { "createdAt", "2026-01-01T00:00:00.000Z" }, { "transcriptions", QJsonArray { transcription } } } });
    server.putNote(note);

    EXPECT_EQ(a.sync(), 1);
    ASSERT_EQ(a.notes().size(), 1u);
    const auto recordings = a.notes().front()->recordings();
    ASSERT_EQ(recordings.size(), 1u);
    ASSERT_TRUE(recordings.front()->transcription());
    const QList<StoredSegment> expected { { 0, 0, 1.5, QStringLiteral("Hello"), QStringLiteral("Speaker 1") },
        { 1, 1.5, 3.25, QStringLiteral("there"), std::nullopt }, { 2, 3, 6, QStringLiteral("again"), std::nullopt } };
    EXPECT_EQ(recordings.front()->transcription()->segments(), expected);
    EXPECT_EQ(recordings.front()->transcription()->text(), QStringLiteral("Hello there"));
    EXPECT_EQ(recordings.front()->transcription()->audioDuration(), 6.0);
}

TEST_F(SyncRoundTest, AnEditSavedWhileItsPushIsOutIsPushedAfterTheAppQuits)
{
    auto device = std::make_unique<Device>(home, QStringLiteral("b"), server, clock, network, monitor);
    device->pendingNotes(1);
    device->sync();
    auto note = device->notes().front();
    const auto type = [&](const QString& text) {
        clock.advance(1000);
        note->setUserNotesMarkdown(text);
        note->setUserNotes(text);
        note->markModified(clock);
        device->context.save();
    };
    type(QStringLiteral("First edit"));

    FakeHttpServer::Response hang;
    hang.hang = true;
    server.queueAnswer(hang);
    CancellationToken quitting;
    auto round = device->client.performSync(device->context, SyncTarget::personal(), quitting);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 2; }));
    // The editor saves while the push is out: that save writes the round's mark.
    type(QStringLiteral("Typed during the push"));
    // The app quits: the round is cancelled before its answer and nothing
    // saves after it.
    quitting.cancel();
    EXPECT_THROW(runTask(std::move(round)), UrlError);
    device.reset();

    Device relaunched(home, QStringLiteral("b"), server, clock, network, monitor);
    relaunched.client.refreshPendingChangesCount(relaunched.context);
    EXPECT_EQ(relaunched.client.pendingChangesCount(), 1);
    relaunched.sync();
    EXPECT_EQ(server.notes().value(note->id()).value(QStringLiteral("userNotes")).toString(),
        QStringLiteral("Typed during the push"));
    EXPECT_EQ(relaunched.noteById(note->id())->syncStatus(), SyncStatus::synced);
    relaunched.client.refreshPendingChangesCount(relaunched.context);
    EXPECT_EQ(relaunched.client.pendingChangesCount(), 0);
}

// Outside a round, a note left syncing waits like a failed one; conflicts
// and synced notes, and team notes, are not counted.
TEST_F(SyncRoundTest, PendingCountIsPublishedAsStored)
{
    pendingNotes(a, 3);
    auto team = a.note(QStringLiteral("Team"));
    team->setWorkspaceId(QUuid::createUuid());
    for (const SyncStatus status :
        { SyncStatus::failed, SyncStatus::syncing, SyncStatus::conflict, SyncStatus::synced, SyncStatus::synced })
        a.note(QStringLiteral("Status"))->setSyncStatus(status);
    a.context.save();
    a.client.refreshPendingChangesCount(a.context);
    EXPECT_EQ(a.client.pendingChangesCount(), 5);
}

// Both devices append to one note within a second or two; the server keeps
// one copy and the other device takes it. The text it replaced stays in that
// note's history there, whichever push landed first.
TEST_F(SyncRoundTest, ConcurrentAppendsKeepTheLosingSideInTheNotesHistory)
{
    Device b { home, QStringLiteral("b"), server, clock, network, monitor };
    for (const bool laterEditPushedFirst : { false, true }) {
        SCOPED_TRACE(laterEditPushedFirst ? "the later edit pushed first" : "the earlier edit pushed first");
        auto shared = a.note(QStringLiteral("Shared"));
        a.context.save();
        a.sync();
        b.sync();
        const QUuid id = shared->id();
        const QString start = shared->userNotes();
        const auto append = [&](Device& device, const QString& text) {
            auto note = device.noteById(id);
            ASSERT_TRUE(note);
            note->setUserNotesMarkdown(start + text);
            note->setUserNotes(start + text);
            note->markModified(clock);
            device.context.save();
        };
        clock.advance(1000);
        append(a, QStringLiteral(" Typed on A."));
        clock.advance(1200);
        append(b, QStringLiteral(" Typed on B."));
        if (laterEditPushedFirst) {
            b.sync();
            a.sync(); // the server keeps B's later copy
        } else {
            a.sync();
            b.sync(); // B's later copy replaces A's
        }
        const QString onB = start + QStringLiteral(" Typed on B.");
        ASSERT_EQ(server.notes().value(id).value(QStringLiteral("userNotes")).toString(), onB);
        a.sync();
        b.sync();

        for (Device* device : { &a, &b }) {
            EXPECT_EQ(device->noteById(id)->userNotes(), onB);
            EXPECT_EQ(device->noteById(id)->userNotesMarkdown(), onB);
            EXPECT_EQ(device->pending(), 0);
        }
        const auto history = NoteHistoryStore::revisions(id, a.context);
        ASSERT_FALSE(history.empty());
        EXPECT_EQ(history.front()->userNotes(), start + QStringLiteral(" Typed on A."));
        EXPECT_EQ(history.front()->userNotesMarkdown(), start + QStringLiteral(" Typed on A."));
        EXPECT_EQ(history.front()->reason(), NoteRevisionReason::bodySave);
        // Stored with the round's save, and the winning side took nothing.
        ModelContainer reopened(CorvaneModelSchema::schema(), Device::configuration(a.storePath));
        EXPECT_EQ(NoteHistoryStore::revisions(id, reopened.mainContext()).size(), history.size());
        EXPECT_TRUE(NoteHistoryStore::revisions(id, b.context).empty());
        // The next rounds bring the note as it stands and add nothing.
        a.sync();
        EXPECT_EQ(NoteHistoryStore::revisions(id, a.context).size(), history.size());
    }
}

// Two installs edit the same note while the server is away. The later edit
// wins (the server keeps the later copy), as before; but the device with
// the earlier edit pulls the server's copy before it pushes, so its older
// text never reaches the server over the other's lines. Whichever reached
// the server first, the device whose lines lost is told once that its
// version is in the note's history: before its push, or when the later
// edit replaces the version it pushed.
TEST_F(SyncRoundTest, AnEditOnAnOlderCopyNeverReplacesTheOtherDevicesLines)
{
    Device b { home, QStringLiteral("b"), server, clock, network, monitor };
    const QStringList start { "Agenda", "1. Budget", "2. Hiring", "3. Launch", "4. Travel" };
    const struct {
        const char* name;
        bool bFirst; // which device reaches the server first
        bool inChunks; // B's rounds push new notes of its own beside the edit, in chunks
    } cases[] = {
        { "the later edit arrives first", false, false },
        { "the earlier edit arrives first", true, false },
        { "the later edit arrives first, B pushing in chunks", false, true },
        { "the earlier edit arrives first, B pushing in chunks", true, true },
    };
    int made = 0;
    const auto newNotesOnB = [&](bool inChunks) {
        if (!inChunks)
            return;
        for (int i = 0; i <= SyncClient::chunkThreshold; ++i)
            b.note(QStringLiteral("New on B %1").arg(++made));
        b.context.save();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shared = a.note(QStringLiteral("Planning ") + QLatin1String(c.name));
        shared->setUserNotes(start.join(u'\n'));
        shared->setUserNotesMarkdown(start.join(u'\n'));
        a.context.save();
        a.sync();
        b.sync();
        const QUuid id = shared->id();
        ASSERT_TRUE(b.noteById(id));

        // B edits the last line, A the first two, a minute later; neither
        // round reaches the server.
        server.setDown(true);
        const auto edit = [&](Device& device, int from, int to, const QString& text) {
            QStringList lines = start;
            for (int i = from; i <= to; ++i)
                lines[i] = lines[i] + text;
            auto note = device.noteById(id);
            NoteHistoryStore::captureRevision(*note, NoteRevisionReason::bodySave, device.context, clock);
            note->setUserNotes(lines.join(u'\n'));
            note->setUserNotesMarkdown(lines.join(u'\n'));
            note->markModified(clock);
            device.context.save();
            EXPECT_ANY_THROW(device.sync());
            return lines.join(u'\n');
        };
        clock.advance(1000);
        const QString onB = edit(b, 4, 4, QStringLiteral(" (B)"));
        clock.advance(60000);
        const QString onA = edit(a, 1, 2, QStringLiteral(" (A)"));
        server.setDown(false);

        const GaveWayNotices notices;
        const auto toldTo = [&](const Device& device) { return notices.to(device); };

        // Every body of the note the server is sent from here on.
        const auto sentBodies = [&](size_t from) {
            QStringList bodies;
            const auto requests = server.http().requests();
            for (size_t i = from; i < requests.size(); ++i) {
                const QJsonObject body = QJsonDocument::fromJson(requests[i].body).object();
                for (const QJsonValue& change : body.value(QStringLiteral("changes")).toArray())
                    if (QUuid::fromString(change.toObject().value(QStringLiteral("id")).toString()) == id)
                        bodies << change.toObject().value(QStringLiteral("userNotes")).toString();
            }
            return bodies;
        };
        const size_t before = server.requestCount();
        if (c.bFirst) {
            newNotesOnB(c.inChunks);
            b.sync();
            EXPECT_EQ(server.notes().value(id).value(QStringLiteral("userNotes")).toString(), onB);
            a.sync();
        } else {
            a.sync();
            EXPECT_EQ(server.notes().value(id).value(QStringLiteral("userNotes")).toString(), onA);
            newNotesOnB(c.inChunks);
            b.sync();
        }
        // B's older text never went out once A's was on the server.
        for (const QString& sent : sentBodies(before))
            EXPECT_TRUE(sent == onA || (c.bFirst && sent == onB)) << sent.toStdString();
        EXPECT_EQ(server.notes().value(id).value(QStringLiteral("userNotes")).toString(), onA);
        a.sync();
        newNotesOnB(c.inChunks);
        b.sync();

        for (Device* device : { &a, &b }) {
            SCOPED_TRACE(device == &a ? "A" : "B");
            EXPECT_EQ(device->noteById(id)->userNotes(), onA);
            EXPECT_EQ(device->noteById(id)->userNotesMarkdown(), onA);
            EXPECT_EQ(device->pending(), 0);
        }
        // B's text is in B's history, and B was told once.
        const auto history = NoteHistoryStore::revisions(id, b.context);
        ASSERT_FALSE(history.empty());
        EXPECT_EQ(history.front()->userNotesMarkdown(), onB);
        const QList<GaveWayNotices::Told> toB = toldTo(b);
        ASSERT_EQ(toB.size(), 1);
        EXPECT_EQ(toB.first().ids, QList<QUuid> { id });
        EXPECT_EQ(toB.first().titles, QStringList { b.noteById(id)->title() });
        EXPECT_TRUE(toldTo(a).isEmpty()) << "the later edit lost nothing";
        // Told once: the next rounds bring nothing new.
        a.sync();
        b.sync();
        EXPECT_EQ(toldTo(b).size(), 1);
    }
}

// B's version is on the server and A took it; A's later edit of it replaces
// it on B with no notice, whatever A changed, as long as it keeps most of
// what B wrote: A edited B's version, not an older copy.
TEST_F(SyncRoundTest, ALaterEditOfAPushedVersionIsNoConflict)
{
    Device b { home, QStringLiteral("b"), server, clock, network, monitor };
    const QStringList agenda { "Agenda", "1. Budget", "2. Hiring", "3. Launch", "4. Travel" };
    const QStringList paragraph { "We meet on Monday at the office to plan the launch" };
    using Edit = std::function<void(QStringList&)>;
    const struct {
        const char* name;
        QStringList start;
        Edit onB; // B's edit, pushed first
        Edit onA; // A's edit of B's version, later
    } cases[] = {
        { "a line added below B's", agenda, [](QStringList& l) { l[4] += QStringLiteral(" (B)"); },
            [](QStringList& l) { l.append(QStringLiteral("5. Party")); } },
        { "words added to B's line", agenda, [](QStringList& l) { l[4] += QStringLiteral(" (B)"); },
            [](QStringList& l) { l[4] += QStringLiteral(" booked for Monday"); } },
        { "another line rewritten", agenda, [](QStringList& l) { l[4] += QStringLiteral(" (B)"); },
            [](QStringList& l) { l[1] = QStringLiteral("1. Budget approved"); } },
        { "one paragraph, extended by both", paragraph,
            [](QStringList& l) { l[0] += QStringLiteral(" and the budget for next year"); },
            [](QStringList& l) { l[0] = QStringLiteral("Bring slides. ") + l[0] + QStringLiteral(". Lunch after"); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shared = a.note(QStringLiteral("Planning ") + QLatin1String(c.name));
        shared->setUserNotes(c.start.join(u'\n'));
        shared->setUserNotesMarkdown(c.start.join(u'\n'));
        a.context.save();
        a.sync();
        b.sync();
        const QUuid id = shared->id();
        const auto edit = [&](Device& device, const Edit& change) {
            auto note = device.noteById(id);
            QStringList lines = note->userNotes().split(u'\n');
            change(lines);
            clock.advance(1000);
            NoteHistoryStore::captureRevision(*note, NoteRevisionReason::bodySave, device.context, clock);
            note->setUserNotes(lines.join(u'\n'));
            note->setUserNotesMarkdown(lines.join(u'\n'));
            note->markModified(clock);
            device.context.save();
            device.sync();
            return lines.join(u'\n');
        };
        const GaveWayNotices notices;
        const QString onB = edit(b, c.onB);
        a.sync();
        ASSERT_EQ(a.noteById(id)->userNotes(), onB);
        const QString onA = edit(a, c.onA);
        ASSERT_EQ(server.notes().value(id).value(QStringLiteral("userNotes")).toString(), onA);
        b.sync();
        EXPECT_EQ(b.noteById(id)->userNotes(), onA);
        EXPECT_TRUE(notices.to(b).isEmpty());
        EXPECT_TRUE(notices.to(a).isEmpty());
    }
}

} // namespace
