/*
 * Checks how a sync answer in JSON becomes records, and what is logged or thrown when parts of it
 * are odd. Small builders make bodies around one fixed id, the decoder turns them into notes,
 * folders and recordings, and a log capture taken before each decode holds the lines it wrote. The
 * first tests try single value readers and single fields; the later ones send the same bodies
 * through four ways of reading and compare records, errors and lines. The last test reads an
 * answer of several megabytes and looks at the folder it used. Expected log lines are compared
 * word for word, so a changed wording fails here.
 */
#include "core/sync/SyncResponse.h"
#include "core/json/DecodingError.h"
#include "core/json/JSONCodec.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SyncDescription.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const char* kId = "0b6f3c1e-8d2a-4f5b-9c7d-1e2f3a4b5c6d";

// Text that is no JSON object fails the test but does not stop it: unparsable text gives an empty
// object, so the checks that follow still run and report on their own.
JSONObject objectOf(const char* json)
{
    auto parsed = parseJSON(QByteArray(json));
    EXPECT_TRUE(parsed && parsed->isObject()) << json;
    return parsed ? parsed->toObject() : JSONObject {};
}

// A complete note to which a test adds members through `extra`. They go last, so a key already in
// the note appears twice and the later value is the one read: `"tags":5` follows `"tags":[]`, and
// the note decodes with the tag "5".
QString noteJSON(const QString& extra = {})
{
    // Both places are filled in one call, so a `%1` inside `extra` is not taken for the id's
    // place. The comma is added only when there is something after it, since a trailing comma
    // would break the JSON.
    return QStringLiteral(R"({"id":"%1","title":"T","userNotes":"u","transcriptionText":"t","isFavorite":false,)"
                          R"("tags":[],"createdAt":"2024-03-05T14:07:09.123Z","modifiedAt":"2024-03-05T14:07:09Z"%2})")
        .arg(QLatin1String(kId), extra.isEmpty() ? QString() : QStringLiteral(",") + extra);
}

// A missing "conflictsResolved" logs its default; the bodies carry it so the
// lines under test stand alone.
SyncResponse decodeBody(const QString& body)
{
    QString withCount = body;
    // Position 1 is just behind the opening brace, and the inserted text ends in a comma, so a
    // body must start with `{` at once and have at least one member.
    if (!body.contains(QLatin1String("conflictsResolved")))
        withCount.insert(1, QStringLiteral(R"("conflictsResolved":0,)"));
    return SyncResponse::decode(withCount.toUtf8());
}

// Decodes one note inside an otherwise good answer. The timestamp has to be there, because an
// answer without one throws as a whole.
SyncNoteChange onlyNote(const QString& noteBody)
{
    const SyncResponse response
        = decodeBody(QStringLiteral(R"({"syncTimestamp":1700000000,"changes":[%1]})").arg(noteBody));
    EXPECT_EQ(response.changes.size(), 1);
    // `value(0)` gives a default note when the list is empty, so a note dropped by mistake shows
    // up as failed checks and not as a read past the end.
    return response.changes.value(0);
}

} // namespace

