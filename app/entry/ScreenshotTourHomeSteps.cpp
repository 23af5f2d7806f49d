/*
 * Appends the steps for the home page, the list screens, dictation and a meeting's page, and makes
 * the demo content they show. The add functions only store closures; the jobs, meetings, notes and
 * dictation records are made when a closure runs. The dictation steps share one demo object, which
 * remembers what it added and which rules it replaced. The meeting-page step uses that memory to
 * undo the dictation changes and also empties the job queue, so it belongs after the dashboard and
 * dictation steps. Pictures of the pill states and the tag popover are saved by timers, so the
 * event loop must keep running after those steps.
 */
#include "app/entry/ScreenshotTourScene.h"

#include "app/dictation/DictationPillState.h"
#include "app/dictation/DictationReplacementService.h"
#include "app/dictation/DictationService.h"
#include "app/models/NavigationCoordinator.h"
#include "app/overlay/UnifiedDictationPillView.h"
#include "app/transcription/TranscriptionJobQueue.h"
#include "app/ui/dictation/DictationView.h"
#include "app/ui/lists/AllTasksView.h"
#include "app/ui/note/MeetingDetailView.h"
#include "app/ui/shell/MainAppWindowContent.h"
#include "core/model/Note.h"

#include <QDir>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <memory>

namespace corvane {

namespace {

// Every state group of the job list, over the window's queue.
void showDemoJobs(MainAppView& view)
{
    TranscriptionJobQueue* queue = view.jobQueue();
    if (!queue)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    // Fills what the jobs have in common; the finished and the failed one get their extra fields
    // below. The URL points into the temp folder, but no file is created there, so the size is set
    // by hand.
    auto job = [&](TranscriptionJobStatus status, const char* name, int progress) {
        QueuedJob j;
        j.id = QUuid::createUuid();
        j.fileURL = QUrl::fromLocalFile(QDir::temp().filePath(QString::fromUtf8(name)));
        j.fileName = QString::fromUtf8(name);
        j.fileSize = 48'200'000;
        j.status = status;
        j.progress = progress;
        j.createdAt = now.addSecs(-900);
        j.startedAt = now.addSecs(-120);
        return j;
    };
    // The order counts: index 2, the interview, gets a result below, and index 3, the board call,
    // gets an error.
    QList<QueuedJob> jobs { job(TranscriptionJobStatus::transcribing, "Quarterly planning with the sales team.m4a", 42),
        job(TranscriptionJobStatus::uploading, "Standup.m4a", 12),
        job(TranscriptionJobStatus::enhanced, "Customer interview.mp3", 100),
        job(TranscriptionJobStatus::failed, "Board call.wav", 30) };
    jobs[2].startedAt = now.addSecs(-27 * 60);
    jobs[2].completedAt = now.addSecs(-25 * 60);
    // Both the raw and the enhanced text are filled in, as for a job that has been through both
    // stages.
    TranscriptionResult interview;
    interview.text
        = QStringLiteral("so we tried three vendors and um the second one was the only one that shipped on time");
    interview.enhancedText = QStringLiteral("We tried three vendors; only the second one shipped on time.");
    interview.duration = 1724;
    jobs[2].result = interview;
    jobs[3].error = QStringLiteral("The network connection was lost.");
    // Handed over in one call once results and error are in place. The meeting-page step later
    // passes an empty list to clear these rows.
    queue->setJobs(jobs);
}

// The home page with the meeting list of a signed-in user: one meeting still
// being recorded, or (filtered) a folder's meetings.
void showDemoDashboard(MainAppWindowContent& content, bool filtered)
{
    DashboardView* dashboard = content.dashboard();
    if (!dashboard)
        return;
    auto meeting = [](const char* title, bool live, double duration, int participants) {
        MeetingItem item;
        item.id = QUuid::createUuid();
        item.title = QString::fromUtf8(title);
        // The start is put back by the duration, so a live meeting's start and length agree: 1325
        // seconds means it began 22 minutes and 5 seconds ago. The finished meetings therefore end
        // at the present moment.
        item.date = QDateTime::currentDateTime().addSecs(-qint64(duration));
        item.duration = duration;
        item.isLive = live;
        item.participantCount = participants;
        return item;
    };
    QList<MeetingItem> meetings { meeting("Customer interview — Northwind", false, 2710, 3),
        meeting("Renewal call with Contoso", false, 1960, 4) };
    // Put in front, so the live meeting leads the list; the filtered view goes without it.
    if (!filtered)
        meetings.prepend(meeting("Weekly product sync", true, 1325, 6));
    // No value means no filter, which is different from a filter with an empty name. The optional
    // is spelled out because a string and nullopt have no common type for the conditional.
    dashboard->model().setMeetings(
        meetings, filtered ? std::optional<QString>(QStringLiteral("Customer calls")) : std::nullopt);
    // Back to the top, since the job-rows step before the filtered view leaves the page at its
    // foot.
    dashboard->scrollArea()->verticalScrollBar()->setValue(0);
}

// The home page scrolled down to its recent notes, or to its foot.
void scrollDashboard(MainAppWindowContent& content, bool toRecentNotes)
{
    DashboardView* dashboard = content.dashboard();
    if (!dashboard)
        return;
    QScrollBar* bar = dashboard->scrollArea()->verticalScrollBar();
    // A null target stands for the foot of the page. Recent notes that are hidden take the same
    // branch as a request for the foot.
    QWidget* target = toRecentNotes ? dashboard->recentNotes() : nullptr;
    // Leaves 24 pixels above the section, but never goes past the end: with a maximum of 700, a
    // section at 500 gives 476 and one at 900 gives 700.
    if (target && target->isVisible())
        bar->setValue(std::min(bar->maximum(), target->y() - 24));
    else
        bar->setValue(bar->maximum());
}

} // namespace

// What the dictation steps add to the defaults the tour runs with, taken out
// again once they are shot.
struct DictationDemo {
    // Ids of the records added to the shared service, so that exactly these are deleted later and
    // the user's own stay.
    QList<QUuid> records;
    // Empty until the demo rules are set. That tells "nothing was replaced" apart from "the user
    // had no rules", which is a saved empty list.
    std::optional<QList<DictationReplacementRule>> savedRules;
    // Turns null by itself if the pill is destroyed elsewhere, so taking it out never deletes it
    // twice.
    QPointer<UnifiedDictationPillView> pill;

