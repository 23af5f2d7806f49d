/*
 * Exercises how a server answer changes the note store and how a push is acknowledged. The merge
 * tests feed changes, built by hand or decoded from JSON, through SyncNoteMerge and check two
 * views: the live objects in `context`, and the rows a second context reads back from the file.
 * That second view needs context.save() first, since the merge leaves its edits unsaved. The last
 * two tests drive SyncAcknowledgement, which moves pushed rows from syncing to synced or back to
 * local and purges rows whose deletion was acknowledged. Dates are offsets from the fixture's fake
 * clock, so older, equal and newer are exact choices.
 */
#include "core/sync/SyncAcknowledgement.h"
#include "core/sync/SyncClient.h"
#include "core/sync/SyncNoteMerge.h"
#include "core/util/UuidString.h"
#include "tests/core/sync/SyncStoreFixture.h"
#include "tests/support/LogCapture.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Adds to the store fixture a change builder and a wrapper around the merge that passes the
// fixture's clock and context, so a test states only the dates, flags and skipped ids that matter
// to it.
class SyncServerChanges : public SyncStoreFixture {
public:
    // The default title and body differ from what makeNote gives, so a field taken from the server
    // is visible. createdAt lies a day before the clock's now, which lets the creation test tell
    // the server's date from one stamped on arrival. Deletion marks, tags and recordings are left
    // for the caller to set.
    SyncNoteChange change(const QUuid& id, const QDateTime& modifiedAt, const QString& title = QStringLiteral("Server"))
    {
        SyncNoteChange c;
        c.id = id;
        c.title = title;
        c.userNotes = QStringLiteral("server body");
        c.createdAt = at(-86400);
        c.modifiedAt = modifiedAt;
        return c;
    }
    // The revision is only inserted; the caller's context.save() puts it in the file, where
    // stored<NoteRevision>() can count it.
    std::shared_ptr<NoteRevision> addRevision(const Note& note)
    {
        auto revision = NoteRevision::snapshot(note, NoteRevisionReason::bodySave, at(0));
        context.insert(revision);
        return revision;
    }
    // Counts rows through a fresh context, so inserts and removals still unsaved in `context` do
    // not show. Call context.save() before it.
    template <class T> qint64 stored(const Predicate& predicate = Predicate::all())
    {
        FetchDescriptor<T> descriptor;
        descriptor.predicate = predicate;
        return freshContext().fetchCount(descriptor);
    }
    // Returns the merge's count of changes it acted on. `phases`, when given, collects each
    // progress report as (applied, total). It is captured as a bare pointer, so it must outlive
    // the call, which a local of the test does.
    int apply(const QList<SyncNoteChange>& changes, const QSet<QUuid>& skip = {}, QSet<QUuid> deleted = {},
        QList<std::pair<int, int>>* phases = nullptr)
    {
        corvane::SyncNoteMerge::ApplyOptions options;
        options.deletedRecordingIds = std::move(deleted);
        options.clock = &clock;
        if (phases)
            options.applying = [phases](int applied, int total) { phases->append({ applied, total }); };
        return corvane::SyncNoteMerge::applyServerNoteChanges(changes, skip, context, options);
    }
};

} // namespace

