#include "app/entry/ScreenshotTour.h"

#include "app/ai/ChatBridge.h"
#include "app/ai/ChatViewModel.h"
#include "app/ai/ChatWebView.h"
#include "app/ai/SummaryStyleCatalog.h"
#include "app/audio/PermissionProbes.h"
#include "app/audio/PermissionsModel.h"
#include "app/calendar/CalendarManager.h"
#include "app/diagnostics/BugReportService.h"
#include "app/dictation/DictationPillState.h"
#include "app/dictation/DictationReplacementService.h"
#include "app/dictation/DictationService.h"
#include "app/look/Theme.h"
#include "app/models/ErrorAlertState.h"
#include "app/models/NavigationCoordinator.h"
#include "app/overlay/MeetingDetectionOverlayView.h"
#include "app/overlay/MeetingEndedOverlayView.h"
#include "app/overlay/MeetingReminderOverlayView.h"
#include "app/overlay/TranscriptionReadyOverlayView.h"
#include "app/overlay/UnifiedDictationPillView.h"
#include "app/overlay/VerticalRecordingWidget.h"
#include "app/recording/RecordingAlertState.h"
#include "app/runmode/MockLocalizedData.h"
#include "app/screen-recording/ScreenRecordingGIFEditorPlayer.h"
#include "app/screen-recording/ScreenRecordingMP4File.h"
#include "app/screen-recording/ScreenRecordingShortcutManager.h"
#include "app/server/APIService.h"
#include "app/server/AppFeatureAccess.h"
#include "app/server/WorkspaceStore.h"
#include "app/transcription/TranscriptionJobQueue.h"
#include "app/ui/chat/ChatPanelController.h"
#include "app/ui/chat/ChatPanelView.h"
#include "app/ui/chat/ChatSidePanelSlot.h"
#include "app/ui/chat/FloatingChatController.h"
#include "app/ui/chat/FloatingChatView.h"
#include "app/ui/dictation/DictationView.h"
#include "app/ui/feedback/BugReportSheet.h"
#include "app/ui/library/NoteContextMenu.h"
#include "app/ui/library/NotesLibraryScreen.h"
#include "app/ui/library/NotesListView.h"
#include "app/ui/lists/AllTasksView.h"
#include "app/ui/menubar/MenuBarComingUpModel.h"
#include "app/ui/menubar/MenuBarView.h"
#include "app/ui/menubar/MenuBarViewModel.h"
#include "app/ui/note/MeetingDetailView.h"
#include "app/ui/note/NoteDetailScreen.h"
#include "app/ui/note/NoteHeaderWidgets.h"
#include "app/ui/note/NoteWebEditor.h"
#include "app/ui/note/SummaryTabView.h"
#include "app/ui/onboarding/AuthView.h"
#include "app/ui/onboarding/AuthViewModel.h"
#include "app/ui/onboarding/OnboardingTourView.h"
#include "app/ui/onboarding/OnboardingView.h"
#include "app/ui/screen-recording/ScreenRecordingControlsWidget.h"
#include "app/ui/screen-recording/ScreenRecordingGIFEditorPanel.h"
#include "app/ui/screen-recording/ScreenRecordingGIFEditorVideoView.h"
#include "app/ui/screen-recording/ScreenRecordingGIFEditorView.h"
#include "app/ui/search/GlobalSearchPanel.h"
#include "app/ui/search/GlobalSearchView.h"
#include "app/ui/settings/SettingsView.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/permissions/PermissionsSettingsView.h"
#include "app/ui/settings/permissions/SettingsPermissionRow.h"
#include "app/ui/shell/MainAppSidebar.h"
#include "app/ui/shell/MainAppWindowContent.h"
#include "app/ui/shell/SyncStatusPopover.h"
#include "app/ui/shell/SyncStatusView.h"
#include "app/ui/team/TeamManagementView.h"
#include "app/ui/transcriptions/TranscriptionListView.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/model/NoteRevision.h"
#include "core/sync/SyncClient.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/ModelContext.h"
#include "realtime/stream/RealtimeStreamPreview.h"
#include "realtime/ui/RealtimePresentation.h"
#include "realtime/ui/RealtimeTranscriptPanel.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace corvane {

namespace {

// Every state group of the job list, over the window's queue.
// The demo chat on a chat surface: two conversations, the newer one current,
// its messages from the demo data on the page.
void showDemoChat(ChatViewModel& model, ChatBridge& bridge)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    AIConversationResponse older { QStringLiteral("demo-budget"), QString(), QStringLiteral("Budget questions"), 4,
        now.addDays(-2), now.addDays(-2) };
    AIConversationResponse newer { QStringLiteral("demo-launch"), QString(), QStringLiteral("Launch plan"), 4,
        now.addSecs(-600), now.addSecs(-25) };
    model.setConversations({ older, newer });
    model.setCurrentConversationId(newer.id);
    QList<AIMessageResponse> messages;
    for (const MockAIChatMessage& m : MockAIChatMessage::mockMessages())
        messages << AIMessageResponse { QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
            MockAIChatMessage::toRaw(m.role), m.content, m.timestamp };
    if (messages.isEmpty()) {
        messages << AIMessageResponse { QStringLiteral("demo-q"), QStringLiteral("user"),
            QStringLiteral("What did we decide about the launch date?"), now.addSecs(-60) };
        messages << AIMessageResponse { QStringLiteral("demo-a"), QStringLiteral("assistant"),
            QStringLiteral("The beta moves to **March 3**, and the marketing copy is due on Friday."),
            now.addSecs(-55) };
    }
    bridge.loadMessages(messages);
}

NoteDetailScreen* tourNoteScreen(MainAppWindowContent& content)
{
    return content.libraryScreen() ? content.libraryScreen()->noteScreen() : nullptr;
}

void showDemoJobs(MainAppView& view)
{
    TranscriptionJobQueue* queue = view.jobQueue();
    if (!queue)
        return;
    const QDateTime now = QDateTime::currentDateTime();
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
    QList<QueuedJob> jobs { job(TranscriptionJobStatus::transcribing, "Quarterly planning with the sales team.m4a", 42),
        job(TranscriptionJobStatus::uploading, "Standup.m4a", 12),
        job(TranscriptionJobStatus::enhanced, "Customer interview.mp3", 100),
        job(TranscriptionJobStatus::failed, "Board call.wav", 30) };
    jobs[2].startedAt = now.addSecs(-27 * 60);
    jobs[2].completedAt = now.addSecs(-25 * 60);
    TranscriptionResult interview;
    interview.text
        = QStringLiteral("so we tried three vendors and um the second one was the only one that shipped on time");
    interview.enhancedText = QStringLiteral("We tried three vendors; only the second one shipped on time.");
    interview.duration = 1724;
    jobs[2].result = interview;
    jobs[3].error = QStringLiteral("The network connection was lost.");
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
        item.date = QDateTime::currentDateTime().addSecs(-qint64(duration));
        item.duration = duration;
        item.isLive = live;
        item.participantCount = participants;
        return item;
    };
    QList<MeetingItem> meetings { meeting("Customer interview — Northwind", false, 2710, 3),
        meeting("Renewal call with Contoso", false, 1960, 4) };
    if (!filtered)
        meetings.prepend(meeting("Weekly product sync", true, 1325, 6));
    dashboard->model().setMeetings(
        meetings, filtered ? std::optional<QString>(QStringLiteral("Customer calls")) : std::nullopt);
    dashboard->scrollArea()->verticalScrollBar()->setValue(0);
}

// The home page scrolled down to its recent notes, or to its foot.
void scrollDashboard(MainAppWindowContent& content, bool toRecentNotes)
{
    DashboardView* dashboard = content.dashboard();
    if (!dashboard)
        return;
    QScrollBar* bar = dashboard->scrollArea()->verticalScrollBar();
    QWidget* target = toRecentNotes ? dashboard->recentNotes() : nullptr;
    if (target && target->isVisible())
        bar->setValue(std::min(bar->maximum(), target->y() - 24));
    else
        bar->setValue(bar->maximum());
}