    void addHistory()
    {
        const QDateTime now = QDateTime::currentDateTime();
        // A null app or error means the entry has none. Entries run from oldest to newest: 60 * 26
        // minutes is 26 hours, so the first falls on an earlier day, then come 95, 40 and 6
        // minutes.
        const struct {
            const char* text;
            int minutesAgo;
            const char* app;
            const char* error;
        } entries[] = {
            { "Thanks for the quick turnaround. Let's move the design review to Thursday at ten and invite Priya so "
              "she can walk us through the caching changes before we commit to the release date.",
                60 * 26, "Mail", nullptr },
            { "", 95, "Text Editor", "The speech service did not answer in time" },
            { "Remind me to renew the parking permit before the end of the month", 40, nullptr, nullptr },
            { "Please send the draft agenda to the team before the Thursday review", 6, "Firefox", nullptr },
        };
        for (const auto& e : entries) {
            DictationRecord record;
            // A failed entry has no dictated words, so its error message fills the text as well as
            // the error field.
            record.text = QString::fromUtf8(e.error ? e.error : e.text);
            record.createdAt = now.addSecs(-60 * e.minutesAgo);
            // True only with a target app and no error. Here that holds for the first and last
            // entries; the failed one has an app but an error, and the parking reminder has no
            // app.
            record.wasInjected = e.app != nullptr && !e.error;
            if (e.app)
                record.targetApp = QString::fromUtf8(e.app);
            if (e.error)
                record.errorMessage = QString::fromUtf8(e.error);
            // The id comes with the new record and is noted before the record is handed over;
            // without it takeOut() could not find the record again.
            records << record.id;
            DictationService::shared().addRecord(record);
        }
    }

    void addRules()
    {
        DictationReplacementService& service = DictationReplacementService::shared();
        // Must come before setRules(). Calling addRules() again without takeOut() in between would
        // keep the demo rules as the ones to restore.
        savedRules = service.rules();
        QList<DictationReplacementRule> rules;
        const QDateTime now = QDateTime::currentDateTime();
        // The first entry spells out std::pair, which fixes the element type for the bare braces
        // that follow.
        for (auto [from, to] :
            { std::pair { "gonna", "going to" }, { "um", "" }, { "k8s", "Kubernetes" }, { "corvane", "Corvane" } }) {
            DictationReplacementRule rule;
            rule.from = QString::fromUtf8(from);
            rule.to = QString::fromUtf8(to);
            rule.createdAt = now;
            rules << rule;
        }
        // These indexes follow the list above: 1 is "um" and 3 is "corvane". Reordering the pairs
        // moves the flags to other rules.
        rules[1].isEnabled = false;
        rules[3].caseSensitive = true;
        service.setRules(rules);
    }

