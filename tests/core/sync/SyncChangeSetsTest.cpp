/*
 * Tests how locally stored folders, notes and recordings become the change requests a sync push
 * sends, and how rows without a server id are given one. The tests build rows through the fixture,
 * then compare the resulting requests, log lines or ids. The workspace a push targets enters as a
 * predicate on a row's workspace id, so one store can yield both a personal and a team change set.
 * Some rows are left unsaved on purpose, to check that the code under test finds those as well.
 */
#include "core/sync/SyncChangeSets.h"
#include "core/sync/SyncRecordings.h"
#include "core/util/UuidString.h"
#include "tests/core/sync/SyncStoreFixture.h"
#include "tests/support/LogCapture.h"

#include <limits>

using namespace corvane;
using namespace corvane::test;

namespace {

// Rows in the first workspace count as personal, as do rows with no workspace at all; rows in the
// second do not.
const QUuid kDefaultWorkspace = QUuid::fromString(QStringLiteral("6f1c2d3e-4a5b-4c6d-8e7f-9a0b1c2d3e4f"));
const QUuid kTeamWorkspace = QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d"));

// The personal target with a known default workspace.
bool personal(const std::optional<QUuid>& workspaceId) { return !workspaceId || *workspaceId == kDefaultWorkspace; }

// The setUp functions of the case table take this type, so that they can call the fixture's
// helpers on the running test.
class SyncChangeSetsTest : public SyncStoreFixture { };

// Gives the figure that recordingsPayloadDue expects from its caller. For a note with one
// recording of infinite duration and one ordinary recording it returns 1, which the withholding
// message then reports as "1 of 2".
qsizetype syncableCount(const Note& note)
{
    qsizetype count = 0;
    for (const auto& recording : note.recordings())
        count += corvane::SyncChangeSets::isSyncable(*recording) ? 1 : 0;
    return count;
}

} // namespace

