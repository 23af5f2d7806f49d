/*
 * Runs the pull side of recording sync against real local models: server records are merged into a
 * note's recordings, their transcriptions are created or merged, and enhanced text flows on into
 * the note's own transcript. The fixture builds server records with fixed values; the tests hand
 * them to static SyncRecordings functions along with the inherited context and clock, then read
 * the local objects back. State carries over between calls inside a test, so later expectations
 * often rest on what an earlier call left behind. Log lines are compared as whole lists, so an
 * extra line fails a test as surely as a missing one.
 */
#include "core/sync/SyncRecordings.h"
#include "tests/core/sync/SyncStoreFixture.h"
#include "tests/support/LogCapture.h"

#include "core/model/StoredSegments.h"
#include "core/util/UuidString.h"

using namespace corvane;
using namespace corvane::test;

namespace {

class SyncRecordingsApply : public SyncStoreFixture {
public:
    // Leaves the transcriptions at their default, so a test that wants some assigns them
    // afterwards. An omitted sortOrder stands for a server that sends no order, in which case the
    // code under test has to pick one.
    SyncRecording serverRecording(const QUuid& id, std::optional<qint64> sortOrder = std::nullopt)
    {
        SyncRecording recording;
        recording.id = id;
        recording.filename = QStringLiteral("Interview.m4a");
        recording.duration = 42;
        recording.fileSize = 4096;
        // Must stay set: the creation test expects the local recording to end up without a
        // language, which would prove nothing if the server had sent none.
        recording.language = QStringLiteral("de");
        recording.sortOrder = sortOrder;
        recording.createdAt = at(-3600);
        return recording;
    }

    // The optional parameters keep "not sent" apart from "sent but empty": std::nullopt leaves the
    // field out, while QString() gives a present, empty text. The tests rely on both forms.
    static SyncTranscription serverTranscription(const QUuid& id, std::optional<QString> text,
        std::optional<QString> enhanced = std::nullopt, std::optional<QList<StoredSegment>> segments = std::nullopt)
    {
        SyncTranscription transcription;
        transcription.id = id;
        transcription.text = std::move(text);
        transcription.enhancedText = std::move(enhanced);
        transcription.provider = QStringLiteral("cloud-x");
        transcription.language = QStringLiteral("en");
        transcription.duration = 42;
        transcription.createdAt = QDateTime(QDate(2025, 6, 1), QTime(9, 0), Qt::UTC);
        transcription.segments = std::move(segments);
        return transcription;
    }

    // Saves the test's context first, then counts through a fresh one, so the figure covers rows
    // that reached the store and not just objects held in memory. Calling it therefore also
    // flushes pending changes.
    qint64 storedTranscriptions()
    {
        context.save();
        return store->makeContext()->fetchCount(FetchDescriptor<LocalTranscription> {});
    }
};

// One segment has a speaker and one has none, so both forms of the optional go through storing and
// comparing. Other tests copy this list and move the last end from 2.5 to 2.6 to get a near match.
const QList<StoredSegment> kSegments { { 0, 0.0, 1.0, QStringLiteral("Hello"), QStringLiteral("A") },
    { 1, 1.0, 2.5, QStringLiteral("world"), std::nullopt } };

} // namespace