// The transcripts of a note whose recording has speakers, in one version.
void showTranscript(MainAppWindowContent& content, TranscriptTextVersion version)
{
    NotesListView* library = content.library();
    if (!library)
        return;
    for (const auto* row : library->displayedNotes()) {
        const auto note = library->note(*row);
        if (!note)
            continue;
        bool speakers = false;
        for (const auto& recording : note->recordings())
            if (const auto transcription = recording->transcription())
                speakers = speakers || !transcription->segments().isEmpty();
        if (speakers) {
            if (library->selectedNote() != note)
                library->selectNote(note);
            break;
        }
    }
    NoteDetailScreen* screen = content.libraryScreen() ? content.libraryScreen()->noteScreen() : nullptr;
    if (!screen)
        return;
    screen->view().switchContentMode(NoteContentMode::transcription);
    // A list that has just appeared picks its own default version once it
    // has read the transcripts: the choice comes after that.
    if (TranscriptionListView* list = screen->transcriptList())
        QTimer::singleShot(400, list, [list, version] { list->model().setTextVersion(version); });
}

// Earlier versions of the note, so the history sheet shows its list: made
// from the note's own texts, as the demo content is localized.
void addDemoVersions(Note& note)
{
    ModelContext* context = note.modelContext();
    if (!context)
        return;
    const QString body = note.userNotesMarkdown().value_or(note.userNotes());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Draft {
        NoteRevisionReason reason;
        QString title;
        QString body;
        int minutesAgo;
    };
    const Draft drafts[] = {
        { NoteRevisionReason::titleSave, note.title().section(QLatin1Char(' '), 0, 0), body, 4 },
        { NoteRevisionReason::bodySave, note.title(), body.left(body.size() / 2), 35 },
        { NoteRevisionReason::restore, QString(), body.left(body.size() / 4), 120 },
        { NoteRevisionReason::bodySave, note.title(), body.section(QLatin1Char('\n'), 0, 0), 60 * 26 },
    };
    for (const Draft& d : drafts)
        context->insert(std::make_shared<NoteRevision>(QUuid::createUuid(), note.id(), d.title, QString(), std::nullopt,
            d.body, now.addSecs(-60 * d.minutesAgo), d.reason));
    try {
        context->save();
    } catch (const std::exception&) {
        // Unsaved versions are listed all the same.
    }
}

// The sync popover (a window of its own) drawn on its own, once it has laid out.
void grabSyncPopover(MainAppWindowContent& content, const QString& file)
{
    SyncStatusView* status = content.sidebar()->syncStatus();
    status->setShowingPopover(false);
    status->setShowingPopover(true);
    QTimer::singleShot(600, status, [status, file] {
        if (SyncStatusPopover* popover = status->popover())
            popover->grab().save(file);
    });
}

// A meeting recorded into a demo note, for the bug report's details.
class TourBugReportState final : public BugReportStateSource {
public:
    std::optional<QUuid> currentNoteId() const override { return m_id; }
    std::optional<QString> currentNoteTitle() const override { return QStringLiteral("Weekly Sync"); }
    bool isRecording() const override { return true; }
    qint64 transcriptionProgress() const override { return 42; }
    std::optional<QString> lastRecordingError() const override { return std::nullopt; }

private:
    QUuid m_id = QUuid::createUuid();
};

// The demo never reaches a log service: one that is not set up, and one
// whose answer is made here.
BugReportService& tourBugReportService(bool accepting)
{
    static BugReportService* unconfigured
        = new BugReportService({ {}, [] { return std::optional<QString>(); }, QUrl(), nullptr });
    static BugReportService* accepts = new BugReportService(
        { [](QNetworkRequest, QByteArray) -> QCoro::Task<SupportBugReportSubmission::Response> {
             co_return SupportBugReportSubmission::Response { 200, QByteArray(R"({"ingested":1,"failed":0})") };
         },
            [] { return std::optional<QString>(QStringLiteral("demo")); }, QUrl(QStringLiteral("https://logs.invalid")),
            nullptr });
    return accepting ? *accepts : *unconfigured;
}

// Opens the bug report sheet over the window with a description typed, then
// saves the sheet on its own once `prepare` ran and it settled.
void showTourBugReport(QMainWindow& window, QPointer<BugReportSheet>& open, bool accepting, bool withScreenshot,
    const std::function<void(BugReportSheet&)>& prepare, const QString& file)
{
    if (open)
        open->close();
    std::optional<QByteArray> screenshot;
    if (withScreenshot) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        window.grab().toImage().scaledToWidth(800, Qt::SmoothTransformation).save(&buffer, "JPEG", 50);
        screenshot = jpeg;
    }
    BugReportSheetModel::Dependencies deps;
    deps.service = &tourBugReportService(accepting);
    deps.state = std::make_shared<TourBugReportState>();
    deps.userIdentity = [] { return BugReportData::UserInfo { QStringLiteral("demo"), QStringLiteral("demo") }; };
    open = BugReportSheet::open(&window, std::move(deps), screenshot);
    open->descriptionEditor()->setPlainText(
        QStringLiteral("The transcript stopped updating after I paused the recording for a minute."));
    prepare(*open);
    QPointer<BugReportSheet> sheet = open;
    QTimer::singleShot(700, &window, [sheet, file] {
        if (sheet)
            sheet->grab().save(file);
    });
}

// Every window standing over the main one (a popover, a sheet, a dialog)
// drawn where it stands, so a shot shows what a user sees.
// With CORVANE_SCREENSHOT_SOURCE=screen the shot is the display's own pixels
// instead, as the window system composed them: what Qt draws into a texture
// (the web pages) is stacked there as on a user's screen.
QPixmap grabWithWindowsOver(QWidget& window)
{
    if (qEnvironmentVariable("CORVANE_SCREENSHOT_SOURCE") == QLatin1String("screen") && window.screen()) {
        const QRect frame(window.mapToGlobal(QPoint(0, 0)), window.size());
        return window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    }
    QPixmap shot = window.grab();
    QPainter painter(&shot);
    const QRect bounds(QPoint(0, 0), window.size());
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == &window || !top->isVisible())
            continue;
        const Qt::WindowType type = top->windowType();
        if (type != Qt::Popup && type != Qt::Dialog && type != Qt::Sheet && type != Qt::Tool)
            continue;
        const QPoint at = window.mapFromGlobal(top->mapToGlobal(QPoint(0, 0)));
        if (bounds.intersects(QRect(at, top->size())))
            painter.drawPixmap(at, top->grab());
    }
    return shot;
}