// Each reader against each kind of value: what it gives, and whether it is
// a value at all (an absent result is what makes a defaulted field log).
TEST(SyncJSONReaders, Table)
{
    // The keys mostly name what the value tries out. "true" holds a JSON boolean and "int" a
    // number, while "YES", "one", "plus" and "min" hold text, which shows which readers also
    // accept text.
    const JSONObject values = objectOf(R"({"text":"text","int":42,"fraction":2.5,"true":true,"YES":"YES",)"
                                       R"("maybe":"maybe","plus":"+12","twok":"2k","huge":1e300,"null":null,)"
                                       R"("array":[1],"one":"1","negative":-3.9,"hex":"0x10","blank":" 5",)"
                                       R"("nan":"nan","min":"-9223372036854775808","over":"9223372036854775808"})");
    const auto str = [&](const char* key) { return SyncJSON::lenientString(values, QString::fromLatin1(key)); };
    const auto boolean = [&](const char* key) { return SyncJSON::lenientBool(values, QString::fromLatin1(key)); };
    const auto integer = [&](const char* key) { return SyncJSON::lenientInt(values, QString::fromLatin1(key)); };
    const auto number = [&](const char* key) { return SyncJSON::lenientDouble(values, QString::fromLatin1(key)); };

    EXPECT_EQ(str("text"), QStringLiteral("text"));
    EXPECT_EQ(str("int"), QStringLiteral("42"));
    EXPECT_EQ(str("fraction"), QStringLiteral("2.5"));
    EXPECT_EQ(str("true"), QStringLiteral("true"));
    EXPECT_EQ(str("huge"), QStringLiteral("1e+300"));
    // A null, an array and a missing key all give the same absent result, so a caller can't tell
    // them apart by the value alone.
    EXPECT_EQ(str("null"), std::nullopt);
    EXPECT_EQ(str("array"), std::nullopt);
    EXPECT_EQ(str("missing"), std::nullopt);

    EXPECT_EQ(boolean("true"), true);
    // A whole number counts as a boolean, here 42 as true, but 2.5 does not, and neither does text
    // outside the accepted words.
    EXPECT_EQ(boolean("int"), true);
    EXPECT_EQ(boolean("YES"), true);
    EXPECT_EQ(boolean("one"), true);
    EXPECT_EQ(boolean("maybe"), std::nullopt);
    EXPECT_EQ(boolean("fraction"), std::nullopt);
    EXPECT_EQ(boolean("null"), std::nullopt);
    EXPECT_EQ(boolean("text"), std::nullopt);

    EXPECT_EQ(integer("int"), 42);
    EXPECT_EQ(integer("fraction"), 2);
    EXPECT_EQ(integer("negative"), -3) << "truncated toward zero";
    EXPECT_EQ(integer("plus"), 12);
    EXPECT_EQ(integer("twok"), std::nullopt);
    EXPECT_EQ(integer("huge"), std::nullopt) << "outside 64 bits is unusable, not undefined";
    // The two ends of the range: the smallest 64-bit value is still read, while
    // 9223372036854775808, one more than the largest, is refused and not wrapped or clamped.
    EXPECT_EQ(integer("min"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(integer("over"), std::nullopt);
    // A boolean is not turned into 1, although the boolean reader does take numbers. The
    // conversion goes one way only.
    EXPECT_EQ(integer("true"), std::nullopt);
    EXPECT_EQ(integer("blank"), std::nullopt);

    EXPECT_EQ(number("fraction"), 2.5);
    EXPECT_EQ(number("int"), 42.0);
    EXPECT_EQ(number("plus"), 12.0);
    // Hexadecimal text is a number to this reader: "0x10" gives 16.
    EXPECT_EQ(number("hex"), 16.0);
    EXPECT_EQ(number("huge"), 1e300);
    EXPECT_EQ(number("twok"), std::nullopt);
    EXPECT_EQ(number("blank"), std::nullopt) << "no leading blank";
    EXPECT_EQ(number("nan"), std::nullopt) << "never a non-finite value";
    EXPECT_EQ(number("true"), std::nullopt);
}

TEST(SyncJSONReaders, DatesAndIdentifiers)
{
    // With a local zone that is not UTC, a reader that took the text as local time would be an
    // hour off in March, which the exact milliseconds below would show.
    qputenv("TZ", "Europe/Berlin");
    const JSONObject values = objectOf(
        R"({"fraction":"2024-03-05T14:07:09.123Z","plain":"2024-03-05T14:07:09Z",)"
        R"("offset":"2024-03-05T16:07:09+02:00","nozone":"2024-03-05T14:07:09",)"
        R"("seconds":1700000000,"millis":1700000000000,"digits":"1700000000",)"
        R"("upper":"0B6F3C1E-8D2A-4F5B-9C7D-1E2F3A4B5C6D","braces":"{0b6f3c1e-8d2a-4f5b-9c7d-1e2f3a4b5c6d}",)"
        R"("lower":"0b6f3c1e-8d2a-4f5b-9c7d-1e2f3a4b5c6d","number":5})");
    const auto date = [&](const char* key) { return SyncJSON::lenientDate(values, QString::fromLatin1(key)); };
    EXPECT_EQ(date("fraction")->toMSecsSinceEpoch(), 1709647629123);
    EXPECT_EQ(date("plain")->toMSecsSinceEpoch(), 1709647629000);
    // 16:07:09 at +02:00 is 14:07:09 UTC, the same instant as "plain", so the offset is applied
    // and not dropped.
    EXPECT_EQ(date("offset")->toMSecsSinceEpoch(), 1709647629000);
    EXPECT_EQ(date("nozone"), std::nullopt);
    // 1700000000 and 1700000000000 are one instant in seconds and in milliseconds. The answer does
    // not name the unit, so the reader has to tell it from the number.
    EXPECT_EQ(date("seconds"), date("millis"));
    EXPECT_EQ(date("digits"), std::nullopt) << "text is never read as a number";
    // The variable belongs to the whole process, so it is removed as soon as the dates are read.
    qunsetenv("TZ");

    const auto uuid = [&](const char* key) { return SyncJSON::lenientUUID(values, QString::fromLatin1(key)); };
    EXPECT_EQ(uuid("upper"), uuid("lower"));
    // Needed beside the comparison above, which would also hold if both spellings were refused and
    // gave nothing.
    EXPECT_TRUE(uuid("lower"));
    // QUuid itself reads the form in braces, so the reader has to refuse it on its own.
    EXPECT_EQ(uuid("braces"), std::nullopt);
    EXPECT_EQ(uuid("number"), std::nullopt);
    try {
        // The list is the path to the object being read. The reader adds its own key to it, which
        // gives "changes.0.braces" in the error.
        SyncJSON::requiredUUID(values, QStringLiteral("braces"), { QStringLiteral("changes"), QStringLiteral("0") });
        FAIL() << "a UUID in braces is not the wire form";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.pathText(), QStringLiteral("changes.0.braces"));
        EXPECT_EQ(error.detail(), QStringLiteral("Expected UUID"));
    }
}

TEST(SyncResponseDecoding, ABrokenNoteCostsOnlyItself)
{
    LogCapture log("Sync");
    // The comma goes with the member, so the note stays valid JSON and lacks only its title.
    const QString withoutTitle = noteJSON().replace(QStringLiteral(R"("title":"T",)"), QString());
    // A different id for the good note, so the check on the survivor can tell which of the two was
    // kept.
    const QString second
        = noteJSON().replace(QLatin1String(kId), QStringLiteral("11111111-2222-3333-4444-555555555555"));
    const SyncResponse response
        = decodeBody(QStringLiteral(R"({"syncTimestamp":"2024-03-05T14:07:09Z","changes":[%1,%2,"x"],"totalNotes":"3",)"
                                    R"("conflictsResolved":"3","scopeWorkspaceId":"not-a-uuid"})")
                         .arg(withoutTitle, second));
    // Stops the test on a wrong size, because the next line indexes the list.
    ASSERT_EQ(response.changes.size(), 1);
    EXPECT_EQ(response.changes[0].id, QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555")));
    // Text is good enough for this count but not for `totalNotes`, though both are sent as "3".
    EXPECT_EQ(response.conflictsResolved, 3);
    EXPECT_EQ(response.totalNotes, std::nullopt) << "a JSON integer only";
    EXPECT_EQ(response.scopeWorkspaceId, std::nullopt);
    // The indexes 0 and 2 are places in the list as it was sent, not in the list that is kept. The
    // full comparison also shows that the unusable `totalNotes` and `scopeWorkspaceId` became
    // absent without a line.
    EXPECT_EQ(log.lines(),
        QStringList({ QStringLiteral("SyncClient: dropping malformed sync array item at index 0: missing_key 'title' "
                                     "at changes.0"),
            QStringLiteral(
                "SyncClient: dropping malformed sync array item at index 2: type_mismatch Dictionary at changes.2") }));
}

TEST(SyncResponseDecoding, TopLevelListsAndTheTimestamp)
{
    struct Row {
        // A fragment put in front of the timestamp, so it brings its own trailing comma; the empty
        // one stands for a missing key.
        const char* changes;
        bool logged;
    };
    // Null and missing both mean no changes and are quiet. An object or a text in place of the
    // list also gives no changes, but logs once.
    for (const Row& row : { Row { R"("changes":null,)", false }, Row { R"("changes":{},)", true }, Row { "", false },
             Row { R"("changes":"x",)", true } }) {
        // A capture for each row, so a line from one body is not counted for the next.
        LogCapture log("Sync");
        const SyncResponse response
            = decodeBody(QStringLiteral(R"({%1"syncTimestamp":1700000000})").arg(QLatin1String(row.changes)));
        EXPECT_TRUE(response.changes.isEmpty()) << row.changes;
        EXPECT_EQ(log.lines().size(), row.logged ? 1 : 0) << row.changes;
        if (row.logged) {
            EXPECT_EQ(log.lines().value(0),
                QStringLiteral("SyncClient: defaulting malformed sync array field changes to []"));
        }
    }

    EXPECT_EQ(decodeBody(QStringLiteral(R"({"syncTimestamp":1700000000})")).syncTimestamp,
        decodeBody(QStringLiteral(R"({"syncTimestamp":1700000000000})")).syncTimestamp);
    EXPECT_EQ(decodeBody(QStringLiteral(R"({"syncTimestamp":1700000000})")).totalNotes, std::nullopt);
    EXPECT_EQ(decodeBody(QStringLiteral(R"({"syncTimestamp":1700000000,"totalNotes":7})")).totalNotes, 7);
    // A count written as a whole double is still a count.
    EXPECT_EQ(decodeBody(QStringLiteral(R"({"syncTimestamp":1700000000,"totalNotes":7.0})")).totalNotes, 7);
    // A fraction is not cut down to 7 as the lenient integer reader would do; the count is simply
    // absent.
    EXPECT_EQ(decodeBody(QStringLiteral(R"({"syncTimestamp":1700000000,"totalNotes":7.5})")).totalNotes, std::nullopt);

    // These go to the decoder as they are. `decodeBody` would insert a member into bodies that are
    // no objects and so change what is tested.
    for (const char* body : { R"({"syncTimestamp":"yesterday"})", R"({"changes":[]})", R"({"syncTimestamp":null})",
             R"([])", R"("x")", "not json" }) {
        EXPECT_THROW(SyncResponse::decode(QByteArray(body)), DecodingError) << body;
    }
    // The loop above has already shown that this body throws, so the handler is certain to run and
    // only has to look at the error's path and text.
    try {
        SyncResponse::decode(QByteArray(R"({"syncTimestamp":"yesterday"})"));
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.pathText(), QStringLiteral("syncTimestamp"));
        EXPECT_EQ(error.detail(), QStringLiteral("Expected date"));
    }
}

TEST(SyncResponseDecoding, NoteFieldsReadInOrder)
{
    {
        LogCapture log("Sync");
        const SyncNoteChange note
            = onlyNote(QStringLiteral(R"({"id":"%1","title":"T","userNotes":"","transcriptionText":"",)"
                                      R"("workspaceId":"%1","scope":"Personal","isFavorite":"YES","tags":"work",)"
                                      R"("youtubeVideoID":"second"})")
                           .arg(QLatin1String(kId)));
        // "Personal" with a capital is not recognised, and this note, which has a `workspaceId`,
        // comes out as a workspace note. The note in the next block has neither key and comes out
        // personal.
        EXPECT_EQ(note.scope, NoteScope::workspace) << "the match is case-sensitive";
        EXPECT_EQ(note.visibility, NoteVisibility::workspace);
        EXPECT_TRUE(note.isFavorite);
        // A single text in place of the list becomes a list of one tag.
        EXPECT_EQ(note.tags, QStringList { QStringLiteral("work") });
        // The spelling with a capital D is read when the other one is missing; the next block,
        // which has both, shows that `youtubeVideoId` goes first.
        EXPECT_EQ(note.youtubeVideoID, QStringLiteral("second"));
        EXPECT_EQ(note.isDeleted, std::nullopt) << "missing is not false";
        EXPECT_EQ(note.createdAt.toMSecsSinceEpoch(), 0);
        EXPECT_EQ(note.modifiedAt.toMSecsSinceEpoch(), 0);
        // Only the two dates log. The other absent fields, such as `isDeleted`, are optional and
        // stay quiet.
        EXPECT_EQ(log.lines(),
            QStringList(
                { QStringLiteral("SyncClient: defaulting malformed sync field createdAt to 1970-01-01 00:00:00 +0000"),
                    QStringLiteral(
                        "SyncClient: defaulting malformed sync field modifiedAt to 1970-01-01 00:00:00 +0000") }));
    }
    {
        LogCapture log("Sync");
        // `isFavorite`, `tags` and `createdAt` are in the note already, so these are the later of
        // two values. The good ones from `noteJSON` must not come back when the later ones turn
        // out to be unusable.
        const SyncNoteChange note = onlyNote(noteJSON(
            QStringLiteral(R"("isFavorite":"maybe","tags":[1,2],"youtubeVideoId":"first","youtubeVideoID":"second",)"
                           R"("_deleted":"no","createdAt":"2024-03-05T14:07:09")")));
        EXPECT_EQ(note.scope, NoteScope::personal);
        EXPECT_EQ(note.visibility, NoteVisibility::private_);
        EXPECT_FALSE(note.isFavorite);
        // A list holding numbers gives no tags at all and logs, unlike the bare number 5 further
        // down, which becomes the tag "5".
        EXPECT_TRUE(note.tags.isEmpty());
        EXPECT_EQ(note.youtubeVideoID, QStringLiteral("first"));
        EXPECT_EQ(note.isDeleted, false);
        EXPECT_EQ(note.createdAt.toMSecsSinceEpoch(), 0) << "no zone, no date";
        EXPECT_EQ(note.modifiedAt.toMSecsSinceEpoch(), 1709647629000) << "a good modifiedAt stays";
        EXPECT_EQ(log.lines(),
            QStringList({ QStringLiteral("SyncClient: defaulting malformed sync field isFavorite to false"),
                QStringLiteral("SyncClient: defaulting malformed sync field tags to []"),
                QStringLiteral(
                    "SyncClient: defaulting malformed sync field createdAt to 1970-01-01 00:00:00 +0000") }));
    }
    LogCapture log("Sync");
    // Empty text means no tags, not one tag with an empty name.
    EXPECT_TRUE(onlyNote(noteJSON(QStringLiteral(R"("tags":"")"))).tags.isEmpty());
    EXPECT_EQ(onlyNote(noteJSON(QStringLiteral(R"("tags":5)"))).tags, QStringList { QStringLiteral("5") });
}

TEST(SyncResponseDecoding, FolderWithOnlyAnIdTakesEveryDefault)
{
    LogCapture log("Sync");
    // Both folders have the same id and both are kept: decoding does not merge duplicates.
    const SyncResponse response = decodeBody(
        QStringLiteral(R"({"syncTimestamp":1700000000,"folderChanges":[{"id":"%1"},{"id":"%1","_deleted":"yes"}]})")
            .arg(QLatin1String(kId)));
    ASSERT_EQ(response.folderChanges.size(), 2);
    const SyncFolderChange& folder = response.folderChanges[0];
    EXPECT_EQ(folder.name, QString());
    EXPECT_EQ(folder.icon, QStringLiteral("folder.fill"));
    EXPECT_EQ(folder.colorHex, QStringLiteral("8E8E93"));
    EXPECT_EQ(folder.sortOrder, 0.0);
    EXPECT_EQ(folder.createdAt.toMSecsSinceEpoch(), 0);
    EXPECT_EQ(folder.modifiedAt.toMSecsSinceEpoch(), 0);
    EXPECT_EQ(folder.isDeleted, std::nullopt);
    EXPECT_EQ(response.folderChanges[1].isDeleted, true);
    const QStringList firstSix = log.lines().mid(0, 6);
    // The second folder's `_deleted` is read from "yes" without a line, and its absence in the
    // first is quiet too, which leaves the same six defaults for each.
    EXPECT_EQ(log.lines().size(), 12) << "six for each folder";
    // The default name is empty, so the first line ends in the blank after "to".
    EXPECT_EQ(firstSix,
        QStringList({ QStringLiteral("SyncClient: defaulting malformed sync field name to "),
            QStringLiteral("SyncClient: defaulting malformed sync field icon to folder.fill"),
            QStringLiteral("SyncClient: defaulting malformed sync field colorHex to 8E8E93"),
            QStringLiteral("SyncClient: defaulting malformed sync field sortOrder to 0.0"),
            QStringLiteral("SyncClient: defaulting malformed sync field createdAt to 1970-01-01 00:00:00 +0000"),
            QStringLiteral("SyncClient: defaulting malformed sync field modifiedAt to 1970-01-01 00:00:00 +0000") }));
}

TEST(SyncResponseDecoding, RecordingsTranscriptionsAndSegments)
{
    LogCapture log("Sync");
    // Three recordings: one whose numbers come partly as text, one with a size, a name and a list
    // that can't be used, and one with no id, which is the only one to be dropped.
    const QString recordings = QStringLiteral(
        R"("recordings":[{"id":"%1","fileSize":"2048","duration":"12.5","sortOrder":2.9,"createdAt":1700000000,)"
        R"("transcriptions":[{"id":"%1","audioDuration":12.5,"text":"hi","segments":[)"
        R"({"id":0,"start":0,"end":1.5,"text":"a"},{"id":1,"start":"x","end":2,"text":"b"},{"id":2,"start":2,"end":3,"text":"c","speaker":"S"}]},)"
        R"({"id":"%1","duration":"soon","audioDuration":3,"segments":{}}]},)"
        R"({"id":"%1","fileSize":"2k","filename":null,"transcriptions":7},{"filename":"no id"}])")
                                   .arg(QLatin1String(kId));
    const SyncNoteChange note = onlyNote(noteJSON(recordings));
    ASSERT_TRUE(note.recordings);
    ASSERT_EQ(note.recordings->size(), 2);
    const SyncRecording& first = note.recordings->at(0);
    EXPECT_EQ(first.fileSize, 2048);
    EXPECT_EQ(first.duration, 12.5);
    EXPECT_EQ(first.sortOrder, 2);
    EXPECT_EQ(first.filename, QStringLiteral("recording.m4a"));
    ASSERT_TRUE(first.transcriptions);
    ASSERT_EQ(first.transcriptions->size(), 2);
    const SyncTranscription& t = first.transcriptions->at(0);
    // `duration` is missing here and `audioDuration` takes its place. The second transcription
    // does have a `duration`, but "soon" is no number, so its `audioDuration` of 3 is used as
    // well.
    EXPECT_EQ(t.duration, 12.5);
    ASSERT_TRUE(t.segments);
    ASSERT_EQ(t.segments->size(), 2) << "the segment with a text start is dropped";
    // The segments kept are those with ids 0 and 2, so index 1 is the one with the speaker.
    EXPECT_EQ(t.segments->at(1).speaker, QStringLiteral("S"));
    EXPECT_EQ(first.transcriptions->at(1).duration, 3.0);
    // Absent and not empty: an object in place of the list leaves the field unset, and the line
    // checked below says it was ignored, not defaulted.
    EXPECT_EQ(first.transcriptions->at(1).segments, std::nullopt);

    const SyncRecording& second = note.recordings->at(1);
    EXPECT_EQ(second.fileSize, 0);
    EXPECT_EQ(second.transcriptions, std::nullopt);
    EXPECT_EQ(second.sortOrder, std::nullopt);

    const QStringList lines = log.lines();
    // Single lines are looked for and not the whole list, because missing names and dates log
    // defaults too.
    EXPECT_TRUE(lines.contains(QStringLiteral("SyncClient: defaulting malformed sync field fileSize to 0")));
    EXPECT_TRUE(lines.contains(QStringLiteral("SyncClient: ignoring malformed sync array field segments")));
    EXPECT_TRUE(lines.contains(QStringLiteral("SyncClient: ignoring malformed sync array field transcriptions")));
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "SyncClient: dropping malformed sync array item at index 2: data_corrupted at changes.0.recordings.2.id")))
        << qPrintable(lines.join(QLatin1Char('\n')));
}