// One answer with six changes covers the deletion rules. A synced note goes even though it is
// newer than the deletion, a local note stays if it is newer and goes if the dates are equal, an
// id the store lacks does nothing, and a skipped note is left alone but for the server fields of
// its recordings.
TEST_F(SyncServerChanges, DeletionsAndSkips)
{
    auto synced = makeNote(QStringLiteral("synced, newer"), SyncStatus::synced);
    addRevision(*synced);
    auto localNewer = makeNote(QStringLiteral("local, newer"));
    auto localEqual = makeNote(QStringLiteral("local, equal"));
    auto withRecordings = makeNote(QStringLiteral("recordings"), SyncStatus::synced);
    // Clears the scope so that the diagnostic further down has to report it as "nil".
    withRecordings->setScopeRaw(std::nullopt);
    addRecording(withRecordings);
    addRecording(withRecordings);
    auto skipped = makeNote(QStringLiteral("skipped"), SyncStatus::syncing);
    auto skippedRecording = addRecording(skipped);
    auto other = makeNote(QStringLiteral("other"), SyncStatus::synced);
    auto otherRevision = addRevision(*other);
    // The file now holds six notes, two revisions and three recordings, the numbers from which the
    // counts at the end start.
    context.save();

    SyncNoteChange byFlag = change(synced->id(), at(-60));
    byFlag.isDeleted = true;
    // isDeleted is false here, yet the date alone makes this a deletion: the log line checked
    // below speaks of a server deletion.
    SyncNoteChange byDate = change(localNewer->id(), at(-60));
    byDate.isDeleted = false;
    byDate.deletedAt = at(-60);
    // The change carries the note's own updatedAt, the tie case. Local work wins only when it is
    // strictly newer, so this note is removed.
    SyncNoteChange equal = change(localEqual->id(), localEqual->updatedAt());
    equal.deletedAt = at(-60);
    SyncNoteChange recorded = change(withRecordings->id(), at(-60));
    recorded.isDeleted = true;
    SyncNoteChange unknown = change(QUuid::createUuid(), at(-60));
    unknown.isDeleted = true;
    // Newer than the note and with a different title, so the later checks on title and status show
    // that the skip set held it back.
    SyncNoteChange skippedChange = change(skipped->id(), at(60));
    SyncRecording serverRecording;
    serverRecording.id = skippedRecording->id();
    serverRecording.sortOrder = 5;
    SyncRecording newOnServer;
    newOnServer.id = QUuid::createUuid();
    skippedChange.recordings = QList { serverRecording, newOnServer };

    // The mark and the capture both start before the merge, so only its own log output is looked
    // at.
    const QDateTime since = logMark();
    LogCapture log("Sync");
    QList<std::pair<int, int>> phases;
    // Three of the six count: byFlag, equal and recorded. The kept note, the unknown id and the
    // skipped note do not.
    EXPECT_EQ(apply({ byFlag, byDate, equal, recorded, unknown, skippedChange }, { skipped->id() }, {}, &phases), 3);
    EXPECT_EQ(phases.front(), std::pair(0, 6));
    // There is one report per change, the uncounted ones included, and each is made before its
    // change is handled: hence a first report of 0 and no closing (6, 6).
    EXPECT_EQ(phases.size(), 6);
    EXPECT_TRUE(
        log.lines().contains(QStringLiteral("SyncClient: Keeping local note %1 - modified after server deletion")
                                 .arg(uuidString(localNewer->id()))));

    // The skipped note keeps everything but learns its recording's server state.
    EXPECT_EQ(skipped->title(), QStringLiteral("skipped"));
    EXPECT_EQ(skipped->syncStatusRaw(), QStringLiteral("syncing"));
    EXPECT_EQ(skippedRecording->serverId(), skippedRecording->id());
    EXPECT_EQ(skippedRecording->sortOrder(), 5);
    EXPECT_EQ(skipped->recordings().size(), 1u) << "nothing created for a skipped note";

    const auto diagnostics
        = remoteEntries(QStringLiteral("note-diag: server-delete hard-removed a recording-backed note"), since);
    // Fatal, because front() below needs an entry. Of the three removed notes only this one has
    // recordings, so only it produces the diagnostic.
    ASSERT_EQ(diagnostics.size(), 1);
    const auto& meta = diagnostics.front().metadata;
    EXPECT_EQ(meta.value(QStringLiteral("note_id")), uuidString(withRecordings->id()));
    EXPECT_EQ(meta.value(QStringLiteral("recordings")), QStringLiteral("2"));
    EXPECT_EQ(meta.value(QStringLiteral("phase")), QStringLiteral("server_delete"));
    EXPECT_EQ(meta.value(QStringLiteral("scope")), QStringLiteral("nil"));
    EXPECT_EQ(meta.value(QStringLiteral("sync_status")), QStringLiteral("synced"));
    // The date travels as text, in seconds since the epoch. With 17 significant digits a double
    // survives the trip unchanged, and the comparison is of strings, so the test has to format it
    // in the same way.
    EXPECT_EQ(meta.value(QStringLiteral("server_modified_at")),
        QString::number(at(-60).toMSecsSinceEpoch() / 1000.0, 'g', 17));

    // Removals reach the file only with this save; the fresh contexts below then read six notes
    // less three.
    context.save();
    const auto titles = [&] {
        QStringList out;
        for (const auto& n : fetchOrEmpty<Note>(freshContext(), Predicate::all()))
            out << n.get()->title();
        out.sort();
        return out;
    }();
    EXPECT_EQ(
        titles, (QStringList { QStringLiteral("local, newer"), QStringLiteral("other"), QStringLiteral("skipped") }));
    EXPECT_EQ(stored<NoteRevision>(), 1) << "only the other note's revision is left";
    EXPECT_EQ(stored<NoteRecording>(), 1) << "the removed note's recordings went with it";
}

