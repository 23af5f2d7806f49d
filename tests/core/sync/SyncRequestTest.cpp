/*
 * Checks the JSON body a sync push sends, the cutting of changes into chunks, and the step that
 * gives a note's recordings their server ids. The encoding tests fill request records, run
 * encode() and parse the bytes back, so they judge what is really sent; toJSON() serves as a
 * second route to the same body and as the reference for a byte comparison. Which keys are absent
 * matters as much as the values, since optional fields are left out and not sent as null. The id
 * tests use stored models in place of request records.
 */
#include "core/sync/SyncRequest.h"
#include "core/json/JSONCodec.h"
#include "core/sync/SyncClient.h"
#include "tests/core/model/ModelFixture.h"
#include "tests/support/LogCapture.h"

#include <cmath>
#include <ctime>
#include <limits>

using namespace corvane;
using namespace corvane::test;

namespace {

// Written in lower case while the expectations are in upper case, which shows that the encoder
// settles the case and not the input.
const QUuid kNoteId = QUuid::fromString(QStringLiteral("0b6f3c1e-8d2a-4f5b-9c7d-1e2f3a4b5c6d"));
const QUuid kRecordingId = QUuid::fromString(QStringLiteral("a1b2c3d4-e5f6-4789-8abc-def012345678"));

// Qt gives an invalid date for text it cannot parse and raises no error, so a typo in a literal
// shows up only in the compared output. The trailing Z makes the result UTC.
QDateTime utc(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs); }

// The baseline sets none of the optional fields, because the key-presence test relies on their
// absence. Tests that need an optional value add it to their own copy.
SyncNoteChangeRequest plainNote()
{
    SyncNoteChangeRequest note;
    note.id = kNoteId;
    note.title = QStringLiteral("Standup");
    note.userNotes = QStringLiteral("notes");
    note.transcriptionText = QStringLiteral("text");
    note.tags = { QStringLiteral("work") };
    note.createdAt = utc("2024-03-05T14:07:09.500Z");
    note.modifiedAt = note.createdAt;
    return note;
}

JSONObject encoded(const SyncRequest& request)
{
    auto parsed = parseJSON(request.encode());
    EXPECT_TRUE(parsed && parsed->isObject());
    // EXPECT_TRUE records a failure but lets the function go on, so the fallback object is needed
    // to avoid dereferencing an empty result.
    return parsed ? parsed->toObject() : JSONObject {};
}

// Expects a request with at least one change, as it reads index 0 without checking.
JSONObject firstChange(const SyncRequest& request)
{
    const JSONObject body = encoded(request);
    return body.at(QStringLiteral("changes")).toArray().at(0).toObject();
}

// Looks for the key itself, so a key holding null counts as present. A false result therefore
// means that the field was left out altogether.
bool has(const JSONObject& object, const char* key) { return object.count(QString::fromLatin1(key)) == 1; }

} // namespace