namespace {

// What one way of reading gave, as text, so that results from different ways can be compared
// directly. A thrown error takes the place of the records, while the lines logged before it are
// kept.
struct Outcome {
    QString records; // or the error
    QStringList lines;
};

// The answer decoded as before: parsed into a tree, then read from it.
Outcome throughTree(const QByteArray& body)
{
    LogCapture log("Sync");
    Outcome outcome;
    JSONParseError parseError;
    const auto tree = parseJSON(body, &parseError);
    try {
        // Parsing happens outside the decoder here, so its failure is turned into an error by
        // hand. The wording has to match the decoder's own, because the descriptions are compared.
        if (!tree)
            throw DecodingError::dataCorrupted(
                {}, QStringLiteral("The given data was not valid JSON: %1").arg(parseError.message));
        outcome.records = described(SyncResponse::decode(*tree));
    } catch (const DecodingError& error) {
        outcome.records = QStringLiteral("error: ") + error.description();
    }
    outcome.lines = log.lines();
    return outcome;
}

Outcome straightFromText(const QByteArray& body)
{
    LogCapture log("Sync");
    Outcome outcome;
    try {
        outcome.records = described(SyncResponse::decode(body));
    } catch (const DecodingError& error) {
        outcome.records = QStringLiteral("error: ") + error.description();
    }
    outcome.lines = log.lines();
    return outcome;
}

// Read as a pull reads it: all but the note changes first, then the changes
// two at a time. The lines come in another order, so they are sorted.
Outcome inSlices(const QByteArray& body)
{
    LogCapture log("Sync");
    Outcome outcome;
    try {
        const SyncAnswerText answer = SyncAnswerText::decode(body);
        SyncResponse response = answer.head();
        EXPECT_TRUE(response.changes.isEmpty());
        // The range leaves out its end, and the end may lie past the last change: with three
        // changes the slices are 0 to 2 and 2 to 4.
        for (qsizetype from = 0; from < answer.changeCount(); from += 2)
            response.changes.append(answer.changes(from, from + 2));
        // Starting exactly at the end gives an empty list, not an error.
        EXPECT_TRUE(answer.changes(answer.changeCount(), answer.changeCount() + 2).isEmpty());
        outcome.records = described(response);
    } catch (const DecodingError& error) {
        outcome.records = QStringLiteral("error: ") + error.description();
    }
    outcome.lines = log.lines();
    outcome.lines.sort();
    return outcome;
}

// Read as a pull reads it from the network: `piece` bytes at a time, the
// note changes read only once the text has ended.
Outcome inPieces(const QByteArray& body, qsizetype piece)
{
    LogCapture log("Sync");
    Outcome outcome;
    try {
        SyncAnswerText::Reader reader;
        // The last piece is cut to what is left, since `sliced` must stay inside the body. An
        // empty body appends nothing, so `finish` has to report it. Either call may throw, and
        // both are inside the `try`.
        for (qsizetype at = 0; at < body.size(); at += piece)
            reader.append(QByteArrayView(body).sliced(at, std::min(piece, body.size() - at)));
        const SyncAnswerText answer = reader.finish();
        SyncResponse response = answer.head();
        response.changes = answer.changes(0, answer.changeCount());
        outcome.records = described(response);
    } catch (const DecodingError& error) {
        outcome.records = QStringLiteral("error: ") + error.description();
    }
    outcome.lines = log.lines();
    outcome.lines.sort();
    return outcome;
}

} // namespace