// Four existing notes in different states take one change each, and a fifth id is new. All five
// count, even the failed note whose local values are kept, unlike a deletion that is turned down.
TEST_F(SyncServerChanges, UpdatesMergesAndCreations)
{
    auto conflict = makeNote(QStringLiteral("conflict"), SyncStatus::conflict);
    auto unknownStatus = makeNote(QStringLiteral("unknown status"));
    // A raw status outside the known set. The note still goes through the field merge and ends
    // with a known status.
    unknownStatus->setSyncStatusRaw(QStringLiteral("weird"));
    unknownStatus->setUserNotes(QStringLiteral("mine"));
    auto failed = makeNote(QStringLiteral("failed"), SyncStatus::failed);
    auto plain = makeNote(QStringLiteral("plain"));
    context.save();

    const QUuid fresh = QUuid::createUuid();
    SyncNoteChange created = change(fresh, at(-30), QStringLiteral("A title that is longer than thirty characters"));
    // The rich text crosses the wire as base64; the created note must hold the decoded bytes.
    created.userNotesRTF = QString::fromLatin1(QByteArray("{\\rtf1 n}").toBase64());
    // A repeated tag is kept as sent: the merge does not treat tags as a set.
    created.tags = { QStringLiteral("z"), QStringLiteral("z") };
    created.workspaceId = QUuid::createUuid();
    created.scope = NoteScope::workspace;
    SyncRecording recording;
    recording.id = QUuid::createUuid();
    recording.filename = QStringLiteral("r.m4a");
    recording.duration = 3;
    SyncTranscription transcription;
    transcription.id = QUuid::createUuid();
    transcription.text = QStringLiteral("hi");
    recording.transcriptions = QList { transcription };
    created.recordings = QList { recording };

    // Same title and same empty body as on the device, only a later date. No field has to be kept
    // from the device, so the note becomes synced and takes the server's date.
    SyncNoteChange mergeOnlyDate = change(plain->id(), at(30), QStringLiteral("plain"));
    mergeOnlyDate.userNotes = QString();

    LogCapture log("Sync");
    EXPECT_EQ(apply({ change(conflict->id(), at(-30)), change(unknownStatus->id(), at(30)),
                  change(failed->id(), at(-30)), created, mergeOnlyDate }),
        5);

    // A merge that kept the device's values stays pending; one that took
    // the server's becomes synced.
    EXPECT_EQ(conflict->syncStatusRaw(), QStringLiteral("local")) << "title(local)";
    // Both outcomes within one note: the newer server title is taken, the device's body stays, and
    // that one kept field is enough to leave the note to be pushed again.
    EXPECT_EQ(unknownStatus->title(), QStringLiteral("Server"));
    EXPECT_EQ(unknownStatus->userNotes(), QStringLiteral("mine"));
    EXPECT_EQ(unknownStatus->syncStatusRaw(), QStringLiteral("local")) << "userNotes(local)";
    EXPECT_EQ(plain->syncStatusRaw(), QStringLiteral("synced"));
    EXPECT_EQ(plain->updatedAt(), at(30));
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("SyncClient: Conflict resolved for note %1: fields: title(local), userNotes(local)")
            .arg(uuidString(conflict->id()))));
    // The change is dated 30 seconds before now, so the device's title stands and the failed
    // status turns into local, which queues the note for another push.
    EXPECT_EQ(failed->title(), QStringLiteral("failed")) << "failed and newer locally: kept";
    EXPECT_EQ(failed->syncStatusRaw(), QStringLiteral("local"));

    context.save();
    const auto createdNotes = fetchOrEmpty<Note>(freshContext(), Where(QStringLiteral("id")) == fresh);
    ASSERT_EQ(createdNotes.size(), 1u);
    const auto& note = createdNotes.front();
    // For a note made from an answer, the server id is the note's own id.
    EXPECT_EQ(note->serverId(), fresh);
    EXPECT_EQ(note->syncStatusRaw(), QStringLiteral("synced"));
    EXPECT_EQ(note->updatedAt(), at(-30));
    EXPECT_EQ(note->createdAt(), at(-86400));
    EXPECT_EQ(note->tags(), (QStringList { QStringLiteral("z"), QStringLiteral("z") }));
    EXPECT_EQ(note->userNotesRTF(), QByteArray("{\\rtf1 n}"));
    EXPECT_EQ(note->workspaceId(), created.workspaceId);
    EXPECT_EQ(note->scopeRaw(), QStringLiteral("workspace"));
    ASSERT_EQ(note->recordings().size(), 1u);
    ASSERT_TRUE(note->recordings().front()->transcription());
    EXPECT_EQ(note->recordings().front()->transcription()->text(), QStringLiteral("hi"));
    // The log cuts the title after 30 characters, here in the middle of "thirty".
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("SyncClient: created note 'A title that is longer than th' with 1 recordings")));
}

