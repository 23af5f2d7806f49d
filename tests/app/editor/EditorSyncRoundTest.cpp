// The editor's body persistence and a sync round on one context of a real
// store file, the round against the fake sync server: what the editor
// staged while a save failed reaches the store at its retry, and what is
// changed while the server is down reaches the server soon after it is back.
#include "app/editor/EditorPersistenceOwner.h"
#include "app/editor/NoteBodyPersistence.h"

#include "core/model/FolderStore.h"
#include "core/model/GuardedSave.h"
#include "core/model/NoteHistoryStore.h"
#include "core/model/NoteRecording.h"
#include "tests/app/entry/StartupFixture.h"
#include "tests/core/sync/SyncDevice.h"
#include "tests/support/SqliteRows.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

class EditorDuringSync : public SyncDeviceTest {
protected:
    EditorDuringSync()
    {
        a.pendingNotes(1); // the round has something to push
        edited = a.note(QStringLiteral("Edited"));
        edited->setUserNotesMarkdown(QStringLiteral("old body"));
        edited->setSyncStatus(SyncStatus::synced);
        a.context.save();
        ModelContextNoteBodySink::Options options;
        options.screenshotMode = false;
        options.clock = &clock;
        options.requestSync = [this](ModelContext&, const SyncTarget&) { ++syncRequests; };
        editor.emplace(QStringLiteral("old body"),
            std::make_shared<ModelContextNoteBodySink>(edited, a.context, options),
            NoteBodyPersistenceCoordinator::Options { &clock, log.sink() });
        editor->activate(session);
    }

    // The body as the file holds it.
    QString storedBody() const
    {
        return sqliteFirstColumn(
            a.storePath, QStringLiteral("SELECT ZUSERNOTESMARKDOWN FROM ZNOTE WHERE ZTITLE = 'Edited'"))
            .value(0);
    }

    std::shared_ptr<Note> edited;
    RecordingLog log;
    std::optional<NoteBodyPersistenceCoordinator> editor;
    QUuid session = QUuid::createUuid();
    int syncRequests = 0;
    std::optional<QCoro::Task<int>> round;
};

TEST_F(EditorDuringSync, TextStagedWhenASaveFailsIsStoredByTheRetry)
{
    struct Case {
        const char* name;
        // What happens between the editor's failed save and its retry, with
        // the store still locked.
        std::function<void()> meanwhile;
    };
    const Case cases[] = {
        { "a round that was waiting for its answer fails to save",
            [this] {
                EXPECT_THROW(runTask(std::move(*round)), CaughtExceptionError);
                EXPECT_EQ(a.client.consecutiveLocalPersistFailures(), 1);
            } },
        { "something rolls the context back", [this] { a.context.rollback(); } },
    };
    int revision = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QStringLiteral("Typed while saving failed, %1").arg(++revision);
        if (&c == &cases[0]) {
            // The round's answer comes only after the editor's save has failed.
            FakeHttpServer::Response late = FakeHttpServer::Response::json(200,
                R"({"changes":[],"folderChanges":[],"syncTimestamp":"2026-02-01T00:00:00.000Z","conflictsResolved":0})");
            late.delayMs = 600;
            server.queueAnswer(late);
            round.emplace(a.client.performSync(a.context, SyncTarget::personal()));
            ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
        }
        {
            WriteLock lock(a.storePath);
            ASSERT_EQ(editor->accept({ session, quint64(revision), text }),
                NoteBodyPersistenceCoordinator::Acceptance::accepted);
            const PersistResult failed = editor->persistLatest();
            ASSERT_TRUE(failed);
            EXPECT_FALSE(failed->succeeded());
            c.meanwhile();
        }
        const PersistResult retried = editor->persistLatest();
        ASSERT_TRUE(retried);
        EXPECT_TRUE(retried->succeeded());
        EXPECT_EQ(storedBody(), text);
        EXPECT_EQ(edited->syncStatus(), SyncStatus::local);
    }
    EXPECT_EQ(syncRequests, 2);
    // Each body save kept the body before it in the history.
    EXPECT_EQ(NoteHistoryStore::revisions(edited->id(), a.context).size(), 2u);
}

class ChangesDuringAnOutage : public SyncDeviceTest {
protected:
    ChangesDuringAnOutage()
    {
        a.client.setLastSyncTimestamp(QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC), SyncTarget::personal());
        folder = a.folder(QStringLiteral("Projects"));
        a.context.save();
        a.sync();
    }

    // Moves the fake clock on a second at a time, each round that starts run
    // to its end; true as soon as `done` holds.
    bool runFor(qint64 ms, const std::function<bool()>& done)
    {
        for (qint64 passed = 0; passed < ms; passed += 1000) {
            if (done())
                return true;
            clock.advance(1000);
            if (!waitUntil([&] { return !a.client.isSyncLockHeld(); }))
                return false;
        }
        return done();
    }

    QJsonObject onServer(const QUuid& id) const { return server.notes().value(id); }

    // What the note screen does with typing: the owner's quiet period, then
    // the body sink's save and its request for a round.
    void type(const std::shared_ptr<Note>& note, const QString& markdown)
    {
        ModelContextNoteBodySink::Options options;
        options.screenshotMode = false;
        options.clock = &clock;
        options.requestSync
            = [this](ModelContext& context, const SyncTarget& target) { a.client.syncNow(context, target); };
        editor = EditorPersistenceOwner::create({ &clock, log.sink(), {} });
        editor->attach(note->userNotesMarkdown().value_or(QString()),
            std::make_shared<ModelContextNoteBodySink>(note, a.context, options));
        const QUuid session = QUuid::createUuid();
        ASSERT_TRUE(editor->beginSession(session, false));
        ASSERT_TRUE(
            editor->acceptSnapshot({ session, 1, markdown }, true, EditorPersistenceOwner::triggerAccept, true));
        editor->scheduleDebouncedFlush(EditorPersistenceOwner::noteScreenDebounceMs);
    }

    // A change saved as the note and library screens save theirs, with a
    // debounced round asked for.
    void saveAndSchedule()
    {
        a.context.save();
        a.client.scheduleDebouncedSync(a.context, SyncTarget::personal());
    }

    std::shared_ptr<NoteFolder> folder;
    RecordingLog log;
    std::shared_ptr<EditorPersistenceOwner> editor;
};