// Applies one server list twice, first in update-only mode and then with creation allowed. The
// second pass starts from the result of the first, so the two calls cannot be swapped without
// changing the expected orders.
TEST_F(SyncRecordingsApply, ServerRecordingsCreateUpdateOrSkip)
{
    auto note = makeNote(QStringLiteral("n"), SyncStatus::synced);
    auto known = addRecording(note, 10, 4);
    auto trimmed = addRecording(note, 10, 1);
    // A trimmed recording no longer mirrors the server's copy, so the merge has to leave it alone:
    // it keeps order 1 although the server sends 7, and it gets no server id.
    trimmed->setIsLocallyTrimmed(true);
    const QUuid deletedHere = QUuid::createUuid();
    const QUuid fresh = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();

    // The server entry carries the local recording's own id. That is how the two are matched, and
    // it is also the value serverId must take.
    SyncRecording knownServer = serverRecording(known->id(), 9);
    knownServer.transcriptions
        = QList<SyncTranscription> { serverTranscription(QUuid::createUuid(), QStringLiteral("t")) };
    SyncRecording trimmedServer = serverRecording(trimmed->id(), 7);
    // List order matters: the entry without a sort order comes before the one with order 3, and
    // the new recordings are expected at indexes 2 and 3 in this same sequence.
    const QList<SyncRecording> server { serverRecording(deletedHere), knownServer, trimmedServer,
        serverRecording(fresh), serverRecording(second, 3) };

    // Update-only: nothing is created, a known recording still learns its id.
    {
        LogCapture log("Sync");
        // The flag set to true allows updates only, and the set holds ids deleted on this device.
        // Just one line is expected in the log, so the two unknown recordings are passed over
        // silently in this mode.
        SyncRecordings::applyServerRecordings(note, server, context, true, { deletedHere }, clock);
        EXPECT_EQ(log.lines(),
            QStringList { QStringLiteral("SyncClient: Skipping server recording %1 — deleted locally")
                              .arg(uuidString(deletedHere)) });
    }
    EXPECT_EQ(note->recordings().size(), 2u);
    EXPECT_EQ(known->serverId(), known->id());
    EXPECT_EQ(known->sortOrder(), 9);
    // Update-only limits new recordings, not new transcriptions: a known recording without one
    // still gets it from the server's list.
    ASSERT_TRUE(known->transcription());
    EXPECT_FALSE(trimmed->serverId());
    EXPECT_EQ(trimmed->sortOrder(), 1);

    SyncRecordings::applyServerRecordings(note, server, context, false, { deletedHere }, clock);
    const auto recordings = note->recordings();
    ASSERT_EQ(recordings.size(), 4u);
    const auto& created = recordings[2];
    EXPECT_EQ(created->id(), fresh);
    EXPECT_EQ(created->serverId(), fresh);
    // One after the highest order the note had (9).
    EXPECT_EQ(created->sortOrder(), 10);
    EXPECT_EQ(created->originalFilename(), QStringLiteral("Interview.m4a"));
    // Only the metadata arrives here; the new recording has no audio file on this device.
    EXPECT_FALSE(created->localFilePath());
    EXPECT_EQ(created->duration(), 42);
    EXPECT_EQ(created->recordedAt(), at(-3600));
    EXPECT_FALSE(created->language()) << "the server's language is not applied";
    EXPECT_EQ(created->note(), note);
    EXPECT_EQ(recordings[3]->id(), second);
    // An order sent by the server is kept as it is, even though 3 lies below the 9 and 10 already
    // in use. Nothing is renumbered to make room.
    EXPECT_EQ(recordings[3]->sortOrder(), 3);
    // The deleted id is held back with creation allowed too; otherwise the next pull would bring
    // back a recording the user had removed.
    EXPECT_TRUE(
        std::none_of(recordings.begin(), recordings.end(), [&](const auto& r) { return r->id() == deletedHere; }));
    context.save();

    // A note without recordings starts at 0.
    auto empty = makeNote(QStringLiteral("empty"));
    SyncRecordings::applyServerRecordings(
        empty, QList<SyncRecording> { serverRecording(QUuid::createUuid()) }, context, false, {}, clock);
    ASSERT_EQ(empty->recordings().size(), 1u);
    EXPECT_EQ(empty->recordings().front()->sortOrder(), 0);
}