// Of the notes 0 to 9, 0 and 1 are in the skip set, 2 is a local note newer than its deletion, and
// 3 to 9 are updated. So 10 - 2 - 1 = 7 are counted, while the progress total stays 10.
TEST_F(SyncServerChanges, TenChangesThreeSkippedOrKept)
{
    QList<SyncNoteChange> changes;
    QSet<QUuid> skip;
    for (int i = 0; i < 10; ++i) {
        auto note = makeNote(QStringLiteral("n%1").arg(i), SyncStatus::synced);
        changes.append(change(note->id(), at(10)));
        if (i < 2)
            skip.insert(note->id());
        // The local status matters: a synced note would be removed by the same deletion, although
        // that is dated ten seconds earlier.
        if (i == 2) {
            note->setSyncStatus(SyncStatus::local);
            changes.last().isDeleted = true;
            changes.last().modifiedAt = at(-10);
        }
    }
    context.save();
    QList<std::pair<int, int>> phases;
    EXPECT_EQ(apply(changes, skip, {}, &phases), 7);
    EXPECT_EQ(phases.front(), std::pair(0, 10));
    // An empty answer is a valid call and counts nothing; this one also runs with default options.
    EXPECT_EQ(SyncNoteMerge::applyServerNoteChanges({}, {}, context), 0);
}

// Create, update, remove and create again, all for one id and with no save in between. Each step
// has to see the result of the one before: a stale entry after the removal would let the last
// change edit a deleted note, and a missing entry after the creation would lead to a second note.
TEST_F(SyncServerChanges, DuplicateIdsInOneAnswer)
{
    // The look-up map follows creations and removals within the answer.
    const QUuid id = QUuid::createUuid();
    SyncNoteChange deletion = change(id, at(20));
    deletion.isDeleted = true;
    EXPECT_EQ(apply({ change(id, at(10), QStringLiteral("first")), change(id, at(15), QStringLiteral("second")),
                  deletion, change(id, at(30), QStringLiteral("again")) }),
        4);
    context.save();
    const auto notes = fetchOrEmpty<Note>(freshContext(), Predicate::all());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.front()->title(), QStringLiteral("again"));
}

