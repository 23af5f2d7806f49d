/*
 * Drives the command that starts or stops a recording note, with the store's coordinator behind
 * the host and a fake capture engine. The first call makes a note and records into it; the next
 * one stops, and the file is then stored on that note and passed on for transcription. Storing
 * finishes after the command returns, so the tests wait for its result before checking.
 */
#include "app/recording/AudioRecordingNoteHost.h"

#include "app/recording/RecordingModel.h"
#include "core/telemetry/AnalyticsService.h"
#include "tests/app/models/RootStoreFixture.h"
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
        // The expected title "Recording Mar 5" depends on this locale and on the clock set below.
        // The default locale is process-wide, so the destructor puts the C locale back for later
        // tests.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        clock.setNow(QDateTime(QDate(2026, 3, 5), QTime(12, 0)));
        services.analytics = analytics.get();
        services.clock = &clock;
        // Returns at once, so waits during note creation cost no time.
        services.sleep = [](qint64) -> QCoro::Task<> { co_return; };
    }
    ~AudioRecordingNoteHostTest() override { QLocale::setDefault(QLocale::c()); }

    std::shared_ptr<Note> command()
    {
        return runTask(startOrStopRecordingNote(host, context, QStringLiteral("fr"), {}, services));
    }

    // Declared before analytics, whose initializer uses it.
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
    // Queued before the command, because the stop takes its file and duration from here.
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
    // The recording has its local file while the temporary one is gone.
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(host.isRecording());
}

TEST_F(AudioRecordingNoteHostTest, AFileForANoteThatWentAwayIsDropped)
{
    auto note = command();
    ASSERT_TRUE(note);
    const QString file = tempFile(QStringLiteral("orphan.m4a"));
    host.handleRecordingCompletion(file, 3, nullptr, QStringLiteral("fr"), context);
    // The log line marks the end of the handling; without waiting for it, the empty checks could
    // pass too early.
    ASSERT_TRUE(
        waitUntil([&] { return !remote.named(QStringLiteral("Recording completion: note deallocated")).empty(); }));
    EXPECT_TRUE(transcribed.empty());
    EXPECT_TRUE(recordingsOf(note).empty());
}

} // namespace
} // namespace corvane::test