// Covers building a local transcription from a server list: which entry wins, how status is
// derived from the enhanced text, and that a repeated id is not applied twice.
TEST_F(SyncRecordingsApply, CreatedTranscriptions)
{
    auto note = makeNote(QStringLiteral("n"));
    note->setTranscriptionText(QStringLiteral("cached?"));
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();

    // Two distinct server transcriptions: one row, the last, linked.
    auto recording = addRecording(note);
    (void)note->mergedText(); // fill the cache
    // A recording links to one transcription, so of the two entries the later one must remain and
    // the row for the first must not linger in the store.
    SyncRecordings::createTranscriptionsFromServer(recording,
        QList<SyncTranscription> { serverTranscription(a, QStringLiteral("first")),
            serverTranscription(b, QStringLiteral("second"), QStringLiteral("Second."), kSegments) },
        context);
    auto linked = recording->transcription();
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->serverTranscriptionId(), b);
    EXPECT_EQ(linked->text(), QStringLiteral("second"));
    EXPECT_EQ(linked->cleanedText(), QStringLiteral("Second."));
    EXPECT_EQ(linked->statusRaw(), QStringLiteral("enhanced"));
    EXPECT_EQ(linked->language(), QStringLiteral("en"));
    EXPECT_EQ(linked->audioDuration(), 42);
    EXPECT_EQ(linked->providerRaw(), QStringLiteral("cloud-x"));
    EXPECT_EQ(linked->segments(), kSegments);
    EXPECT_EQ(linked->createdAt(), QDateTime(QDate(2025, 6, 1), QTime(9, 0), Qt::UTC));
    // The server record built here carries one timestamp, so creation and completion are expected
    // to share it.
    EXPECT_EQ(linked->completedAt(), linked->createdAt());
    EXPECT_FALSE(linked->serverSyncPending());
    // The merged text was cached before the call. Had the cache survived, the note would go on
    // showing text that lacks the new transcription.
    EXPECT_FALSE(note->cachedMergedText) << "caches cleared";
    EXPECT_EQ(storedTranscriptions(), 1) << "no orphan row for the earlier one";

    // No text: empty; an empty enhanced text is not enhanced; absent list: nothing.
    auto bare = addRecording(note);
    SyncRecordings::createTranscriptionsFromServer(bare, std::nullopt, context);
    EXPECT_FALSE(bare->transcription());
    // Id a can be used again because its earlier row was discarded. The enhanced text is present
    // but empty, so the status must be "completed"; only a non-empty one gives "enhanced".
    SyncRecordings::createTranscriptionsFromServer(
        bare, QList<SyncTranscription> { serverTranscription(a, std::nullopt, QString()) }, context);
    ASSERT_TRUE(bare->transcription());
    EXPECT_EQ(bare->transcription()->text(), QString());
    EXPECT_EQ(bare->transcription()->statusRaw(), QStringLiteral("completed"));
    // A missing segment list leaves the stored data unset, which differs from storing an empty
    // list.
    EXPECT_FALSE(bare->transcription()->segmentsData());
    // Already linked by id: skipped.
    SyncRecordings::createTranscriptionsFromServer(
        bare, QList<SyncTranscription> { serverTranscription(a, QStringLiteral("again")) }, context);
    EXPECT_EQ(bare->transcription()->text(), QString());
    EXPECT_EQ(storedTranscriptions(), 2);
}