// A live transcript twelve minutes into a meeting: three speakers, as the
// stream's preview hands it to the card.
RealtimeStreamPreview demoLivePreview()
{
    const struct {
        qint64 speaker;
        qint64 startMs;
        const char* text;
    } turns[] = {
        { 0, 754'000, "Okay, let's start with the beta. Where are we on the crash in the offline editor?" },
        { 1, 760'500,
            "Tom found it yesterday. It only happens when a note syncs while the editor is still loading, and the "
            "fix is in review now." },
        { 0, 771'200, "Great. Then we keep March 3 for the beta, and Priya sends the pricing draft by Friday." },
        { 2, 777'900, "I can have it ready on Thursday if that helps marketing." },
    };
    RealtimeStreamPreview preview;
    preview.phase = RealtimeStreamPhase::streaming;
    preview.revision = 1;
    for (const auto& turn : turns) {
        qint64 at = turn.startMs;
        for (const QString& word : QString::fromUtf8(turn.text).split(QLatin1Char(' '))) {
            const QString text = preview.segments.isEmpty() ? word : QLatin1Char(' ') + word;
            preview.segments.append({ text, at, at + 280, turn.speaker });
            preview.text += text;
            at += 330;
        }
    }
    preview.receivedWordCount = preview.segments.size();
    return preview;
}

// The choices a demo island shows, read and written by its controls.
struct DemoIslandChoices {
    bool microphone = true;
    ScreenRecordingFormat format = ScreenRecordingFormat::mp4;
    int framesPerSecond = 30;
    bool camera = false;
    ScreenRecordingCameraSize cameraSize = ScreenRecordingCameraSize::medium;
    QString microphoneDevice;
    QString cameraDevice;
};

// The controls island of a recording of a 1280 × 720 area in `phase`, its
// buttons doing nothing.
ScreenRecordingControlsView demoIslandView(ScreenAreaRecordingCoordinator::Phase phase)
{
    static DemoIslandChoices choices;
    ScreenRecordingControlsView view;
    ScreenRecordingControlsState& s = view.state;
    s.phase = phase;
    s.regionSize = QStringLiteral("1280 \u00D7 720");
    s.format = choices.format;
    s.framesPerSecond = choices.framesPerSecond;
    s.microphoneEnabled = choices.microphone;
    s.shortcut = ScreenRecordingShortcutManager::defaultShortcut().displayString();
    s.microphoneDeviceOptions = { { QString(), QStringLiteral("Auto \u2014 Built-in Audio Analog Stereo") },
        { QStringLiteral("alsa_input.usb-Blue_Yeti"), QStringLiteral("Yeti Stereo Microphone") } };
    s.cameraDeviceOptions = { { QString(), QStringLiteral("Auto \u2014 Integrated Camera") } };
    if (phase == ScreenAreaRecordingCoordinator::Phase::recording)
        s.startedAt = QDateTime::currentDateTime().addSecs(-83);
    if (phase == ScreenAreaRecordingCoordinator::Phase::copied)
        s.hasLastRecording = true;
    view.microphone = { [] { return choices.microphone; }, [](bool on) { choices.microphone = on; } };
    view.format = { [] { return choices.format; }, [](ScreenRecordingFormat f) { choices.format = f; } };
    view.framesPerSecond = { [] { return choices.framesPerSecond; }, [](int fps) { choices.framesPerSecond = fps; } };
    view.camera = { [] { return choices.camera; }, [](bool on) { choices.camera = on; } };
    view.cameraSize
        = { [] { return choices.cameraSize; }, [](ScreenRecordingCameraSize size) { choices.cameraSize = size; } };
    view.microphoneDeviceID
        = { [] { return choices.microphoneDevice; }, [](QString id) { choices.microphoneDevice = std::move(id); } };
    view.cameraDeviceID
        = { [] { return choices.cameraDevice; }, [](QString id) { choices.cameraDevice = std::move(id); } };
    ScreenRecordingControlsActions& a = view.actions;
    for (std::function<void()>* action : { &a.record, &a.stop, &a.cancel, &a.selectAgain, &a.copyAgain, &a.preview,
             &a.showInFinder, &a.dismiss, &a.openScreenSettings, &a.openMicrophoneSettings,
             &a.checkPermissionAndContinue, &a.recordWithoutMicrophone, &a.editRecording, &a.save })
        *action = [] {};
    return view;
}

// A strip of desktop a floating window stands on.
QWidget* demoDesk()
{
    auto* desk = new QWidget;
    desk->setAutoFillBackground(true);
    QPalette palette = desk->palette();
    palette.setColor(QPalette::Window, QColor(70, 90, 120));
    desk->setPalette(palette);
    return desk;
}

// A short screen recording of a slide being written, as the recorder writes
// its files: 800 × 500 at 10 frames a second, four seconds. False when the
// encoder refused.
bool writeDemoRecording(const QString& path)
{
    const QSize size(800, 500);
    const int fps = 10;
    const int frames = 40;
    const QStringList bullets { QStringLiteral("Offline editor ships in March"),
        QStringLiteral("Beta invites go out on March 3"), QStringLiteral("Pricing draft due Friday"),
        QStringLiteral("Team folders for every workspace") };
    try {
        ScreenRecordingMP4File file(path, { size.width(), size.height(), fps, false });
        QImage frame(size, QImage::Format_RGB32);
        for (int i = 0; i < frames; ++i) {
            frame.fill(QColor(236, 239, 244));
            QPainter p(&frame);
            p.setRenderHint(QPainter::Antialiasing);
            // The slide's window and its title bar.
            const QRect slide(40, 36, 720, 428);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawRoundedRect(slide, 10, 10);
            p.setBrush(QColor(222, 226, 233));
            p.drawRoundedRect(QRect(slide.topLeft(), QSize(slide.width(), 34)), 10, 10);
            p.drawRect(QRect(slide.left(), slide.top() + 20, slide.width(), 14));
            for (int dot = 0; dot < 3; ++dot) {
                p.setBrush(QColor::fromHsv(dot * 40, 160, 230));
                p.drawEllipse(QPoint(slide.left() + 20 + dot * 18, slide.top() + 17), 5, 5);
            }
            QFont font = p.font();
            font.setPixelSize(30);
            font.setBold(true);
            p.setFont(font);
            p.setPen(QColor(30, 34, 40));
            p.drawText(QPoint(slide.left() + 40, slide.top() + 96), QStringLiteral("Q3 roadmap"));
            font.setPixelSize(20);
            font.setBold(false);
            p.setFont(font);
            // One more bullet every second, typed in.
            const int shown = std::min<int>(bullets.size(), i / fps + 1);
            for (int b = 0; b < shown; ++b) {
                QString text = QStringLiteral("\u2022  ") + bullets[b];
                if (b == shown - 1)
                    text.truncate(std::min<int>(text.size(), 4 + (i % fps + 1) * 4));
                p.drawText(QPoint(slide.left() + 48, slide.top() + 150 + b * 44), text);
            }
            // The pointer drifting across the slide.
            const QPointF tip(slide.left() + 420 + 14 * i * 0.6, slide.top() + 120 + 6 * i);
            QPainterPath pointer;
            pointer.moveTo(tip);
            pointer.lineTo(tip + QPointF(0, 22));
            pointer.lineTo(tip + QPointF(6, 17));
            pointer.lineTo(tip + QPointF(15, 17));
            pointer.closeSubpath();
            p.setPen(QPen(Qt::white, 1.5));
            p.setBrush(Qt::black);
            p.drawPath(pointer);
            p.end();
            file.appendVideo(frame, i);
        }
        file.finish(frames);
        return true;
    } catch (const std::exception& error) {
        qWarning("Screenshot tour: no demo recording: %s", error.what());
        return false;
    }
}

// A team as its owner sees it: who is in it, one invitation still open.
// The store's own member load has run (in screenshot mode nobody is signed
// in, so it ends empty at once): what is staged here stays.
bool stageDemoTeam(WorkspaceStore& store)
{
    std::optional<APIWorkspaceResponseDto> design;
    for (const APIWorkspaceResponseDto& workspace : store.workspaces())
        if (workspace.name == QStringLiteral("Design Team"))
            design = workspace;
    if (!design)
        return false;
    if (store.selectedWorkspaceId() != design->id)
        store.setSelectedWorkspaceId(design->id);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct {
        const char* email;
        APIMemberResponseDto::Role role;
        APIMemberResponseDto::Status status;
        int daysAgo;
    } people[] = {
        { "maya.lindqvist@example.com", APIMemberResponseDto::Role::owner, APIMemberResponseDto::Status::active, 210 },
        { "jonas.berg@example.com", APIMemberResponseDto::Role::admin, APIMemberResponseDto::Status::active, 180 },
        { "priya.shah@example.com", APIMemberResponseDto::Role::member, APIMemberResponseDto::Status::active, 64 },
        { "tom.okafor@example.com", APIMemberResponseDto::Role::member, APIMemberResponseDto::Status::active, 21 },
        { "ana.ruiz@example.com", APIMemberResponseDto::Role::member, APIMemberResponseDto::Status::invited, 2 },
    };
    QList<APIMemberResponseDto> members;
    for (const auto& person : people) {
        APIMemberResponseDto member;
        member.id = QUuid::createUuid();
        member.userID = QUuid::createUuid();
        member.email = QString::fromUtf8(person.email);
        member.role = person.role;
        member.status = person.status;
        member.createdAt = now.addDays(-person.daysAgo);
        if (person.status == APIMemberResponseDto::Status::active)
            member.joinedAt = member.createdAt;
        members << member;
    }
    APIInviteResponseDto invite;
    invite.id = QUuid::createUuid();
    invite.email = QStringLiteral("leo.martin@example.com");
    invite.role = APIInviteResponseDto::Role::member;
    invite.status = APIInviteResponseDto::Status::pending;
    invite.inviteURL = QStringLiteral("https://corvane.app/workspace-invites/3f9c2a7e");
    store.setErrorMessage(std::nullopt);
    store.setMembers(members);
    store.setPendingInvites({ invite });
    return true;
}

// Whether a team screen may be shot: the store's own load has ended and the
// demo team is in it (staged now when the load left no members).
bool demoTeamShown(WorkspaceStore& store)
{
    if (store.isLoading() || store.isLoadingMembers())
        return false;
    return !store.members().isEmpty() || !stageDemoTeam(store);
}

// What the dictation steps add to the defaults the tour runs with, taken out
// again once they are shot.
struct DictationDemo {
    QList<QUuid> records;
    std::optional<QList<DictationReplacementRule>> savedRules;
    QPointer<UnifiedDictationPillView> pill;

    void addHistory()
    {
        const QDateTime now = QDateTime::currentDateTime();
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
            record.text = QString::fromUtf8(e.error ? e.error : e.text);
            record.createdAt = now.addSecs(-60 * e.minutesAgo);
            record.wasInjected = e.app != nullptr && !e.error;
            if (e.app)
                record.targetApp = QString::fromUtf8(e.app);
            if (e.error)
                record.errorMessage = QString::fromUtf8(e.error);
            records << record.id;
            DictationService::shared().addRecord(record);
        }
    }

    void addRules()
    {
        DictationReplacementService& service = DictationReplacementService::shared();
        savedRules = service.rules();
        QList<DictationReplacementRule> rules;
        const QDateTime now = QDateTime::currentDateTime();
        for (auto [from, to] :
            { std::pair { "gonna", "going to" }, { "um", "" }, { "k8s", "Kubernetes" }, { "corvane", "Corvane" } }) {
            DictationReplacementRule rule;
            rule.from = QString::fromUtf8(from);
            rule.to = QString::fromUtf8(to);
            rule.createdAt = now;
            rules << rule;
        }
        rules[1].isEnabled = false;
        rules[3].caseSensitive = true;
        service.setRules(rules);
    }

    // The pill as it floats while recording, at the foot of the window.
    void showPill(QWidget& window)
    {
        pill = new UnifiedDictationPillView();
        pill->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        pill->setAttribute(Qt::WA_TranslucentBackground);
        UnifiedDictationPill state;
        state.hotkeyString = QStringLiteral("Alt Space");
        state.state = DictationPillState::recording(12.4, { 0.15, 0.4, 0.85, 0.6, 0.3, 0.7, 0.5, 0.25 });
        pill->model().setPill(state);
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
        const int count = int(std::size(states));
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
            QImage sheet(UnifiedDictationPillView::frameWidth, UnifiedDictationPillView::frameHeight * count,
                QImage::Format_ARGB32_Premultiplied);
            sheet.fill(QColor(70, 90, 120));
            QPainter painter(&sheet);
            for (int i = 0; i < count; ++i)
                painter.drawImage(0, i * UnifiedDictationPillView::frameHeight, (*views)[size_t(i)]->grab().toImage());
            painter.end();
            sheet.save(file);
        });
    }

    void takeOut()
    {
        delete pill;
        for (const QUuid& id : std::as_const(records))
            DictationService::shared().deleteRecord(id);
        records.clear();
        if (savedRules)
            DictationReplacementService::shared().setRules(*savedRules);
        savedRules.reset();
    }
};

} // namespace

