/*
 * Fixes the rules of the note record: its starting values, the typed views over its raw texts, the
 * sync status after edits and deletions, the assignment of scope, and the diagnostic left by a
 * soft delete. Scope, visibility and sync status are stored as text and read through enums, so the
 * tests compare both sides. A change to a synced note turns its status back to local. The
 * diagnostics are read from a logger shared by the whole process, which is why they are picked out
 * by note id.
 */
#include "core/telemetry/RemoteLogger.h"
#include "tests/core/model/ModelFixture.h"
#include "tests/support/RunTask.h"

using namespace corvane;
using namespace corvane::test;

namespace {

class NoteRecord : public ModelFixture {
protected:
    // The soft-delete diagnostics recorded for `noteId`.
    static QList<RemoteLogger::LogEntry> softDeleteEntries(const QUuid& noteId)
    {
        QList<RemoteLogger::LogEntry> out;
        const auto entries = runTask(RemoteLogger::shared().recentEntries());
        for (const auto& entry : entries) {
            // Other notes log the same message, so the id has to match too, written in upper case
            // without braces as in the entry.
            if (entry.message == u"note-diag: recording-backed note soft-deleted"
                && entry.metadata.value(QStringLiteral("note_id")) == noteId.toString(QUuid::WithoutBraces).toUpper())
                out.append(entry);
        }
        return out;
    }
};

} // namespace

TEST_F(NoteRecord, NewNoteStartsLocalAndEmpty)
{
    const QUuid workspace = QUuid::createUuid();
    auto note = std::make_shared<Note>(QStringLiteral("Title"), QStringLiteral("body"), QByteArray("{\\rtf1}"),
        QStringLiteral("words"), std::nullopt, workspace, std::nullopt, NoteScope::personal, NoteVisibility::private_,
        clock);
    EXPECT_FALSE(note->id().isNull());
    EXPECT_EQ(note->syncStatusRaw(), u"local");
    EXPECT_EQ(note->scopeRaw(), QStringLiteral("personal"));
    EXPECT_EQ(note->visibilityRaw(), QStringLiteral("private"));
    EXPECT_FALSE(note->serverId());
    EXPECT_TRUE(note->recordings().empty());
    EXPECT_FALSE(note->isFavorite());
    EXPECT_TRUE(note->tags().isEmpty());
    EXPECT_EQ(note->createdAt(), clock.now());
    // Only the order of the two dates is required; updatedAt need not equal createdAt.
    EXPECT_GE(note->updatedAt(), note->createdAt());
    EXPECT_FALSE(note->deletedAt() || note->folderId() || note->summary() || note->shareToken()
        || note->userNotesMarkdown() || note->calendarEventId());
    EXPECT_EQ(note->userNotesRTF(), QByteArray("{\\rtf1}"));
    // Scope is stored as given, not derived from the workspace: neither kind.
    EXPECT_FALSE(note->isPersonalNote());
    EXPECT_FALSE(note->isWorkspaceNote());
    // Sets the scope text and the visibility along with the workspace, so that they agree and the
    // note counts as a workspace note.
    note->assignScope(workspace, std::nullopt, clock);
    EXPECT_TRUE(note->isWorkspaceNote());

    // Stored and loaded again in another context: equal by id.
    const auto store = openFileStore();
    store->mainContext().insert(note);
    store->mainContext().save();
    auto other = store->makeContext();
    FetchDescriptor<Note> byId;
    byId.predicate = Where(QStringLiteral("id")) == note->id();
    const auto loaded = other->fetch(byId);
    ASSERT_EQ(loaded.size(), 1u);
    // Equality and hash go by id: the loaded note is a separate object, as the pointer check
    // shows, and still equals the first one.
    EXPECT_EQ(*loaded.front(), *note);
    EXPECT_EQ(qHash(*loaded.front()), qHash(*note));
    EXPECT_NE(loaded.front().get(), note.get());
    // assignScope() replaced the private visibility given to the constructor, and the replacement
    // is what was saved.
    EXPECT_EQ(loaded.front()->visibilityRaw(), QStringLiteral("workspace"));
}