// Checks when a local transcription accepts server data. A pending row is released only by an echo
// that matches its text and segments; a row without a server id takes the incoming one; a row tied
// to a different id is left alone.
TEST_F(SyncRecordingsApply, MergedTranscriptions)
{
    const QUuid serverId = QUuid::createUuid();
    struct Case {
        const char* name;
        bool pending;
        std::optional<QUuid> localServerId;
        bool localSegments;
        SyncTranscription server;
        // Expected afterwards.
        bool stillPending;
        // No value means the enhanced text was not taken. The expectations for the note depend on
        // this as well: with a value it turns local and shows the text, without one it stays
        // synced and empty.
        std::optional<QString> cleaned;
        QString status;
        bool serverSegments;
    };
    QList<StoredSegment> offByEnd = kSegments;
    offByEnd[1].end = 2.6;
    // In the second row ids and text agree but one end is 2.6 against a local 2.5, and that alone
    // keeps the row pending. In the third the segments agree, yet a missing server text does not
    // count as a match. The fifth row starts out not pending and becomes so, because its own
    // segments still have to reach the server.
    const Case cases[] = {
        { "pending, acknowledged", true, serverId, true,
            serverTranscription(serverId, QStringLiteral("hello world"), QStringLiteral("Hello, world."), kSegments),
            false, QStringLiteral("Hello, world."), QStringLiteral("enhanced"), true },
        { "pending, one segment end differs", true, serverId, true,
            serverTranscription(serverId, QStringLiteral("hello world"), QStringLiteral("Hello, world."), offByEnd),
            true, std::nullopt, QStringLiteral("completed"), false },
        { "pending, server text missing", true, serverId, true,
            serverTranscription(serverId, std::nullopt, QStringLiteral("Hello, world."), kSegments), true, std::nullopt,
            QStringLiteral("completed"), false },
        { "no server id, no segments: adopts", false, std::nullopt, false,
            serverTranscription(serverId, QStringLiteral("other"), QStringLiteral("Other."), offByEnd), false,
            QStringLiteral("Other."), QStringLiteral("enhanced"), true },
        { "no server id, own segments: pending until acknowledged", false, std::nullopt, true,
            serverTranscription(serverId, QStringLiteral("other"), QStringLiteral("Other."), offByEnd), true,
            std::nullopt, QStringLiteral("completed"), false },
        { "another server transcription", false, QUuid::createUuid(), false,
            serverTranscription(serverId, QStringLiteral("x"), QStringLiteral("X."), offByEnd), false, std::nullopt,
            QStringLiteral("completed"), false },
    };
    // Each case also with the server's segments in their stored form, as a
    // long push keeps the echoes of its notes.
    for (const bool storedForm : { false, true })
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(storedForm ? "segments in stored form" : "segments as a list");
            auto note = makeNote(QString::fromLatin1(c.name), SyncStatus::synced);
            auto recording = addRecording(note);
            auto local = addTranscription(recording, QStringLiteral("hello world"));
            local->setServerTranscriptionId(c.localServerId);
            local->setServerSyncPending(c.pending);
            if (c.localSegments)
                local->setSegments(kSegments);
            // Works on a copy because the stored form empties the segment list, while the
            // expectation further down still reads the list from the case.
            SyncTranscription server = c.server;
            // Fills just one of the two segment fields, so the merge cannot fall back on the plain
            // list when it is given the stored form.
            if (storedForm && server.segments) {
                server.storedSegments = StoredSegments::write(*server.segments);
                server.segments.reset();
            }
            SyncRecordings::applyServerTranscriptions(
                recording, QList<SyncTranscription> { server }, note, context, clock);
            EXPECT_EQ(local->serverSyncPending(), c.stillPending);
            EXPECT_EQ(local->cleanedText(), c.cleaned);
            EXPECT_EQ(local->statusRaw(), c.status);
            EXPECT_EQ(local->text(), QStringLiteral("hello world")) << "the server text is never written";
            // Three outcomes: the server's list if it was adopted, otherwise the local one,
            // otherwise empty. Each case carries a server list, so the dereference holds.
            const QList<StoredSegment> expectedSegments
                = c.serverSegments ? *c.server.segments : (c.localSegments ? kSegments : QList<StoredSegment> {});
            EXPECT_EQ(local->segments(), expectedSegments);
            // An id already set stays, even when the server names another; only an unset one is
            // filled in.
            EXPECT_EQ(local->serverTranscriptionId(), c.localServerId ? c.localServerId : serverId);
            // Enhanced text reached the note's transcript, making it local again.
            EXPECT_EQ(note->syncStatusRaw(), c.cleaned ? QStringLiteral("local") : QStringLiteral("synced"));
            EXPECT_EQ(note->transcriptionText(), c.cleaned.value_or(QString()));
        }
}