void runScreenshotTour(
    QMainWindow& window, MainAppView& view, MainAppWindowContent& content, const QString& folder, const QString& suffix)
{
    QDir().mkpath(folder);
    using Step = std::pair<QString, std::function<void()>>;
    auto library = [&content] { return content.library(); };
    // The demo note's summary while the tour shows the tab without one.
    auto removedSummary = std::make_shared<std::optional<QString>>();
    auto bugReport = std::make_shared<QPointer<BugReportSheet>>();
    auto dictation = std::make_shared<DictationDemo>();
    // A screen the main window does not hold (sign-in, the tour, the tray's
    // panel, a toast), made for its shot and drawn on its own.
    auto standalone = std::make_shared<QPointer<QWidget>>();
    // What a step's screen still waits for before its shot (a file being
    // read, a load to end); none for most.
    auto ready = std::make_shared<std::function<bool()>>();
    auto showAlone = [standalone, &window](QWidget* screen, QSize size) {
        delete *standalone;
        *standalone = screen;
        screen->setAttribute(Qt::WA_DontShowOnScreen);
        if (size.isValid())
            screen->resize(size);
        else
            screen->adjustSize();
        screen->move(window.pos());
        screen->show();
    };
    auto menuBarModels
        = std::make_shared<std::pair<std::unique_ptr<MenuBarViewModel>, std::unique_ptr<MenuBarComingUpModel>>>();
    auto steps = std::make_shared<std::vector<Step>>(std::vector<Step> {
        { QStringLiteral("dashboard"),
            [&view, &content] {
                showDemoJobs(view);
                showDemoDashboard(content, false);
            } },
        { QStringLiteral("dashboard-lower"), [&content] { scrollDashboard(content, true); } },
        { QStringLiteral("job-rows"), [&content] { scrollDashboard(content, false); } },
        { QStringLiteral("dashboard-filtered"), [&content] { showDemoDashboard(content, true); } },
        // The destinations the sidebar lists, each through a navigation request.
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
                view.context().save();
                Q_EMIT NavigationCoordinator::shared().navigationRequested(NavigationItem::youtube);
            } },
        { QStringLiteral("tasks"),
            [] { Q_EMIT NavigationCoordinator::shared().navigationRequested(NavigationItem::tasks); } },
        { QStringLiteral("tasks-all"),
            [&content] {
                if (auto* tasks = content.findChild<AllTasksView*>())
                    tasks->model().setShowCompleted(true);
            } },
        { QStringLiteral("dictation-history"),
            [dictation] {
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
                if (auto* screen = content.findChild<DictationView*>())
                    screen->model().setSelectedTab(DictationViewModel::Tab::history);
                dictation->showPill(window);
                DictationDemo::saveStates(
                    folder + QStringLiteral("/dictation-pill-states-") + suffix + QStringLiteral(".png"));
            } },
        { QStringLiteral("meeting-page"),
            [&view, dictation] {
                dictation->takeOut();
                if (TranscriptionJobQueue* queue = view.jobQueue())
                    queue->setJobs({});
                view.setSelectedNav(NavigationItem::dashboard);
                MeetingItem meeting;
                meeting.id = QUuid::createUuid();
                meeting.title = QStringLiteral("Launch planning");
                meeting.date = QDateTime::currentDateTime().addDays(-1);
                meeting.duration = 1860;
                meeting.participantCount = 5;
                meeting.summary = QStringLiteral("## Decisions\n- The beta moves to **March 3**\n"
                                                 "- Marketing copy is due *Friday*\n\n1. Draft the announcement\n"
                                                 "2. Review it with legal");
                meeting.actionItems = { { QUuid::createUuid(), QStringLiteral("Confirm the launch date with marketing"),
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
                page->addTagButton()->click();
                // The popover is a window of its own: drawn on its own too.
                QTimer::singleShot(600, page, [page, folder, suffix] {
                    if (QWidget* popover = page->tagPopover())
                        popover->grab().save(
                            folder + QStringLiteral("/tag-picker-popover-") + suffix + QStringLiteral(".png"));
                });
            } },
        { QStringLiteral("notes-grid"),
            [&view, library] {
                view.setSelectedMeeting(std::nullopt);
                view.setSelectedNav(NavigationItem::notes);
                library()->setViewMode(NotesViewMode::grid);
                library()->clearSelection();
            } },
        { QStringLiteral("notes-list"), [library] { library()->setViewMode(NotesViewMode::list); } },
        // The detail view before a note is picked: its shortcut hint.
        { QStringLiteral("notes-detail-no-selection"),
            [library] {
                library()->setViewMode(NotesViewMode::detail);
                library()->clearSelection();
            } },
        { QStringLiteral("notes-detail"),
            [library] {
                library()->setViewMode(NotesViewMode::detail);
                if (!library()->displayedNotes().empty())
                    library()->selectNote(library()->noteAt(0));
            } },
        { QStringLiteral("note-open-over-grid"),
            [library] {
                library()->setViewMode(NotesViewMode::grid);
                if (!library()->displayedNotes().empty())
                    library()->selectNote(library()->noteAt(1 % library()->displayedNotes().size()));
            } },
        { QStringLiteral("note-header"),
            [&content] {
                // A calendar note: its attendees card open.
                NoteDetailScreen* screen = content.libraryScreen() ? content.libraryScreen()->noteScreen() : nullptr;
                if (!screen)
                    return;
                // The calendar's sample events, the note linked to the first.
                CalendarManager& calendars = CalendarManager::shared();
                calendars.setScreenshotMode(true);
                QCoro::Task<> samples = calendars.refreshEvents();
                if (!calendars.events().empty())
                    screen->view().note()->setCalendarEventId(calendars.events().front().id);
                screen->header()->attendeesCard().toggleExpanded();
            } },
        { QStringLiteral("note-transcription"),
            [&content] {
                if (NoteDetailScreen* screen = content.libraryScreen()->noteScreen())
                    screen->view().switchContentMode(NoteContentMode::transcription);
            } },
        { QStringLiteral("transcript-enhanced"),
            [&content] { showTranscript(content, TranscriptTextVersion::improved); } },
        { QStringLiteral("transcript-raw"), [&content] { showTranscript(content, TranscriptTextVersion::raw); } },
        { QStringLiteral("transcript-speakers"),
            [&content] { showTranscript(content, TranscriptTextVersion::speakers); } },
        { QStringLiteral("note-summary"),
            [&content] {
                if (NoteDetailScreen* screen = content.libraryScreen()->noteScreen())
                    screen->view().switchContentMode(NoteContentMode::summary);
            } },
        { QStringLiteral("note-summary-streaming"),
            [&content] {
                NoteDetailScreen* screen = content.libraryScreen()->noteScreen();
                if (!screen || !screen->summaryTab())
                    return;
                SummaryGenerationLogic& generation = screen->summaryTab()->model().generation();
                generation.setIsGenerating(true);
                generation.yield(SummaryStreamEvent::catchup(
                    QStringLiteral("## Decisions\n\n- The offline editor ships in the **March** release\n"
                                   "- Tom reviews the remaining crash")));
            } },
        { QStringLiteral("note-summary-error"),
            [&content] {
                NoteDetailScreen* screen = content.libraryScreen()->noteScreen();
                if (!screen || !screen->summaryTab())
                    return;
                SummaryGenerationLogic& generation = screen->summaryTab()->model().generation();
                generation.setIsGenerating(false);
                generation.setErrorMessage(
                    QStringLiteral("The summary service is busy right now. Please try again in a moment."));
                generation.yield(SummaryStreamEvent::error(generation.errorMessage().value_or(QString())));
            } },
        { QStringLiteral("note-summary-empty"),
            [&content, removedSummary] {
                NoteDetailScreen* screen = content.libraryScreen()->noteScreen();
                if (!screen || !screen->summaryTab())
                    return;
                screen->summaryTab()->model().generation().setErrorMessage(std::nullopt);
                // Only in memory: the next steps put it back.
                *removedSummary = screen->view().note()->summary();
                screen->view().note()->setSummary(std::nullopt);
            } },
        { QStringLiteral("note-summary-banner"),
            [&content] {
                if (NoteDetailScreen* screen = content.libraryScreen()->noteScreen())
                    screen->view().switchContentMode(NoteContentMode::notes);
            } },
        { QStringLiteral("note-summary-plain"),
            [&content] {
                NoteDetailScreen* screen = content.libraryScreen()->noteScreen();
                if (!screen || !screen->summaryTab())
                    return;
                // The server's styles, and a plain style's result kept from earlier.
                SummaryStyle detailed;
                detailed.slug = QStringLiteral("note-summary");
                detailed.name = QStringLiteral("Detailed");
                detailed.format = SummaryStyleFormat::markdown;
                SummaryStyle tldr;
                tldr.slug = QStringLiteral("note-tldr");
                tldr.name = QStringLiteral("TL;DR");
                tldr.sortOrder = 1;
                SummaryTabModel& model = screen->summaryTab()->model();
                model.catalog().setStyles({ detailed, tldr });
                model.catalog().setPlainResult(screen->view().note()->id(), tldr.slug,
                    QStringLiteral("The offline editor ships in the March release. Tom reviews the remaining crash "
                                   "before the beta, and Priya sends the pricing draft by Friday."));
                screen->view().switchContentMode(NoteContentMode::summary);
                model.selectStyle(tldr.slug);
            } },
        { QStringLiteral("note-search"),
            [&content, removedSummary] {
                if (NoteDetailScreen* screen = content.libraryScreen()->noteScreen()) {
                    if (*removedSummary)
                        screen->view().note()->setSummary(std::exchange(*removedSummary, std::nullopt));
                    screen->view().switchContentMode(NoteContentMode::notes);
                    screen->view().openSearch();
                    screen->view().setSearchText(QStringLiteral("the"));
                }
            } },
        { QStringLiteral("chat-bubble"),
            [&content] {
                NoteDetailScreen* screen = tourNoteScreen(content);
                if (!screen)
                    return;
                screen->view().finishSearch();
                screen->view().switchContentMode(NoteContentMode::notes);
                // A note the server knows: the floating chat shows over it.
                const auto note = screen->view().note();
                note->setServerId(note->id());
                note->setSyncStatus(SyncStatus::synced);
            } },
        { QStringLiteral("chat-bubble-expanded"),
            [&content] {
                NoteDetailScreen* screen = tourNoteScreen(content);
                if (!screen || !screen->floatingChatBar())
                    return;
                screen->view().setChatExpanded(true);
                FloatingChatController& chat = screen->floatingChatBar()->controller();
                showDemoChat(chat.viewModel(), chat.bridge());
            } },
        // The open bubble over the rendered summary: the summary's page stays below it.
        { QStringLiteral("chat-bubble-over-summary"),
            [&content] {
                NoteDetailScreen* screen = tourNoteScreen(content);
                if (!screen || !screen->summaryTab())
                    return;
                screen->view().switchContentMode(NoteContentMode::summary);
                screen->summaryTab()->model().selectStyle(QStringLiteral("note-summary"));
            } },
        { QStringLiteral("chat-bubble-banner"),
            [&content] {
                NoteDetailScreen* screen = tourNoteScreen(content);
                if (!screen || !screen->floatingChatBar())
                    return;
                screen->view().switchContentMode(NoteContentMode::notes);
                ChatViewModel& model = screen->floatingChatBar()->controller().viewModel();
                model.setErrorMessage(QStringLiteral("Server error (502)"));
                model.setInputText(QString(10001, u'a'));
            } },
        { QStringLiteral("chat-side-panel"),
            [&content, library] {
                NoteDetailScreen* screen = tourNoteScreen(content);
                if (screen && screen->floatingChatBar())
                    screen->floatingChatBar()->controller().viewModel().dismissError();
                library()->setShowChatPanel(true);
                // The panel is made by the library's refresh.
                QTimer::singleShot(300, &content, [&content] {
                    ChatSidePanelSlot* slot = content.libraryScreen()->chatPanelSlot();
                    if (slot && slot->panel())
                        showDemoChat(slot->panel()->controller().viewModel(), slot->panel()->controller().bridge());
                });
            } },
        { QStringLiteral("chat-side-panel-banner"),
            [&content] {
                ChatSidePanelSlot* slot = content.libraryScreen()->chatPanelSlot();
                if (!slot || !slot->panel())
                    return;
                ChatViewModel& model = slot->panel()->controller().viewModel();
                model.setErrorMessage(QStringLiteral("Transcription is still in progress. AI will be available when "
                                                     "it finishes syncing."));
                // One character of two code units each: counted as 10,001.
                model.setInputText(QStringLiteral("e\u0301").repeated(10001));
            } },
        { QStringLiteral("chat-full-screen"),
            [&content, library] {
                library()->setShowChatPanel(false);
                NoteDetailScreen* screen = tourNoteScreen(content);
                if (!screen)
                    return;
                screen->view().setFullScreenChat(true);
                if (ChatPanelView* panel = screen->fullScreenChatPanel())
                    showDemoChat(panel->controller().viewModel(), panel->controller().bridge());
            } },
        { QStringLiteral("chat-closed"),
            [&content] {
                if (NoteDetailScreen* screen = tourNoteScreen(content))
                    screen->view().setFullScreenChat(false);
            } },
        { QStringLiteral("note-dropzone"),
            [&content] {
                if (NoteDetailScreen* screen = content.libraryScreen()->noteScreen()) {
                    screen->view().finishSearch();
                    screen->view().setDraggingAudio(true);
                }
            } },
        { QStringLiteral("note-history"),
            [&content, library, folder, suffix] {
                NoteDetailScreen* screen = content.libraryScreen()->noteScreen();
                if (!screen)
                    return;
                screen->view().setDraggingAudio(false);
                if (const auto note = screen->view().note())
                    addDemoVersions(*note);
                screen->view().openHistory();
                QTimer::singleShot(600, screen, [screen, library, folder, suffix] {
                    if (QWidget* sheet = screen->historyDialog())
                        sheet->grab().save(
                            folder + QStringLiteral("/note-history-sheet-") + suffix + QStringLiteral(".png"));
                    // The note's menu, drawn on its own.
                    QMenu menu;
                    fillMenu(menu, noteContextMenu(*library(), screen->view().note(), {}));
                    menu.adjustSize();
                    menu.grab().save(folder + QStringLiteral("/note-menu-") + suffix + QStringLiteral(".png"));
                });
            } },
        // The search palette: idle, a query with badges and snippets, the
        // Notes scope, and a query that finds nothing.
        { QStringLiteral("search-palette"),
            [&content] {
                if (NoteDetailScreen* screen = content.libraryScreen()->noteScreen())
                    screen->view().setHistoryPresented(false);
                Q_EMIT NavigationCoordinator::shared().globalSearchRequested();
            } },
        { QStringLiteral("search-results"),
            [&content] {
                if (auto* panel = content.findChild<GlobalSearchPanel*>())
                    panel->model().setSearchText(QStringLiteral("review"));
            } },
        { QStringLiteral("search-notes-scope"),
            [&content] {
                if (auto* panel = content.findChild<GlobalSearchPanel*>())
                    panel->model().setSearchScope(SearchScope::notes);
            } },
        { QStringLiteral("search-no-results"),
            [&content] {
                if (auto* panel = content.findChild<GlobalSearchPanel*>()) {
                    panel->model().setSearchScope(SearchScope::all);
                    panel->model().setSearchText(QStringLiteral("zebra crossing"));
                }
            } },
        { QStringLiteral("template-picker"),
            [&view, &content] {
                // The history sheet stayed open for the window's shot.
                if (NoteDetailScreen* screen = content.libraryScreen()->noteScreen())
                    screen->view().setHistoryPresented(false);
                MainAppView::Overlays overlays = view.overlays();
                overlays.globalSearch = false;
                overlays.templatePicker = true;
                view.setOverlays(overlays);
            } },
        { QStringLiteral("notes-template-picker"),
            [&view, library] {
                MainAppView::Overlays overlays = view.overlays();
                overlays.templatePicker = false;
                view.setOverlays(overlays);
                library()->setShowTemplatePicker(true);
            } },
        // A search that matches no note: the no-match state, not the welcome.
        { QStringLiteral("notes-no-match"),
            [library] {
                library()->setShowTemplatePicker(false);
                library()->clearSelection();
                library()->setViewMode(NotesViewMode::grid);
                library()->setSearchText(QStringLiteral("zebra crossing"));
            } },
        { QStringLiteral("workspace-header"),
            [&view, library] {
                library()->clearSearch();
                // Two teams, the first with its own notes. Teams come on
                // through the user's settings: a flag written by hand would
                // fall back at the next write of the defaults.
                APIWorkspaceResponseDto design;
                design.id = QUuid::createUuid();
                design.name = QStringLiteral("Design Team");
                design.type = APIWorkspaceResponseDto::Type::team;
                design.defaultNoteScope = APIWorkspaceResponseDto::DefaultNoteScope::workspace;
                design.memberCount = 5;
                APIWorkspaceResponseDto research = design;
                research.id = QUuid::createUuid();
                research.name = QStringLiteral("User Research");
                research.role = APIWorkspaceResponseDto::Role::member;
                research.memberCount = 3;
                view.workspaceStore().setWorkspaces({ design, research });
                stageDemoTeam(view.workspaceStore());
                const std::pair<const char*, const char*> notes[] = {
                    { "Design critique: onboarding flow", "Three screens become one; keep the skip link." },
                    { "Icon set review", "Outline weights at 1.5 pt; the folder glyph needs a tab." },
                    { "Sprint 14 planning", "Goals: ship the share sheet, fix dark-mode contrast." },
                };
                QDateTime at = QDateTime::currentDateTime().addSecs(-3600);
                std::shared_ptr<Note> newest;
                for (const auto& [title, body] : notes) {
                    auto note = std::make_shared<Note>(QString::fromUtf8(title), QString::fromUtf8(body), std::nullopt,
                        QString(), std::nullopt, std::nullopt, std::nullopt, NoteScope::personal,
                        NoteVisibility::private_);
                    note->assignScope(design.id, std::nullopt);
                    note->setCreatedAt(at);
                    note->setUpdatedAt(at);
                    at = at.addSecs(-26 * 3600);
                    view.context().insert(note);
                    if (!newest)
                        newest = note;
                }
                view.context().save();
                UserDefaults::standard().setBool(AppFeatureAccess::participatesInBetaKey, true);
                UserDefaults::standard().setBool(AppFeatureAccess::teamsUserEnabledKey, true);
                library()->setViewMode(NotesViewMode::detail);
                // Opening a team note brings its workspace's scope with it.
                view.openNote(newest);
            } },
        { QStringLiteral("error-toast"),
            [] {
                ErrorAlertState::shared().show(
                    APIError::timeout(QStringLiteral("Upload")), []() -> QCoro::Task<> { co_return; });
            } },
        { QStringLiteral("both-toasts"),
            [] {
                RecordingAlertState& recording = RecordingAlertState::shared();
                recording.setCurrent(RecordingAlertState::Alert { RecordingAlertState::Alert::Kind::stoppedDiskFull,
                    QStringLiteral("Recording stopped and saved — your disk is almost full. Free up space before "
                                   "recording again.") });
                recording.setPresented(true);
            } },
        { QStringLiteral("sync-applying"),
            [&content, folder, suffix] {
                ErrorAlertState::shared().dismiss();
                RecordingAlertState::shared().setPresented(false);
                RecordingAlertState::shared().setCurrent(std::nullopt);
                SyncClient& sync = SyncClient::shared();
                sync.setPendingChangesCount(3);
                sync.setStatus(SyncClientStatus::syncing());
                sync.setSyncPhase(SyncPhase::applying(12, 40));
                grabSyncPopover(
                    content, folder + QStringLiteral("/sync-popover-applying-") + suffix + QStringLiteral(".png"));
            } },
        { QStringLiteral("sync-error"),
            [&content, folder, suffix] {
                SyncClient& sync = SyncClient::shared();
                sync.setSyncPhase(std::nullopt);
                sync.setStatus(SyncClientStatus::error(QStringLiteral("The server could not be reached.")));
                grabSyncPopover(
                    content, folder + QStringLiteral("/sync-popover-error-") + suffix + QStringLiteral(".png"));
            } },
        { QStringLiteral("full-sync"),
            [&content, folder, suffix] {
                SyncStatusView* status = content.sidebar()->syncStatus();
                status->setShowingPopover(true);
                status->popover()->fullSyncButton()->click();
                QPointer<QMessageBox> question = status->popover()->fullSyncConfirmation();
                QTimer::singleShot(600, status, [question, folder, suffix] {
                    if (!question)
                        return;
                    question->grab().save(
                        folder + QStringLiteral("/full-sync-question-") + suffix + QStringLiteral(".png"));
                    // Answered no: the demo keeps its watermark.
                    question->reject();
                });
            } },
        { QStringLiteral("bug-report"),
            [&window, bugReport, folder, suffix] {
                showTourBugReport(
                    window, *bugReport, true, true, [](BugReportSheet& s) { s.model().setExpanded(true); },
                    folder + QStringLiteral("/bug-report-sheet-") + suffix + QStringLiteral(".png"));
            } },
        { QStringLiteral("bug-report-error"),
            [&window, bugReport, folder, suffix] {
                showTourBugReport(
                    window, *bugReport, false, false, [](BugReportSheet& s) { s.model().submitReport(); },
                    folder + QStringLiteral("/bug-report-error-sheet-") + suffix + QStringLiteral(".png"));
            } },
        { QStringLiteral("bug-report-sent"),
            [&window, bugReport, folder, suffix] {
                showTourBugReport(
                    window, *bugReport, true, true, [](BugReportSheet& s) { s.model().submitReport(); },
                    folder + QStringLiteral("/bug-report-sent-sheet-") + suffix + QStringLiteral(".png"));
            } },
        { QStringLiteral("welcome"),
            [&view, library, bugReport] {
                if (*bugReport)
                    (*bugReport)->close();
                view.setNotesScope(NotesScopeMode::personal);
                UserDefaults::standard().setBool(AppFeatureAccess::participatesInBetaKey, false);
                // The demo store lives in memory only: emptying it loses nothing.
                for (const auto& row : library()->rows())
                    if (const auto note = library()->note(row))
                        note->softDelete();
                view.context().save();
                library()->setViewMode(NotesViewMode::grid);
            } },
        { QStringLiteral("restore-placeholder"),
            [library] {
                // The first sync of an empty library, as after a full sync.
                SyncClient& sync = SyncClient::shared();
                sync.setLastSyncTimestamp(std::nullopt);
                sync.setStatus(SyncClientStatus::syncing());
                sync.setSyncPhase(SyncPhase::receiving(75.9));
                sync.setIsSyncing(true);
                library()->setViewMode(NotesViewMode::detail);
            } },
        { QStringLiteral("team-page"),
            [&view, ready] {
                SyncClient& sync = SyncClient::shared();
                sync.setIsSyncing(false);
                sync.setSyncPhase(std::nullopt);
                sync.setStatus(SyncClientStatus::idle());
                sync.setLastSyncTimestamp(QDateTime::currentDateTime().addSecs(-90));
                UserDefaults::standard().setBool(AppFeatureAccess::participatesInBetaKey, true);
                UserDefaults::standard().setBool(AppFeatureAccess::teamsUserEnabledKey, true);
                Q_EMIT NavigationCoordinator::shared().navigationRequested(NavigationItem::teams);
                // The page picks a team as it appears, which reloads the members.
                *ready = [&view] { return demoTeamShown(view.workspaceStore()); };
            } },
    });
    // The screens before the main one and those beside it, as a user meets them.
    steps->insert(steps->end(),
        {
            { QStringLiteral("sign-in"),
                [showAlone, &window] {
                    AuthViewModel::Dependencies deps;
                    deps.api = &APIService::shared();
                    showAlone(new AuthView(AuthViewModel::make(deps)), window.size());
                } },
            { QStringLiteral("sign-in-email"),
                [showAlone, &window] {
                    AuthViewModel::Dependencies deps;
                    deps.api = &APIService::shared();
                    auto model = AuthViewModel::make(deps);
                    model->openEmailForm();
                    showAlone(new AuthView(model), window.size());
                } },
        });
    for (int page = 0; page < 4; ++page)
        steps->emplace_back(QStringLiteral("tour-%1").arg(page + 1), [showAlone, &window, page] {
            auto* tour = new OnboardingTourView(TourModel::Dependencies {});
            tour->model().setCurrentPage(page);
            showAlone(tour, window.size());
        });
    steps->insert(steps->end(),
        {
            { QStringLiteral("onboarding-permissions"),
                [showAlone, &window] {
                    // Probes of this desktop: what it grants shows as granted.
                    static DesktopPermissionProbes probes;
                    auto* permissions = new PermissionsModel(&probes);
                    OnboardingModel::Dependencies deps;
                    deps.permissions = permissions;
                    deps.dictationHotkey = [] { return QStringLiteral("Alt+Space"); };
                    deps.readAloudHotkey = [] { return QStringLiteral("Alt+Shift+R"); };
                    auto* onboarding = new OnboardingView(std::move(deps));
                    permissions->setParent(onboarding);
                    onboarding->model().continueToPermissions();
                    showAlone(onboarding, window.size());
                } },
            { QStringLiteral("menubar-panel"),
                [showAlone, menuBarModels, &view] {
                    MenuBarViewModel::Dependencies panel;
                    panel.context = &view.context();
                    panel.dictationHotkey = [] { return QStringLiteral("Alt+Space"); };
                    panel.youTubeShortcut = [] { return QStringLiteral("Ctrl+Shift+V"); };
                    menuBarModels->first = std::make_unique<MenuBarViewModel>(std::move(panel));
                    MenuBarComingUpModel::Dependencies comingUp;
                    comingUp.screenshotMode = true;
                    menuBarModels->second = std::make_unique<MenuBarComingUpModel>(std::move(comingUp));
                    showAlone(new MenuBarView(*menuBarModels->first, *menuBarModels->second), QSize());
                } },
            { QStringLiteral("meeting-detected-card"),
            [showAlone] {
                showAlone(new MeetingDetectionOverlayView(QStringLiteral("Zoom"), QIcon(),
                              QStringLiteral("Weekly design review"), [] {}, [] {}, [] {}, [] {}),
                    QSize());
            } },
        { QStringLiteral("meeting-reminder-card"),
            [showAlone] {
                showAlone(new MeetingReminderOverlayView(QStringLiteral("Quarterly planning"), 5,
                              QStringLiteral("https://meet.google.com/abc-defg-hij"), [] {}, [] {}, [] {}, [] {}),
                    QSize());
            } },
        { QStringLiteral("meeting-ended-card"),
            [showAlone] {
                showAlone(new MeetingEndedOverlayView(QStringLiteral("Zoom"), QIcon(),
                              QStringLiteral("Weekly design review"), true, 1834, [] {}, [] {}, [] {},
                              [] { return qint64(60); }),
                    QSize());
            } },
        { QStringLiteral("recording-widget"),
            [showAlone] {
                // Its capsule over a strip of desktop, as it floats at the screen's edge.
                auto* desk = new QWidget;
                desk->setAutoFillBackground(true);
                QPalette palette = desk->palette();
                palette.setColor(QPalette::Window, QColor(70, 90, 120));
                desk->setPalette(palette);
                auto* widget = new VerticalRecordingWidget(nullptr, nullptr, [] {}, true, desk);
                widget->setGeometry(20, 20, int(VerticalRecordingWidget::capsuleSizeWithGrip.width()) + 24,
                    int(VerticalRecordingWidget::capsuleSizeWithGrip.height()) + 24);
                widget->setHovered(true);
                showAlone(desk, QSize(int(VerticalRecordingWidget::capsuleSizeWithGrip.width()) + 64,
                                    int(VerticalRecordingWidget::capsuleSizeWithGrip.height()) + 64));
            } },
        { QStringLiteral("transcription-ready-toast"),
                [showAlone] {
                    showAlone(new TranscriptionReadyOverlayView(
                                  QStringLiteral("Weekly design review"),
                                  QStringLiteral("We agreed to move the launch to Thursday and keep the skip link."),
                                  [] {}, [] {}),
                        QSize());
                } },
        });
    // The live transcript card on the page of the note being recorded, at
    // the note column's width.
    steps->emplace_back(QStringLiteral("live-transcript"), [showAlone] {
        auto* page = new QWidget;
        page->setAutoFillBackground(true);
        QPalette palette = page->palette();
        palette.setColor(QPalette::Window, NoteDetailScreen::background(currentColorScheme()));
        page->setPalette(palette);
        auto* presentation = new RealtimePresentation(page);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(24, 24, 24, 24);
        column->addWidget(
            new RealtimeTranscriptPanel(*presentation, false, true, NoteDetailScreen::liveTranscriptStyle(), page));
        const QUuid recording = QUuid::createUuid();
        presentation->begin(recording);
        presentation->apply(demoLivePreview(), recording);
        page->setFixedWidth(840);
        showAlone(page, QSize());
    });
    // The screen-recording controls island while an area is chosen, while it
    // records and once the recording is copied.
    for (const auto& [name, phase] :
        { std::pair { "screen-recording-options", ScreenAreaRecordingCoordinator::Phase::selecting },
            std::pair { "screen-recording-controls", ScreenAreaRecordingCoordinator::Phase::recording },
            std::pair { "screen-recording-copied", ScreenAreaRecordingCoordinator::Phase::copied } })
        steps->emplace_back(QString::fromLatin1(name), [showAlone, phase = phase] {
            QWidget* desk = demoDesk();
            auto* island = new ScreenRecordingControlsWidget(demoIslandView(phase), desk);
            const QSize fitting = island->fittingSize();
            island->setGeometry(QRect(QPoint(20, 20), fitting));
            showAlone(desk, fitting + QSize(40, 40));
        });
    steps->emplace_back(QStringLiteral("screen-recording-editor"), [showAlone, ready] {
        // The review editor on a recording made here, its filmstrip read and
        // its preview a moment in.
        auto folder = std::make_shared<QTemporaryDir>();
        const QString path = folder->filePath(QStringLiteral("Screen Recording.mp4"));
        if (!folder->isValid() || !writeDemoRecording(path))
            return;
        ScreenRecordingReviewEditorHost::Review review;
        review.url = QUrl::fromLocalFile(path);
        review.framesPerSecond = 10;
        review.format = ScreenRecordingFormat::mp4;
        review.onFormatChange = [](ScreenRecordingFormat) {};
        review.onExport = [](const ScreenRecordingEditPlan&) {};
        review.onCancel = [] {};
        review.onShowInFinder = [] {};
        auto* panel = new ScreenRecordingGIFEditorPanel(std::move(review));
        // The recording goes with the window.
        QObject::connect(panel, &QObject::destroyed, [folder] {});
        showAlone(panel, QSize(900, 800));
        const QPointer<ScreenRecordingGIFEditorPanel> shown(panel);
        auto scrubbed = std::make_shared<bool>(false);
        *ready = [shown, scrubbed] {
            if (!shown)
                return true;
            ScreenRecordingGIFEditorPlayer& editor = shown->view()->model().editor();
            if (editor.errorMessage())
                return true;
            const QList<ScreenRecordingTimelineFrame>& frames = editor.timelineFrames();
            if (editor.isLoading() || frames.isEmpty()
                || !std::all_of(frames.begin(), frames.end(), [](const auto& f) { return f.image.has_value(); }))
                return false;
            if (!std::exchange(*scrubbed, true)) {
                editor.scrub(1.6);
                return false;
            }
            return !shown->view()->videoView()->currentImage().isNull();
        };
    });
    // The settings window at each of its sections, the team section among them.
    for (SettingsSection section : visibleSections(true)) {
        const QString name
            = QStringLiteral("settings-") + toRaw(section).toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
        steps->emplace_back(name, [&view, &content, ready, section] {
            UserDefaults::standard().setBool(AppFeatureAccess::participatesInBetaKey, true);
            UserDefaults::standard().setBool(AppFeatureAccess::teamsUserEnabledKey, true);
            content.presentSettings(section);
            if (section != SettingsSection::team)
                return;
            // The team pane picks its workspace as it appears, and the pick
            // reloads the members: staged once that load has ended.
            *ready = [&view] { return demoTeamShown(view.workspaceStore()); };
        });
        if (section == SettingsSection::permissions)
            steps->emplace_back(QStringLiteral("settings-permissions-calendar"), [&content] {
                // Calendar access asked for: what the pane says back.
                SettingsView* settings = content.settingsView();
                auto* pane = settings ? settings->findChild<SettingsUI::PermissionsSettingsView*>() : nullptr;
                if (pane && pane->rows().size() > 3)
                    pane->rows()[3]->allowButton()->click();
            });
        if (section == SettingsSection::team)
            steps->emplace_back(QStringLiteral("settings-team-members"), [&content] {
                // The member list and the open invitation, below the window's
                // fold, the list's title clear of the window's bar.
                SettingsView* settings = content.settingsView();
                auto* pane = settings ? settings->findChild<TeamManagementView*>() : nullptr;
                QWidget* count = pane ? pane->findChild<QWidget*>(QStringLiteral("team.members.count")) : nullptr;
                if (count && pane->widget())
                    pane->verticalScrollBar()->setValue(std::min(
                        pane->verticalScrollBar()->maximum(), count->mapTo(pane->widget(), QPoint()).y() - 110));
            });
    }
    // A note shown on its Notes tab is drawn by its web page, which may still
    // be loading when the layouts have settled.
    auto editorPainted = [&content] {
        NoteDetailScreen* screen = content.libraryScreen() ? content.libraryScreen()->noteScreen() : nullptr;
        if (!screen || !screen->isVisible() || !screen->webEditor()
            || screen->view().contentMode() != NoteContentMode::notes)
            return true;
        return screen->webEditor()->isContentShown();
    };
    // A chat surface on screen draws its page once the page has run the calls
    // made of it.
    auto chatPainted = [&content] {
        for (ChatWebView* page : content.findChildren<ChatWebView*>())
            if (page->isVisible() && page->bridge()
                && (!page->bridge()->isReady() || !page->bridge()->pendingCalls().isEmpty()))
                return false;
        return true;
    };
    auto index = std::make_shared<size_t>(0);
    auto next = std::make_shared<std::function<void()>>();
    auto grab = std::make_shared<std::function<void(int)>>();
    *grab = [&window, &content, steps, index, next, grab, editorPainted, chatPainted, folder, suffix, standalone,
                ready](int waitedMs) {
        if ((!editorPainted() || !chatPainted() || (*ready && !(*ready)())) && waitedMs < 20000) {
            QTimer::singleShot(100, &window, [grab, waitedMs] { (*grab)(waitedMs + 100); });
            return;
        }
        // A page that only now applied its content gets its frame on screen first.
        QTimer::singleShot(waitedMs > 0 ? 400 : 0, &window,
            [&window, &content, steps, index, next, folder, suffix, standalone, ready] {
                *ready = nullptr;
                // The settings window is a window of its own: drawn on its own.
                const QPixmap shot = *standalone ? (*standalone)->grab()
                    : content.settingsView()     ? content.settingsView()->grab()
                                                 : grabWithWindowsOver(window);
                delete *standalone;
                shot.save(folder + QLatin1Char('/') + (*steps)[*index].first + QLatin1Char('-') + suffix
                    + QStringLiteral(".png"));
                ++*index;
                (*next)();
            });
    };
    *next = [&window, &content, steps, index, grab] {
        if (*index >= steps->size()) {
            if (SettingsView* settings = content.settingsView())
                settings->close();
            QCoreApplication::quit();
            return;
        }
        (*steps)[*index].second();
        // Let the store's change notice and layouts settle before the grab.
        QTimer::singleShot(900, &window, [grab] { (*grab)(0); });
    };
    QTimer::singleShot(1500, &window, [next] { (*next)(); });
}

} // namespace corvane