// An answer that brings notes as the device holds them, with their
// recordings and transcripts, changes nothing: the save after it has
// nothing to write. One field that differs still lands, on that note alone.
TEST_F(SyncServerChanges, AnAnswerOfNotesAsTheyStandChangesNothing)
{
    QList<SyncNoteChange> changes;
    for (int i = 0; i < 3; ++i) {
        SyncNoteChange note = change(QUuid::createUuid(), at(10 + i), QStringLiteral("Note %1").arg(i));
        note.tags = { QStringLiteral("work") };
        // Only the note at index 1 is a favourite. It is the one renamed later, so its flag shows
        // that the rename left the other fields alone.
        note.isFavorite = i == 1;
        note.workspaceId = QUuid::createUuid();
        note.scope = NoteScope::workspace;
        SyncTranscription transcription;
        transcription.id = QUuid::createUuid();
        transcription.text = QStringLiteral("hello world");
        transcription.createdAt = at(0);
        transcription.segments = QList<StoredSegment> { { 0, 0, 1.5, QStringLiteral("hello world"),
            QStringLiteral("Speaker 1") } };
        SyncRecording recording;
        recording.id = QUuid::createUuid();
        recording.filename = QStringLiteral("Standup.m4a");
        recording.duration = 65;
        recording.sortOrder = 0;
        recording.createdAt = at(0);
        recording.transcriptions = QList { transcription };
        note.recordings = QList { recording };
        changes.append(note);
    }
    EXPECT_EQ(apply(changes), 3);
    context.save();

    // The count is of changes handled, not of notes altered, so it is 3 again although nothing
    // needs writing. Taking over an equal value must not mark an object as changed, or
    // hasChanges() would be true.
    EXPECT_EQ(apply(changes), 3);
    EXPECT_FALSE(context.hasChanges());

    // modifiedAt stays as it was: on a synced note a differing title is taken without a newer
    // date.
    changes[1].title = QStringLiteral("Renamed on the server");
    EXPECT_EQ(apply(changes), 3);
    // One changed object means that the note's recording and transcript, and the two other notes,
    // were not touched.
    ASSERT_EQ(context.changedModels().size(), 1u);
    context.save();
    FetchDescriptor<Note> renamed;
    renamed.predicate = SyncQueries::noteByIdPredicate(changes[1].id);
    const auto found = freshContext().fetch(renamed);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front()->title(), QStringLiteral("Renamed on the server"));
    EXPECT_TRUE(found.front()->isFavorite());
    EXPECT_EQ(found.front()->syncStatus(), SyncStatus::synced);
}

// An answer longer than the window of changes whose notes are looked up
// together: a stored note named again in a later window, and a note the
// answer itself created, are each still one note.
TEST_F(SyncServerChanges, ALongAnswerFindsItsNotesInEveryWindow)
{
    QList<SyncNoteChange> changes;
    for (int i = 0; i < 600; ++i)
        changes.append(change(QUuid::createUuid(), at(10), QStringLiteral("Note %1").arg(i)));
    EXPECT_EQ(apply(changes), 600);
    context.save();

    // The stored note from index 0 is named again at index 601; the new id is created at index 2
    // and renamed at index 602. That makes 600 + 3 = 603 changes but just one more note, so 601
    // rows.
    const SyncNoteChange renamed = change(changes[0].id, at(20), QStringLiteral("Renamed later"));
    const QUuid fresh = QUuid::createUuid();
    changes.insert(2, change(fresh, at(10), QStringLiteral("New")));
    changes.append(renamed);
    changes.append(change(fresh, at(30), QStringLiteral("New, renamed later")));
    EXPECT_EQ(apply(changes), 603);
    context.save();
    EXPECT_EQ(stored<Note>(), 601);
    const auto byId = [&](const QUuid& id) {
        FetchDescriptor<Note> descriptor;
        descriptor.predicate = SyncQueries::noteByIdPredicate(id);
        return freshContext().fetch(descriptor);
    };
    const auto first = byId(renamed.id);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first.front()->title(), QStringLiteral("Renamed later"));
    const auto created = byId(fresh);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created.front()->title(), QStringLiteral("New, renamed later"));
}

