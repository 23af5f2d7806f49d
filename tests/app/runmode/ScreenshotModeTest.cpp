/*
 * Checks what screenshot mode prepares before pictures are taken: the content language, the output
 * folder and a store filled with demo notes. The small text and folder helpers are tested alone,
 * and their effect is then seen again in the seeded store. Seeding runs with a fixed time and a
 * fixed edit delay, so folders, notes, recordings and transcriptions can be compared exactly.
 * Further tests cover the default random delay and the error raised when no demo content is found.
 */
#include "app/runmode/ScreenshotMode.h"

#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/model/NoteRecording.h"
#include "core/model/NoteRevision.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The first preferred language decides, cut at its first hyphen and lowercased: "de-CH" before
// "en-US" gives "de". An empty list and a name such as "C", which is no two-letter code, both give
// "en".
TEST(ScreenshotMode, LanguageFromThePreferredLanguages)
{
    const QList<std::pair<QStringList, QString>> cases = {
        { { "de-CH", "en-US" }, "de" },
        { { "zh-Hans-CN" }, "zh" },
        { { "pt-BR" }, "pt" },
        { { "EN" }, "en" },
        { {}, "en" },
        { { "C" }, "en" },
    };
    for (const auto& [languages, expected] : cases)
        EXPECT_EQ(screenshotLanguage(languages), expected) << languages.join(',').toStdString();
    // Without an argument the result depends on the machine, so only its length can be checked.
    EXPECT_EQ(screenshotLanguage().size(), 2);
}