    // The pill as it floats while recording, at the foot of the window.
    void showPill(QWidget& window)
    {
        // Made without a parent, so the window does not own it; it lives until takeOut() deletes
        // it. Call this once between two takeOut() calls, as a second pill would replace the only
        // pointer to the first.
        pill = new UnifiedDictationPillView();
        // Flags and translucency are set before show(), so the native window is created with them.
        pill->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        pill->setAttribute(Qt::WA_TranslucentBackground);
        UnifiedDictationPill state;
        state.hotkeyString = QStringLiteral("Alt Space");
        state.state = DictationPillState::recording(12.4, { 0.15, 0.4, 0.85, 0.6, 0.3, 0.7, 0.5, 0.25 });
        pill->model().setPill(state);
        // In screen coordinates, since the pill is a window of its own: the middle of the window,
        // 24 pixels above its lower edge. move() takes the top left corner, so half the frame's
        // width and its full height come off. A 1200 by 800 window at the origin gives (600, 776),
        // and a 400 by 100 frame would then go to (400, 676).
        const QPoint foot = window.mapToGlobal(QPoint(window.width() / 2, window.height() - 24));
        pill->move(foot - QPoint(UnifiedDictationPillView::frameWidth / 2, UnifiedDictationPillView::frameHeight));
        pill->show();
    }

    // Each state of the pill on a desktop-like backdrop, in one picture.
    static void saveStates(const QString& file)
    {
        const std::pair<const char*, DictationPillState> states[] = {
            { "waiting", DictationPillState::of(DictationPillState::Kind::waitingForAudio) },
            { "recording", DictationPillState::recording(65.9, { 0.1, 0.4, 0.9, 0.6, 0.3, 0.75, 0.5, 0.2 }) },
            { "processing", DictationPillState::of(DictationPillState::Kind::processing) },
            { "success", DictationPillState::of(DictationPillState::Kind::success) },
            { "error", DictationPillState::error(QStringLiteral("Microphone not available")) },
            { "reading", DictationPillState::of(DictationPillState::Kind::ttsPlaying) },
        };
        // Taken from the array, so a state added there makes the picture taller with no other
        // change.
        const int count = int(std::size(states));
        // The views must outlive this call, because the timer draws them later. The shared pointer
        // held by the closure keeps them until the closure is destroyed; a vector of unique
        // pointers could not be copied into it.
        auto views = std::make_shared<std::vector<std::unique_ptr<UnifiedDictationPillView>>>();
        for (const auto& [name, state] : states) {
            auto view = std::make_unique<UnifiedDictationPillView>();
            UnifiedDictationPill pill;
            pill.hotkeyString = QStringLiteral("Alt Space");
            pill.state = state;
            view->model().setPill(pill);
            views->push_back(std::move(view));
        }
        // Once their capsules have opened.
        QTimer::singleShot(600, qApp, [views, count = count, file] {
            // One column, a frame wide and one frame high per state. View i is drawn at i times
            // the frame height, so the third state starts two frames down.
            QImage sheet(UnifiedDictationPillView::frameWidth, UnifiedDictationPillView::frameHeight * count,
                QImage::Format_ARGB32_Premultiplied);
            sheet.fill(QColor(70, 90, 120));
            QPainter painter(&sheet);
            // grab() renders a widget that was never shown, so these views do not appear on the
            // screen.
            for (int i = 0; i < count; ++i)
                painter.drawImage(0, i * UnifiedDictationPillView::frameHeight, (*views)[size_t(i)]->grab().toImage());
            // Ends the painting before the image is written, so that everything drawn is in it.
            painter.end();
            sheet.save(file);
        });
    }