// Counts change notifications on the segment data to show that an echo equal to the stored bytes
// causes no write, while differing content or spelling causes one.
TEST_F(SyncRecordingsApply, EchoedSegmentsAreNotWrittenAgain)
{
    const QUuid serverId = QUuid::createUuid();
    QList<StoredSegment> offByEnd = kSegments;
    offByEnd[1].end = 2.6;
    // Describes the same segments as kSegments, but with extra spaces and other number spellings.
    // The lists compare equal while the bytes do not, so the echo still acknowledges the row and
    // the data is rewritten in the usual form.
    const QByteArray spaced = R"([ {"id": 0, "start": 0, "end": 1, "text": "Hello", "speaker": "A"},)"
                              R"( {"id": 1, "start": 1, "end": 2.5, "text": "world"} ])";
    struct Case {
        const char* name;
        bool pending;
        std::optional<QByteArray> stored; // none: written from kSegments
        QList<StoredSegment> echoed;
        bool written;
    };
    const Case cases[] = {
        { "pending, echoed as stored", true, std::nullopt, kSegments, false },
        { "pending, same list stored in another spelling", true, spaced, kSegments, true },
        { "synced, echoed as stored", false, std::nullopt, kSegments, false },
        { "synced, the server's list differs", false, std::nullopt, offByEnd, true },
    };
    for (const bool storedForm : { false, true })
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(storedForm ? "segments in stored form" : "segments as a list");
            auto note = makeNote(QString::fromLatin1(c.name), SyncStatus::synced);
            auto recording = addRecording(note);
            auto local = addTranscription(recording, QStringLiteral("hello world"));
            local->setServerTranscriptionId(serverId);
            local->setServerSyncPending(c.pending);
            if (c.stored)
                local->setSegmentsData(c.stored);
            else
                local->setSegments(kSegments);
            context.save();
            int writes = 0;
            // Registered after the setup has been saved, so only the merge is counted. The counter
            // is declared before the token and so outlives the reference the lambda holds.
            const auto token = local->observe(LocalTranscription::SegmentsData, [&] { ++writes; });
            SyncTranscription echo
                = serverTranscription(serverId, QStringLiteral("hello world"), std::nullopt, c.echoed);
            if (storedForm) {
                echo.storedSegments = StoredSegments::write(*echo.segments);
                echo.segments.reset();
            }
            SyncRecordings::applyServerTranscriptions(
                recording, QList<SyncTranscription> { echo }, note, context, clock);
            EXPECT_FALSE(local->serverSyncPending());
            EXPECT_EQ(local->segments(), c.echoed);
            EXPECT_EQ(writes, c.written ? 1 : 0);
            EXPECT_EQ(local->segmentsData(), StoredSegments::write(c.echoed)) << "stored in the usual form";
        }
}