TEST(SyncRequestEncoding, PresenceOfKeys)
{
    // Dates go out in UTC whatever the local zone.
    qputenv("TZ", "America/Los_Angeles");
    // Makes the C library read the changed TZ. In this zone 14:07:09.500 UTC is 06:07:09.500 on
    // that March day, so a local time slipping into the output could not pass for the expected
    // one.
    tzset();
    SyncRequest request;
    request.changes = { plainNote() };
    const JSONObject body = encoded(request);
    EXPECT_FALSE(has(body, "lastSyncTimestamp")) << "first sync has no watermark";
    EXPECT_FALSE(has(body, "folderChanges")) << "no folder changes, no key";
    ASSERT_TRUE(has(body, "changes"));

    const JSONObject note = firstChange(request);
    EXPECT_EQ(note.at(QStringLiteral("id")).toString(), QStringLiteral("0B6F3C1E-8D2A-4F5B-9C7D-1E2F3A4B5C6D"));
    EXPECT_FALSE(has(note, "workspaceId"));
    EXPECT_FALSE(has(note, "folderId"));
    // Unlike the optional fields, the deletion mark is sent even when it is false.
    EXPECT_EQ(note.at(QStringLiteral("_deleted")), JSONValue(false));
    EXPECT_EQ(note.at(QStringLiteral("createdAt")).toString(), QStringLiteral("2024-03-05T14:07:09.500Z"));
    // Both spellings of the video key are checked, so neither the wire name nor the field's own
    // name may turn up when there is no value.
    for (const char* absent : { "userNotesRTF", "summary", "summaryGeneratedAt", "flashcards", "youtubeVideoId",
             "youtubeVideoID", "recordings", "transcriptions", "transcriptionTextRTF" })
        EXPECT_FALSE(has(note, absent)) << absent;
    // The zone applies to the whole process, so the override is dropped again and the library told
    // to reread it.
    qunsetenv("TZ");
    tzset();

    SyncRequest empty;
    empty.lastSyncTimestamp = utc("2024-01-01T00:00:00Z");
    const JSONObject emptyBody = encoded(empty);
    // An empty change list still goes out as an array, whereas empty folder changes drop their
    // key. Milliseconds are written even when they are zero, hence the .000Z below.
    EXPECT_EQ(emptyBody.at(QStringLiteral("changes")), JSONValue(JSONArray {}));
    EXPECT_EQ(emptyBody.at(QStringLiteral("lastSyncTimestamp")).toString(), QStringLiteral("2024-01-01T00:00:00.000Z"));
}

TEST(SyncRequestEncoding, OptionalValuesAndRenamedKeys)
{
    SyncNoteChangeRequest note = plainNote();
    note.workspaceId = kRecordingId;
    note.youtubeVideoID = QStringLiteral("dQw4w9WgXcQ");
    // The 13 bytes become 20 Base64 characters: four full groups of three, and one byte left over
    // that brings the two padding signs.
    note.userNotesRTF = QByteArray("{\\rtf1 hello}", 13);
    note.isDeleted = true;
    SyncRecordingRequest recording { kRecordingId, QStringLiteral("Standup.m4a"), 12.5, 2048, std::nullopt, 0,
        utc("2024-03-05T14:07:09Z") };
    note.recordings = QList { recording };
    // The list holds its own copy, so changing the local record leaves the first entry at 0 and
    // gives only the second one order 2.
    recording.sortOrder = 2;
    note.recordings->append(recording);
    SyncFolderChangeRequest folder { kNoteId, std::nullopt, QStringLiteral("Work"), QStringLiteral("folder"),
        QStringLiteral("FF0000"), 3, utc("2024-03-05T14:07:09Z"), false };

    SyncRequest request;
    request.changes = { note };
    request.folderChanges = { folder };
    const JSONObject body = encoded(request);
    const JSONObject change = body.at(QStringLiteral("changes")).toArray().at(0).toObject();
    EXPECT_EQ(change.at(QStringLiteral("youtubeVideoId")).toString(), QStringLiteral("dQw4w9WgXcQ"));
    EXPECT_FALSE(has(change, "youtubeVideoID"));
    EXPECT_EQ(change.at(QStringLiteral("userNotesRTF")).toString(), QStringLiteral("e1xydGYxIGhlbGxvfQ=="));
    EXPECT_EQ(change.at(QStringLiteral("_deleted")), JSONValue(true));
    EXPECT_EQ(
        change.at(QStringLiteral("workspaceId")).toString(), QStringLiteral("A1B2C3D4-E5F6-4789-8ABC-DEF012345678"));
    const JSONArray recordings = change.at(QStringLiteral("recordings")).toArray();
    ASSERT_EQ(recordings.size(), 2u);
    EXPECT_FALSE(has(recordings[0].toObject(), "sortOrder")) << "0 is left out";
    EXPECT_FALSE(has(recordings[0].toObject(), "language"));
    EXPECT_EQ(recordings[1].toObject().at(QStringLiteral("sortOrder")), JSONValue(qint64(2)));
    EXPECT_EQ(recordings[0].toObject().at(QStringLiteral("fileSize")), JSONValue(qint64(2048)));

    const JSONObject folderJSON = body.at(QStringLiteral("folderChanges")).toArray().at(0).toObject();
    // Reads the type from the toJSON() tree, where the number still has the type the request gave
    // it, and not from the parsed bytes.
    EXPECT_EQ(request.toJSON()
                  .find(QStringLiteral("folderChanges"))
                  ->toArray()
                  .at(0)
                  .find(QStringLiteral("sortOrder"))
                  ->type(),
        JSONValue::Type::Double)
        << "sent as a floating-point number";
    EXPECT_EQ(folderJSON.at(QStringLiteral("_deleted")), JSONValue(false));
    EXPECT_FALSE(has(folderJSON, "workspaceId"));
    // Searches the raw bytes, so the sample strings in this test must not contain the word
    // themselves.
    EXPECT_FALSE(request.encode().contains("null"));
}

