/*
 * Checks how notes come into being: from a template, a calendar event, the record command or a
 * fetched transcript. The fixture fills one NoteCreationServices with a fake clock, recorded
 * analytics and lambdas that count syncs, and the tests hand it to the creating functions together
 * with a file-backed store in a temporary home. What a call did is then read from the returned
 * note, the context, the event lines and the counters. A fake host takes the recorder's place and
 * keeps the completion callback, so a test decides when a recording ends.
 */
#include "app/transcription/NoteCreation.h"

#include "app/models/SeriesFolderMemory.h"
#include "core/model/Note.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/util/Localized.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/Persistence.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"
#include "tests/support/TmpfsMount.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// A calendar event with just an id and a title.
UnifiedCalendarEvent creationEvent(const char* id, const char* title)
{
    UnifiedCalendarEvent event;
    event.id = QString::fromUtf8(id);
    event.title = QString::fromUtf8(title);
    return event;
}

// A recording coordinator that remembers what it was asked.
class FakeRecordingHost final : public RecordingNoteHost {
public:
    bool isRecording() const override { return recording; }
    std::shared_ptr<Note> currentNote() const override { return current; }
    void stopRecordingForNote(ModelContext&) override
    {
        ++stops;
        recording = false;
    }
    // Keeps the callback without calling it, so a recording lasts until the test invokes
    // `completion` itself. Setting `recording` makes the next record command take the stopping
    // branch, and the coroutine ends without suspending.
    QCoro::Task<> startRecording(std::shared_ptr<Note> note, std::optional<QString> language, Completion done) override
    {
        started = note;
        startLanguage = language;
        completion = std::move(done);
        recording = true;
        co_return;
    }
    void handleRecordingCompletion(const std::optional<QString>& file, double duration, std::shared_ptr<Note> note,
        const QString& language, ModelContext&) override
    {
        // Packs one completion into a line, such as "/tmp/a.m4a 12.5 Recording Mar 5 en"; a
        // missing file shows as "-". Title and language go in through one two-argument call, so a
        // percent marker inside the title is not taken for the language's place.
        completions << QStringLiteral("%1 %2 %3 %4").arg(file.value_or("-")).arg(duration).arg(note->title(), language);
    }

    bool recording = false;
    std::shared_ptr<Note> current;
    std::shared_ptr<Note> started;
    std::optional<QString> startLanguage;
    Completion completion;
    int stops = 0;
    QStringList completions;
};

// Members are initialised in declaration order, and the constructor depends on it: `events` must
// exist before the analytics that write to it, and `home` before the store whose path lies inside
// it.
class NoteCreationTest : public ::testing::Test {
protected:
    NoteCreationTest()
        : analytics(makeRecordingAnalytics(events))
        , store(CorvaneModelSchema::schema(),
              ModelConfiguration::file(home.dataHome() + QStringLiteral("/store/default.store")))
    {
        // Month names in titles such as "Week of Mar 5" depend on the default locale, which is
        // shared by the whole process. It is pinned here, and the destructor sets the C locale for
        // whatever runs next.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Noon on the fifth of March, local time.
        clock.setNow(QDateTime(QDate(2026, 3, 5), QTime(12, 0)));
        services.analytics = analytics.get();
        services.clock = &clock;
        services.scheduleSync = [this](ModelContext&) { ++syncs; };
        services.syncNow = [this](ModelContext&) { ++immediateSyncs; };
        // Filing needs two answers: the series is switched on, and a folder is known for it. This
        // one reads `filedSeries` at call time, so a test switches a series on by appending its
        // title; the folder lookup below knows just "Standup".
        services.isSeriesAutoFileEnabled = [this](const QString& title) { return filedSeries.contains(title); };
        services.seriesFolderId = [this](const QString& title) -> std::optional<QUuid> {
            return title == u"Standup" ? std::optional<QUuid>(seriesFolder) : std::nullopt;
        };
    }
    ~NoteCreationTest() override { QLocale::setDefault(QLocale::c()); }

