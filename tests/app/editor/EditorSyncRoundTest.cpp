// The editor's body persistence and a sync round on one context of a real
// store file, the round against the fake sync server: what the editor
// staged while a save failed reaches the store at its retry.
#include "app/editor/NoteBodyPersistence.h"

#include "core/model/GuardedSave.h"
#include "core/model/NoteHistoryStore.h"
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

} // namespace
} // namespace corvane::test