// One number JSON cannot hold used to fail the whole body, and the same notes
// are rebuilt every round, so that target never pushed again.
TEST(SyncRequestEncoding, NonFiniteNumbersAreLeftOutNotFatal)
{
    LogCapture log("Sync");
    SyncTranscriptionRequest transcription;
    transcription.id = kNoteId;
    transcription.recordingId = kRecordingId;
    transcription.status = QStringLiteral("completed");
    // How much is dropped depends on where the number sits: here only the audioDuration key goes,
    // and the transcription is still sent.
    transcription.audioDuration = std::numeric_limits<double>::quiet_NaN();
    // The middle segment has an infinite end and is dropped whole. Its neighbours keep their ids
    // and are not renumbered, so what follows id 0 is the segment spoken by B.
    transcription.segments = QList<StoredSegment> { { 0, 0, 1.5, QStringLiteral("hello"), std::nullopt },
        { 1, 1.5, std::numeric_limits<double>::infinity(), QStringLiteral("lost"), QStringLiteral("A") },
        { 2, 2, 3, QStringLiteral("world"), QStringLiteral("B") } };
    SyncNoteChangeRequest note = plainNote();
    note.transcriptions = QList { transcription };
    // A recording with an infinite duration is left out entirely, but the recordings key stays,
    // with an empty array.
    note.recordings = QList { SyncRecordingRequest { kRecordingId, QStringLiteral("a.m4a"),
        std::numeric_limits<double>::infinity(), 1, std::nullopt, 0, utc("2024-03-05T14:07:09Z") } };
    SyncRequest request;
    request.changes = { note };

    const JSONObject change = firstChange(request);
    const JSONObject t = change.at(QStringLiteral("transcriptions")).toArray().at(0).toObject();
    EXPECT_FALSE(has(t, "audioDuration"));
    const JSONArray segments = t.at(QStringLiteral("segments")).toArray();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].toObject().at(QStringLiteral("id")), JSONValue(qint64(0)));
    EXPECT_FALSE(has(segments[0].toObject(), "speaker"));
    EXPECT_EQ(segments[1].toObject().at(QStringLiteral("speaker")).toString(), QStringLiteral("B"));
    EXPECT_EQ(change.at(QStringLiteral("recordings")).toArray().size(), 0u);

    // The log must name the records affected. The note and the transcription share one id here, so
    // the first check is met by a line about either.
    const QString lines = log.lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("0B6F3C1E-8D2A-4F5B-9C7D-1E2F3A4B5C6D"))) << qPrintable(lines);
    EXPECT_TRUE(lines.contains(QStringLiteral("A1B2C3D4-E5F6-4789-8ABC-DEF012345678"))) << qPrintable(lines);
}