    void takeOut()
    {
        // When no dictation step has run, the whole method has no effect: the pointer is null, the
        // list is empty and no rules were saved.
        delete pill;
        // The const view stops the loop from detaching the implicitly shared list.
        for (const QUuid& id : std::as_const(records))
            DictationService::shared().deleteRecord(id);
        records.clear();
        // Tests whether a value is there, not whether the list has entries, so a user without
        // rules gets the empty list back.
        if (savedRules)
            DictationReplacementService::shared().setRules(*savedRules);
        // A second call then leaves alone whatever rules have been set since.
        savedRules.reset();
    }
};

// The struct is defined only in this source file, so code outside gets its demo object from here.
// The shared pointer takes its deleter at this point, where the type is complete, and can then be
// passed around without the definition.
std::shared_ptr<DictationDemo> makeDictationDemo() { return std::make_shared<DictationDemo>(); }

// The home page: its meetings, its lower half and the job rows.
void addDashboardSteps(TourSteps& steps, const TourScene& tour)
{
    MainAppView& view = tour.view;
    MainAppWindowContent& content = tour.content;
    // The first step supplies the jobs and meetings that the next two only scroll to; the filtered
    // step replaces the meetings but not the jobs.
    steps.insert(steps.end(),
        {
            { QStringLiteral("dashboard"),
                [&view, &content] {
                    showDemoJobs(view);
                    showDemoDashboard(content, false);
                } },
            { QStringLiteral("dashboard-lower"), [&content] { scrollDashboard(content, true); } },
            { QStringLiteral("job-rows"), [&content] { scrollDashboard(content, false); } },
            { QStringLiteral("dashboard-filtered"), [&content] { showDemoDashboard(content, true); } },
        });
}

// The destinations the sidebar lists, each through a navigation request.
void addListSteps(TourSteps& steps, const TourScene& tour)
{
    MainAppView& view = tour.view;
    MainAppWindowContent& content = tour.content;
    steps.insert(steps.end(),
        {
            { QStringLiteral("transcriptions"),
                [] { Q_EMIT NavigationCoordinator::shared().navigationRequested(NavigationItem::transcriptions); } },
            { QStringLiteral("youtube"),
                [&view] {
                    // Two imported talks, as a user who imported videos has them.
                    const struct {
                        const char* title;
                        const char* videoId;
                        const char* transcript;
                    } talks[] = {
                        { "Designing calm interfaces", "dQw4w9WgXcQ",
                            "[0:00] Welcome, everyone.\n[0:04] Today we look at interfaces that stay out of the way." },
                        { "SQLite internals in 20 minutes", "lXKDu6cdXLI",
                            "[0:00] SQLite stores each table as a B-tree.\n[0:09] Pages are the unit of every read." },
                    };
                    // Moves back three days after each talk, so the first is dated two days ago
                    // and the second five, and the two don't share a date.
                    QDateTime at = QDateTime::currentDateTime().addDays(-2);
                    for (const auto& talk : talks) {
                        auto note = std::make_shared<Note>();
                        note->setCreatedAt(at);
                        note->setUpdatedAt(at);
                        at = at.addDays(-3);
                        note->setTitle(QString::fromUtf8(talk.title));
                        note->setYoutubeVideoId(QString::fromLatin1(talk.videoId));
                        note->setTranscriptionText(QString::fromUtf8(talk.transcript));
                        view.context().insert(note);
                    }
                    // Saved before the navigation request, so the notes are already stored when
                    // the page is asked for. None of these steps removes them again.
                    view.context().save();
                    Q_EMIT NavigationCoordinator::shared().navigationRequested(NavigationItem::youtube);
                } },
            { QStringLiteral("tasks"),
                [] { Q_EMIT NavigationCoordinator::shared().navigationRequested(NavigationItem::tasks); } },
            { QStringLiteral("tasks-all"),
                [&content] {
                    // Found by type in the widget tree, so the tasks step has to come first.
                    // Without the view this step changes nothing.
                    if (auto* tasks = content.findChild<AllTasksView*>())
                        tasks->model().setShowCompleted(true);
                } },
        });
}

// The dictation screen: its history, its rules and the floating pill.
void addDictationSteps(TourSteps& steps, const TourScene& tour)
{
    QMainWindow& window = tour.window;
    MainAppWindowContent& content = tour.content;
    // The closures copy folder and suffix, and the shared pointer to the demo too, so the same
    // demo object stays alive for as long as the steps do.
    const QString& folder = tour.folder;
    const QString& suffix = tour.suffix;
    const auto& dictation = tour.dictation;
    steps.insert(steps.end(),
        {
            { QStringLiteral("dictation-history"),
                [dictation] {
                    // The records go in before the screen is requested, so it opens with its
                    // history filled.
                    dictation->addHistory();
                    Q_EMIT NavigationCoordinator::shared().navigationRequested(NavigationItem::dictation);
                } },
            { QStringLiteral("dictation-rules"),
                [&content, dictation] {
                    dictation->addRules();
                    if (auto* screen = content.findChild<DictationView*>())
                        screen->model().setSelectedTab(DictationViewModel::Tab::replacements);
                } },
            { QStringLiteral("dictation-pill"),
                [&window, &content, dictation, folder, suffix] {
                    // The rules step left the other tab selected; the pill is shown over the
                    // history.
                    if (auto* screen = content.findChild<DictationView*>())
                        screen->model().setSelectedTab(DictationViewModel::Tab::history);
                    dictation->showPill(window);
                    // Only starts the picture; it is written about 600 milliseconds later. Folder
                    // "shots" and suffix "dark" give "shots/dictation-pill-states-dark.png".
                    DictationDemo::saveStates(
                        folder + QStringLiteral("/dictation-pill-states-") + suffix + QStringLiteral(".png"));
                } },
        });
}

// A meeting's page and its tag picker.
void addMeetingSteps(TourSteps& steps, const TourScene& tour)
{
    MainAppView& view = tour.view;
    MainAppWindowContent& content = tour.content;
    const QString& folder = tour.folder;
    const QString& suffix = tour.suffix;
    const auto& dictation = tour.dictation;
    steps.insert(steps.end(),
        {
            { QStringLiteral("meeting-page"),
                [&view, dictation] {
                    // Removes the demo records and the pill and restores the rules before the page
                    // changes, so nothing of the dictation steps shows here.
                    dictation->takeOut();
                    if (TranscriptionJobQueue* queue = view.jobQueue())
                        queue->setJobs({});
                    view.setSelectedNav(NavigationItem::dashboard);
                    MeetingItem meeting;
                    meeting.id = QUuid::createUuid();
                    meeting.title = QStringLiteral("Launch planning");
                    meeting.date = QDateTime::currentDateTime().addDays(-1);
                    // In seconds, as for the dashboard's meetings: 1860 is 31 minutes.
                    meeting.duration = 1860;
                    meeting.participantCount = 5;
                    // Mixes a heading, bullets, bold, italics and a numbered list, so one picture
                    // shows how each is rendered.
                    meeting.summary = QStringLiteral("## Decisions\n- The beta moves to **March 3**\n"
                                                     "- Marketing copy is due *Friday*\n\n1. Draft the announcement\n"
                                                     "2. Review it with legal");
                    // The dates cover today, tomorrow, nine days ahead and none at all; the last
                    // item also goes without a name.
                    meeting.actionItems = { { QUuid::createUuid(),
                                                QStringLiteral("Confirm the launch date with marketing"),
                                                QStringLiteral("Maya"), QDateTime::currentDateTime(), false },
                        { QUuid::createUuid(), QStringLiteral("Send the beta invites"), QStringLiteral("Ana"),
                            QDateTime::currentDateTime().addDays(1), false },
                        { QUuid::createUuid(), QStringLiteral("Draft the release notes"), QStringLiteral("Tom"),
                            QDateTime::currentDateTime().addDays(9), false },
                        { QUuid::createUuid(), QStringLiteral("Book the review"), QString(), std::nullopt, true } };
                    view.setSelectedMeeting(meeting);
                } },
            { QStringLiteral("tag-picker"),
                [&content, folder, suffix] {
                    auto* page = content.findChild<MeetingDetailView*>();
                    if (!page || !page->addTagButton())
                        return;
                    // Clicks the real button, so the popover opens through the same path as for a
                    // user.
                    page->addTagButton()->click();
                    // The popover is a window of its own: drawn on its own too.
                    QTimer::singleShot(600, page, [page, folder, suffix] {
                        // Looked up when the timer fires, as it may be gone or not yet made. The
                        // page is the timer's context object, so the raw pointer is not used after
                        // the page is destroyed.
                        if (QWidget* popover = page->tagPopover())
                            popover->grab().save(
                                folder + QStringLiteral("/tag-picker-popover-") + suffix + QStringLiteral(".png"));
                    });
                } },
        });
}

} // namespace corvane