TEST_F(NoteRecord, TypedViewsReadWithoutRewriting)
{
    struct Case {
        std::optional<QString> scopeRaw;
        std::optional<QString> visibilityRaw;
        QString syncRaw;
        NoteScope scope;
        NoteVisibility visibility;
        SyncStatus status;
    };
    // Absent, empty and unknown texts read as the defaults: personal, private and local. Matching
    // is exact, so "Workspace" and "Synced" count as unknown because of their capitals.
    const Case cases[] = {
        { std::nullopt, std::nullopt, "", NoteScope::personal, NoteVisibility::private_, SyncStatus::local },
        { QString(), QString(), "synced", NoteScope::personal, NoteVisibility::private_, SyncStatus::synced },
        { "Workspace", "public", "Synced", NoteScope::personal, NoteVisibility::private_, SyncStatus::local },
        { "workspace", "workspace", "pending", NoteScope::workspace, NoteVisibility::workspace, SyncStatus::local },
        { "personal", "private", "conflict", NoteScope::personal, NoteVisibility::private_, SyncStatus::conflict },
    };
    auto note = makeNote();
    for (const auto& c : cases) {
        note->setScopeRaw(c.scopeRaw);
        note->setVisibilityRaw(c.visibilityRaw);
        note->setSyncStatusRaw(c.syncRaw);
        EXPECT_EQ(note->scope(), c.scope) << c.syncRaw.toStdString();
        EXPECT_EQ(note->visibility(), c.visibility) << c.syncRaw.toStdString();
        EXPECT_EQ(note->syncStatus(), c.status) << c.syncRaw.toStdString();
        // Reading an unknown text must not replace it with the default, or a value this code does
        // not know would be lost by merely looking at it.
        EXPECT_EQ(note->scopeRaw(), c.scopeRaw);
        EXPECT_EQ(note->syncStatusRaw(), c.syncRaw);
    }
    note->setSyncStatus(SyncStatus::failed);
    note->setScope(NoteScope::workspace);
    note->setVisibility(NoteVisibility::private_);
    EXPECT_EQ(note->syncStatusRaw(), u"failed");
    EXPECT_EQ(note->scopeRaw(), QStringLiteral("workspace"));
    EXPECT_EQ(note->visibilityRaw(), QStringLiteral("private"));
}

TEST_F(NoteRecord, ModificationAndSoftDeletionStatusRules)
{
    struct Case {
        const char* before;
        const char* afterModified;
        const char* afterSoftDelete;
    };
    // An edit changes "synced" alone, while a soft delete also takes "syncing" back to "local".
    // Conflict, failed and unknown texts stay in both cases, so neither call hides a problem that
    // is still open.
    const Case cases[] = {
        { "local", "local", "local" },
        { "syncing", "syncing", "local" },
        { "synced", "local", "local" },
        { "conflict", "conflict", "conflict" },
        { "failed", "failed", "failed" },
        { "pending", "pending", "pending" },
        { "Synced", "Synced", "Synced" },
    };
    for (const auto& c : cases) {
        auto note = makeNote();
        note->setSyncStatusRaw(QString::fromUtf8(c.before));
        // The clock moves before each call, so a date equal to now can come only from that call.
        clock.advance(1000);
        note->markModified(clock);
        EXPECT_EQ(note->syncStatusRaw(), QString::fromUtf8(c.afterModified)) << c.before;
        EXPECT_EQ(note->updatedAt(), clock.now());

        // Put back because markModified() may have changed it: "synced" is "local" by now and
        // would no longer test the soft delete.
        note->setSyncStatusRaw(QString::fromUtf8(c.before));
        clock.advance(1000);
        note->softDelete(clock);
        EXPECT_EQ(note->syncStatusRaw(), QString::fromUtf8(c.afterSoftDelete)) << c.before;
        EXPECT_EQ(note->deletedAt(), clock.now());
        EXPECT_EQ(note->deleteRequestedAt(), clock.now());
        EXPECT_EQ(note->updatedAt(), clock.now());
        EXPECT_TRUE(note->isDeleted());
    }

    // A second soft delete moves both dates; undoing clears them and marks modified.
    auto note = makeNote();
    note->softDelete(clock);
    clock.advance(5000);
    note->softDelete(clock);
    EXPECT_EQ(note->deletedAt(), clock.now());
    EXPECT_EQ(note->deleteRequestedAt(), clock.now());
    // Set to synced so that the change to local below is visible; a new note is local anyway and
    // would prove nothing.
    note->setSyncStatus(SyncStatus::synced);
    note->undoSoftDelete(clock);
    EXPECT_FALSE(note->deletedAt() || note->deleteRequestedAt());
    EXPECT_FALSE(note->isDeleted());
    EXPECT_EQ(note->syncStatus(), SyncStatus::local);
}

