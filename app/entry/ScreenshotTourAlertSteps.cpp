/*
 * Adds the tour steps for the toasts, the sync popover, the bug report sheet, the emptied library
 * and the team page. A step is a file name and a closure that puts the demo into a state; the tour
 * runs it, waits at least 900 ms, takes its shot and goes on. The steps write to process-wide
 * objects such as the shared SyncClient, so they depend on their order: later ones clear what
 * earlier ones left. Popovers, sheets and the full sync question are also saved on their own, by
 * timers of 600 or 700 ms that are due before the tour's shot.
 */
#include "app/entry/ScreenshotTourScene.h"

#include "app/diagnostics/BugReportService.h"
#include "app/models/ErrorAlertState.h"
#include "app/models/NavigationCoordinator.h"
#include "app/recording/RecordingAlertState.h"
#include "app/server/AppFeatureAccess.h"
#include "app/ui/feedback/BugReportSheet.h"
#include "app/ui/shell/MainAppWindowContent.h"
#include "app/ui/shell/SyncStatusPopover.h"
#include "app/ui/shell/SyncStatusView.h"
#include "core/model/Note.h"
#include "core/sync/SyncClient.h"
#include "platform/defaults/UserDefaults.h"

#include <QBuffer>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <memory>

namespace corvane {

namespace {

// The sync popover (a window of its own) drawn on its own, once it has laid out.
void grabSyncPopover(MainAppWindowContent& content, const QString& file)
{
    SyncStatusView* status = content.sidebar()->syncStatus();
    // Switched off first, so that a popover left open by the step before is opened anew over the
    // state just set.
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
    // Made once per object, so the note keeps one id for as long as a sheet asks about it.
    QUuid m_id = QUuid::createUuid();
};

// The demo never reaches a log service: one that is not set up, and one
// whose answer is made here.
BugReportService& tourBugReportService(bool accepting)
{
    // Both services are made on the first call and never deleted, as the sheets are handed plain
    // pointers to them. This one has no function to send with and serves the bug-report-error
    // step.
    static BugReportService* unconfigured
        = new BugReportService({ {}, [] { return std::optional<QString>(); }, QUrl(), nullptr });
    // Answers a submission with status 200, one entry ingested and none failed. The coroutine
    // captures nothing, so it depends on no closure staying alive.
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
    // One sheet at a time: the steps share this pointer, and a sheet left open would stand in the
    // next shot.
    if (open)
        open->close();
    std::optional<QByteArray> screenshot;
    if (withScreenshot) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        // Taken before the new sheet opens, so it shows the window without it. Scaling keeps the
        // shape: 1600 by 1000 pixels become 800 by 500.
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
    // Runs after the text is typed, as the callback may submit the report at once.
    prepare(*open);
    // The timer fires after this function has returned, so it gets a QPointer of its own: the
    // shared one may name another sheet by then, and this sheet may be gone.
    QPointer<BugReportSheet> sheet = open;
    QTimer::singleShot(700, &window, [sheet, file] {
        if (sheet)
            sheet->grab().save(file);
    });
}

} // namespace

// Toasts, the sync popover's states and the bug report sheet.
void addAlertSteps(TourSteps& steps, const TourScene& tour)
{
    // The closures run after runScreenshotTour has returned and its TourScene is gone. They
    // therefore copy the folder, the suffix and the shared pointer, and hold by reference only the
    // window and its content, which must outlive the tour.
    QMainWindow& window = tour.window;
    MainAppWindowContent& content = tour.content;
    const QString& folder = tour.folder;
    const QString& suffix = tour.suffix;
    const auto& bugReport = tour.bugReport;
    steps.insert(steps.end(),
        {
            { QStringLiteral("error-toast"),
                [] {
                    ErrorAlertState::shared().show(
                        APIError::timeout(QStringLiteral("Upload")), []() -> QCoro::Task<> { co_return; });
                } },
            { QStringLiteral("both-toasts"),
                [] {
                    // The error toast of the step before has not been dismissed, which makes two.
                    RecordingAlertState& recording = RecordingAlertState::shared();
                    recording.setCurrent(RecordingAlertState::Alert { RecordingAlertState::Alert::Kind::stoppedDiskFull,
                        QStringLiteral("Recording stopped and saved — your disk is almost full. Free up space before "
                                       "recording again.") });
                    recording.setPresented(true);
                } },
            { QStringLiteral("sync-applying"),
                [&content, folder, suffix] {
                    // Both alert states are shared by the whole process, so the toasts would carry
                    // over into later shots if not cleared here.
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
                    // The applying phase of the step before is ended by hand, so that it does not
                    // linger beside the error.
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
                    // The question is saved and answered at 600 ms, so the tour's own shot, from
                    // 900 ms on, comes after it has closed.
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
        });
}

// The library emptied, its first sync, and the team page.
void addEmptyLibrarySteps(TourSteps& steps, const TourScene& tour)
{
    MainAppView& view = tour.view;
    // A function, called as a step runs, so the steps get the library the window has then and not
    // one fetched while the list was built.
    const auto& library = tour.library;
    // The tour polls this test every 100 ms, for up to about 20 s, before it takes a shot, and
    // clears it afterwards, so a test set by one step holds for that step only.
    const auto& ready = tour.ready;
    const auto& bugReport = tour.bugReport;
    steps.insert(steps.end(),
        {
            { QStringLiteral("welcome"),
                [&view, library, bugReport] {
                    // No later bug report step follows to close the last sheet, so it is closed
                    // here.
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
                    // No timestamp stands for a library that has not been synced yet; the team
                    // page step puts one back.
                    sync.setLastSyncTimestamp(std::nullopt);
                    sync.setStatus(SyncClientStatus::syncing());
                    sync.setSyncPhase(SyncPhase::receiving(75.9));
                    sync.setIsSyncing(true);
                    library()->setViewMode(NotesViewMode::detail);
                } },
            { QStringLiteral("team-page"),
                [&view, ready] {
                    // Takes back the unfinished sync of the step before and sets a last sync 90
                    // seconds ago.
                    SyncClient& sync = SyncClient::shared();
                    sync.setIsSyncing(false);
                    sync.setSyncPhase(std::nullopt);
                    sync.setStatus(SyncClientStatus::idle());
                    sync.setLastSyncTimestamp(QDateTime::currentDateTime().addSecs(-90));
                    // Both settings are on before the navigation is asked for; the welcome step
                    // had turned the beta one off.
                    UserDefaults::standard().setBool(AppFeatureAccess::participatesInBetaKey, true);
                    UserDefaults::standard().setBool(AppFeatureAccess::teamsUserEnabledKey, true);
                    Q_EMIT NavigationCoordinator::shared().navigationRequested(NavigationItem::teams);
                    // The page picks a team as it appears, which reloads the members.
                    *ready = [&view] { return demoTeamShown(view.workspaceStore()); };
                } },
        });
}

} // namespace corvane