// The body is written straight from the records; it is byte for byte what
// writing their tree gives, with the same lines for what is left out.
TEST(SyncRequestEncoding, WritesWhatItsTreeWrites)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const QString awkward = QStringLiteral("quote \" backslash \\ slash / tab \t line \n return \r ")
        + QString(QChar(0x01)) + QString(QChar(0x1f)) + QStringLiteral("\b\f \u00e9 \u20ac \U0001F600 ")
        + QString(QChar(0xD83D)) + QStringLiteral("x") + QString(QChar(0xDC00)) + QString(QChar(0x7f));

    SyncTranscriptionRequest transcription;
    transcription.id = kNoteId;
    transcription.recordingId = kRecordingId;
    transcription.text = awkward;
    transcription.status = QStringLiteral("completed");
    transcription.language = QString();
    // The sum is not exactly 0.3 but 0.30000000000000004, so a writer that rounds to fewer digits
    // would differ from the tree.
    transcription.audioDuration = 0.1 + 0.2;
    transcription.errorMessage = QStringLiteral("");
    transcription.enhancedText = awkward;
    transcription.createdAt = utc("2024-03-05T14:07:09.123Z");
    transcription.completedAt = utc("2024-03-05T14:08:00Z");
    // Covers a negative id, negative zero, a huge end time and both an absent and an empty
    // speaker. The entry with NaN must vanish from both outputs and leave the same log lines.
    transcription.segments
        = QList<StoredSegment> { { 0, 0, 1.5, awkward, std::nullopt }, { -7, -0.0, 1e300, QString(), QString() },
              { 2, nan, 3, QStringLiteral("lost"), std::nullopt }, { 3, 3, 4.25, QStringLiteral("s"), awkward } };
    SyncTranscriptionRequest bare;
    bare.id = kRecordingId;
    bare.audioDuration = infinity;
    bare.segments = QList<StoredSegment> {};

    SyncNoteChangeRequest full = plainNote();
    full.workspaceId = kRecordingId;
    full.folderId = kNoteId;
    full.isFavorite = true;
    full.tags = { awkward, QString(), QStringLiteral("work") };
    full.title = awkward;
    full.userNotes = QString();
    // The length is spelled out because of the zero byte: read as a C string, the data would end
    // after 8 of its 13 bytes.
    full.userNotesRTF = QByteArray("{\\rtf1 \xff\x00/+=}", 13);
    full.transcriptionTextRTF = QByteArray();
    full.summary = awkward;
    full.summaryGeneratedAt = utc("2024-03-05T14:07:09.999Z");
    full.flashcards = QString();
    full.flashcardsGeneratedAt = QDateTime();
    full.youtubeVideoID = QStringLiteral("dQw4w9WgXcQ");
    full.isDeleted = true;
    // The NaN entry sits between two that are kept, so separators around a dropped item are tested
    // too. The last one adds a tiny duration, negative numbers and a date before 1970.
    full.recordings = QList { SyncRecordingRequest { kRecordingId, awkward, 65, 1048576, QStringLiteral("en"), 3,
                                  utc("2024-03-05T14:07:09Z") },
        SyncRecordingRequest { kNoteId, QStringLiteral("gone.m4a"), nan, 1, std::nullopt, 0, QDateTime() },
        SyncRecordingRequest { kNoteId, QString(), 1e-7, -1, QString(), -2, utc("1969-12-31T23:59:59.5Z") } };
    full.transcriptions = QList { transcription, bare };

    // Its lists are present but empty, whereas plainNote() leaves them unset; the two cases must
    // not be confused.
    SyncNoteChangeRequest empty;
    empty.recordings = QList<SyncRecordingRequest> {};
    empty.transcriptions = QList<SyncTranscriptionRequest> {};

    // The largest qint64 has no exact double, and folder orders are sent as floating point, so
    // both routes have to round it the same way.
    SyncFolderChangeRequest folder { kNoteId, kRecordingId, awkward, QStringLiteral("folder.fill"),
        QStringLiteral("8E8E93"), std::numeric_limits<qint64>::max(), utc("2024-03-05T14:07:09Z"), true };
    SyncFolderChangeRequest plainFolder { kRecordingId, std::nullopt, QString(), QString(), QString(), -3, QDateTime(),
        false };

    // The first request stays at its defaults, which covers the smallest possible body. The last
    // one sets its timestamp to an invalid date, which is not the same as leaving it unset.
    std::vector<SyncRequest> requests(5);
    requests[1].changes = { plainNote() };
    requests[2].lastSyncTimestamp = utc("2024-03-06T09:00:00.000Z");
    requests[2].changes = { full, empty, plainNote() };
    requests[2].folderChanges = { folder, plainFolder };
    requests[3].folderChanges = { plainFolder };
    requests[4].lastSyncTimestamp = QDateTime();
    requests[4].changes = { empty };

    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        QStringList treeLines;
        QByteArray tree;
        {
            // This capture ends with its block before the next begins, so the lines of the two
            // routes are gathered separately and can be compared.
            LogCapture log("Sync");
            tree = writeJSON(requests[i].toJSON());
            treeLines = log.lines();
        }
        LogCapture log("Sync");
        EXPECT_EQ(requests[i].encode(), tree);
        EXPECT_EQ(log.lines(), treeLines);
    }
    // The table reaches what it is meant to.
    EXPECT_TRUE(writeJSON(requests[2].toJSON()).contains("\\u0001"));
    EXPECT_TRUE(writeJSON(requests[2].toJSON()).contains("\"speaker\""));
}

