/*
 * Draws real widgets over a seeded note and writes each one to PNG files, one light and one dark
 * picture per view. The fixture supplies the folder, the note and its transcript; the test then
 * prepares jobs, a meeting and tags once and goes through both themes, building the widgets anew
 * after each change of theme. Checks cover only that data loaded, the tag popover opened and the
 * files were written, so the pictures are the real result. Theme and default locale belong to the
 * whole process, which is why the destructor sets both again.
 */
#include "app/look/WorkspaceStyle.h"
#include "app/ui/common/JobRowView.h"
#include "app/ui/note/MeetingDetailView.h"
#include "app/ui/note/TagViews.h"
#include "app/ui/transcriptions/TranscriptionListView.h"
#include "core/model/LocalTranscription.h"
#include "core/model/NoteRecording.h"
#include "core/model/OrganizationStore.h"

#include "tests/app/ui/library/LibraryFixture.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {
namespace {

using Status = TranscriptionStatus;
using Version = TranscriptTextVersion;

// A meeting's transcript raw, enhanced and by speaker, job rows of every
// group, the meeting page and the tag picker, drawn light and dark into PNGs
// for review (CORVANE_GALLERY_DIR, else a folder in the temporary folder).
class ReadingGallery : public test::LibraryFixture {
protected:
    // Text formatted through the default locale comes out in US English on every machine, so
    // pictures from different machines can be compared.
    ReadingGallery() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~ReadingGallery() override
    {
        QLocale::setDefault(m_locale);
        Theme::shared().setPreference(AppTheme::system);
    }

    // Every segment lasts 12 seconds, so one that starts at 65 ends at 77.
    static StoredSegment segment(double start, const char* speaker, const char* text)
    {
        StoredSegment s;
        s.start = start;
        s.end = start + 12;
        s.text = QString::fromUtf8(text);
        s.speaker = QString::fromLatin1(speaker);
        return s;
    }

    void seedTranscript()
    {
        auto recording = std::make_shared<NoteRecording>(1860, 0, std::nullopt, clock);
        note->addToRecordings(recording);
        // The raw text and the cleaned text differ in wording, punctuation and Markdown, so a view
        // that showed the wrong version would stand out in the picture.
        auto transcription = std::make_shared<LocalTranscription>(
            QStringLiteral("so um the launch is on track we moved the the beta to **march** and\n"
                           "marketing needs the copy by friday ok"),
            clock);
        transcription->setCleanedText(QStringLiteral(
            "The launch is on track. We moved the beta to **March**, and marketing needs the copy by "
            "*Friday*.\n\n- Beta invites go out on `March 3`\n- See [the plan](https://example.com/plan)"));
        // Two segments in a row share a speaker, then the speaker changes twice. The last start,
        // 3725.4 seconds, is 1 hour, 2 minutes and 5.4 seconds in, so the views also have to show
        // a time beyond an hour.
        transcription->setSegments({ segment(0, "speaker_0", "So the launch is on track."),
            segment(14, "speaker_0", "We moved the beta to March."),
            segment(65, "speaker_1", "Marketing needs the copy by Friday."),
            segment(3725.4, "speaker_2", "I can have a draft on Wednesday.") });
        transcription->setStatus(Status::enhanced);
        recording->setTranscription(transcription);
        context().save();
    }

    QString save(QWidget& widget, const QString& name, const char* theme) const
    {
        // Handling one event can post another, for instance a layout request followed by a
        // repaint, so the queue is run three times before the grab.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        const QString path = QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name, QLatin1String(theme)));
        // A failed write is reported with its path but does not end the test, so the remaining
        // pictures are still made.
        EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
        return path;
    }

    static QueuedJob job(TranscriptionJobStatus status, const char* name, int progress, const QDateTime& now)
    {
        QueuedJob j;
        j.id = QUuid::createUuid();
        j.fileName = QString::fromUtf8(name);
        j.fileSize = 48'200'000;
        j.status = status;
        j.progress = progress;
        j.createdAt = now.addSecs(-900);
        j.startedAt = now.addSecs(-120);
        return j;
    }

    QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR", QDir::temp().filePath("corvane-gallery"));
    std::shared_ptr<Note> note = addNote(QStringLiteral("Launch planning"));

private:
    // Member initialisers run before the constructor body, so this holds the default locale as it
    // was before US English replaced it. Setting the locale in an earlier initialiser would lose
    // it.
    QLocale m_locale = QLocale();
};

TEST_F(ReadingGallery, RendersTranscriptsJobRowsMeetingPageAndTagPicker)
{
    QDir().mkpath(folder);
    seedTranscript();
    UserDefaults tagDefaults(home.path() + QStringLiteral("/organization.defaults"));
    OrganizationStore tags(tagDefaults, clock);
    // Empties the store first, so the picker lists just the three tags created below.
    tags.setTags({});
    const MeetingTag client = tags.createTag(QStringLiteral("Client"), TagColor::blue, QStringLiteral("person.2"));
    tags.createTag(QStringLiteral("Roadmap"), TagColor::purple, QStringLiteral("map"));
    tags.createTag(QStringLiteral("Urgent"), TagColor::red, QStringLiteral("flame.fill"));

    QList<QueuedJob> jobs { job(TranscriptionJobStatus::transcribing, "Quarterly planning with the sales team.m4a", 42,
                                clock.now()),
        job(TranscriptionJobStatus::pending, "Standup.m4a", 0, clock.now()),
        job(TranscriptionJobStatus::enhanced, "Customer interview.mp3", 100, clock.now()),
        job(TranscriptionJobStatus::failed, "Board call.wav", 30, clock.now()) };
    // These indexes follow the order of the list above: 2 is the enhanced job and 3 the failed
    // one. Reordering the list means changing them too.
    jobs[2].completedAt = clock.now().addSecs(-25 * 60);
    jobs[3].error = QStringLiteral("The network connection was lost.");

    MeetingItem meeting;
    meeting.id = QUuid::createUuid();
    meeting.title = QStringLiteral("Launch planning");
    meeting.date = clock.now().addDays(-1);
    meeting.duration = 1860;
    meeting.participantCount = 5;
    meeting.summary = QStringLiteral("## Decisions\n- Beta moves to **March 3**\n- Copy due *Friday*\n\n"
                                     "1. Draft the announcement\n2. Review with legal");
    meeting.actionItems = { { QUuid::createUuid(), QStringLiteral("Send the beta invites"), QStringLiteral("Ana"),
                                clock.now().addDays(1), false },
        { QUuid::createUuid(), QStringLiteral("Book the review"), QString(), std::nullopt, true } };
    meeting.tagIds = { client.id };

    for (auto [theme, name] : { std::pair { AppTheme::light, "light" }, std::pair { AppTheme::dark, "dark" } }) {
        // The preference has to change before the scheme is read and the widgets are built,
        // because the row background below takes its tint from that scheme.
        Theme::shared().setPreference(theme);
        const ColorScheme scheme = Theme::shared().colorScheme();

        TranscriptionListView transcript(note);
        transcript.resize(720, 460);
        transcript.show();
        // The segments reach the model some time after the view is shown. Without this wait the
        // first pictures could be taken of a transcript that has not loaded.
        ASSERT_TRUE(test::waitUntil([&] { return transcript.model().hasMultipleSpeakers(); }));
        for (auto [version, label] :
            { std::pair { Version::raw, "transcript-raw" }, std::pair { Version::improved, "transcript-enhanced" },
                std::pair { Version::speakers, "transcript-speakers" } }) {
            transcript.model().setTextVersion(version);
            save(transcript, QString::fromLatin1(label), name);
        }

        QWidget rows;
        rows.setAutoFillBackground(true);
        QPalette palette = rows.palette();
        palette.setColor(QPalette::Window, workspaceChromeTint(scheme));
        rows.setPalette(palette);
        auto* layout = new QVBoxLayout(&rows);
        for (const QueuedJob& j : jobs)
            layout->addWidget(new JobRowView(j, {}, {}, {}, clock, &rows));
        // The height comes from the layout's size hint, so it can only be asked for once all rows
        // have been added.
        rows.resize(520, rows.sizeHint().height());
        rows.show();
        save(rows, QStringLiteral("job-rows"), name);

        MeetingDetailView page(
            meeting, { [](const QSet<QUuid>&) {}, [](bool) {}, [](const QString&) {}, {}, {} }, clock, &tags);
        page.resize(900, 680);
        page.show();
        save(page, QStringLiteral("meeting-page"), name);

        // The tag picker as the page shows it: in its popover.
        ASSERT_TRUE(page.addTagButton());
        page.addTagButton()->click();
        TagPicker* picker = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            // Looked up again on every poll, since the picker may not exist until the click has
            // been handled.
            picker = page.findChild<TagPicker*>();
            return picker && picker->isVisible();
        }));
        // Grabs the top-level widget around the picker, so the popover's frame is in the picture
        // as well as its content.
        save(*picker->window(), QStringLiteral("tag-picker"), name);
    }
}

} // namespace
} // namespace corvane