// Slices of one answer with a save after each, as a large pull applies
// them: a later slice finds, in the store, the notes an earlier one made,
// and one it removed stays gone.
TEST_F(SyncServerChanges, SlicesSavedInTurnFindWhatEarlierSlicesMade)
{
    const QUuid kept = QUuid::createUuid();
    const QUuid removed = QUuid::createUuid();
    const QUuid late = QUuid::createUuid();
    SyncNoteChange deletion = change(removed, at(20));
    deletion.isDeleted = true;
    // Seven changes in slices of 2, 3 and 2. The last one brings `removed` back with a date before
    // its deletion, at(10) against at(20). It still creates a note: once the row is gone, the
    // store has no deletion date left to compare with.
    const QList<QList<SyncNoteChange>> slices {
        { change(kept, at(10), QStringLiteral("first")), change(removed, at(10)) },
        { change(kept, at(20), QStringLiteral("renamed")), deletion, change(late, at(10)) },
        { change(late, at(30), QStringLiteral("late, renamed")), change(removed, at(10), QStringLiteral("back")) },
    };
    QList<std::pair<int, int>> phases;
    corvane::SyncNoteMerge::ApplyOptions options;
    options.clock = &clock;
    options.applying = [&phases](int applied, int total) { phases.append({ applied, total }); };
    // One applier lives across the slices and is told the total up front, since no single slice
    // knows it. That keeps the progress running from 0 to 6 of 7 without starting over. `phases`
    // is captured by reference and must outlive the applier.
    corvane::SyncNoteMerge::NoteChangeApplier applier({}, context, options, 7);
    // The save comes before letGo() in each turn, so what a slice made is in the file by the time
    // the next one looks up its ids. The loop copies each slice because `slices` is const and the
    // copy is moved into apply().
    for (QList<SyncNoteChange> slice : slices) {
        applier.apply(std::move(slice));
        context.save();
        applier.letGo();
    }
    EXPECT_EQ(applier.applied(), 7);
    EXPECT_EQ(phases.front(), std::make_pair(0, 7));
    EXPECT_EQ(phases.back(), std::make_pair(6, 7));
    QStringList titles;
    for (const auto& note : fetchOrEmpty<Note>(freshContext(), Predicate::all()))
        titles.append(note->title());
    titles.sort();
    EXPECT_EQ(titles, QStringList({ QStringLiteral("back"), QStringLiteral("late, renamed"), QStringLiteral("renamed") }));
}

TEST_F(SyncServerChanges, ApplyDecodedResponse)
{
    const QUuid folder = QUuid::createUuid();
    // One note change and one folder change make the count of 2. The note has no dates, tags or
    // recordings, so the test also fixes that such a sparse change decodes.
    const QByteArray body
        = QStringLiteral(R"({"syncTimestamp":"2026-01-01T12:00:00Z",)"
                         R"("changes":[{"id":"%1","title":"T","userNotes":"","transcriptionText":""}],)"
                         R"("folderChanges":[{"id":"%2","name":"F"}]})")
              .arg(uuidString(QUuid::createUuid()), uuidString(folder))
              .toUtf8();
    EXPECT_EQ(SyncNoteMerge::applyDecodedResponse(body, context), 2);
    const QUuid ignored = QUuid::createUuid();
    // With neither syncTimestamp nor folderChanges, decoding throws. The save afterwards and the
    // count of still one note show that nothing of this body was applied before the throw.
    const QByteArray undated
        = QStringLiteral(R"({"changes":[{"id":"%1","title":"T","userNotes":"","transcriptionText":""}]})")
              .arg(uuidString(ignored))
              .toUtf8();
    EXPECT_THROW(SyncNoteMerge::applyDecodedResponse(undated, context), SyncClient::SyncDecodeError);
    context.save();
    EXPECT_EQ(stored<Note>(), 1);
    EXPECT_EQ(stored<NoteFolder>(), 1);
}