TEST_F(NoteRecord, ScopeAssignmentKeepsAnEarlierCreator)
{
    auto note = makeNote();
    const QUuid first = QUuid::createUuid();
    const QUuid workspace = QUuid::createUuid();
    note->setSyncStatus(SyncStatus::synced);
    note->assignScope(workspace, first, clock);
    // Assigning without a user id must leave the creator alone; an absent id means "not known",
    // not "remove".
    note->assignScope(workspace, std::nullopt, clock);
    EXPECT_EQ(note->createdByUserId(), first);
    EXPECT_EQ(note->workspaceId(), workspace);
    EXPECT_EQ(note->scopeRaw(), QStringLiteral("workspace"));
    EXPECT_EQ(note->visibilityRaw(), QStringLiteral("workspace"));
    EXPECT_EQ(note->syncStatus(), SyncStatus::local);

    // Going back to personal clears the workspace and resets scope and visibility, but the creator
    // stays.
    note->assignPersonalScope(std::nullopt, clock);
    EXPECT_FALSE(note->workspaceId());
    EXPECT_EQ(note->createdByUserId(), first);
    EXPECT_EQ(note->scopeRaw(), QStringLiteral("personal"));
    EXPECT_EQ(note->visibilityRaw(), QStringLiteral("private"));
    EXPECT_TRUE(note->isPersonalNote());
}

TEST_F(NoteRecord, SoftDeletingARecordingBackedNoteLeavesOneDiagnostic)
{
    // Five characters in seven bytes, and a flag of two code points.
    auto note = makeNote(QString::fromUtf8("Caf\xC3\xA9\xC3\xA9"));
    addRecording(note, 0);
    addRecording(note, 10);
    // The entry must show "synced" while the note ends up "local", so the diagnostic has to be
    // written before the soft delete changes the status.
    note->setSyncStatus(SyncStatus::synced);
    const QUuid workspace = QUuid::createUuid();
    note->setWorkspaceId(workspace);
    note->setScopeRaw(QStringLiteral("workspace"));
    note->softDelete(clock);

    auto entries = softDeleteEntries(note->id());
    // One entry per soft delete, however many recordings there are; their number is in the
    // metadata.
    ASSERT_EQ(entries.size(), 1);
    const auto& entry = entries.front();
    EXPECT_EQ(entry.level, RemoteLogger::Level::warning);
    EXPECT_EQ(entry.category, RemoteLogger::Category::sync);
    const RemoteLogger::Metadata expected {
        { "event_type", "note_lifecycle_diag" },
        { "phase", "soft_delete" },
        { "note_id", note->id().toString(QUuid::WithoutBraces).toUpper() },
        { "title_len", "5" },
        { "recordings", "2" },
        { "scope", "workspace" },
        { "workspace_id", workspace.toString(QUuid::WithoutBraces).toUpper() },
        { "sync_status", "synced" },
    };
    // Compares the whole map, so an added key fails the test just as a missing one does.
    EXPECT_EQ(entry.metadata, expected);
    EXPECT_EQ(note->syncStatus(), SyncStatus::local);

    // Absent scope and workspace read "nil"; a flag is one character.
    auto flagged = makeNote(QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"));
    flagged->setScopeRaw(std::nullopt);
    addRecording(flagged, 0);
    flagged->softDelete(clock);
    entries = softDeleteEntries(flagged->id());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.front().metadata.value("scope"), u"nil");
    EXPECT_EQ(entries.front().metadata.value("workspace_id"), u"nil");
    // The flag takes eight bytes in UTF-8 and four units in a QString, yet counts as 1, so
    // title_len counts characters as a reader sees them and not size().
    EXPECT_EQ(entries.front().metadata.value("title_len"), u"1");

    // Without recordings: deleted, but nothing logged.
    auto plain = makeNote();
    plain->softDelete(clock);
    EXPECT_TRUE(plain->isDeleted());
    // The diagnostic depends on recordings being present; the deletion itself does not.
    EXPECT_TRUE(softDeleteEntries(plain->id()).isEmpty());
}