    ModelContext& context() { return store.mainContext(); }
    // Keeps the lines that contain the creation event's prefix, in the order they were tracked, so
    // index 0 is the first note made and other analytics do not disturb the counts.
    QStringList created() const { return events.filter(QStringLiteral("track Note - Create ")); }

    TestHome home;
    QStringList events;
    std::unique_ptr<AnalyticsService> analytics;
    FakeClock clock;
    ModelContainer store;
    NoteCreationServices services;
    int syncs = 0;
    int immediateSyncs = 0;
    QStringList filedSeries;
    QUuid seriesFolder = QUuid::createUuid();
};

TEST_F(NoteCreationTest, TemplatesGiveTitlesBodiesAndTheirEvent)
{
    const QUuid workspace = QUuid::createUuid();
    const auto blank = createUntitledNote(NoteTemplate::blank, context(), std::nullopt, services);
    EXPECT_EQ(blank->title(), localized("service.untitled_note", "Untitled Note"));
    EXPECT_TRUE(blank->userNotes().isEmpty());
    const auto weekly = createUntitledNote(NoteTemplate::weeklyReview, context(), workspace, services);
    EXPECT_EQ(weekly->title(), QStringLiteral("Week of Mar 5"));
    EXPECT_TRUE(
        weekly->userNotes().startsWith(QStringLiteral("> 📅 **Weekly Review** — Reflect, learn, and plan ahead\n")));
    EXPECT_EQ(weekly->scope(), NoteScope::workspace);
    EXPECT_EQ(weekly->visibility(), NoteVisibility::workspace);
    EXPECT_EQ(weekly->workspaceId(), workspace);
    // Nothing in this test saves, so a clean context shows that createUntitledNote stores the note
    // itself.
    EXPECT_FALSE(context().hasChanges());

    ASSERT_EQ(created().size(), 2);
    EXPECT_TRUE(created()[0].contains("source=cmd_n"));
    EXPECT_TRUE(created()[0].contains("has_template=false"));
    // The template name is left out for a blank note, not sent as an empty value.
    EXPECT_FALSE(created()[0].contains("template_name"));
    EXPECT_TRUE(created()[1].contains("source=workspace_cmd_n"));
    EXPECT_TRUE(created()[1].contains("has_template=true"));
    EXPECT_TRUE(created()[1].contains("template_name=Week of Mar 5"));
}

