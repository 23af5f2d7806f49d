/*
 * Pins down what a note derives from its own fields and its recordings: merged transcript and
 * segments, preview, word count, durations, export texts, share address and AI readiness. The
 * tests build notes through the fixture with a fake clock, so recording dates are fixed offsets,
 * and often add recordings out of date order to tell date order from relationship order. Expected
 * values are literal, with tables of named cases where one rule has many inputs. Two tests use a
 * store file instead of the in-memory store, because they need a second context or a direct
 * database connection on the same data.
 */
#include "core/net/ServiceAddress.h"
#include "core/transcription-types/TranscriptionResult.h"
#include "tests/core/model/ModelFixture.h"
#include "platform/persistence/PersistenceError.h"
#include "tests/core/store/StoreFileFixtures.h"

using namespace corvane;
using namespace corvane::test;

namespace {

using S = TranscriptionStatus;

class NoteContent : public ModelFixture {
protected:
    // Encodes with StoredSegment's own encoder, so the bytes put into a transcription have the
    // form the note reads back when it merges segments.
    static QByteArray segmentsJson(const QList<StoredSegment>& segments) { return StoredSegment::encodeList(segments); }
};

// Repeats a whole string rather than one QChar, since the emoji and flags used below take several
// UTF-16 units. A count of zero gives an empty string.
QString repeated(const QString& piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

TEST_F(NoteContent, MergedTranscriptFollowsRecordingDatesAndKeepsItsCache)
{
    auto note = makeNote();
    // The relationship yields the newer recording first.
    addRecording(note, 30, QStringLiteral("third"));
    addRecording(note, 10, QStringLiteral("first"));
    auto middle = addRecording(note, 20, QStringLiteral("second, raw"));
    middle->transcription()->setCleanedText(QString()); // present but empty: an empty piece
    // The four recordings from here on must not reach the merge. They are dated 5 to 8 seconds in,
    // before "first" at 10, so a wrongly included one would show up at the front of the result.
    addRecording(note, 5, QStringLiteral("failed"), S::failed);
    addRecording(note, 6, QString(), S::completed); // no usable text
    addRecording(note, 7, QStringLiteral("running"), S::transcribing);
    addRecording(note, 8); // no transcription

    // Seven recordings go in and three come out, sorted by date: 10, 20, 30. The one with empty
    // completed text is dropped, while the middle one stays because its raw text is usable, even
    // though its cleaned text is empty.
    const auto completed = note->completedTranscriptions();
    ASSERT_EQ(completed.size(), 3u);
    EXPECT_EQ(completed[0]->text(), u"first");
    EXPECT_EQ(completed[2]->text(), u"third");
    // The pieces are "first", "" and "third", joined by a blank line. The empty middle piece keeps
    // both of its separators, which gives four line breaks in a row.
    EXPECT_EQ(note->mergedText(), u"first\n\n\n\nthird");
    // Changing a transcription does not reach the note's cache. Code that edits transcriptions or
    // recordings has to call invalidateMergedTextCache() before it can expect new text.
    middle->transcription()->setCleanedText(QStringLiteral("Second, Cleaned"));
    EXPECT_EQ(note->mergedText(), u"first\n\n\n\nthird"); // cached
    EXPECT_EQ(note->mergedTextLowercased(), u"first\n\n\n\nthird");

    // Only an invalidation drops the caches, both together.
    note->removeFromRecordings(note->recordings().front());
    // The removed recording is "third", the first one added, yet the cached text still contains
    // it.
    EXPECT_EQ(note->mergedText(), u"first\n\n\n\nthird");
    note->invalidateMergedTextCache();
    EXPECT_FALSE(note->cachedMergedText || note->cachedMergedTextLowercased);
    // The rebuilt text shows both pending changes at once: the removed recording is gone and the
    // cleaned text replaces "second, raw".
    EXPECT_EQ(note->mergedText(), u"first\n\nSecond, Cleaned");
    EXPECT_EQ(note->mergedTextLowercased(), u"first\n\nsecond, cleaned");
    EXPECT_EQ(note->shareText(Note::ShareFormat::transcript), note->mergedText());

    // A note without finished transcriptions merges (and caches) nothing.
    auto empty = makeNote();
    addRecording(empty, 0, QStringLiteral("x"), S::pending);
    EXPECT_EQ(empty->mergedText(), QString());
    // An optional without a value never equals an empty string, so this passes only if the empty
    // result itself was stored in the cache.
    EXPECT_EQ(empty->cachedMergedText, QString());
}

TEST_F(NoteContent, AStoredNoteLoadsWithEmptyCaches)
{
    const auto store = openFileStore();
    auto note = std::make_shared<Note>(QStringLiteral("T"), QStringLiteral("a b"), std::nullopt, QString(),
        std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
    auto recording = std::make_shared<NoteRecording>(10, 0, std::nullopt, clock);
    recording->setTranscription(std::make_shared<LocalTranscription>(QStringLiteral("stored"), clock));
    recording->transcription()->setStatus(S::completed);
    note->addToRecordings(recording);
    store->mainContext().insert(note);
    // Saving has to come before the second context fetches, as that context reads the note from
    // the store file.
    store->mainContext().save();
    // Fills the caches on this object, so that the check on the loaded note can tell a fresh
    // object from one that shares them.
    EXPECT_EQ(note->mergedText(), u"stored");
    EXPECT_EQ(note->wordCount(), 2);

    auto other = store->makeContext();
    FetchDescriptor<Note> byId;
    byId.predicate = Where(QStringLiteral("id")) == note->id();
    const auto loaded = other->fetch(byId);
    ASSERT_EQ(loaded.size(), 1u);
    // The four cache fields belong to the object in memory and are not restored from the store.
    // The merged text is then built again from the stored recording.
    EXPECT_FALSE(loaded.front()->cachedMergedText || loaded.front()->cachedMergedTextLowercased
        || loaded.front()->cachedWordCount || loaded.front()->cachedUserNotesForWordCount);
    EXPECT_EQ(loaded.front()->mergedText(), u"stored");
}

// Segments from several transcriptions are merged into one list by start time. On equal starts,
// the transcription of the earlier recording goes first.
TEST_F(NoteContent, MergedSegmentsSortByStartAndKeepTranscriptionOrderOnTies)
{
    auto note = makeNote();
    // The later recording is added first, so that relationship order and date order disagree and
    // the tie below can show which one counts.
    auto later = addRecording(note, 20, QStringLiteral("b"));
    auto earlier = addRecording(note, 10, QStringLiteral("a"));
    earlier->transcription()->setSegmentsData(segmentsJson({
        { 1, 5, 6, QStringLiteral("e5"), QStringLiteral("B") },
        { 2, 1, 2, QStringLiteral("e1"), QStringLiteral("A") },
    }));
    later->transcription()->setSegmentsData(segmentsJson({
        { 1, 3, 4, QStringLiteral("l3"), QStringLiteral("B") },
        { 2, 1, 2, QStringLiteral("l1"), std::nullopt },
    }));
    // Unreadable data and unfinished transcriptions contribute nothing.
    addRecording(note, 30, QStringLiteral("c"))->transcription()->setSegmentsData(QByteArray("[{\"id\":1}]"));
    // This segment starts at 0 and has its own speaker, so if the failed transcription were read,
    // it would lead the merged list and add "Z" to the speakers.
    addRecording(note, 40, QStringLiteral("d"), S::failed)
        ->transcription()
        ->setSegmentsData(segmentsJson({ { 1, 0, 1, QStringLiteral("failed"), QStringLiteral("Z") } }));

    const auto merged = note->mergedSegments();
    QStringList texts;
    for (const auto& segment : merged.segments)
        texts.append(segment.text);
    // The starts are 1, 1, 3 and 5. Both e1 and l1 start at 1, and e1 wins because its recording
    // is dated 10 seconds in against 20.
    EXPECT_EQ(texts, QStringList({ "e1", "l1", "l3", "e5" }));
    // B speaks twice but is listed once, and the segment without a speaker adds no entry. The
    // stored data names B before A, so the list does not follow the raw segment order.
    EXPECT_EQ(merged.speakers, QStringList({ "A", "B" }));
    EXPECT_TRUE(makeNote()->mergedSegments().segments.isEmpty());
}

// The preview tries the user's notes, then the transcription text, then the summary, and moves on
// when a source is blank after trimming and removal of markup. Markdown that is present stands in
// for the plain notes even when it is empty, so "notes" is passed over in the third case. If no
// source yields text, the result is no value rather than an empty string.
TEST_F(NoteContent, PreviewTakesTheFirstTextThatIsNotEmpty)
{
    struct Case {
        const char* name;
        QString userNotes;
        std::optional<QString> markdown;
        QString transcription;
        std::optional<QString> summary;
        std::optional<QString> preview;
    };
    const Case cases[] = {
        { "plain notes", "  Hello world \n", std::nullopt, "t", std::nullopt, QStringLiteral("Hello world") },
        { "markup removed", "", QStringLiteral("<p>**Bold** &amp; [link](https://x)</p>"), "", std::nullopt,
            QStringLiteral("Bold & link") },
        { "empty markdown wins over notes", "notes", QString(), "  spoken  ", std::nullopt, QStringLiteral("spoken") },
        { "markers only, then summary", "", QStringLiteral("# \n\n- \n<br>"), "", QStringLiteral("The summary"),
            QStringLiteral("The summary") },
        { "blank transcript skipped", "", std::nullopt, " \n ", QStringLiteral(" *sum* "), QStringLiteral("sum") },
        { "nothing at all", "", QStringLiteral("   "), "", QString(), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = makeNote(QStringLiteral("T"), c.userNotes);
        note->setUserNotesMarkdown(c.markdown);
        note->setTranscriptionText(c.transcription);
        note->setSummary(c.summary);
        EXPECT_EQ(note->previewText(), c.preview);
    }

    // Cut at 100 characters, never inside one, with nothing appended.
    auto note = makeNote(QStringLiteral("T"), repeated(QStringLiteral("a"), 150));
    EXPECT_EQ(note->previewText(), repeated(QStringLiteral("a"), 100));
    const QString thumb = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"); // two code points, four units
    note->setUserNotes(repeated(thumb, 150));
    // Characters here are what a reader sees, not UTF-16 units. 100 thumbs are 400 units, whereas
    // a cut at 100 units would keep only 25 of them.
    EXPECT_EQ(note->previewText(), repeated(thumb, 100));
}

TEST_F(NoteContent, TranscriptSummaryAndProgressTests)
{
    auto note = makeNote();
    EXPECT_FALSE(note->hasTranscription());
    note->setTranscriptionTextRTF(QByteArray());
    EXPECT_TRUE(note->hasTranscription()); // RTF data of any length counts
    note->setTranscriptionTextRTF(std::nullopt);
    note->setTranscriptionText(QStringLiteral(" \n"));
    EXPECT_FALSE(note->hasTranscription());

    // From here the answer depends on the recording's transcription, as the note's own text is
    // blank and its RTF data is gone.
    auto blank = addRecording(note, 0, QStringLiteral(" \n\t"));
    EXPECT_FALSE(note->hasTranscription());
    blank->transcription()->setText(QStringLiteral("words"));
    blank->transcription()->setCleanedText(QStringLiteral("  "));
    EXPECT_FALSE(note->hasTranscription()); // the cleaned text is the one looked at
    blank->transcription()->setCleanedText(std::nullopt);
    EXPECT_TRUE(note->hasTranscription());

    struct SummaryCase {
        std::optional<QString> text;
        bool has;
    };
    // Summary and flashcards are tested for emptiness only, without trimming. A single space
    // counts as content here, unlike for transcriptions above.
    for (const auto& c : { SummaryCase { std::nullopt, false }, SummaryCase { QString(), false },
             SummaryCase { QStringLiteral(" "), true } }) {
        note->setSummary(c.text);
        note->setFlashcards(c.text);
        EXPECT_EQ(note->hasSummary(), c.has);
        EXPECT_EQ(note->hasFlashcards(), c.has);
    }

    struct ProgressCase {
        const char* statusRaw;
        bool inProgress;
    };
    const ProgressCase progress[] = {
        { "pending", true },
        { "post-processing", true }, // unknown text reads as pending
        { "uploading", true },
        { "post_processing", true },
        { "completed", false },
        { "enhanced", false },
        { "failed", false },
    };
    auto tracked = makeNote();
    addRecording(tracked, 0); // no transcription: not in progress
    auto recording = addRecording(tracked, 1, QStringLiteral("x"));
    for (const auto& c : progress) {
        // Sets the raw text instead of the enum, because only the raw text can hold a status the
        // enum does not know.
        recording->transcription()->setStatusRaw(QString::fromUtf8(c.statusRaw));
        EXPECT_EQ(tracked->hasTranscriptionInProgress(), c.inProgress) << c.statusRaw;
    }

    EXPECT_EQ(tracked->recordingCount(), 2);
    // With no text, addRecording creates no transcription and ignores the status. It is passed
    // here only to reach the duration parameter.
    addRecording(tracked, 2, std::nullopt, S::completed, 12.25);
    // The first two recordings take the helper's default duration of 10, so the total is 32.25.
    // Recordings count whether or not they have a transcription.
    EXPECT_DOUBLE_EQ(tracked->totalDuration(), 10 + 10 + 12.25);
    EXPECT_EQ(makeNote()->totalDuration(), 0);
}

TEST_F(NoteContent, TotalDurationIsZeroWhenTheStoreFailsWhileReading)
{
    const auto store = openFileStore();
    auto note = std::make_shared<Note>(QStringLiteral("T"), QString(), std::nullopt, QString(), std::nullopt,
        std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
    note->addToRecordings(std::make_shared<NoteRecording>(30, 0, std::nullopt, clock));
    store->mainContext().insert(note);
    store->mainContext().save();

    // A new context is needed: the first one already holds the note with its recording in memory,
    // so dropping the table might not be noticed there.
    auto other = store->makeContext();
    const auto loaded = other->fetch(FetchDescriptor<Note> {});
    ASSERT_EQ(loaded.size(), 1u);
    {
        // The fetch above has to run before the drop. The note itself is loaded by then, but its
        // recordings are read from the table on first use, and that read is what fails.
        TestDatabase db(home.dataHome() + QStringLiteral("/store/default.store"));
        db.exec(QStringLiteral("DROP TABLE ZNOTERECORDING"));
    }
    // The stored recording lasts 30 seconds, so 0 can only come from the failed read. Callers
    // cannot tell this 0 from that of a note without recordings.
    EXPECT_EQ(loaded.front()->totalDuration(), 0);
    // The guard did catch: reading the recordings themselves fails.
    EXPECT_THROW(loaded.front()->recordings(), PersistenceError);
}

// Words are runs of text between white space, including line breaks, tabs and no-break spaces.
// Double, leading and trailing blanks add no empty words, so the first text counts 5.
TEST_F(NoteContent, WordCountSplitsAtAnyWhiteSpaceAndRenewsItsCache)
{
    auto note = makeNote(QStringLiteral("T"), QStringLiteral("  one  two\nthree\tfour\u00A0five "));
    EXPECT_EQ(note->wordCount(), 5);
    EXPECT_EQ(note->cachedWordCount, 5);
    // The cache keeps the text it was counted from. New notes no longer match that text and are
    // counted again without an explicit invalidation, unlike the merged transcript.
    EXPECT_EQ(note->cachedUserNotesForWordCount, note->userNotes());
    note->setUserNotes(QStringLiteral("just two"));
    EXPECT_EQ(note->wordCount(), 2);
    note->setUserNotes(QString());
    EXPECT_EQ(note->wordCount(), 0);
}

TEST_F(NoteContent, ExportTextsAndFileNames)
{
    struct Case {
        const char* name;
        QString userNotes;
        std::optional<QString> markdown;
        QString markdownText;
        QString plainText;
    };
    // Markdown export returns the stored markdown unchanged, even when it is empty and plain notes
    // exist. Plain text export prefers the plain notes and falls back to the markdown with
    // heading, list and bold markers removed.
    const Case cases[] = {
        { "both", "plain body", QStringLiteral("**md** body"), "**md** body", "plain body" },
        { "markdown only", "", QStringLiteral("## Head\n- **bold** item"), "## Head\n- **bold** item",
            "Head\nbold item" },
        { "empty markdown", "plain", QString(), "", "plain" },
        { "neither", "", std::nullopt, "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = makeNote(QStringLiteral("T"), c.userNotes);
        note->setUserNotesMarkdown(c.markdown);
        EXPECT_EQ(note->shareText(Note::ShareFormat::markdown), c.markdownText);
        EXPECT_EQ(note->shareText(Note::ShareFormat::plainText), c.plainText);
    }

    auto note = makeNote(QStringLiteral("Team sync"));
    EXPECT_EQ(note->shareFileName(Note::ShareFormat::transcript), QString::fromUtf8("Team sync \xE2\x80\x94 Transcript.txt"));
    EXPECT_EQ(note->shareFileName(Note::ShareFormat::markdown), u"Team sync.md");
    EXPECT_EQ(note->shareFileName(Note::ShareFormat::plainText), u"Team sync.txt");
    note->setTitle(repeated(QStringLiteral("x"), 200));
    // The title is cut to 120 characters before the suffix and extension are added, so these are
    // never cut off.
    EXPECT_EQ(note->shareFileName(Note::ShareFormat::transcript),
        repeated(QStringLiteral("x"), 120) + QString::fromUtf8(" \xE2\x80\x94 Transcript.txt"));

    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
    struct NameCase {
        QString title;
        QString base;
    };
    // Forbidden characters and line breaks become blanks, pairs of blanks shrink to one, and the
    // ends are trimmed. For example, "%", a space and "<" in the seventh title make three blanks,
    // of which two remain. A name with nothing left becomes "Note". The flags show that the limit
    // of 120 counts visible characters, 480 UTF-16 units here.
    const NameCase names[] = {
        { "", "Note" },
        { " \n\t", "Note" },
        { "/:", "Note" },
        { "  Plan: Q3/Q4?  ", "Plan Q3 Q4" },
        { "a//b", "a b" },
        { "a///b", "a  b" }, // one pass: three blanks become two
        { "100% <done> *|\"\\", "100  done" },
        { "line\nbreak\rhere", "line break here" },
        { "\u00A0x\u00A0", "x" },
        { repeated(flag, 130), repeated(flag, 120) },
        { QString::fromUtf8("Caf\xC3\xA9 ok"), QString::fromUtf8("Caf\xC3\xA9 ok") },
    };
    for (const auto& c : names)
        EXPECT_EQ(Note::sanitizedFileName(c.title), c.base) << c.title.toStdString();
}

TEST_F(NoteContent, ShareAddressKeepsTheTokenInOnePathSegment)
{
    const QUrl api(builtInApiBaseUrl());
    auto note = makeNote();
    EXPECT_FALSE(note->shareURL());
    EXPECT_FALSE(note->isShared());

    note->setShareToken(QStringLiteral("abc-123_XY"));
    ASSERT_TRUE(note->shareURL());
    EXPECT_EQ(note->shareURL()->toString(), api.toString() + QStringLiteral("/share/abc-123_XY"));
    EXPECT_TRUE(note->isShared());

    // A token with path, query or fragment characters still names one share.
    note->setShareToken(QStringLiteral("../a/b?c#d e"));
    const auto url = note->shareURL();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host(), api.host());
    EXPECT_EQ(url->scheme(), api.scheme());
    EXPECT_FALSE(url->hasQuery());
    EXPECT_FALSE(url->hasFragment());
    // The path is compared in encoded form because the default decoded form would turn %2F back
    // into a slash and hide the difference. With its slashes encoded, the leading ".." stays part
    // of the token's segment and cannot climb out of /share.
    EXPECT_EQ(url->path(QUrl::FullyEncoded), QStringLiteral("/share/..%2Fa%2Fb%3Fc%23d%20e"));

    note->setShareToken(QString());
    EXPECT_TRUE(note->isShared()); // an empty token counts as present
}

// The note is checked first and needs both a server id and the status "synced". Then its
// recordings are checked in relationship order, each for a pending trim, a missing server id and
// an unfinished transcription, in that order. Recordings of zero duration are skipped, and a
// failed transcription does not block.
TEST_F(NoteContent, AIReadinessNamesTheFirstBlocker)
{
    using B = AIRequestSyncBlocker;
    struct RecordingSetup {
        double duration;
        bool serverId;
        bool trimmed;
        std::optional<const char*> statusRaw; // none: no transcription
    };
    struct Case {
        const char* name;
        bool noteServerId;
        const char* syncRaw;
        std::vector<RecordingSetup> recordings;
        std::optional<B> blocker;
    };
    const Case cases[] = {
        { "no server copy", false, "synced", {}, B::noteNotSynced },
        { "syncing", true, "syncing", {}, B::noteNotSynced },
        { "unknown status reads local", true, "Synced", {}, B::noteNotSynced },
        { "synced, no recordings", true, "synced", {}, std::nullopt },
        { "empty recording without server copy", true, "synced", { { 0, false, false, "pending" } }, std::nullopt },
        { "trim before server copy", true, "synced", { { 5, false, true, std::nullopt } }, B::localTrimPending },
        { "recording not synced", true, "synced", { { 5, false, false, std::nullopt } }, B::recordingNotSynced },
        { "transcribing", true, "synced", { { 5, true, false, "transcribing" } }, B::transcriptionInProgress },
        { "unknown transcription status", true, "synced", { { 5, true, false, "done" } },
            B::transcriptionInProgress },
        { "failed transcription", true, "synced", { { 5, true, false, "failed" } }, std::nullopt },
        { "first recording in relationship order wins", true, "synced",
            { { 5, true, false, "queued" }, { 5, false, false, std::nullopt } }, B::transcriptionInProgress },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = makeNote();
        if (c.noteServerId)
            note->setServerId(QUuid::createUuid());
        note->setSyncStatusRaw(QString::fromUtf8(c.syncRaw));
        qint64 offset = 100; // later recordings first: order of the relationship, not of dates
        for (const auto& r : c.recordings) {
            // A text is passed only when the case has a status, since addRecording creates a
            // transcription only for a given text. The pending status is a placeholder that the
            // raw one replaces. In the last case the queued recording is dated 100 and the
            // unsynced one 99, so date order would report recordingNotSynced instead.
            auto recording = addRecording(note, offset--, r.statusRaw ? std::optional(QStringLiteral("t")) : std::nullopt,
                S::pending, r.duration);
            if (r.statusRaw)
                recording->transcription()->setStatusRaw(QString::fromUtf8(*r.statusRaw));
            if (r.serverId)
                recording->setServerId(QUuid::createUuid());
            recording->setIsLocallyTrimmed(r.trimmed);
        }
        EXPECT_EQ(note->aiRequestSyncBlocker(), c.blocker);
        EXPECT_EQ(note->isReadyForAIRequest(), !c.blocker);
    }
}
