/*
 * Runs the single command that both starts and stops a recording, from a host built on the
 * fixture's store down to a scripted capture engine. The first call makes a note and starts the
 * engine; a second call while recording stops it, and the file then reaches the note's recordings
 * and the transcription list on later event-loop turns. The tests therefore wait for that list, or
 * for a remote record, before they check the outcome of a file.
 */
#include "app/session/AudioRecordingNoteHost.h"

#include "app/models/RecordingModel.h"
#include "core/model/Note.h"
#include "core/telemetry/AnalyticsService.h"
#include "platform/persistence/ModelContext.h"
#include "tests/app/session/RootStoreFixture.h"
#include "tests/support/RecordingAnalytics.h"

#include <QFileInfo>
#include <QLocale>

namespace corvane::test {
namespace {

// The recording command over the state holder's real coordinator and a fake
// capture engine: it starts into a new note, stops, and the file lands on that note.
class AudioRecordingNoteHostTest : public RootStoreTest {
protected:
    AudioRecordingNoteHostTest()
    {
        // The expected title holds an English month name, so the locale is pinned; with the clock
        // at 5 March 2026 it comes out as "Recording Mar 5".
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        clock.setNow(QDateTime(QDate(2026, 3, 5), QTime(12, 0)));
        services.analytics = analytics.get();
        services.clock = &clock;
        services.sleep = [](qint64) -> QCoro::Task<> { co_return; };
    }
    ~AudioRecordingNoteHostTest() override { QLocale::setDefault(QLocale::c()); }

    std::shared_ptr<Note> command()
    {
        return runTask(startOrStopRecordingNote(host, context, QStringLiteral("fr"), {}, services));
    }

    // Must stay above analytics: the recording service writes into this list, and members are
    // destroyed in reverse order, so the list outlives it.
    QStringList events;
    std::unique_ptr<AnalyticsService> analytics = makeRecordingAnalytics(events);
    NoteCreationServices services;
    AudioRecordingNoteHost host { *store };
};

TEST_F(AudioRecordingNoteHostTest, TheCommandRecordsIntoANewNoteAndTheStopStoresTheFileThere)
{
    EXPECT_FALSE(host.isRecording());
    const auto note = command();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->title(), QStringLiteral("Recording Mar 5"));
    EXPECT_TRUE(host.isRecording());
    EXPECT_TRUE(store->recording().isRecording());
    EXPECT_EQ(host.currentNote(), note);
    EXPECT_EQ(capture->starts, 1);

    // Again while it records: the same note comes back and no other is made.
    const QString file = tempFile(QStringLiteral("command.m4a"));
    // Queued before the second command because a stop takes the front of this list and gets
    // nothing when it is empty.
    capture->results.push_back(std::pair(success(file), 42.5));
    const auto stopped = command();
    EXPECT_EQ(stopped, note);
    EXPECT_EQ(capture->stops, 1);
    EXPECT_EQ(events.filter(QStringLiteral("track Note - Create ")).size(), 1);

    ASSERT_TRUE(waitUntil([&] { return transcribed.size() == 1; }));
    const auto stored = transcribed[0].recording;
    EXPECT_DOUBLE_EQ(stored->duration(), 42.5);
    EXPECT_TRUE(stored->localFileExists());
    EXPECT_EQ(recordingsOf(note).size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(host.isRecording());
}

TEST_F(AudioRecordingNoteHostTest, ARecordingThatCannotStartIsShownAndLeavesNoEmptyNote)
{
    const struct {
        const char* name;
        bool systemAudio;
        std::optional<QString> captureError;
        const char* reason;
    } cases[] = {
        { "no sound server", false, std::nullopt, "System audio capture is not available on this computer" },
        { "capture refused", true, QStringLiteral("stream refused"), "stream refused" },
    };
    // The first case has no engine error, so its message comes from the availability check; the
    // second passes that check and fails when the engine's start throws.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        systemAudio = c.systemAudio;
        capture->startError = c.captureError;
        QStringList shown;
        services.showError = [&](const QString& message) { shown << message; };
        const auto note = command();
        EXPECT_FALSE(note);
        EXPECT_FALSE(host.isRecording());
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0], QStringLiteral("Failed to start recording: ") + QString::fromLatin1(c.reason));
        FetchDescriptor<Note> all;
        EXPECT_TRUE(context.fetch(all).empty());
    }
}

TEST_F(AudioRecordingNoteHostTest, AFileForANoteThatWentAwayIsDropped)
{
    auto note = command();
    ASSERT_TRUE(note);
    const QString file = tempFile(QStringLiteral("orphan.m4a"));
    // The null note stands for one that is gone; the note still alive here must not get the file
    // in its place.
    host.handleRecordingCompletion(file, 3, nullptr, QStringLiteral("fr"), context);
    ASSERT_TRUE(
        waitUntil([&] { return !remote.named(QStringLiteral("Recording completion: note deallocated")).empty(); }));
    EXPECT_TRUE(transcribed.empty());
    EXPECT_TRUE(recordingsOf(note).empty());
}

} // namespace
} // namespace corvane::test