TEST_F(NoteCreationTest, ACalendarEventFindsItsNoteOrGetsANewOne)
{
    // Linked already: that note, nothing new.
    auto linked = std::make_shared<Note>(QStringLiteral("Planning"), QString(), std::nullopt, QString(), std::nullopt,
        std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
    linked->setCalendarEventId(QStringLiteral("ev-1"));
    context().insert(linked);
    // Same title, made today and yesterday.
    auto today = std::make_shared<Note>(QStringLiteral("Review"), QString(), std::nullopt, QString(), std::nullopt,
        std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
    context().insert(today);
    FakeClock yesterdayClock;
    // 23:00 on the fourth is just thirteen hours before the fixture's noon on the fifth. The note
    // is still too old to be reused below, so the title match goes by calendar day and not by a
    // span of 24 hours.
    yesterdayClock.setNow(QDateTime(QDate(2026, 3, 4), QTime(23, 0)));
    auto old = std::make_shared<Note>(QStringLiteral("Retro"), QString(), std::nullopt, QString(), std::nullopt,
        std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, yesterdayClock);
    context().insert(old);
    context().save();

    EXPECT_EQ(noteForCalendarEvent(creationEvent("ev-1", "Planning"), context(), services), linked);
    EXPECT_EQ(noteForCalendarEvent(creationEvent("ev-2", "Review"), context(), services), today);
    // A note found by its title is returned as it is: it does not take over the event's id, and
    // neither an event line nor a sync follows.
    EXPECT_FALSE(today->calendarEventId().has_value());
    EXPECT_TRUE(created().isEmpty());
    EXPECT_EQ(syncs, 0);

    const auto retro = noteForCalendarEvent(creationEvent("ev-3", "Retro"), context(), services);
    ASSERT_TRUE(retro);
    EXPECT_NE(retro, old);
    EXPECT_EQ(retro->calendarEventId(), QStringLiteral("ev-3"));
    // No series is switched on yet, and the lookup has no folder for "Retro" either, so the new
    // note stays unfiled.
    EXPECT_FALSE(retro->folderId().has_value());

    filedSeries << QStringLiteral("Standup");
    const auto standup = noteForCalendarEvent(creationEvent("ev-4", "Standup"), context(), services);
    EXPECT_EQ(standup->folderId(), seriesFolder);
    EXPECT_FALSE(context().hasChanges());
    // One sync for each of the two notes made, Retro and Standup; the two that were found added
    // none.
    EXPECT_EQ(syncs, 2);
    ASSERT_EQ(created().size(), 2);
    EXPECT_TRUE(created()[0].contains("source=calendar"));
}

TEST_F(NoteCreationTest, TheApplicationsServicesFileSeriesByTheRememberedFolder)
{
    // Starts from the application's own services and replaces the analytics, the clock and the
    // sync, so the two series lookups under test remain the real ones that read the user defaults.
    NoteCreationServices standard = NoteCreationServices::standard();
    standard.analytics = analytics.get();
    standard.clock = &clock;
    standard.scheduleSync = services.scheduleSync;
    UserDefaults& defaults = UserDefaults::standard();
    SeriesFolderMemory::setSeriesFolderId(QStringLiteral("Standup"), seriesFolder, defaults);
    SeriesFolderMemory::setSeriesFolderId(QStringLiteral("Retro"), seriesFolder, defaults);
    // The key differs from the event's title "Standup" in case and by a trailing blank, and must
    // still match it.
    SeriesFolderMemory::setSeriesAutoFileEnabled(QStringLiteral("standup "), true, defaults);

    // Filing is on for the series (its title matched loosely) and a folder is known.
    const auto standup = noteForCalendarEvent(creationEvent("ev-1", "Standup"), context(), standard);
    ASSERT_TRUE(standup);
    EXPECT_EQ(standup->folderId(), seriesFolder);
    // A folder is known but filing was never turned on.
    const auto retro = noteForCalendarEvent(creationEvent("ev-2", "Retro"), context(), standard);
    ASSERT_TRUE(retro);
    EXPECT_FALSE(retro->folderId().has_value());
}

TEST_F(NoteCreationTest, TheRecordingCommandStartsIntoANewNoteOrStops)
{
    FakeRecordingHost host;
    // Answers at once, so a pause inside the record command costs no real time.
    services.sleep = [](qint64) -> QCoro::Task<> { co_return; };
    const auto note = runTask(startOrStopRecordingNote(host, context(), QStringLiteral("en"), std::nullopt, services));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->title(), QStringLiteral("Recording Mar 5"));
    EXPECT_EQ(note->scope(), NoteScope::personal);
    EXPECT_EQ(host.started, note);
    EXPECT_EQ(host.startLanguage, QStringLiteral("en"));
    ASSERT_EQ(created().size(), 1);
    EXPECT_TRUE(created()[0].contains("source=sidebar"));
    // The new note is sent to the server like any other, not only once transcribed.
    EXPECT_EQ(syncs, 1);

    // The test ends the recording by hand. The callback receives just a file and a length; the
    // note and the language "en" in the resulting line were kept from the start of the recording.
    host.completion(QStringLiteral("/tmp/a.m4a"), 12.5);
    EXPECT_EQ(host.completions, QStringList { QStringLiteral("/tmp/a.m4a 12.5 Recording Mar 5 en") });

    // While it records: the command stops it and answers its note.
    host.current = note;
    // The first call left `recording` true, so the same command now stops, returns the host's
    // current note and makes no further one.
    const auto stopped
        = runTask(startOrStopRecordingNote(host, context(), QStringLiteral("en"), std::nullopt, services));
    EXPECT_EQ(stopped, note);
    EXPECT_EQ(host.stops, 1);
    EXPECT_EQ(created().size(), 1);

    // Stopping cleared `recording`, so this third call starts again. `current` is still set, which
    // shows that isRecording decides the branch. The workspace id changes both the note's scope
    // and the tracked source.
    const auto team
        = runTask(startOrStopRecordingNote(host, context(), QStringLiteral("en"), QUuid::createUuid(), services));
    EXPECT_EQ(team->scope(), NoteScope::workspace);
    EXPECT_TRUE(created().back().contains("source=workspace_record"));
}

// Record on a store whose disk is full: the note cannot be kept, so nothing
// records, and the user is told why instead of seeing nothing happen.
TEST_F(NoteCreationTest, ARecordingOnAFullDiskSaysWhyAndLeavesNoNote)
{
    TmpfsMount disk(home.path() + QStringLiteral("/small"), 4 * 1024 * 1024);
    // Mounting depends on the rights of the machine running this, so the test is skipped there
    // instead of failing.
    if (!disk.isMounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << disk.failure().toStdString();
    ModelContainer full(CorvaneModelSchema::schema(), ModelConfiguration::file(disk.folder() + "/default.store"));
    // This local name hides the fixture's context() for the rest of the test; all the work below
    // goes to the small disk's store.
    ModelContext& context = full.mainContext();
    // The store's log and shared memory exist before the disk fills, as in
    // an application that has been running.
    auto before = std::make_shared<Note>();
    before->setTitle(QStringLiteral("Before"));
    context.insert(before);
    context.save();
    ASSERT_TRUE(disk.fill());

    FakeRecordingHost host;
    services.sleep = [](qint64) -> QCoro::Task<> { co_return; };
    QStringList shown;
    services.showError = [&](const QString& message) { shown << message; };
    const auto note = runTask(startOrStopRecordingNote(host, context, QStringLiteral("en"), std::nullopt, services));

    EXPECT_FALSE(note);
    EXPECT_FALSE(host.started);
    EXPECT_EQ(shown,
        QStringList { QStringLiteral("Not enough free disk space to start recording. Free up space and try again.") });
    // The note that could not be saved must also leave the context, or the next successful save
    // would write it after all.
    EXPECT_FALSE(context.hasChanges());
    // Space is given back before the fetch, so the single note found shows that the failed one
    // does not reappear once writing is possible again.
    disk.unfill();
    FetchDescriptor<Note> all;
    const auto notes = context.fetch(all);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.front()->title(), QStringLiteral("Before"));
}

TEST_F(NoteCreationTest, AYouTubeNoteIsMadeOnlyFromText)
{
    const TranscriptData data { QStringLiteral("Talk"), QStringLiteral("Hello"), QStringLiteral("v"), {}, {} };
    ASSERT_TRUE(createYouTubeNote(data, context(), services));
    EXPECT_TRUE(created().back().contains("source=youtube"));
    EXPECT_EQ(immediateSyncs, 1);
    // The text is not empty and not even blank, yet it counts as having no words, so no note and
    // no event result.
    const TranscriptData empty { QStringLiteral("Empty"), QStringLiteral(" >> "), QStringLiteral("e"), {}, {} };
    EXPECT_FALSE(createYouTubeNote(empty, context(), services));
    EXPECT_EQ(created().size(), 1);
}

TEST_F(NoteCreationTest, MainQueueWorkRunsLater)
{
    bool ran = false;
    runOnMainQueue([&] { ran = true; });
    // The work must not run inside the call. It needs a turn of the event loop, which waitUntil
    // provides.
    EXPECT_FALSE(ran);
    EXPECT_TRUE(waitUntil([&] { return ran; }));
}

} // namespace
} // namespace corvane::test