// An answer read straight from its text, whole, its note changes a slice at
// a time, or as it arrives in pieces, gives the records, errors and lines
// that reading it from a parsed tree gives, for good, odd and broken bodies.
TEST(SyncResponseDecoding, TextAndTreeReadAlike)
{
    const QString id = QLatin1String(kId);
    // The segments mix good ones with a fractional id, a start given as text, a null text, a
    // speaker that is a number and an item that is no object, so dropping and ignoring happen
    // several levels down.
    const QString recording = QStringLiteral(
        R"({"id":"%1","filename":"a.m4a","duration":12.5,"fileSize":2048,"language":"de","sortOrder":3,)"
        R"("createdAt":"2024-03-05T14:07:09Z","transcriptions":[{"id":"%1","text":"hi","enhancedText":"Hi.",)"
        R"("provider":"server","language":"de","duration":12.5,"createdAt":1700000000,"segments":[)"
        R"({"id":0,"start":0,"end":1.5,"text":"a","speaker":"S"},{"id":1.0,"start":1e0,"end":2,"text":"b"},)"
        R"({"id":2.5,"start":2,"end":3,"text":"c"},{"id":3,"start":"3","end":4,"text":"d"},)"
        R"({"id":4,"start":4,"end":5,"text":null},{"id":5,"start":5,"end":6,"text":"f","speaker":7}, 9]}]})")
                                  .arg(id);
    // Id and recording are filled in by one call; the recording's own `%1` places were filled
    // before.
    const QString fullNote = noteJSON(
        QStringLiteral(R"("workspaceId":"%1","scope":"workspace","visibility":"private","createdByUserId":"%1",)"
                       R"("userNotesRTF":"e1xydGY=","transcriptionTextRTF":7,"summary":"s","summaryGeneratedAt":)"
                       R"("2024-03-05T14:07:09.5+01:00","flashcards":true,"flashcardsGeneratedAt":1700000000000,)"
                       R"("deletedAt":null,"folderId":"%1","_deleted":0,"youtubeVideoID":"v","shareToken":1.5,)"
                       R"("recordings":[%2,{"filename":"no id"},[],{"id":"%1","transcriptions":{},"fileSize":1e300}])")
            .arg(id, recording));
    const QStringList bodies {
        // Good and odd notes and folders.
        QStringLiteral(R"({"syncTimestamp":"2024-03-06T09:00:00.000Z","changes":[%1],"conflictsResolved":2,)"
                       R"("totalNotes":7,"scopeWorkspaceId":"%2"})")
            .arg(fullNote, id),
        QStringLiteral(R"({"syncTimestamp":1700000000,"changes":[%1,%2,"x",null,{"id":"%3"}],"totalNotes":7.0})")
            .arg(noteJSON(QStringLiteral(R"("title":["T"],"isFavorite":{},"tags":["a",1])")),
                noteJSON(QStringLiteral(R"("tags":{"a":1},"createdAt":[1],"modifiedAt":"2024-03-05T14:07:09")")), id),
        QStringLiteral(R"({"syncTimestamp":1700000000,"folderChanges":[{"id":"%1"},{"id":"%1","name":5,)"
                       R"("icon":null,"colorHex":true,"sortOrder":"2.5","workspaceId":"%1","_deleted":"YES",)"
                       R"("createdAt":-5,"deletedAt":"2024-03-05T14:07:09Z"},{"id":"%1","sortOrder":"1e999"}]})")
            .arg(id),
        // Escaped, repeated, unknown and non-ASCII keys; white space everywhere.
        QStringLiteral(" \n{ \"syncTimestamp\" : 1700000000 ,\t\"changes\" : [ { \"\\u0069d\" : \"%1\" , \"title\" : "
                       "\"first\" , \"title\" : \"second \\\"quoted\\\" \\ud83d\\ude00 \\u00e9\\n\" , \"userNotes\":"
                       "\"\u00fcber \U0001F600\", \"transcriptionText\" : \"\", \"recordings\":[1], \"recordings\": "
                       "null, \"t\u00eftle\":1, \"unknown\":{\"a\":[1,{\"b\":null}]}, \"tags\" : [ ] } ] ,"
                       "\"conflictsResolved\":\"+4\"}\r\n")
            .arg(id),
        // Top-level lists and numbers of every form.
        QStringLiteral(R"({"changes":{},"folderChanges":"x","syncTimestamp":1.7e9,"conflictsResolved":-0,)"
                       R"("totalNotes":"3","scopeWorkspaceId":"{%1}"})")
            .arg(id),
        QStringLiteral(R"({"changes":[],"syncTimestamp":12345678901234567890,"conflictsResolved":1e2})"),
        // Answers that fail as a whole.
        QStringLiteral(R"({"syncTimestamp":"yesterday","changes":[%1]})").arg(fullNote),
        QStringLiteral(R"({"changes":[]})"),
        QStringLiteral(R"([{"syncTimestamp":1700000000}])"),
        QStringLiteral(R"("x")"),
        QStringLiteral("null"),
        QString(),
        QStringLiteral(R"({"syncTimestamp":1700000000,"changes":[%1)").arg(fullNote),
        QStringLiteral(R"({"syncTimestamp":1700000000} x)"),
        QStringLiteral(R"({"syncTimestamp":1700000000,"changes":["\x"]})"),
        QStringLiteral(R"({"syncTimestamp":1700000000,"changes":["\ud83d"]})"),
        QStringLiteral(R"({"syncTimestamp":1e400})"),
        QStringLiteral(R"({"syncTimestamp":01})"),
        QStringLiteral(R"({"syncTimestamp":1700000000,"changes":[tru]})"),
        QStringLiteral(R"({"syncTimestamp":1700000000,,})"),
        // A later "changes" stands for the earlier; broken separators and endings.
        QStringLiteral(R"({"changes":[%1],"syncTimestamp":1,"changes":[%2,%2]})")
            .arg(noteJSON(), noteJSON(QStringLiteral(R"("title":"later")"))),
        QStringLiteral(R"({"changes":[%1],"syncTimestamp":1,"changes":7})").arg(noteJSON()),
        QStringLiteral(R"({"changes":[%1 %1],"syncTimestamp":1})").arg(noteJSON()),
        QStringLiteral(R"({"changes":[%1}],"syncTimestamp":1})").arg(noteJSON()),
        QStringLiteral(R"({"changes":[1x],"syncTimestamp":1})"),
        QStringLiteral(R"({"changes":[],"syncTimestamp":1 "x":2})"),
        QStringLiteral(R"({"changes":[,],"syncTimestamp":1})"),
        QStringLiteral(R"({"changes":[)"),
        QStringLiteral(R"({"changes")"),
        QStringLiteral(R"({"changes":[],)"),
        QStringLiteral(R"({"syncTimestamp":"2024-03-06T09:00:00)"),
        QStringLiteral(" \n "),
        QStringLiteral(R"({"syncTimestamp":1700000000,"a":[)") + QStringLiteral("[").repeated(600)
            + QStringLiteral("]").repeated(600) + QStringLiteral("]}"),
    };
    QList<QByteArray> raw;
    for (const QString& body : bodies)
        raw.append(body.toUtf8());
    // Added as bytes, because a QString could not carry the broken UTF-8 of the next two through
    // `toUtf8`. This first one has a bare tab inside a string, which JSON forbids.
    raw.append(QByteArray("{\"syncTimestamp\":1700000000,\"changes\":[\"a\tb\"]}"));
    raw.append(QByteArray("{\"syncTimestamp\":1700000000,\"changes\":[\"\xC3\x28\"]}"));
    // These three bytes would be half of a surrogate pair, which UTF-8 does not allow even though
    // the bytes have the right shape.
    raw.append(QByteArray("{\"syncTimestamp\":1700000000,\"changes\":[\"\xED\xA0\x80\"]}"));

    for (const QByteArray& body : raw) {
        const Outcome tree = throughTree(body);
        const Outcome text = straightFromText(body);
        // The first 300 bytes are enough to tell which body failed without printing a long one.
        EXPECT_EQ(text.records, tree.records) << body.left(300).constData();
        EXPECT_EQ(text.lines, tree.lines) << body.left(300).constData();
        const Outcome sliced = inSlices(body);
        EXPECT_EQ(sliced.records, tree.records) << body.left(300).constData();
        // Single bytes split every escape, number and multi-byte character; 7 puts the cuts in
        // other places; a body shorter than 4096 arrives whole.
        for (const qsizetype piece : { 1, 7, 4096 }) {
            const Outcome pieces = inPieces(body, piece);
            EXPECT_EQ(pieces.records, tree.records) << piece << ": " << body.left(300).constData();
            // Compared with the slices and not with the tree, since both read the head first and
            // sort their lines. This holds for failed answers too.
            EXPECT_EQ(pieces.lines, sliced.lines) << piece << ": " << body.left(300).constData();
        }
        // A failed answer stops before its note changes are read.
        if (!tree.records.startsWith(QLatin1String("error: "))) {
            // The tree's lines are in reading order, so a sorted copy is needed to match the
            // slices.
            QStringList sorted = tree.lines;
            sorted.sort();
            EXPECT_EQ(sliced.lines, sorted) << body.left(300).constData();
        }
    }
    // The table reaches what it is meant to.
    EXPECT_TRUE(throughTree(raw[0]).records.contains(QLatin1String("S")));
    EXPECT_TRUE(throughTree(raw[3]).records.contains(QLatin1String("second")))
        << qPrintable(throughTree(raw[3]).records);
    EXPECT_TRUE(throughTree(raw.back()).records.startsWith(QLatin1String("error: ")));
}

