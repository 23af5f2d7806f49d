/*
 * Covers how a server copy of a note is merged into the local one, from small helpers up to the
 * whole apply step. mergeServerNoteChange settles the note field by field and reports labels,
 * while applyServerNoteChange either overwrites the note or keeps newer local content, and sets
 * scope and status too. Most tests are tables whose rows start from copyOf(), an equal server
 * copy, and then alter one side or both. The date offset decides which side is newer: a negative
 * one puts the local note ahead.
 */
#include "core/sync/SyncNoteMerge.h"
#include "core/util/UuidString.h"
#include "tests/core/sync/SyncStoreFixture.h"
#include "tests/support/LogCapture.h"

using namespace corvane;
using namespace corvane::test;

namespace {

const QUuid kWorkspace = QUuid::fromString(QStringLiteral("6f1c2d3e-4a5b-4c6d-8e7f-9a0b1c2d3e4f"));
// The same word in two Unicode spellings: the accented letter as one code point, or a plain e
// followed by a combining accent. QString's == compares code units and finds them different, so an
// assertion can tell which spelling a note holds.
const QString kComposed = QStringLiteral("Caf\u00e9");
const QString kDecomposed = QStringLiteral("Cafe\u0301");

class SyncNoteMergeTest : public SyncStoreFixture {
public:
    // A server copy equal to the note, modified `secondsAfter` its update.
    static SyncNoteChange copyOf(const Note& note, qint64 secondsAfter = 0)
    {
        // Summary, share token and RTF body stay unset, and the note's deletion dates are not
        // carried over. A row that wants the summary left alone must set it itself, because an
        // overwrite clears what the copy lacks.
        SyncNoteChange change;
        change.id = note.id();
        change.workspaceId = note.workspaceId();
        change.scope = note.scope();
        change.title = note.title();
        change.userNotes = note.userNotes();
        change.transcriptionText = note.transcriptionText();
        change.isFavorite = note.isFavorite();
        change.tags = note.tags();
        change.folderId = note.folderId();
        change.createdAt = note.createdAt();
        change.modifiedAt = note.updatedAt().addSecs(secondsAfter);
        return change;
    }
};

} // namespace