TEST_F(SyncRecordingsApply, TranscriptionEdgeCases)
{
    const QUuid serverId = QUuid::createUuid();
    const auto enhanced
        = QList<SyncTranscription> { serverTranscription(serverId, QStringLiteral("t"), QStringLiteral("T.")) };

    // Trimmed: untouched whatever the server sends.
    auto note = makeNote(QStringLiteral("trimmed"), SyncStatus::synced);
    auto trimmed = addRecording(note);
    trimmed->setIsLocallyTrimmed(true);
    auto kept = addTranscription(trimmed, QStringLiteral("t"));
    SyncRecordings::applyServerTranscriptions(trimmed, enhanced, note, context, clock);
    // Joins both optionals in one check: it fails if either the server id or the enhanced text was
    // written.
    EXPECT_FALSE(kept->serverTranscriptionId() || kept->cleanedText());

    // No local transcription: created from the list.
    auto bare = addRecording(note);
    SyncRecordings::applyServerTranscriptions(bare, enhanced, note, context, clock);
    ASSERT_TRUE(bare->transcription());
    EXPECT_EQ(bare->transcription()->serverTranscriptionId(), serverId);

    // The same enhanced text again changes nothing, the note included.
    note->setSyncStatus(SyncStatus::synced);
    // Read after the status was reset, so the comparison covers the repeated call alone and not
    // the creation before it.
    const QDateTime before = note->updatedAt();
    // Without moving the clock, a needless update would stamp the same time again and go
    // unnoticed.
    clock.advance(5000);
    SyncRecordings::applyServerTranscriptions(bare, enhanced, note, context, clock);
    EXPECT_EQ(note->syncStatusRaw(), QStringLiteral("synced"));
    EXPECT_EQ(note->updatedAt(), before);
}

// Rich text on the note marks its transcript as edited by the user. While it is there, enhanced
// text reaches the transcription but not the note; once it is gone, the merged text replaces the
// note's text.
TEST_F(SyncRecordingsApply, TranscriptTextRefresh)
{
    auto note = makeNote(QStringLiteral("edited"), SyncStatus::synced);
    auto recording = addRecording(note);
    auto transcription = addTranscription(recording, QStringLiteral("raw words"));
    const QUuid serverId = QUuid::createUuid();
    transcription->setServerTranscriptionId(serverId);
    note->setTranscriptionText(QStringLiteral("My own edit"));
    note->setTranscriptionTextRTF(QByteArray("{\\rtf1 My own edit}"));
    {
        LogCapture log("Sync");
        SyncRecordings::applyServerTranscriptions(recording,
            QList<SyncTranscription> {
                serverTranscription(serverId, QStringLiteral("raw words"), QStringLiteral("Clean.")) },
            note, context, clock);
        EXPECT_EQ(log.lines(),
            QStringList { QStringLiteral("SyncClient: Skipping enhanced text update: user has edited transcription") });
    }
    EXPECT_EQ(note->transcriptionText(), QStringLiteral("My own edit"));
    EXPECT_EQ(note->syncStatusRaw(), QStringLiteral("synced"));
    // The refusal concerns the note only: the transcription itself still takes the enhanced text
    // and status.
    EXPECT_EQ(transcription->cleanedText(), QStringLiteral("Clean."));
    EXPECT_EQ(transcription->statusRaw(), QStringLiteral("enhanced"));

    // Without rich text the merged text always lands, even when equal.
    note->setTranscriptionTextRTF(std::nullopt);
    note->setTranscriptionText(QStringLiteral("Clean."));
    clock.advance(1000);
    LogCapture log("Sync");
    SyncRecordings::refreshNoteTranscriptionText(*note, clock);
    // "Clean." has 6 characters with its full stop. The line appears although the note already
    // held that very text, so the refresh does not compare before writing.
    EXPECT_EQ(
        log.lines(), QStringList { QStringLiteral("SyncClient: Updated note with enhanced transcription (6 chars)") });
    EXPECT_EQ(note->syncStatusRaw(), QStringLiteral("local"));
    EXPECT_EQ(note->updatedAt(), clock.now());
}

// deletedAt decides: a delete request alone is left in place, and both dates are cleared together
// once the note is really soft-deleted.
TEST_F(SyncRecordingsApply, ClearSoftDeletion)
{
    auto note = makeNote(QStringLiteral("n"));
    note->setDeleteRequestedAt(at(1));
    SyncRecordings::clearSoftDeletion(*note);
    EXPECT_EQ(note->deleteRequestedAt(), at(1)) << "not soft-deleted: both stay";
    note->setDeletedAt(at(2));
    SyncRecordings::clearSoftDeletion(*note);
    EXPECT_FALSE(note->deletedAt() || note->deleteRequestedAt());
}