// Note changes beyond what an answer keeps in memory wait in a file of the
// folder it is given, come back in order however they are sliced, and leave
// nothing in the folder once the answer is gone.
TEST(SyncResponseDecoding, ALargeAnswerSetsItsChangesAsideAndLeavesNothingBehind)
{
    // Declared before the reader and the answer, so the folder outlives both and can be looked at
    // once they are gone.
    QTemporaryDir folder;
    const QString body = QString(3000, QLatin1Char('b'));
    QByteArray text = R"({"syncTimestamp":1700000000,"conflictsResolved":0,"changes":[)";
    const int count = 2000;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text.append(',');
        // The title and the notes text repeat keys that `noteJSON` already wrote, and the later
        // values count.
        text.append(noteJSON(QStringLiteral(R"("title":"note %1","userNotes":"%2")").arg(i).arg(body)).toUtf8());
    }
    text.append("]}");
    // Guards the test itself: 2000 notes of over 3000 bytes each make more than 6 million bytes,
    // well above this bound. A small text would say nothing about changes set aside.
    ASSERT_GT(text.size(), 4 * 1024 * 1024);
    {
        SyncAnswerText::Reader reader(folder.path());
        for (qsizetype at = 0; at < text.size(); at += 65536)
            reader.append(QByteArrayView(text).sliced(at, std::min<qsizetype>(65536, text.size() - at)));
        const SyncAnswerText answer = reader.finish();
        ASSERT_EQ(answer.changeCount(), count);
        // Asks for 1998 up to 2005 and gets the two that exist, 1998 and 1999.
        const QList<SyncNoteChange> last = answer.changes(count - 2, count + 5);
        ASSERT_EQ(last.size(), 2);
        EXPECT_EQ(last[1].title, QStringLiteral("note %1").arg(count - 1));
        // The end was read first, then the start, then the middle, so reading must not depend on
        // going forward through the changes.
        const QList<SyncNoteChange> first = answer.changes(0, 3);
        ASSERT_EQ(first.size(), 3);
        EXPECT_EQ(first[2].title, QStringLiteral("note 2"));
        const QList<SyncNoteChange> middle = answer.changes(1000, 1001);
        ASSERT_EQ(middle.size(), 1);
        EXPECT_EQ(middle[0].title, QStringLiteral("note 1000"));
        EXPECT_EQ(middle[0].userNotes, body);
    }
    // Looked at only after the block has destroyed the answer and the reader. Hidden entries count
    // as well, while "." and ".." are left out because they are in every folder.
    EXPECT_TRUE(QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}