// The flag decides whether subfolders are used at all. When it is false, language and theme are
// ignored even if given; when it is true, the language folder comes first and the theme folder
// follows only if a theme is set.
TEST(ScreenshotMode, OutputDirectory)
{
    const QString desktop = QStringLiteral("/home/ada/Desktop");
    EXPECT_EQ(screenshotOutputDirectory(desktop, false, "de", AppTheme::dark), "/home/ada/Desktop/CorvaneScreenshots");
    EXPECT_EQ(screenshotOutputDirectory(desktop, true, "de", std::nullopt), "/home/ada/Desktop/CorvaneScreenshots/de");
    EXPECT_EQ(screenshotOutputDirectory(desktop, true, "de", AppTheme::light),
        "/home/ada/Desktop/CorvaneScreenshots/de/light");
    EXPECT_EQ(
        screenshotOutputDirectory(desktop, true, "en", AppTheme::dark), "/home/ada/Desktop/CorvaneScreenshots/en/dark");
    EXPECT_TRUE(screenshotOutputDirectory().endsWith("CorvaneScreenshots"));
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

MockLocalizedData::MockNoteData mockNote(const QString& title)
{
    MockLocalizedData::MockNoteData note;
    note.title = title;
    note.tags = { "demo" };
    note.durationMinutes = 45;
    note.daysAgo = 2;
    note.markdown = "# Heading\n- list_item > quote\nre-use **bold**\\nnext";
    note.transcription = "Plain transcript";
    // Written with a capital on purpose: it differs from "meeting" only in case, which the
    // provider check depends on.
    note.audioSource = "Meeting";
    return note;
}

MockLocalizedData demoData(int noteCount)
{
    MockLocalizedData data;
    data.folders = { "Work", "Personal", "Learning" };
    for (int i = 0; i < noteCount; ++i)
        data.notes.append(mockNote(QStringLiteral("Note %1").arg(i)));
    return data;
}

// Looks a note up by title, so tests do not depend on fetch order. It returns null when no note
// matches; ask only for titles that were seeded.
std::shared_ptr<Note> noteTitled(ModelContext& context, const QString& title)
{
    for (const auto& note : context.fetch<Note>())
        if (note->title() == title)
            return note;
    return nullptr;
}

TEST(ScreenshotMode, PlainTextAndFolderKeys)
{
    // The marks #, -, _, > and * are deleted wherever they stand, even inside words, while the
    // spaces around them stay: "snake_case > *b*" becomes "snakecase  b" with two spaces. A real
    // line break is kept, and a written-out \n turns into one space.
    EXPECT_EQ(screenshotPlainText("# Heading\n- item\nre-use snake_case > *b*\\nnext"),
        " Heading\n item\nreuse snakecase  b next");
    // Folders are assigned by note position. Index 17 is the last with an entry of its own here;
    // from 18 on the answer is "work", however large the index.
    EXPECT_EQ(screenshotFolderKey(0), "work");
    EXPECT_EQ(screenshotFolderKey(2), "learning");
    EXPECT_EQ(screenshotFolderKey(17), "personal");
    EXPECT_EQ(screenshotFolderKey(18), "work");
    EXPECT_EQ(screenshotFolderKey(400), "work");
}

TEST(ScreenshotMode, SeedsTheDemoStore)
{
    MockLocalizedData data = demoData(20);
    // One meeting with three segments and no summary.
    data.notes[0].audioSource = "meeting";
    data.notes[0].segments
        = QList<MockLocalizedData::SegmentData> { { "Ana", "One." }, { "Ben", "Two." }, { "Ana", "Three." } };
    data.notes[0].cleanedText = "Cleaned";
    // An empty segment list counts as none.
    data.notes[1].segments = QList<MockLocalizedData::SegmentData> {};
    // The expected summary for this note is nullopt, as a summary is kept only when there are
    // segments. Note 3 has one segment and keeps its summary.
    data.notes[1].summary = "ignored without segments";
    data.notes[3].segments = QList<MockLocalizedData::SegmentData> { { "Ana", "Only" } };
    data.notes[3].summary = "Summary";

    const QDateTime now(QDate(2026, 6, 1), QTime(10, 0), Qt::UTC);
    // Fixing the time and the edit delay of 1800 seconds makes every date below predictable. The
    // container must outlive the context reference taken from it.
    auto container = makeScreenshotModelContainer(data, { "de", now, [] { return 1800.0; } });
    ModelContext& context = container->mainContext();

    const auto folders = context.fetch<NoteFolder>();
    ASSERT_EQ(folders.size(), 3u);
    // Keyed by name, so the checks do not rely on the order in which folders are fetched.
    QMap<QString, std::shared_ptr<NoteFolder>> byName;
    for (const auto& folder : folders) {
        byName.insert(folder->name(), folder);
        EXPECT_EQ(folder->syncStatusRaw(), "synced");
        EXPECT_EQ(folder->scopeRaw(), QString("personal"));
    }
    EXPECT_EQ(byName["Work"]->icon(), "briefcase");
    EXPECT_EQ(byName["Personal"]->colorHex(), "10B981");
    EXPECT_EQ(byName["Learning"]->sortOrder(), 2);

    ASSERT_EQ(context.fetchCount<Note>(), 20);
    EXPECT_EQ(noteTitled(context, "Note 18")->folderId(), byName["Work"]->id());
    EXPECT_EQ(noteTitled(context, "Note 19")->folderId(), byName["Work"]->id());
    EXPECT_EQ(noteTitled(context, "Note 2")->folderId(), byName["Learning"]->id());
    EXPECT_EQ(noteTitled(context, "Note 4")->folderId(), byName["Personal"]->id());

    // A plain note: transcript from "transcription", provider by exact "meeting".
    const auto plain = noteTitled(context, "Note 1");
    EXPECT_EQ(plain->syncStatusRaw(), "synced");
    EXPECT_EQ(plain->scopeRaw(), QString("personal"));
    EXPECT_EQ(plain->visibilityRaw(), QString("private"));
    EXPECT_EQ(plain->userNotesMarkdown(), data.notes[1].markdown);
    EXPECT_EQ(plain->userNotes(), " Heading\n listitem  quote\nreuse bold next");
    EXPECT_TRUE(plain->serverId().has_value());
    EXPECT_EQ(plain->tags(), QStringList { "demo" });
    // Two days ago is 2 × 86,400 = 172,800 seconds before now. The edit delay is added to the
    // creation time, not subtracted from now.
    EXPECT_EQ(plain->createdAt().secsTo(now), 172800);
    EXPECT_EQ(plain->createdAt().secsTo(plain->updatedAt()), 1800);
    EXPECT_EQ(plain->summary(), std::nullopt);
    EXPECT_EQ(plain->summaryGeneratedAt(), std::nullopt);
    ASSERT_EQ(plain->recordings().size(), 1u);
    const auto recording = plain->recordings().front();
    // The 45 minutes of the demo note are stored as 45 × 60 = 2700 seconds, and the transcription
    // below repeats them as its audio length.
    EXPECT_DOUBLE_EQ(recording->duration(), 2700.0);
    EXPECT_EQ(recording->language(), QString("de"));
    EXPECT_EQ(recording->recordedAt(), plain->createdAt());
    EXPECT_EQ(recording->audioSourceRaw(), QString("Meeting"));
    EXPECT_EQ(recording->serverId(), recording->id());
    EXPECT_EQ(recording->localFilePath(), std::nullopt);
    const auto transcription = recording->transcription();
    ASSERT_TRUE(transcription);
    EXPECT_EQ(transcription->statusRaw(), "completed");
    EXPECT_EQ(transcription->text(), "Plain transcript");
    // The note's source is "Meeting", and the comparison is case-sensitive, so it counts as local.
    // Note 0 has "meeting" and gets "Cloud".
    EXPECT_EQ(transcription->providerRaw(), QString("Local"));
    EXPECT_EQ(transcription->startedAt(), plain->createdAt());
    EXPECT_EQ(plain->createdAt().secsTo(*transcription->completedAt()), 60);
    EXPECT_EQ(transcription->audioDuration(), 2700.0);
    EXPECT_EQ(transcription->language(), QString("de"));
    EXPECT_TRUE(transcription->segments().isEmpty());
    EXPECT_EQ(transcription->cleanedText(), std::nullopt);

    // The meeting: 30 s slots, texts joined, enhanced, summary stamped even without one.
    const auto meeting = noteTitled(context, "Note 0");
    const auto meetingText = meeting->recordings().front()->transcription();
    EXPECT_EQ(meetingText->statusRaw(), "enhanced");
    EXPECT_EQ(meetingText->providerRaw(), QString("Cloud"));
    EXPECT_EQ(meetingText->text(), "One. Two. Three.");
    EXPECT_EQ(meetingText->cleanedText(), QString("Cleaned"));
    const auto segments = meetingText->segments();
    ASSERT_EQ(segments.size(), 3);
    for (int k = 0; k < 3; ++k) {
        // Ids count from 0 and each slot starts where the one before ends: segment 1 runs from 30
        // to 60 seconds. The slots do not depend on the length of the text.
        EXPECT_EQ(segments[k].id, k);
        EXPECT_DOUBLE_EQ(segments[k].start, 30.0 * k);
        EXPECT_DOUBLE_EQ(segments[k].end, 30.0 * (k + 1));
    }
    EXPECT_EQ(segments[1].speaker, QString("Ben"));
    EXPECT_EQ(meeting->summary(), std::nullopt);
    EXPECT_EQ(meeting->createdAt().secsTo(*meeting->summaryGeneratedAt()), 120);
    EXPECT_EQ(noteTitled(context, "Note 3")->summary(), QString("Summary"));

    // Everything was saved: a second context sees it, and no revision was made.
    auto other = container->makeContext();
    EXPECT_EQ(other->fetchCount<Note>(), 20);
    EXPECT_EQ(other->fetchCount<LocalTranscription>(), 20);
    EXPECT_EQ(other->fetchCount<NoteRevision>(), 0);
}

// No delay function is passed, so the seeder picks its own. Only the range can be checked: an edit
// is never before the creation and at most 3,600,000 milliseconds after it.
TEST(ScreenshotMode, RandomEditTimesStayWithinTheHour)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto container = makeScreenshotModelContainer(demoData(12), { "en", now, {} });
    for (const auto& note : container->mainContext().fetch<Note>()) {
        const qint64 offset = note->createdAt().msecsTo(note->updatedAt());
        EXPECT_GE(offset, 0);
        EXPECT_LE(offset, 3600 * 1000);
    }
}

TEST(ScreenshotMode, NoDemoContentStopsWithTheFileNamed)
{
    // Test programs run outside a bundle, so no mock data file exists.
    try {
        makeScreenshotModelContainer();
        // Reached only if seeding succeeds. The failure is recorded and the test returns; it is
        // not thrown, so the handler below does not see it.
        FAIL() << "no error";
    } catch (const std::exception& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains("mock-data-en.json")) << error.what();
    }
}

} // namespace
} // namespace corvane