// A push first marks its rows syncing and acknowledges them later, comparing each note's updatedAt
// with the date recorded from its request. A note edited in between goes back to local, so that
// the edit is pushed too.
TEST_F(SyncServerChanges, MarkingPushedRows)
{
    auto equal = makeNote(QStringLiteral("equal"), SyncStatus::syncing);
    auto edited = makeNote(QStringLiteral("edited"), SyncStatus::syncing);
    auto unlisted = makeNote(QStringLiteral("not in snapshot"), SyncStatus::syncing);
    auto recording = addRecording(unlisted);
    auto local = makeNote(QStringLiteral("local"));
    auto folder = makeFolder(QStringLiteral("f"), SyncStatus::syncing);
    auto otherFolder = makeFolder(QStringLiteral("other"), SyncStatus::syncing);
    context.save();

    // Preparing a push: only local, failed or conflict rows move.
    SyncAcknowledgement::markPushedNotesSynced({ equal->id(), local->id() }, SyncStatus::syncing, context, {});
    EXPECT_EQ(equal->syncStatusRaw(), QStringLiteral("syncing"));
    EXPECT_EQ(local->syncStatusRaw(), QStringLiteral("syncing"));
    EXPECT_FALSE(local->serverId()) << "no ids before the server took it";
    // Put back by hand, so that the acknowledgement below meets a note that is listed but not
    // syncing.
    local->setSyncStatus(SyncStatus::local);

    SyncNoteChangeRequest first;
    first.id = equal->id();
    first.modifiedAt = equal->updatedAt();
    SyncNoteChangeRequest second = first;
    second.id = edited->id();
    second.modifiedAt = edited->updatedAt();
    // The same id again with a date 5 seconds later. If that date won, the edit made below, one
    // second after the pushed state, would look older than what was sent, and the note would end
    // as synced with its edit never pushed.
    SyncNoteChangeRequest repeat = second;
    repeat.modifiedAt = edited->updatedAt().addSecs(5);
    const auto snapshot = SyncAcknowledgement::pushSnapshot({ first, second, repeat });
    EXPECT_EQ(snapshot.value(edited->id()), edited->updatedAt()) << "the first date of an id counts";
    // The edit comes after the snapshot and is one second ahead of it, the value the diagnostic
    // reports as ahead_seconds.
    edited->setUpdatedAt(edited->updatedAt().addSecs(1));

    const QDateTime since = logMark();
    LogCapture log("Sync");
    SyncAcknowledgement::markPushedNotesSynced(
        { equal->id(), edited->id(), unlisted->id(), local->id() }, SyncStatus::synced, context, snapshot);
    EXPECT_EQ(equal->syncStatusRaw(), QStringLiteral("synced"));
    EXPECT_EQ(equal->serverId(), equal->id());
    // The note is pending again yet gets its server id, since the server took the state that was
    // sent.
    EXPECT_EQ(edited->syncStatusRaw(), QStringLiteral("local"));
    EXPECT_EQ(edited->serverId(), edited->id());
    // Without a snapshot date there is nothing to compare, so the note is acknowledged, and its
    // recording gets a server id along with it.
    EXPECT_EQ(unlisted->syncStatusRaw(), QStringLiteral("synced"));
    EXPECT_EQ(recording->serverId(), recording->id());
    EXPECT_EQ(local->syncStatusRaw(), QStringLiteral("local")) << "a local note is not acknowledged";
    EXPECT_EQ(log.lines(),
        QStringList { QStringLiteral("SyncClient: note %1 was edited during its own push — keeping it pending")
                          .arg(uuidString(edited->id())) });
    const auto entries = remoteEntries(QStringLiteral("Sync note edited during push"), since);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.front().metadata.value(QStringLiteral("ahead_seconds")), QStringLiteral("1"));
    EXPECT_EQ(entries.front().metadata.value(QStringLiteral("event_type")), QStringLiteral("edit_during_push"));

    // Folders are acknowledged without a snapshot: the listed one becomes synced, the other stays
    // syncing.
    SyncAcknowledgement::markPushedFoldersSynced({ folder->id() }, SyncStatus::synced, context);
    EXPECT_EQ(folder->syncStatusRaw(), QStringLiteral("synced"));
    EXPECT_EQ(otherFolder->syncStatusRaw(), QStringLiteral("syncing"));
}

