// get_note_stats and get_transcription on a real store file.
#include "tests/mcp/ToolFixture.h"

using namespace corvane;
using Reason = MCPToolFailureReason;

namespace {

// Each test fills the store through the helpers inherited from ToolFixture, calls a tool by name
// and compares its JSON answer, or its refusal, with literal values. Notes are changed inside the
// callback given to addNote, and their ids are then passed as text to the tool. GoogleTest makes a
// new fixture object for each test, so the counts and ids of one test do not rest on another.
class StatsAndTranscriptionToolsTest : public test::ToolFixture { };

// Five neighbouring parameters of one type: two swapped arguments would still compile, so keep to
// the order notes, recordings, folders, transcriptions, favorites.
JSONValue stats(qint64 notes, qint64 recordings, qint64 folders, qint64 transcriptions, qint64 favorites)
{
    return JSONObject { { "total_notes", notes }, { "total_recordings", recordings }, { "total_folders", folders },
        { "total_transcriptions", transcriptions }, { "total_favorites", favorites } };
}

TEST_F(StatsAndTranscriptionToolsTest, CountsLiveNotesAndEveryRecording)
{
    EXPECT_EQ(result("get_note_stats"), stats(0, 0, 0, 0, 0));

    addNote("Live fav", [&](Note& n) {
        n.setIsFavorite(true);
        addRecording(n, 0, 5, "hello");
    });
    addNote("Deleted fav", [&](Note& n) {
        n.setIsFavorite(true);
        n.setDeletedAt(clock.now());
        addRecording(n, 0, 5, "a");
        addRecording(n, 1, 5, "b", TranscriptionStatus::failed);
    });
    addNote("Team", [&](Note& n) { n.assignScope(QUuid::createUuid(), std::nullopt, clock); });
    addFolder("F", 0);
    addFolder("Gone", 1, std::nullopt, [&](NoteFolder& f) { f.setDeletedAt(clock.now()); });

    // Notes are "Live fav" and "Team", which makes 2, and only "Live fav" is a live favorite.
    // Recordings are not filtered by their note: 1 + 2 = 3, those of the deleted note included,
    // and the failed transcription counts among the 3 as well. The folder with a deletion time is
    // left out. An unknown argument is ignored, not refused.
    EXPECT_EQ(result("get_note_stats", args({ { "anything", true } })), stats(2, 3, 1, 3, 1));
}

TEST_F(StatsAndTranscriptionToolsTest, MergesCompletedTranscriptionsInRecordingOrder)
{
    const auto note = addNote("Meeting", [&](Note& n) {
        auto second = addRecording(n, 60, 30, "second part");
        second->transcription()->setAudioDuration(30.5);
        // Segments of both recordings are merged by their own start times, without adding the
        // recording's offset of 60: c at 0.5, a at 1.0, b at 2.0, d at 4.0. That is why a segment
        // of the later recording comes first in the answer.
        second->transcription()->setSegments({ StoredSegment { 1, 2.0, 3.0, "b", QString("Speaker 2") },
            StoredSegment { 2, 0.5, 1.0, "c", std::nullopt } });
        auto first = addRecording(n, 0, 20, "raw  text\nhere");
        first->transcription()->setAudioDuration(20);
        first->transcription()->setSegments({ StoredSegment { 3, 1.0, 2.0, "a", QString("Speaker 10") },
            StoredSegment { 4, 4.0, 5.0, "d", QString("Speaker 2") } });
        addRecording(n, 30, 10, "pending", TranscriptionStatus::pending);
    });

    const JSONValue answer = result("get_transcription", args({ { "note_id", idText(note->id()) } }));
    EXPECT_EQ(*answer.find("note_id"), JSONValue(idText(note->id())));
    EXPECT_EQ(*answer.find("text"), JSONValue("raw  text\nhere\n\nsecond part"));
    // The words are raw, text, here, second and part: a run of spaces or line breaks separates
    // only once, while the text itself keeps its double space.
    EXPECT_EQ(*answer.find("word_count"), JSONValue(5));
    EXPECT_EQ(*answer.find("audio_duration_seconds"), JSONValue(50.5));
    EXPECT_EQ(*answer.find("speakers"), JSONValue(JSONArray { "Speaker 10", "Speaker 2" }));
    const JSONArray& segments = answer.find("segments")->toArray();
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_EQ(segments[0], JSONValue(JSONObject { { "start", 0.5 }, { "end", 1.0 }, { "text", "c" } }));
    EXPECT_EQ(segments[1],
        JSONValue(JSONObject { { "start", 1.0 }, { "end", 2.0 }, { "text", "a" }, { "speaker", "Speaker 10" } }));
    EXPECT_EQ(*segments[3].find("text"), JSONValue("d"));
}

TEST_F(StatsAndTranscriptionToolsTest, CleanedTextWinsEvenWhenEmpty)
{
    const auto note = addNote("Cleaned", [&](Note& n) {
        auto recording = addRecording(n, 0, 10, "raw words");
        recording->transcription()->setCleanedText(QString(""));
        recording->transcription()->setStatus(TranscriptionStatus::enhanced);
    });
    const JSONValue answer = result("get_transcription", args({ { "note_id", idText(note->id()) } }));
    EXPECT_EQ(*answer.find("text"), JSONValue(""));
    EXPECT_EQ(*answer.find("word_count"), JSONValue(0));
    // No duration was set, so the key is left out and find gives a null pointer. Missing segments
    // are answered differently, with an empty array under their key.
    EXPECT_EQ(answer.find("audio_duration_seconds"), nullptr);
    EXPECT_EQ(*answer.find("segments"), JSONValue(JSONArray {}));
}

TEST_F(StatsAndTranscriptionToolsTest, TranscriptionRefusals)
{
    const auto failed = addNote("Failed", [&](Note& n) { addRecording(n, 0, 10, "x", TranscriptionStatus::failed); });
    const auto bare = addNote("Bare");
    const auto deleted = addNote("Deleted", [&](Note& n) {
        addRecording(n, 0, 10, "x");
        n.setDeletedAt(clock.now());
    });
    struct Case {
        JSONObject arguments;
        const char* message;
        Reason reason;
    };
    const char* invalid = "Invalid or missing parameter: note_id (must be a valid UUID)";
    // Built after the notes because the rows need their ids. The deleted note has a usable
    // transcription and is still "Note not found", so deletion outranks the transcription check.
    const Case cases[] = {
        { args({}), invalid, Reason::invalidArguments },
        { args({ { "note_id", 5 } }), invalid, Reason::invalidArguments },
        { args({ { "note_id", nullptr } }), invalid, Reason::invalidArguments },
        { args({ { "note_id", "abc" } }), invalid, Reason::invalidArguments },
        { args({ { "note_id", idText(QUuid::createUuid()) } }), "Note not found", Reason::notFound },
        { args({ { "note_id", idText(deleted->id()) } }), "Note not found", Reason::notFound },
        { args({ { "note_id", idText(failed->id()) } }), "No completed transcription found for this note",
            Reason::noTranscription },
        { args({ { "note_id", idText(bare->id()) } }), "No completed transcription found for this note",
            Reason::noTranscription },
    };
    for (const Case& c : cases)
        expectFailure("get_transcription", c.arguments, c.message, c.reason, c.message);
}

} // namespace