// Whatever the change and however it asked for a round, the outage retry
// finds it in the store: it is on the server within 30 s of the server's
// return, and the published count shows it meanwhile.
TEST_F(ChangesDuringAnOutage, EveryKindOfChangeIsOnTheServerWithinThirtySecondsOfItsReturn)
{
    a.client.startPeriodicSync(a.context, 120);
    struct Case {
        const char* name;
        std::function<void(const std::shared_ptr<Note>&)> change;
        std::function<bool(const std::shared_ptr<Note>&)> arrived;
        int pendingNotes; // while the server is down
    };
    const QString typed = QStringLiteral("Typed while the server was down");
    const Case cases[] = {
        { "the body typed in the editor", [&](const auto& note) { type(note, typed); },
            [&](const auto& note) { return onServer(note->id()).value("userNotes").toString() == typed; }, 1 },
        { "the title",
            [&](const auto& note) {
                note->setTitle(QStringLiteral("Renamed offline"));
                note->markModified(clock);
                saveAndSchedule();
            },
            [&](const auto& note) { return onServer(note->id()).value("title").toString() == "Renamed offline"; }, 1 },
        { "the folder",
            [&](const auto& note) {
                note->setFolderId(folder->id());
                note->markModified(clock);
                saveAndSchedule();
            },
            [&](const auto& note) {
                return onServer(note->id())
                           .value("folderId")
                           .toString()
                           .compare(folder->id().toString(QUuid::WithoutBraces), Qt::CaseInsensitive)
                    == 0;
            },
            1 },
        { "the tags",
            [&](const auto& note) {
                note->setTags({ QStringLiteral("offline") });
                note->markModified(clock);
                saveAndSchedule();
            },
            [&](const auto& note) {
                return onServer(note->id()).value("tags").toArray() == QJsonArray { QStringLiteral("offline") };
            },
            1 },
        { "a deletion",
            [&](const auto& note) {
                note->softDelete(clock);
                saveAndSchedule();
            },
            [&](const auto& note) { return server.isNoteDeleted(note->id()); }, 1 },
        { "a recording",
            [&](const auto& note) {
                note->addToRecordings(std::make_shared<NoteRecording>(65.0, 0, QStringLiteral("en")));
                note->markModified(clock);
                saveAndSchedule();
            },
            [&](const auto& note) { return onServer(note->id()).value("recordings").toArray().size() == 1; }, 1 },
        { "a folder renamed",
            [&](const auto&) {
                FolderStore store;
                store.onSync = [this](ModelContext& context) {
                    a.client.scheduleDebouncedSync(context, SyncTarget::personal());
                };
                store.renameFolder(*folder, QStringLiteral("Projects, renamed"), a.context, clock);
            },
            [&](const auto&) {
                return server.folders().value(folder->id()).value("name").toString() == "Projects, renamed";
            },
            0 },
        // Nothing asked for a round: the periodic check finds it, and its
        // failure starts the retries.
        { "a change saved without asking for a round",
            [&](const auto& note) {
                note->setIsFavorite(true);
                note->markModified(clock);
                a.context.save();
            },
            [&](const auto& note) { return onServer(note->id()).value("isFavorite").toBool(); }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = a.note(QStringLiteral("Note for ") + QLatin1String(c.name));
        a.context.save();
        a.sync();
        ASSERT_TRUE(onServer(note->id()).contains("id"));
        ASSERT_EQ(a.pending(), 0);

        server.setDown(true);
        c.change(note);
        ASSERT_TRUE(runFor(250000, [&] { return a.client.consecutiveOutageFailures() >= 1; }));
        ASSERT_FALSE(runFor(45000, [&] { return c.arrived(note); }));
        EXPECT_EQ(a.client.pendingChangesCount(), c.pendingNotes);

        server.setDown(false);
        const qint64 back = clock.monotonicMs();
        ASSERT_TRUE(runFor(30000, [&] { return c.arrived(note); }));
        EXPECT_LE(clock.monotonicMs() - back, 30000);
        ASSERT_TRUE(waitUntil([&] { return !a.client.isSyncLockHeld(); }));
        EXPECT_EQ(a.pending(), 0);
        EXPECT_EQ(a.client.pendingChangesCount(), 0);
        EXPECT_EQ(a.client.consecutiveOutageFailures(), 0);
    }
    a.client.stopPeriodicSync();
}

} // namespace
} // namespace corvane::test