// Picks the deletions out of the requests, purges what was acknowledged, then counts what is left.
// A note is purged only if it is both listed and soft-deleted.
TEST_F(SyncServerChanges, DeletionRequestsAndPurge)
{
    SyncNoteChangeRequest a, b, c;
    a.id = QUuid::createUuid();
    a.isDeleted = true;
    b.id = QUuid::createUuid();
    c.id = QUuid::createUuid();
    c.isDeleted = true;
    // `b` is no deletion and drops out; the others keep their order, which the checks by index
    // rely on.
    const auto deletions = SyncAcknowledgement::deletionRequests({ a, b, c });
    ASSERT_EQ(deletions.size(), 2);
    EXPECT_EQ(deletions[0].id, a.id);
    EXPECT_EQ(deletions[1].id, c.id);
    SyncFolderChangeRequest f;
    f.isDeleted = true;
    EXPECT_EQ(SyncAcknowledgement::folderDeletionRequests({ f, SyncFolderChangeRequest {} }).size(), 1);

    auto purged = makeNote(QStringLiteral("A"), SyncStatus::synced);
    purged->setDeletedAt(at(0));
    addRevision(*purged);
    addRevision(*purged);
    addTranscription(addRecording(purged), QStringLiteral("t"));
    // Listed but without deletedAt, as when a note is restored while its deletion is under way. It
    // must survive.
    auto revived = makeNote(QStringLiteral("revived"), SyncStatus::synced);
    // The reverse case: soft-deleted but not in the acknowledged list, so it stays.
    auto unlistedDeleted = makeNote(QStringLiteral("unlisted"), SyncStatus::synced);
    unlistedDeleted->setDeletedAt(at(0));
    addRevision(*unlistedDeleted);
    auto folder = makeFolder(QStringLiteral("gone"));
    folder->setDeletedAt(at(0));
    auto folderNote = makeNote(QStringLiteral("in folder"));
    folderNote->setFolderId(folder->id());
    context.save();

    LogCapture log("Sync");
    SyncAcknowledgement::purgeAcknowledgedNoteDeletions({ purged->id(), revived->id() }, context);
    SyncAcknowledgement::purgeAcknowledgedFolderDeletions({ folder->id() }, context);
    // Exactly two lines: the revived note, though listed, is passed over without a log entry.
    EXPECT_EQ(log.lines(),
        (QStringList { QStringLiteral("SyncClient: purging soft-deleted note: A"),
            QStringLiteral("SyncClient: purging soft-deleted folder: gone") }));
    context.save();
    // Left are "revived", "unlisted" and "in folder". The purged note took its two revisions, its
    // recording and the transcription along.
    EXPECT_EQ(stored<Note>(), 3);
    EXPECT_EQ(stored<NoteRevision>(), 1) << "the unlisted note keeps its revision";
    EXPECT_EQ(stored<NoteRecording>(), 0);
    EXPECT_EQ(stored<LocalTranscription>(), 0);
    EXPECT_EQ(stored<NoteFolder>(), 0);
    // Purging a folder does not touch the notes in it: this one keeps the id of a folder that no
    // longer exists, so a reader of folderId can meet an id without a row.
    EXPECT_EQ(fetchOrEmpty<Note>(freshContext(), Where(QStringLiteral("title")) == QStringLiteral("in folder"))
                  .front()
                  ->folderId(),
        folder->id());
}