// Each title is the note's index, so the checks at the end can tell that order is kept and that no
// note is lost at a border.
TEST(SyncRequestChunks, CutsInListOrder)
{
    QList<SyncNoteChangeRequest> changes;
    for (int i = 0; i < 45; ++i) {
        changes.append(plainNote());
        changes.back().title = QString::number(i);
    }
    struct Row {
        qsizetype count;
        QList<qsizetype> sizes;
    };
    // An exact multiple must not add an empty chunk at the end, and an empty list gives no chunks
    // at all. With 21 notes the last chunk holds just one.
    for (const Row& row : { Row { 45, { 20, 20, 5 } }, Row { 20, { 20 } }, Row { 0, {} }, Row { 21, { 20, 1 } } }) {
        const auto chunks = chunked(changes.mid(0, row.count), 20);
        QList<qsizetype> sizes;
        for (const auto& chunk : chunks)
            sizes.append(chunk.size());
        EXPECT_EQ(sizes, row.sizes) << row.count;
    }
    const auto chunks = chunked(changes, 20);
    // With chunks of 20, the second starts at index 20 and the third ends at 44, the last of the
    // 45 notes.
    EXPECT_EQ(chunks[1].front().title, QStringLiteral("20"));
    EXPECT_EQ(chunks[2].back().title, QStringLiteral("44"));
}

// Adds nothing to the model fixture; it only gives these tests a suite name of their own.
class AdoptRecordingServerIds : public ModelFixture { };

// The returned count covers just the recordings changed by the call. Of the three only the first
// qualifies, and it takes its own id as server id.
TEST_F(AdoptRecordingServerIds, SetsOnlyPositiveDurationsWithoutServerId)
{
    auto note = makeNote();
    auto first = addRecording(note, 0, std::nullopt, TranscriptionStatus::completed, 12);
    auto empty = addRecording(note, 10, std::nullopt, TranscriptionStatus::completed, 0);
    // Its duration is positive, so the id it already has is the only reason to pass over it.
    auto known = addRecording(note, 20, std::nullopt, TranscriptionStatus::completed, 5);
    const QUuid existing = QUuid::createUuid();
    known->setServerId(existing);

    EXPECT_EQ(SyncClient::adoptRecordingServerIds(*note), 1);
    EXPECT_EQ(first->serverId(), first->id());
    EXPECT_FALSE(empty->serverId());
    EXPECT_EQ(known->serverId(), existing);
    EXPECT_EQ(SyncClient::adoptRecordingServerIds(*note), 0) << "a second call changes nothing";
}

// One trimmed recording stops the step for its untrimmed sibling too. This is stricter than
// applying server recordings, where a trimmed one is skipped on its own and the others are still
// updated.
TEST_F(AdoptRecordingServerIds, ATrimmedRecordingHoldsBackTheWholeNote)
{
    auto note = makeNote();
    auto plain = addRecording(note, 0);
    auto trimmed = addRecording(note, 10);
    trimmed->setIsLocallyTrimmed(true);
    EXPECT_EQ(SyncClient::adoptRecordingServerIds(*note), 0);
    EXPECT_FALSE(plain->serverId());
    EXPECT_FALSE(trimmed->serverId());
}