TEST_F(SyncNoteMergeTest, MergeLabelsAndValues)
{
    const QUuid folderA = QUuid::createUuid();
    const QUuid folderB = QUuid::createUuid();
    struct Case {
        const char* name;
        // Runs after copyOf(), so a field that it does not touch is equal on both sides.
        std::function<void(Note&, SyncNoteChange&)> setUp;
        // Compared as an ordered list, so the sequence of labels is part of the contract.
        QStringList labels;
        bool diverged;
        // Expected in just one row, where the local copy is newer and its deletion was requested.
        bool keepLocalDeletion;
        std::function<void(const Note&)> check;
    };
    const Case cases[] = {
        { "equal dates: the server's title, deletion with intent revived",
            [](Note& n, SyncNoteChange& c) {
                // A deletion has intent when deleteRequestedAt is set beside deletedAt. Both
                // copies have the same date here and a tie goes to the server, so its title is
                // taken and both deletion dates are cleared.
                n.setDeletedAt(n.updatedAt());
                n.setDeleteRequestedAt(n.updatedAt());
                c.title = QStringLiteral("Server title");
            },
            { QStringLiteral("deleted(server-resurrect)"), QStringLiteral("title(server)") }, true, false,
            [](const Note& n) {
                EXPECT_EQ(n.title(), QStringLiteral("Server title"));
                EXPECT_FALSE(n.deletedAt() || n.deleteRequestedAt());
            } },
        { "newer local deletion with intent kept",
            [](Note& n, SyncNoteChange& c) {
                n.setDeletedAt(n.updatedAt());
                n.setDeleteRequestedAt(n.updatedAt());
                // Five seconds back makes the local copy the newer one, which is enough to keep
                // both its deletion and its title.
                c.modifiedAt = c.modifiedAt.addSecs(-5);
                c.title = QStringLiteral("Server title");
            },
            { QStringLiteral("deleted(local)"), QStringLiteral("title(local)") }, true, true,
            [](const Note& n) {
                EXPECT_TRUE(n.deletedAt());
                EXPECT_EQ(n.title(), QStringLiteral("Local"));
            } },
        { "phantom revived even when nothing differs",
            [](Note& n, SyncNoteChange& c) {
                // Without deleteRequestedAt the deletion is a phantom and is undone, although the
                // local copy is five seconds newer. It is the sole difference, yet it yields a
                // label and counts as divergence.
                n.setDeletedAt(n.updatedAt());
                c.modifiedAt = c.modifiedAt.addSecs(-5);
            },
            { QStringLiteral("deleted(phantom-resurrect)") }, true, false,
            [](const Note& n) { EXPECT_FALSE(n.deletedAt()); } },
        { "composed and decomposed accents are equal",
            [](Note& n, SyncNoteChange& c) {
                // The spellings are crossed, so title and notes test the comparison in both
                // directions. The dates are equal and a real difference in title would go to the
                // server; the title still being kComposed shows that nothing was written.
                n.setTitle(kComposed);
                c.title = kDecomposed;
                n.setUserNotes(kDecomposed);
                c.userNotes = kComposed;
                n.setTags({ kComposed });
                c.tags = { kDecomposed };
            },
            {}, false, false, [](const Note& n) { EXPECT_EQ(n.title(), kComposed); } },
        { "tags united and sorted even when the local copy is newer",
            [](Note& n, SyncNoteChange& c) {
                // The date does not choose a side for tags: b, a, a and a, c become a, b, c, with
                // the duplicate dropped. A tag removed on one side therefore comes back as long as
                // the other side still has it.
                n.setTags({ QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("a") });
                c.tags = { QStringLiteral("a"), QStringLiteral("c") };
                c.modifiedAt = c.modifiedAt.addSecs(-5);
            },
            { QStringLiteral("tags(merged)") }, true, false,
            [](const Note& n) {
                EXPECT_EQ(n.tags(), (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
            } },
        { "same tag set in another order",
            [](Note& n, SyncNoteChange& c) {
                // Tags are compared as sets, so a different order alone gives no label and no
                // divergence.
                n.setTags({ QStringLiteral("a"), QStringLiteral("b") });
                c.tags = { QStringLiteral("b"), QStringLiteral("a") };
            },
            {}, false, false, [](const Note&) {} },
        { "local body kept although the server is newer",
            [](Note& n, SyncNoteChange& c) {
                // A local body that is not empty wins even against a server copy five seconds
                // newer. The transcription has no such protection in this row and comes from the
                // server.
                n.setUserNotes(QStringLiteral("x"));
                c.userNotes = QStringLiteral("server body");
                c.transcriptionText = QStringLiteral("server words");
                c.modifiedAt = c.modifiedAt.addSecs(5);
            },
            { QStringLiteral("userNotes(local)"), QStringLiteral("transcription(server)") }, true, false,
            [](const Note& n) {
                EXPECT_EQ(n.userNotes(), QStringLiteral("x"));
                EXPECT_EQ(n.transcriptionText(), QStringLiteral("server words"));
            } },
        { "only the server date is later", [](Note&, SyncNoteChange& c) { c.modifiedAt = c.modifiedAt.addSecs(30); },
            {}, false, false, [](const Note& n) { EXPECT_EQ(n.updatedAt(), n.createdAt().addSecs(30)); } },
        { "empty local body: the server's, with its Markdown body",
            [](Note& n, SyncNoteChange& c) {
                // The Markdown body is set but empty, which differs from having none. Since it is
                // present, it receives the server's text along with the plain body; a note without
                // one gets none, as the end of the apply test shows.
                n.setUserNotesMarkdown(QString());
                c.userNotes = QStringLiteral("server text");
                c.modifiedAt = c.modifiedAt.addSecs(5);
            },
            { QStringLiteral("userNotes(server)") }, true, false,
            [](const Note& n) {
                EXPECT_EQ(n.userNotes(), QStringLiteral("server text"));
                EXPECT_EQ(n.userNotesMarkdown(), QStringLiteral("server text"));
            } },
        { "local body kept with its Markdown body",
            [](Note& n, SyncNoteChange& c) {
                n.setUserNotes(QStringLiteral("mine"));
                n.setUserNotesMarkdown(QStringLiteral("mine"));
                c.userNotes = QStringLiteral("theirs");
                c.modifiedAt = c.modifiedAt.addSecs(5);
            },
            { QStringLiteral("userNotes(local)") }, true, false,
            [](const Note& n) {
                EXPECT_EQ(n.userNotes(), QStringLiteral("mine"));
                EXPECT_EQ(n.userNotesMarkdown(), QStringLiteral("mine"));
            } },
        { "labels in the fixed order",
            [=](Note& n, SyncNoteChange& c) {
                // Differs in five fields at once to fix the order of the labels. The local copy is
                // one second newer, so its values stay, even the empty body, which a newer server
                // copy would have filled. Only the tags are merged regardless of date.
                n.setFolderId(folderA);
                c.folderId = folderB;
                c.isFavorite = true;
                c.tags = { QStringLiteral("t") };
                c.title = QStringLiteral("T");
                c.userNotes = QStringLiteral("u");
                c.modifiedAt = c.modifiedAt.addSecs(-1);
            },
            { QStringLiteral("title(local)"), QStringLiteral("tags(merged)"), QStringLiteral("favorite(local)"),
                QStringLiteral("folder(local)"), QStringLiteral("userNotes(local)") },
            true, false,
            [=](const Note& n) {
                EXPECT_FALSE(n.isFavorite());
                EXPECT_EQ(n.folderId(), folderA);
                EXPECT_EQ(n.userNotes(), QString());
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = makeNote(QStringLiteral("Local"));
        // Taken before setUp, which then makes the two sides differ.
        SyncNoteChange change = copyOf(*note);
        c.setUp(*note, change);
        const auto result = corvane::SyncNoteMerge::mergeServerNoteChange(*note, change);
        EXPECT_EQ(result.labels, c.labels);
        EXPECT_EQ(result.diverged, c.diverged);
        EXPECT_EQ(result.keepLocalDeletion, c.keepLocalDeletion);
        c.check(*note);
        EXPECT_EQ(note->syncStatusRaw(), QStringLiteral("local")) << "the merge leaves the status to its caller";
    }
}

TEST_F(SyncNoteMergeTest, ApplyOverwritesOrKeepsNewerLocal)
{
    struct Case {
        const char* name;
        SyncStatus status;
        // Added to the local update date to give the server's: -10 means that the local note is 10
        // seconds ahead.
        qint64 serverSecondsAfter;
        bool deleted;
        bool intent;
        bool kept;
    };
    // Local content is kept when two things hold: the note is strictly newer, and it has something
    // unsent, meaning status syncing or failed, or a deletion with intent. A synced note loses
    // even when newer, a tie goes to the server, and a phantom deletion protects nothing.
    const Case cases[] = {
        { "synced, older server copy still wins", SyncStatus::synced, -10, false, false, false },
        { "syncing, not newer locally", SyncStatus::syncing, 0, false, false, false },
        { "failed and newer", SyncStatus::failed, -10, false, false, true },
        { "syncing and newer", SyncStatus::syncing, -10, false, false, true },
        { "deleted with intent, newer", SyncStatus::synced, -10, true, true, true },
        { "deleted with intent, not newer", SyncStatus::synced, 10, true, true, false },
        { "phantom, newer: revived and overwritten", SyncStatus::synced, -10, true, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = makeNote(QStringLiteral("Local"), c.status);
        note->setUserNotes(QStringLiteral("local body"));
        note->setUserNotesMarkdown(QStringLiteral("local body"));
        // Leaves a gap, so that the summary from the server can be seen to arrive even when the
        // local content is kept.
        note->setSummary(std::nullopt);
        note->setTags({ QStringLiteral("b") });
        if (c.deleted)
            note->setDeletedAt(at(0));
        if (c.intent)
            note->setDeleteRequestedAt(at(0));
        // Remembered before the merge, because an overwrite replaces the note's date with the
        // server's.
        const QDateTime localUpdated = note->updatedAt();
        SyncNoteChange change = copyOf(*note, c.serverSecondsAfter);
        change.title = QStringLiteral("Server");
        change.userNotes = QStringLiteral("server body");
        change.tags = { QStringLiteral("a") };
        change.summary = QStringLiteral("Server summary");
        change.summaryGeneratedAt = at(-100);
        change.shareToken = QStringLiteral("tok");
        change.userNotesRTF = QString::fromLatin1(QByteArray("{\\rtf1 s}").toBase64());
        // The note was made without a workspace, so this moves it into one whichever side wins the
        // content.
        change.workspaceId = kWorkspace;
        change.scope = NoteScope::workspace;
        // Marks the start of this row, so that remote entries from earlier rows are not counted.
        const QDateTime since = logMark();
        LogCapture log("Sync");
        corvane::SyncNoteMerge::applyServerNoteChange(*note, change);

        // Set in both branches, and equal to the note's own id.
        EXPECT_EQ(note->serverId(), note->id());
        EXPECT_EQ(note->workspaceId(), kWorkspace) << "the scope always follows the server";
        EXPECT_EQ(note->summary(), QStringLiteral("Server summary")) << "a gap is filled either way";
        EXPECT_EQ(note->shareToken(), QStringLiteral("tok"));
        EXPECT_EQ(note->userNotesRTF(), QByteArray("{\\rtf1 s}"));
        if (c.kept) {
            EXPECT_EQ(note->title(), QStringLiteral("Local"));
            EXPECT_EQ(note->userNotes(), QStringLiteral("local body"));
            EXPECT_EQ(note->userNotesMarkdown(), QStringLiteral("local body"));
            EXPECT_EQ(note->updatedAt(), localUpdated);
            // Keeping the local content still unites the tags: local b and server a give a, b. An
            // overwrite takes the server's a alone.
            EXPECT_EQ(note->tags(), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
            // Whether the kept note was failed, syncing or synced before, it ends up as local.
            EXPECT_EQ(note->syncStatusRaw(), QStringLiteral("local"));
            EXPECT_EQ(note->deletedAt().has_value(), c.deleted);
            // The 10 seconds come from the row's offset of -10; the kept rows all use it.
            EXPECT_EQ(log.lines(),
                QStringList {
                    QStringLiteral("SyncClient: kept newer local note %1 — local is 10s ahead of the server copy")
                        .arg(uuidString(note->id())) });
            const auto entries = remoteEntries(QStringLiteral("Sync kept newer local note"), since);
            ASSERT_EQ(entries.size(), 1);
            // The status reported is the one from before the merge, c.status, and not the local
            // that the note has by now. The deletion flags likewise describe the note as the row
            // set it up.
            const RemoteLogger::Metadata expected { { QStringLiteral("event_type"),
                                                        QStringLiteral("divergent_note_protected") },
                { QStringLiteral("local_ahead_seconds"), QStringLiteral("10") },
                { QStringLiteral("sync_status"), toRaw(c.status) },
                { QStringLiteral("had_local_delete"), c.deleted ? QStringLiteral("true") : QStringLiteral("false") },
                { QStringLiteral("had_delete_intent"), c.intent ? QStringLiteral("true") : QStringLiteral("false") },
                { QStringLiteral("title_differs"), QStringLiteral("true") },
                { QStringLiteral("body_differs"), QStringLiteral("true") } };
            EXPECT_EQ(entries.front().metadata, expected);
        } else {
            EXPECT_EQ(note->title(), QStringLiteral("Server"));
            EXPECT_EQ(note->userNotes(), QStringLiteral("server body"));
            EXPECT_EQ(note->userNotesMarkdown(), QStringLiteral("server body")) << "the Markdown body follows";
            EXPECT_EQ(note->updatedAt(), change.modifiedAt);
            EXPECT_EQ(note->tags(), QStringList { QStringLiteral("a") });
            EXPECT_EQ(note->syncStatusRaw(), QStringLiteral("synced"));
            // Covers the phantom row and the requested deletion that is not newer: taking the
            // server copy clears both dates.
            EXPECT_FALSE(note->deletedAt() || note->deleteRequestedAt());
            EXPECT_TRUE(log.lines().isEmpty());
        }
    }

    // An overwrite clears what the server copy lacks.
    auto synced = makeNote(QStringLiteral("Synced"), SyncStatus::synced);
    // copyOf() carries neither summary nor RTF body, so both values set here have to be gone after
    // the overwrite.
    synced->setSummary(QStringLiteral("local summary"));
    synced->setUserNotesRTF(QByteArray("{\\rtf1}"));
    corvane::SyncNoteMerge::applyServerNoteChange(*synced, copyOf(*synced, 5));
    EXPECT_FALSE(synced->summary() || synced->userNotesRTF());

    // A note without a Markdown body gets none.
    SyncNoteChange edited = copyOf(*synced, 10);
    // The copy is 10 seconds newer and its body differs, so the plain text changes; the missing
    // Markdown body must not be created by that.
    edited.userNotes = QStringLiteral("from elsewhere");
    corvane::SyncNoteMerge::applyServerNoteChange(*synced, edited);
    EXPECT_EQ(synced->userNotes(), QStringLiteral("from elsewhere"));
    EXPECT_FALSE(synced->userNotesMarkdown());
}

// A server copy that brings a synced note's texts as it holds them leaves
// them alone (no write of them, no search indexing anew); a text that
// differs is taken.
TEST_F(SyncNoteMergeTest, ApplyWritesOnlyTheTextsThatDiffer)
{
    // The rows below run in sequence on this one note, so each starts from what the row before
    // left behind.
    auto note = makeNote(QStringLiteral("Standup"), SyncStatus::synced);
    note->setUserNotes(QStringLiteral("notes"));
    note->setUserNotesMarkdown(QStringLiteral("notes"));
    note->setTranscriptionText(QStringLiteral("transcript"));
    note->setSummary(QStringLiteral("summary"));
    context.save();
    struct Row {
        const char* name;
        std::function<void(SyncNoteChange&)> edit;
        // The properties in the order in which they are written; an extra, missing or reordered
        // write fails the row.
        QList<int> written;
    };
    // The first two rows repeat the summary because copyOf() leaves it out. The third does not, so
    // its expected writes include the summary being cleared as well as the new title. Its body is
    // already "edited" from the second row and is not written again.
    const Row rows[] = {
        { "as it stands", [](SyncNoteChange& c) { c.summary = QStringLiteral("summary"); }, {} },
        { "new body",
            [](SyncNoteChange& c) {
                c.summary = QStringLiteral("summary");
                c.userNotes = QStringLiteral("edited");
            },
            { Note::UserNotes, Note::UserNotesMarkdown } },
        { "new title, no summary", [](SyncNoteChange& c) { c.title = QStringLiteral("Renamed"); },
            { Note::Title, Note::Summary } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The date moves 5 seconds ahead in each row, so even the row without text changes has a
        // newer date to take over.
        SyncNoteChange change = copyOf(*note, 5);
        row.edit(change);
        QList<int> written;
        // Records writes to the five text properties and ignores others, such as the date, which
        // does change. The token is held in a variable so that it lives through the merge, and it
        // is declared after the list, so it is destroyed before the list that the callback refers
        // to.
        auto token = note->observeAll([&](int property) {
            if (property == Note::Title || property == Note::UserNotes || property == Note::UserNotesMarkdown
                || property == Note::TranscriptionText || property == Note::Summary)
                written.append(property);
        });
        corvane::SyncNoteMerge::applyServerNoteChange(*note, change);
        EXPECT_EQ(written, row.written);
        EXPECT_EQ(note->title(), change.title);
        EXPECT_EQ(note->userNotes(), change.userNotes);
        // The Markdown body has to match the plain one in every row, also where neither was
        // written.
        EXPECT_EQ(note->userNotesMarkdown(), change.userNotes);
        EXPECT_EQ(note->summary(), change.summary);
        EXPECT_EQ(note->updatedAt(), change.modifiedAt);
        context.save();
    }
}

TEST_F(SyncNoteMergeTest, StrictBase64)
{
    // Apart from the two marked by their comments or a line break, the bad inputs keep a length of
    // 12, a multiple of four, so a length check alone would let them pass. Three padding signs
    // leave one character in the last group, which is 6 bits and too few for a byte.
    const std::pair<const char*, std::optional<QByteArray>> cases[] = {
        { "e1xydGYxfQ==", QByteArray("{\\rtf1}") },
        { "", QByteArray() },
        { "e1xydGYxfQ", std::nullopt }, // padding missing
        { "e1xy dGYxfQ==", std::nullopt }, // a space
        { "e1xydGYxfQ==\n", std::nullopt },
        { "e1_ydGYxfQ==", std::nullopt }, // URL alphabet
        { "e1xy=GYxfQ==", std::nullopt }, // padding inside
        { "e1xydGYxf===", std::nullopt },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(corvane::SyncNoteMerge::decodeRTF(QString::fromLatin1(text)), expected) << text;
    EXPECT_FALSE(corvane::SyncNoteMerge::decodeRTF(std::nullopt));
    // Again 12 characters long, but one of them lies outside ASCII. It has to be refused, not
    // dropped or replaced on the way to bytes.
    EXPECT_FALSE(corvane::SyncNoteMerge::decodeRTF(QStringLiteral("e1xydGYxfQ\u00e9=")));
}

TEST_F(SyncNoteMergeTest, TagUnionSortsByCodePoint)
{
    // U+FF21 sorts before U+1F600 by code point, after it in UTF-16 units.
    const QString fullwidth = QStringLiteral("\uFF21");
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    // The two spellings of the accented word come from different lists and count as one tag,
    // returned in composed form. In UTF-16 the emoji starts with the unit D83D, which is below
    // FF21, so plain QString ordering would swap the last two.
    EXPECT_EQ(corvane::SyncNoteMerge::tagUnion({ emoji, kDecomposed }, { fullwidth, kComposed }),
        (QStringList { kComposed, fullwidth, emoji }));
}

TEST_F(SyncNoteMergeTest, RescopeReport)
{
    struct Case {
        const char* name;
        // The note gets two recordings when true, which is where the "2" in the expected metadata
        // comes from.
        bool recordings;
        std::optional<QUuid> from;
        std::optional<QUuid> to;
        bool reported;
    };
    // A report needs both recordings and a move out of the workspace. Gaining a workspace or
    // staying in the same one is silent, and so is a move out without recordings.
    const Case cases[] = {
        { "no recordings", false, kWorkspace, std::nullopt, false },
        { "into a workspace from none", true, std::nullopt, kWorkspace, false },
        { "unchanged", true, kWorkspace, kWorkspace, false },
        { "workspace to personal", true, kWorkspace, std::nullopt, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = makeNote(QString::fromLatin1(c.name), SyncStatus::synced, c.from);
        if (c.recordings) {
            addRecording(note);
            addRecording(note);
        }
        SyncNoteChange change = copyOf(*note);
        // Workspace, scope and visibility are changed together, so the copy describes one
        // consistent place for the note.
        change.workspaceId = c.to;
        change.scope = c.to ? NoteScope::workspace : NoteScope::personal;
        change.visibility = c.to ? NoteVisibility::workspace : NoteVisibility::private_;
        const QDateTime since = logMark();
        // Called directly, without the rest of the merge; the new workspace and visibility are
        // expected whether or not a report is made.
        corvane::SyncNoteMerge::applyServerNoteScope(*note, change);
        EXPECT_EQ(note->workspaceId(), c.to);
        EXPECT_EQ(note->visibilityRaw(), c.to ? QStringLiteral("workspace") : QStringLiteral("private"));
        const auto entries
            = remoteEntries(QStringLiteral("note-diag: recording-backed note re-scoped by server"), since, c.reported);
        // Asserted for the silent rows too, where there must be no entry, and it guards the
        // front() call below.
        ASSERT_EQ(entries.size(), c.reported ? 1 : 0);
        if (c.reported) {
            // The old scope and workspace must be read before the note is changed, since
            // afterwards it holds just the new ones. A missing workspace is written as "nil".
            const RemoteLogger::Metadata expected { { QStringLiteral("event_type"),
                                                        QStringLiteral("note_lifecycle_diag") },
                { QStringLiteral("phase"), QStringLiteral("rescope") },
                { QStringLiteral("note_id"), uuidString(note->id()) },
                { QStringLiteral("recordings"), QStringLiteral("2") },
                { QStringLiteral("old_scope"), QStringLiteral("workspace") },
                { QStringLiteral("new_scope"), QStringLiteral("personal") },
                { QStringLiteral("old_workspace"), uuidString(kWorkspace) },
                { QStringLiteral("new_workspace"), QStringLiteral("nil") } };
            EXPECT_EQ(entries.front().metadata, expected);
        }
    }
}