TEST_F(SyncChangeSetsTest, RecordingsPayloadDue)
{
    // The cases hold pointers to these two sets, so both must outlive the table. The tracked id is
    // random and belongs to no recording made here: where it makes a payload due, the reason is
    // that the set has an entry, not that the entry matches.
    const QSet<QUuid> none;
    const QSet<QUuid> tracked { QUuid::createUuid() };
    struct Case {
        const char* name;
        std::function<void(SyncChangeSetsTest&, const std::shared_ptr<Note>&)> setUp;
        const QSet<QUuid>* deleted;
        bool due;
        // Set when a withholding must be reported. A payload can also be not due without any
        // report, as for a trimmed or soft-deleted note.
        std::optional<std::pair<int, int>> withheld; // syncable, total
    };
    // The mixed cases show which rule wins. A trimmed or soft-deleted note is silently not due,
    // even with deletions tracked. Next, a recording that is not syncable holds the payload back
    // and is reported. After that, one reason is enough to send: a tracked deletion, a recording
    // without a server id, or a transcription waiting for the server.
    const Case cases[] = {
        { "trimmed, even with a recording lacking a server id",
            [](auto& f, const auto& note) {
                f.addRecording(note)->setIsLocallyTrimmed(true);
                f.addRecording(note, 0);
            },
            &tracked, false, std::nullopt },
        { "soft-deleted",
            [](auto& f, const auto& note) {
                f.addRecording(note);
                note->setDeletedAt(f.at(0));
                note->setDeleteRequestedAt(f.at(0));
            },
            &tracked, false, std::nullopt },
        { "duration 0", [](auto& f, const auto& note) { f.addRecording(note, 0); }, &none, false, std::pair(0, 1) },
        { "infinite duration",
            [](auto& f, const auto& note) {
                // One bad recording holds back the good one beside it: 1 of 2 is syncable, yet
                // nothing is due.
                f.addRecording(note, std::numeric_limits<double>::infinity());
                f.addRecording(note);
            },
            &none, false, std::pair(1, 2) },
        { "empty audio file",
            [](auto& f, const auto& note) {
                // A file that exists but has no bytes makes the recording unsyncable. A file
                // missing from this device does not, as a later case shows: that payload still
                // goes out.
                auto recording = f.addRecording(note);
                f.giveAudioFile(recording, 0);
            },
            &none, false, std::pair(0, 1) },
        { "no recordings", [](auto&, const auto&) {}, &none, false, std::nullopt },
        { "no recordings, deletions tracked", [](auto&, const auto&) {}, &tracked, true, std::nullopt },
        { "all known, deletions tracked",
            [](auto& f, const auto& note) { f.addRecording(note)->setServerId(QUuid::createUuid()); }, &tracked, true,
            std::nullopt },
        { "missing server id, file missing on this device",
            [](auto& f, const auto& note) {
                f.addRecording(note)->setLocalFilePath(QStringLiteral("recordings/gone.m4a"));
            },
            &none, true, std::nullopt },
        { "transcription waiting for the server",
            [](auto& f, const auto& note) {
                auto recording = f.addRecording(note);
                recording->setServerId(recording->id());
                // The recording already has a server id, so it gives no reason to send by itself;
                // the last case differs only in this flag and is not due.
                f.addTranscription(recording, QStringLiteral("hi"))->setServerSyncPending(true);
            },
            &none, true, std::nullopt },
        { "all known",
            [](auto& f, const auto& note) {
                auto recording = f.addRecording(note);
                recording->setServerId(recording->id());
                f.addTranscription(recording, QStringLiteral("hi"));
            },
            &none, false, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = makeNote(QString::fromLatin1(c.name));
        c.setUp(*this, note);
        // Taken before the call, so that only this case's warning is counted; three of the cases
        // log the same message.
        const QDateTime since = logMark();
        LogCapture log("Sync");
        EXPECT_EQ(corvane::SyncChangeSets::recordingsPayloadDue(*note, syncableCount(*note), *c.deleted), c.due);
        const QString line
            = QStringLiteral("SyncClient: withholding recordings for note %1 — ").arg(uuidString(note->id()));
        if (c.withheld) {
            const QString counts
                = QStringLiteral("%1 of %2 are syncable").arg(c.withheld->first).arg(c.withheld->second);
            // Comparing the whole list means that exactly one line may be logged for a withheld
            // payload.
            EXPECT_EQ(log.lines(), QStringList { line + counts });
            const auto entries = remoteEntries(QStringLiteral("Sync recordings withheld"), since);
            ASSERT_EQ(entries.size(), 1);
            EXPECT_EQ(entries.front().level, RemoteLogger::Level::warning);
            EXPECT_EQ(entries.front().category, RemoteLogger::Category::sync);
            // The counts travel as strings. The map is compared whole, so the note's id, which is
            // in the local line, must not turn up here.
            EXPECT_EQ(entries.front().metadata,
                (RemoteLogger::Metadata {
                    { QStringLiteral("event_type"), QStringLiteral("recordings_payload_withheld") },
                    { QStringLiteral("syncable"), QString::number(c.withheld->first) },
                    { QStringLiteral("total"), QString::number(c.withheld->second) } }));
        } else {
            EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
        }
    }
}

TEST_F(SyncChangeSetsTest, NoteRequestFields)
{
    auto liveFolder = makeFolder(QStringLiteral("live"));
    auto deletedFolder = makeFolder(QStringLiteral("deleted"));
    deletedFolder->setDeletedAt(at(0));
    auto teamFolder = makeFolder(QStringLiteral("team"), SyncStatus::synced, kTeamWorkspace);
    context.save();
    // Two folders drop out for different reasons: one is deleted, the other is in a workspace the
    // predicate rejects.
    const QSet<QUuid> live = corvane::SyncChangeSets::liveFolderIds(context, personal);
    EXPECT_EQ(live, QSet<QUuid> { liveFolder->id() });

    struct FolderCase {
        std::shared_ptr<NoteFolder> folder;
        bool sent;
    };
    // A note can still point at a folder that is not in the live set. Its request then goes out
    // with no folder instead of naming one that the push does not cover.
    for (const FolderCase& c :
        { FolderCase { liveFolder, true }, FolderCase { deletedFolder, false }, FolderCase { teamFolder, false } }) {
        auto note = makeNote(c.folder->name());
        note->setFolderId(c.folder->id());
        const auto request = corvane::SyncChangeSets::makeNoteChangeRequest(*note, live, {});
        EXPECT_EQ(request.folderId.has_value(), c.sent) << c.folder->name().toStdString();
    }

    // Deletion travels only with the user's intent.
    auto phantom = makeNote(QStringLiteral("phantom"));
    phantom->setDeletedAt(at(0));
    EXPECT_FALSE(corvane::SyncChangeSets::makeNoteChangeRequest(*phantom, live, {}).isDeleted);
    phantom->setDeleteRequestedAt(at(0));
    EXPECT_TRUE(corvane::SyncChangeSets::makeNoteChangeRequest(*phantom, live, {}).isDeleted);

    // A due payload lists every recording and each transcription, in order.
    auto note = makeNote(QStringLiteral("with recordings"));
    note->setUserNotesRTF(QByteArray("{\\rtf1 x}"));
    // The second argument is the duration and the third the sort order.
    auto first = addRecording(note, 12.5, 0);
    first->setOriginalFilename(QStringLiteral("Team sync.wav"));
    first->setLanguage(QStringLiteral("en"));
    auto second = addRecording(note, 3, 2);
    // Without an original filename the name comes from the local path, and since that has no
    // extension, m4a is appended: recordings/abc becomes abc.m4a.
    second->setOriginalFilename(std::nullopt);
    second->setLocalFilePath(QStringLiteral("recordings/abc"));
    auto transcription = addTranscription(second, QStringLiteral("words"), TranscriptionStatus::enhanced);
    transcription->setCleanedText(QStringLiteral("Words."));
    transcription->setSegments({ StoredSegment { 0, 0.0, 1.5, QStringLiteral("words"), std::nullopt } });
    // Neither recording has a server id yet, which makes the payload due without any tracked
    // deletion.
    const auto request = corvane::SyncChangeSets::makeNoteChangeRequest(*note, live, {});
    EXPECT_EQ(request.userNotesRTF, QByteArray("{\\rtf1 x}"));
    EXPECT_EQ(request.modifiedAt, note->updatedAt());
    // Both lists are optional and are dereferenced below, so a missing one has to stop the test
    // here.
    ASSERT_TRUE(request.recordings && request.transcriptions);
    ASSERT_EQ(request.recordings->size(), 2);
    EXPECT_EQ(request.recordings->at(0).filename,
        NoteRecording::sanitizedFileName(QStringLiteral("Team sync.wav"), QStringLiteral("m4a")));
    EXPECT_EQ(request.recordings->at(0).sortOrder, 0); // left out of the JSON
    EXPECT_FALSE(request.recordings->at(0).toJSON().toObject().count(QStringLiteral("sortOrder")));
    EXPECT_EQ(request.recordings->at(0).language, QStringLiteral("en"));
    EXPECT_EQ(request.recordings->at(1).filename, QStringLiteral("abc.m4a"));
    // The stored sort order goes out unchanged: 2, not the recording's position 1 in the list.
    EXPECT_EQ(request.recordings->at(1).sortOrder, 2);
    ASSERT_EQ(request.transcriptions->size(), 1);
    const auto& sent = request.transcriptions->front();
    EXPECT_EQ(sent.recordingId, second->id());
    // The stored status is enhanced, but the request says completed, and the cleaned text travels
    // separately as enhancedText.
    EXPECT_EQ(sent.status, QStringLiteral("completed"));
    EXPECT_EQ(sent.enhancedText, QStringLiteral("Words."));
    ASSERT_TRUE(sent.segments);
    EXPECT_EQ(sent.segments->size(), 1);
}

TEST_F(SyncChangeSetsTest, PushedTranscriptionStatus)
{
    // Several stored statuses share one sent status, so the mapping cannot be reversed. An
    // unrecognized one such as something-new goes out as uploading, so a status added without a
    // mapping reads as unfinished, neither completed nor failed.
    const std::pair<const char*, const char*> cases[] = {
        { "pending", "uploading" },
        { "uploading", "uploading" },
        { "queued", "uploading" },
        { "sending", "uploading" },
        { "transcribing", "transcribing" },
        { "post_processing", "transcribing" },
        { "completed", "completed" },
        { "enhanced", "completed" },
        { "failed", "failed" },
        { "something-new", "uploading" },
        { "", "uploading" },
    };
    for (const auto& [stored, sent] : cases)
        EXPECT_EQ(
            corvane::SyncChangeSets::pushedTranscriptionStatus(QString::fromLatin1(stored)), QString::fromLatin1(sent))
            << stored;
}

TEST_F(SyncChangeSetsTest, RecordingFileSizeIsAtLeastOne)
{
    auto note = makeNote(QStringLiteral("sizes"));
    auto missing = addRecording(note);
    missing->setLocalFilePath(QStringLiteral("recordings/missing.m4a"));
    auto none = addRecording(note);
    auto empty = addRecording(note);
    giveAudioFile(empty, 0);
    auto full = addRecording(note);
    giveAudioFile(full, 2048);
    // The floor of 1 covers three situations: a path whose file is gone, a recording that was
    // given no file, and a file of zero bytes. Only the last recording reports its real size,
    // 2048, and its request carries the same number.
    EXPECT_EQ(corvane::SyncChangeSets::recordingFileSize(*missing), 1);
    EXPECT_EQ(corvane::SyncChangeSets::recordingFileSize(*none), 1);
    EXPECT_EQ(corvane::SyncChangeSets::recordingFileSize(*empty), 1);
    EXPECT_EQ(corvane::SyncChangeSets::recordingFileSize(*full), 2048);
    EXPECT_EQ(corvane::SyncChangeSets::makeRecordingRequest(*full).fileSize, 2048);
}

TEST_F(SyncChangeSetsTest, PendingChangeSets)
{
    auto folder = makeFolder(QStringLiteral("Seven"), SyncStatus::local, std::nullopt, 7);
    auto deletedSynced = makeFolder(QStringLiteral("Gone"), SyncStatus::synced);
    // For a folder, deletedAt alone is enough to make a synced row pending. A note also needs
    // deleteRequestedAt, as intentless and intended show below.
    deletedSynced->setDeletedAt(at(5));
    // This folder and the next must both stay out, the first because it is synced and unchanged,
    // the second because of its workspace although it is local.
    makeFolder(QStringLiteral("Clean"), SyncStatus::synced);
    makeFolder(QStringLiteral("Team"), SyncStatus::local, kTeamWorkspace);

    auto local = makeNote(QStringLiteral("local"));
    local->setFolderId(folder->id());
    makeNote(QStringLiteral("default workspace"), SyncStatus::failed, kDefaultWorkspace);
    makeNote(QStringLiteral("team"), SyncStatus::local, kTeamWorkspace);
    // A note already marked syncing is not picked up again, while the failed one above is.
    makeNote(QStringLiteral("syncing"), SyncStatus::syncing);
    // Marked deleted without a request from the user, so it must not be pushed, not even as an
    // ordinary change.
    auto intentless = makeNote(QStringLiteral("intentless"), SyncStatus::synced);
    intentless->setDeletedAt(at(1));
    auto intended = makeNote(QStringLiteral("intended"), SyncStatus::synced);
    intended->setDeletedAt(at(1));
    intended->setDeleteRequestedAt(at(1));
    context.save();

    const auto folders = corvane::SyncChangeSets::pendingFolderChangeRequests(context, personal);
    QStringList names;
    for (const auto& request : folders)
        names << request.name;
    // Sorted so that the check does not depend on the order in which the requests come back.
    names.sort();
    EXPECT_EQ(names, (QStringList { QStringLiteral("Gone"), QStringLiteral("Seven") }));
    for (const auto& request : folders) {
        if (request.name == u"Seven") {
            EXPECT_EQ(request.toJSON().toObject().at(QStringLiteral("sortOrder")).toDouble(), 7.0);
            EXPECT_FALSE(request.isDeleted);
        } else {
            EXPECT_TRUE(request.isDeleted);
            EXPECT_EQ(request.modifiedAt, deletedSynced->updatedAt());
        }
    }

    const auto notes = corvane::SyncChangeSets::pendingNoteChangeRequests(context, personal, {});
    QStringList titles;
    for (const auto& request : notes) {
        titles << request.title;
        if (request.title == u"local") {
            // The caller passes no set of live folders here, so the id in the request shows that
            // the function works out that set itself.
            EXPECT_EQ(request.folderId, folder->id());
        }
    }
    titles.sort();
    EXPECT_EQ(titles,
        (QStringList { QStringLiteral("default workspace"), QStringLiteral("intended"), QStringLiteral("local") }));

    // Another workspace's target takes only its own rows.
    const auto teamOnly = [](const std::optional<QUuid>& id) { return id == kTeamWorkspace; };
    // The predicate alone decides the workspace. Notes without a workspace id, which personal
    // accepts, fall out here because an empty optional never equals the team's id.
    const auto teamNotes = corvane::SyncChangeSets::pendingNoteChangeRequests(context, teamOnly, {});
    ASSERT_EQ(teamNotes.size(), 1);
    EXPECT_EQ(teamNotes.front().title, QStringLiteral("team"));
}

TEST_F(SyncChangeSetsTest, BackfillServerIds)
{
    auto local = makeNote(QStringLiteral("local"));
    addRecording(local);
    // The failed and syncing statuses both count as known to the server, so each of these notes
    // takes its own id as its server id. The local note above has not been pushed and gets none,
    // nor does its recording.
    auto failed = makeNote(QStringLiteral("failed"), SyncStatus::failed);
    auto syncing = makeNote(QStringLiteral("syncing"), SyncStatus::syncing);
    auto synced = makeNote(QStringLiteral("synced"), SyncStatus::synced);
    // Differs from the note's own id, so that a backfill overwriting an existing server id would
    // show.
    const QUuid knownId = QUuid::createUuid();
    synced->setServerId(knownId);
    auto toAdopt = addRecording(synced);
    // A duration of 0 makes this recording unsyncable, so it gets no id although its note has one.
    auto silent = addRecording(synced, 0);
    auto trimmedNote = makeNote(QStringLiteral("trimmed"), SyncStatus::synced);
    trimmedNote->setServerId(trimmedNote->id());
    auto trimmed = addRecording(trimmedNote);
    trimmed->setIsLocallyTrimmed(true);
    // Made just like toAdopt, yet it stays without an id: one trimmed recording keeps the whole
    // note's recordings out of the backfill.
    auto untouched = addRecording(trimmedNote);
    context.save();

    {
        // The block ends this capture before the second one on the same category starts.
        LogCapture log("Sync");
        SyncRecordings::backfillServerIds(context);
        // The 2 notes are failed and syncing; the 1 recording is toAdopt.
        EXPECT_EQ(log.lines(),
            (QStringList { QStringLiteral("SyncClient: Backfilled server IDs for 2 notes"),
                QStringLiteral("SyncClient: Backfilled server IDs for 1 recordings") }));
    }
    EXPECT_FALSE(local->serverId());
    EXPECT_FALSE(local->recordings().front()->serverId());
    EXPECT_EQ(failed->serverId(), failed->id());
    EXPECT_EQ(syncing->serverId(), syncing->id());
    EXPECT_EQ(synced->serverId(), knownId);
    EXPECT_EQ(toAdopt->serverId(), toAdopt->id());
    EXPECT_FALSE(silent->serverId());
    EXPECT_FALSE(trimmed->serverId() || untouched->serverId());

    // Nothing left to give: no line.
    LogCapture log("Sync");
    SyncRecordings::backfillServerIds(context);
    EXPECT_TRUE(log.lines().isEmpty());
}

// The backfill looks only at rows without a server id, saved or not: a
// synced note without one takes its own and adopts for its recordings, a
// recording added since the last save is found, a note of an unknown status
// counts as known to the server, and a fully named note is left alone.
TEST_F(SyncChangeSetsTest, BackfillFindsUnnamedRowsSavedOrNot)
{
    auto unnamed = makeNote(QStringLiteral("synced without id"), SyncStatus::synced);
    auto unnamedRecording = addRecording(unnamed);
    auto named = makeNote(QStringLiteral("named"), SyncStatus::synced);
    named->setServerId(QUuid::createUuid());
    auto kept = addRecording(named);
    // A random id rather than the recording's own, so that an overwrite would be noticed.
    const QUuid keptId = QUuid::createUuid();
    kept->setServerId(keptId);
    auto twoToAdopt = makeNote(QStringLiteral("two"), SyncStatus::synced);
    twoToAdopt->setServerId(twoToAdopt->id());
    auto first = addRecording(twoToAdopt);
    auto second = addRecording(twoToAdopt, 5, 1);
    auto unknown = makeNote(QStringLiteral("unknown status"));
    // A raw value that matches no known status. The note is treated as one the server has, unlike
    // the local note below.
    unknown->setSyncStatusRaw(QStringLiteral("archived"));
    // Never pushed: its recording waits for the push to name it.
    auto local = makeNote(QStringLiteral("local"));
    auto localRecording = addRecording(local);
    context.save();
    // Added after the save, so the store has no row for it yet; a search of saved rows alone would
    // miss it, although its note is saved.
    auto unsaved = addRecording(named, 3, 1);
    // Pulled and not saved yet, with a recording of its own.
    auto pulled = makeNote(QStringLiteral("pulled"), SyncStatus::synced);
    // The note already has its server id, so it adds nothing to the count of notes; only its
    // recording is waiting for one.
    pulled->setServerId(pulled->id());
    auto pulledRecording = addRecording(pulled);

    LogCapture log("Sync");
    SyncRecordings::backfillServerIds(context);
    // The 2 notes are unnamed and unknown. The 5 recordings are unnamedRecording, first, second,
    // unsaved and pulledRecording; kept has an id already, and localRecording belongs to a note
    // that was never pushed.
    EXPECT_EQ(log.lines(),
        (QStringList { QStringLiteral("SyncClient: Backfilled server IDs for 2 notes"),
            QStringLiteral("SyncClient: Backfilled server IDs for 5 recordings") }));
    EXPECT_FALSE(localRecording->serverId());
    EXPECT_EQ(pulledRecording->serverId(), pulledRecording->id());
    EXPECT_EQ(unnamed->serverId(), unnamed->id());
    EXPECT_EQ(unnamedRecording->serverId(), unnamedRecording->id());
    EXPECT_EQ(kept->serverId(), keptId);
    EXPECT_EQ(unsaved->serverId(), unsaved->id());
    EXPECT_EQ(first->serverId(), first->id());
    EXPECT_EQ(second->serverId(), second->id());
    EXPECT_EQ(unknown->serverId(), unknown->id());
    EXPECT_TRUE(unknown->recordings().empty());
}

// The push loads its listed notes a batch of ids at a time: over more than
// one batch the notes come in the listed order, with their recordings, an
// unsaved one among them, and a note deleted since it was listed left out.
TEST_F(SyncChangeSetsTest, PendingNoteObjectsFollowTheListOverSeveralBatches)
{
    std::vector<std::shared_ptr<Note>> made;
    for (int i = 0; i < 1100; ++i)
        made.push_back(makeNote(QStringLiteral("note %1").arg(i)));
    // Gives one note in the middle of the list a recording with a transcription, so the loading of
    // related rows is checked beyond the first few notes.
    addTranscription(addRecording(made[777]), QStringLiteral("words"));
    context.save();
    made.push_back(makeNote(QStringLiteral("not saved yet")));

    // The listing includes the note that was not saved: 1100 saved notes and that one make 1101.
    const auto listed = corvane::SyncChangeSets::pendingNotes(context, personal);
    ASSERT_EQ(listed.notes.size(), made.size());

    // A fresh context, as a round that has loaded nothing yet sees the store.
    auto reader = store->makeContext();
    // Another context's unsaved note is invisible to the reader, so the reader gets an object of
    // its own with the same title.
    auto unsaved = std::make_shared<Note>(made.back()->title(), QString(), std::nullopt, QString(), std::nullopt,
        std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
    // The list refers to notes by id, so this object has to carry the listed one to be found.
    unsaved->setId(made.back()->id());
    reader->insert(unsaved);
    FetchDescriptor<Note> sixHundredth;
    sixHundredth.predicate = Where(QStringLiteral("id")) == made[600]->id();
    // Deleted in the reader but not saved, so the row is still in the store. The pending deletion
    // alone must keep the note out.
    reader->deleteObject(reader->fetch(sixHundredth).at(0));

    // The list was made before the deletion and still names 1101 notes, so 1100 objects are
    // expected.
    const auto objects = corvane::SyncChangeSets::pendingNoteObjects(*reader, listed.notes);
    std::vector<QUuid> expected;
    for (size_t i = 0; i < made.size(); ++i)
        if (i != 600)
            expected.push_back(made[i]->id());
    std::vector<QUuid> ids;
    for (const auto& note : objects)
        ids.push_back(note->id());
    // Compared without sorting, since the listed order must survive the split into batches.
    EXPECT_EQ(ids, expected);
    // Compares pointers: the reader must hand back the very object that was inserted, not another
    // one with the same id.
    EXPECT_EQ(objects.back(), unsaved);
    // Note 777 sits at index 776 because note 600, which came before it, was left out.
    const auto withRecording = objects[776];
    ASSERT_EQ(withRecording->recordings().size(), 1u);
    ASSERT_TRUE(withRecording->recordings().front()->transcription());
    EXPECT_EQ(withRecording->recordings().front()->transcription()->text(), QStringLiteral("words"));
}
