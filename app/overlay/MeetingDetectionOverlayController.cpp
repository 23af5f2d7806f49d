/*
 * Shows one overlay card at a time in a panel that is made on first use and then reused, and turns
 * the card's buttons into callbacks for the owner. A new card starts with beginShow, which voids a
 * fade-out still running; then it needs the panel, goes through present and may start a timer.
 * Buttons and dismiss timers lead to hide, whose fade ends in finishHide. Reminders collect in a
 * list and share a card. The automatic stop after a meeting's end has its own timer, so it can
 * outlive the card that announced it.
 */
#include "app/overlay/MeetingDetectionOverlayController.h"

#include "app/diagnostics/AppLogs.h"
#include "app/meetings/MeetingLinkOpener.h"
#include "app/overlay/AudioSilenceConfirmationOverlayView.h"
#include "app/overlay/AutoRecordingStartedOverlayView.h"
#include "app/overlay/CombinedMeetingReminderOverlayView.h"
#include "app/overlay/MeetingDetectionOverlayView.h"
#include "app/overlay/MeetingDetectionOverlayWindow.h"
#include "app/overlay/MeetingEndedOverlayView.h"
#include "app/overlay/MeetingReminderOverlayView.h"
#include "app/overlay/OverlayPanel.h"
#include "app/overlay/TranscriptionReadyOverlayView.h"
#include "app/settings/MeetingSettings.h"
#include "app/settings/SettingsModel.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <cmath>
#include <utility>

namespace corvane {

namespace {

// May return null, which ensurePanel passes on; a later show then tries again, as no panel has
// been stored.
std::unique_ptr<OverlayPanel> makeMeetingOverlayWindow()
{
    // Nowhere to show it.
    if (!QGuiApplication::primaryScreen())
        return nullptr;
    return std::make_unique<MeetingDetectionOverlayWindow>();
}

QString overlayKindText(bool isAutoRecord)
{
    return isAutoRecord ? QStringLiteral("auto_record") : QStringLiteral("manual");
}

QString overlayFlagText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Rounds to whole milliseconds and never goes below zero: 2.5 s gives 2500, -0.5 s gives 0.
qint64 overlayTimerMs(double seconds) { return std::max<qint64>(0, std::llround(seconds * 1000)); }

double overlaySeconds(qint64 ms) { return double(ms) / 1000; }

} // namespace

MeetingDetectionOverlayController::MeetingDetectionOverlayController()
    : MeetingDetectionOverlayController(Dependencies {})
{
}

MeetingDetectionOverlayController::MeetingDetectionOverlayController(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // Each dependency left empty gets its process-wide default here, so the rest of the class
    // calls these functions without testing them. The clock and the link opener stay null and are
    // resolved at each use instead.
    if (!m_deps.remoteLog.log)
        m_deps.remoteLog = RemoteLogSink::shared();
    if (!m_deps.makePanel)
        m_deps.makePanel = &makeMeetingOverlayWindow;
    if (!m_deps.screenCount)
        m_deps.screenCount = [] { return int(QGuiApplication::screens().size()); };
    if (!m_deps.autoStopTimeout)
        m_deps.autoStopTimeout = [] { return SettingsModel::shared().meeting().autoStopTimeout.value(); };
}

MeetingDetectionOverlayController::~MeetingDetectionOverlayController()
{
    // Both timers' callbacks use this object directly, so neither may stay scheduled once it is
    // gone.
    cancelAutoDismissTimer();
    if (m_meetingEndAutoStopTimer)
        clock().cancel(*m_meetingEndAutoStopTimer);
}

MeetingDetectionOverlayController& MeetingDetectionOverlayController::shared()
{
    // Lives as long as the process; its panel with it.
    static auto* instance = new MeetingDetectionOverlayController();
    return *instance;
}

Clock& MeetingDetectionOverlayController::clock() const { return m_deps.clock ? *m_deps.clock : Clock::system(); }

MeetingLinkOpener& MeetingDetectionOverlayController::linkOpener() const
{
    return m_deps.linkOpener ? *m_deps.linkOpener : MeetingLinkOpener::shared();
}

// Makes the panel at the first show and keeps it for the later ones. A null result means there is
// nothing to show on, and the caller must stop before present, which uses the panel unchecked.
OverlayPanel* MeetingDetectionOverlayController::ensurePanel()
{
    if (!m_overlayWindow)
        m_overlayWindow = m_deps.makePanel();
    return m_overlayWindow.get();
}

// ---- Showing and hiding

void MeetingDetectionOverlayController::beginShow()
{
    // hide hands the current number to its fade-out. Raising it here makes that fade's finishHide
    // return early, so it cannot take down the card about to be shown.
    ++m_showGeneration; // wraps
    // The outdated fade no longer clears this flag itself; left set, it would make the next hide
    // return without doing anything.
    m_isHiding = false;
    cancelAutoDismissTimer();
}

void MeetingDetectionOverlayController::beginCardShow()
{
    // Reminder state has to go before a card of another kind appears, or the next reminder would
    // be added to the old list and replace that card in place.
    m_pendingReminders.clear();
    m_isShowingReminders = false;
    beginShow();
}

// Puts a card into the panel and fades it in; the panel must exist. The optional callback runs
// after the fade-in.
void MeetingDetectionOverlayController::present(
    std::unique_ptr<OverlayCard> card, OverlayKind kind, std::function<void()> presented)
{
    m_currentOverlayKind = kind;
    m_overlayWindow->setContent(std::move(card));
    QPointer<MeetingDetectionOverlayController> self(this);
    m_overlayWindow->fadeIn([self, presented = std::move(presented)] {
        // Checked when the fade ends, as the controller may have gone by then. The callbacks
        // passed in rely on this test and use self and the panel directly.
        if (self && self->m_overlayWindow && presented)
            presented();
    });
}

void MeetingDetectionOverlayController::showDetection(const QString& appName, const QIcon& appIcon,
    const std::optional<QString>& meetingTitle, const QString& detectionId)
{
    m_pendingReminders.clear();
    m_isShowingReminders = false;
    beginShow();
    // This is the only place that clears the flag, so Take Notes works once for each detection
    // shown.
    m_isProcessingTakeNotes = false;
    if (!ensurePanel()) {
        // The failure is reported too, so a detection leaves a log entry whether or not its card
        // could be shown.
        reportOverlayUnavailable(detectionId, false);
        return;
    }

    QPointer<MeetingDetectionOverlayController> self(this);
    auto card = std::make_unique<MeetingDetectionOverlayView>(
        appName, appIcon, meetingTitle,
        [self, appName, appIcon, meetingTitle] {
            qCInfo(AppLogs::app, "Take Notes button clicked!");
            if (!self) {
                qCCritical(AppLogs::app, "Self is nil in onTakeNotes");
                return;
            }
            self->takeNotes(appName, appIcon, meetingTitle);
        },
        [self, appName] {
            if (self)
                self->hide();
            // self is tested again because hide has run in between; the card is already on its way
            // out when the owner reacts.
            if (self && self->onExcludeApp)
                self->onExcludeApp(appName);
        },
        [self] {
            if (self)
                self->hide();
            if (self && self->onOpenSettings)
                self->onOpenSettings();
        },
        [self] {
            if (self)
                self->hide();
        });
    // The report waits for the end of the fade-in, since it judges the opacity reached.
    present(std::move(card), OverlayKind::detection,
        [self, detectionId] { self->reportOverlayPresented(detectionId, false, *self->m_overlayWindow); });
    qCInfo(AppLogs::app, "Overlay shown at top-right");
    startAutoDismissTimer(double(detectionAutoDismissMs) / 1000, [this] { hide(); });
}

void MeetingDetectionOverlayController::takeNotes(
    const QString& appName, const QIcon& appIcon, const std::optional<QString>& meetingTitle)
{
    // The card stays on screen while it fades out, so a second click can still arrive; it must not
    // start a second recording.
    if (m_isProcessingTakeNotes) {
        qCCritical(AppLogs::app, "Take Notes already processing, ignoring click");
        return;
    }
    m_isProcessingTakeNotes = true;
    qCInfo(AppLogs::app, "Processing Take Notes...");
    hide();
    // A detection without a meeting title is named after the app.
    if (onTakeNotes)
        onTakeNotes(meetingTitle ? *meetingTitle : appName, appIcon);
}

// ---- The other cards

void MeetingDetectionOverlayController::showSilenceConfirmation(const QString& appName)
{
    beginCardShow();
    if (!ensurePanel())
        return;
    QPointer<MeetingDetectionOverlayController> self(this);
    // Shared by the Keep button and the close button below.
    auto keep = [self] {
        if (!self)
            return;
        self->hide();
        if (self->onKeepRecordingRequested)
            self->onKeepRecordingRequested();
    };
    auto card = std::make_unique<AudioSilenceConfirmationOverlayView>(
        appName, keep,
        [self] {
            if (!self)
                return;
            self->hide();
            if (self->onStopRecordingRequested)
                self->onStopRecordingRequested();
        },
        // Closing the question keeps the recording, as Keep does.
        keep);
    present(std::move(card), OverlayKind::silenceConfirmation, nullptr);
    qCInfo(AppLogs::app, "Silence confirmation overlay shown for %s", qUtf8Printable(appName));
    // The constant is in milliseconds while the scheduling helpers take seconds, which
    // overlayTimerMs turns back: 1500 ms becomes 1.5 s and then 1500 ms again.
    scheduleSilenceConfirmationTimeout(overlaySeconds(silenceConfirmationTimeoutMs));
}

void MeetingDetectionOverlayController::showAutoRecordingStarted(const QString& appName, const QIcon& appIcon,
    const std::optional<QString>& calendarTitle, const QString& detectionId)
{
    beginCardShow();
    if (!ensurePanel()) {
        reportOverlayUnavailable(detectionId, true);
        return;
    }
    QPointer<MeetingDetectionOverlayController> self(this);
    auto card = std::make_unique<AutoRecordingStartedOverlayView>(
        appName, appIcon, calendarTitle,
        [self] {
            if (!self)
                return;
            // A stop asked for here wins over one still pending from a
            // meeting's end.
            self->cancelMeetingEndAutoStop();
            self->hide();
            if (self->onStopRecordingRequested)
                self->onStopRecordingRequested();
        },
        [self] {
            if (self)
                self->hide();
        },
        m_deps.animations);
    present(std::move(card), OverlayKind::autoRecording,
        [self, detectionId] { self->reportOverlayPresented(detectionId, true, *self->m_overlayWindow); });
    qCInfo(AppLogs::app, "Auto-recording overlay shown: %s", qUtf8Printable(appName));
    scheduleAutoDismiss(overlaySeconds(autoRecordingAutoDismissMs));
}

void MeetingDetectionOverlayController::showMeetingEnded(const QString& appName, const QIcon& appIcon,
    const std::optional<QString>& meetingTitle, bool recordingActive, double elapsedSeconds)
{
    m_pendingReminders.clear();
    m_isShowingReminders = false;
    // An automatic stop left from an earlier meeting's end must not fire while this card is asking
    // anew.
    cancelMeetingEndAutoStop();
    beginShow();
    if (!ensurePanel())
        return;
    // Read once here for the controller's own timer, so the value logged is the value scheduled.
    // The card is given the function and the clock instead.
    const qint64 timeout = m_deps.autoStopTimeout();
    qCInfo(AppLogs::app, "Preparing meeting ended overlay for %s with auto-stop timeout %lld", qUtf8Printable(appName),
        static_cast<long long>(timeout));
    QPointer<MeetingDetectionOverlayController> self(this);
    auto card = std::make_unique<MeetingEndedOverlayView>(
        appName, appIcon, meetingTitle, recordingActive, elapsedSeconds,
        [self] {
            qCInfo(AppLogs::app, "Meeting ended overlay requested stop recording");
            if (!self)
                return;
            self->cancelMeetingEndAutoStop();
            self->hide();
            if (self->onStopRecordingRequested)
                self->onStopRecordingRequested();
        },
        [self] {
            qCInfo(AppLogs::app, "Meeting ended overlay requested continue recording");
            if (!self)
                return;
            self->cancelMeetingEndAutoStop();
            self->hide();
        },
        [self] {
            // The pending automatic stop stays: closing is no answer.
            qCInfo(AppLogs::app, "Meeting ended overlay dismissed without explicit action");
            if (self)
                self->hide();
        },
        m_deps.autoStopTimeout, clock());
    present(std::move(card), OverlayKind::meetingEnded, nullptr);
    qCInfo(AppLogs::app, "Meeting ended overlay shown (recording: %s)", recordingActive ? "true" : "false");
    // With a recording running, the card gets no dismiss timer: it stays until it is answered,
    // closed or replaced, or until the automatic stop hides it. Without one there is nothing to
    // stop and it simply times out.
    if (recordingActive)
        scheduleMeetingEndAutoStop(timeout);
    else
        scheduleAutoDismiss(overlaySeconds(meetingEndedAutoDismissMs));
}

void MeetingDetectionOverlayController::showTranscriptionReady(
    const QUuid& noteId, const QString& title, const QString& preview)
{
    beginCardShow();
    if (!ensurePanel())
        return;
    QPointer<MeetingDetectionOverlayController> self(this);
    auto card = std::make_unique<TranscriptionReadyOverlayView>(
        title, preview,
        [self, noteId] {
            if (!self)
                return;
            // The card starts to fade before the owner opens the note.
            self->hide();
            if (self->onViewNoteRequested)
                self->onViewNoteRequested(noteId);
        },
        [self] {
            if (self)
                self->hide();
        });
    present(std::move(card), OverlayKind::transcriptionReady, nullptr);
    qCInfo(AppLogs::app, "Transcription ready overlay shown: %s", qUtf8Printable(title));
    scheduleAutoDismiss(overlaySeconds(transcriptionReadyAutoDismissMs));
}

// ---- Reminders

void MeetingDetectionOverlayController::showMeetingReminder(
    const QString& title, int minutesBefore, const std::optional<QString>& meetingLink)
{
    // Only the title and the minutes count as identity, not the link. The same meeting announced
    // at 10 and again at 5 minutes gives two entries, while a repeat at 5 is dropped. The list is
    // emptied when the card goes, so a later repeat can show again.
    for (const PendingMeetingReminder& pending : m_pendingReminders) {
        if (pending.title == title && pending.minutesBefore == minutesBefore) {
            qCInfo(AppLogs::app, "Skipping duplicate meeting reminder: '%s' in %d min", qUtf8Printable(title),
                minutesBefore);
            return;
        }
    }
    PendingMeetingReminder reminder { QUuid::createUuid(), title, minutesBefore, meetingLink };

    // A card that is fading out would take the new row with it: then the
    // reminder gets a card of its own.
    if (m_isShowingReminders && !m_isHiding && m_overlayWindow && m_overlayWindow->isShown()) {
        m_pendingReminders.append(reminder);
        cancelAutoDismissTimer();
        qCInfo(AppLogs::app, "Meeting reminder accumulated (%lld total): '%s' in %d min",
            static_cast<long long>(m_pendingReminders.size()), qUtf8Printable(title), minutesBefore);
        m_currentOverlayKind = OverlayKind::reminders;
        // Replaces the content without a new fade-in. The card is rebuilt from the whole list, so
        // the second reminder turns the single card into the combined one.
        m_overlayWindow->setContent(makeReminderCard());
        // The time starts afresh, so the newest reminder gets its full display time and the older
        // ones stay along with it.
        scheduleReminderAutoDismiss(overlaySeconds(reminderAutoDismissMs));
        return;
    }

    // Assigning rather than appending drops reminders whose card is fading out or was replaced.
    m_pendingReminders = { reminder };
    m_isShowingReminders = true;
    beginShow();
    if (!ensurePanel())
        return;
    present(makeReminderCard(), OverlayKind::reminders, nullptr);
    qCInfo(AppLogs::app, "Meeting reminder overlay shown: '%s' in %d min", qUtf8Printable(title), minutesBefore);
    scheduleReminderAutoDismiss(overlaySeconds(reminderAutoDismissMs));
}

void MeetingDetectionOverlayController::closeReminders()
{
    m_pendingReminders.clear();
    m_isShowingReminders = false;
    hide();
}

// Builds the card for the reminders now in the list: one gets the single layout, several the
// combined one. Both share the same handlers, which take the reminder or link as an argument.
std::unique_ptr<OverlayCard> MeetingDetectionOverlayController::makeReminderCard()
{
    QPointer<MeetingDetectionOverlayController> self(this);
    // The opener outlives the controller: a link opens even when the
    // controller has gone, before anything that needs it.
    MeetingLinkOpener* opener = &linkOpener();
    auto start = [self](const PendingMeetingReminder& reminder) {
        if (!self)
            return;
        // Closing comes first, so that an overlay the owner shows in response to onTakeNotes is
        // not hidden again by this handler.
        self->closeReminders();
        if (self->onTakeNotes)
            self->onTakeNotes(reminder.title, QIcon());
    };
    auto joinAndStart = [opener, start](const PendingMeetingReminder& reminder) {
        // A reminder without a link still starts the notes; only the opening is left out.
        if (reminder.meetingLink)
            opener->openOrFallback(*reminder.meetingLink);
        start(reminder);
    };
    auto join = [self, opener](const std::optional<QString>& link) {
        if (link)
            opener->openOrFallback(*link);
        if (self)
            self->closeReminders();
    };
    auto dismiss = [self] {
        if (self)
            self->closeReminders();
    };

    if (m_pendingReminders.size() == 1) {
        // A copy, because closeReminders empties the list before start reads the title.
        const PendingMeetingReminder reminder = m_pendingReminders.first();
        return std::make_unique<MeetingReminderOverlayView>(
            reminder.title, reminder.minutesBefore, reminder.meetingLink, [start, reminder] { start(reminder); },
            [joinAndStart, reminder] { joinAndStart(reminder); }, [join, reminder] { join(reminder.meetingLink); },
            dismiss);
    }
    return std::make_unique<CombinedMeetingReminderOverlayView>(
        m_pendingReminders, start, joinAndStart, [join](const QString& link) { join(link); }, dismiss);
}

void MeetingDetectionOverlayController::hide()
{
    // A second request during the fade, such as a button pressed just after the timer fired, must
    // not start another fade-out.
    if (m_isHiding)
        return;
    m_isHiding = true;
    // The overlay is already leaving; a timer left running could close the next one.
    cancelAutoDismissTimer();
    if (!m_overlayWindow) {
        // No fade will run to reset the flag, so it is reset here, or later calls would be
        // ignored.
        m_isHiding = false;
        return;
    }
    // Captured by value to be compared in finishHide. If it is 7 here and a new card raises the
    // member to 8 during the fade, the callback finds 7 and leaves the panel alone.
    const quint64 generation = m_showGeneration;
    QPointer<MeetingDetectionOverlayController> self(this);
    m_overlayWindow->fadeOut([self, generation] {
        if (self)
            self->finishHide(generation);
    });
}

void MeetingDetectionOverlayController::finishHide(quint64 generation)
{
    // A show ran during the fade: the panel now belongs to it.
    if (generation != m_showGeneration || !m_overlayWindow)
        return;
    // The window goes first, so neither the emptied content nor the opacity set back to 1 is seen.
    // The opacity is reset because the fade-out has lowered it on a panel that will be used again.
    m_overlayWindow->orderOut();
    m_overlayWindow->clearContent();
    m_overlayWindow->setAlpha(1);
    m_isHiding = false;
    m_pendingReminders.clear();
    m_isShowingReminders = false;
    // With no kind set, a late automatic stop does not try to hide an overlay that is already
    // gone.
    m_currentOverlayKind.reset();
}

// ---- Timers

void MeetingDetectionOverlayController::cancelAutoDismissTimer()
{
    // The exchange empties the member before cancelling, so an id is not cancelled twice.
    if (m_autoDismissTimer)
        clock().cancel(*std::exchange(m_autoDismissTimer, std::nullopt));
}

void MeetingDetectionOverlayController::startAutoDismissTimer(double seconds, std::function<void()> work)
{
    // One pending at a time: a timer left running here could no longer be
    // cancelled and would close a later overlay.
    cancelAutoDismissTimer();
    m_autoDismissTimer = clock().schedule(overlayTimerMs(seconds), this, [this, work = std::move(work)] {
        // Cleared before the work runs, since the work calls hide, which would otherwise cancel
        // the timer that is just firing.
        m_autoDismissTimer.reset();
        work();
    });
}

void MeetingDetectionOverlayController::scheduleAutoDismiss(double seconds)
{
    startAutoDismissTimer(seconds, [this] { hide(); });
}

void MeetingDetectionOverlayController::scheduleReminderAutoDismiss(double seconds)
{
    startAutoDismissTimer(seconds, [this] {
        // Cleared at once instead of at the end of the fade, so a reminder that arrives meanwhile
        // is neither taken for a duplicate nor added to the leaving card.
        m_pendingReminders.clear();
        m_isShowingReminders = false;
        hide();
    });
}

void MeetingDetectionOverlayController::scheduleSilenceConfirmationTimeout(double seconds)
{
    QPointer<MeetingDetectionOverlayController> self(this);
    startAutoDismissTimer(seconds, [self] {
        self->hide();
        // Left unanswered, the silence prompt keeps the recording going.
        if (self && self->onKeepRecordingRequested)
            self->onKeepRecordingRequested();
    });
}

void MeetingDetectionOverlayController::cancelMeetingEndAutoStop()
{
    if (m_meetingEndAutoStopTimer) {
        qCInfo(AppLogs::app, "Meeting end auto-stop cancelled");
        clock().cancel(*std::exchange(m_meetingEndAutoStopTimer, std::nullopt));
    }
}

// Arms the automatic stop in one of three ways: a negative value leaves the stop to the user, zero
// stops as soon as the event loop runs, and a positive value waits that many seconds.
void MeetingDetectionOverlayController::scheduleMeetingEndAutoStop(qint64 seconds)
{
    cancelMeetingEndAutoStop();
    if (seconds < 0) {
        qCInfo(AppLogs::app, "Meeting end auto-stop not scheduled because setting is manual-only");
        return;
    }
    if (seconds == 0) {
        qCInfo(AppLogs::app, "Meeting end auto-stop firing immediately");
        // Queued, so the stop runs after showMeetingEnded has returned and not in the middle of
        // it. Qt drops the call if the controller is destroyed first.
        QMetaObject::invokeMethod(
            this, &MeetingDetectionOverlayController::runMeetingEndAutoStop, Qt::QueuedConnection);
        return;
    }
    qCInfo(AppLogs::app, "Meeting end auto-stop scheduled after %lld seconds", static_cast<long long>(seconds));
    // The clock counts in milliseconds: a setting of 30 becomes 30000.
    m_meetingEndAutoStopTimer = clock().schedule(seconds * 1000, this, [this, seconds] {
        qCInfo(AppLogs::app, "Meeting end auto-stop timer fired after %lld seconds", static_cast<long long>(seconds));
        runMeetingEndAutoStop();
    });
}

void MeetingDetectionOverlayController::runMeetingEndAutoStop()
{
    // Still stored after the timer fired, so the cancellation is logged.
    cancelMeetingEndAutoStop();
    // Another overlay that replaced the meeting-ended card stays.
    if (m_currentOverlayKind == OverlayKind::meetingEnded)
        hide();
    // The recording is stopped even when another card has taken the panel; only the hiding above
    // depends on the card.
    if (onStopRecordingRequested)
        onStopRecordingRequested();
}

// ---- Presentation reports

void MeetingDetectionOverlayController::reportOverlayUnavailable(const QString& detectionId, bool isAutoRecord)
{
    RemoteLogger::Metadata metadata;
    metadata.insert(QStringLiteral("detection_id"), detectionId);
    metadata.insert(QStringLiteral("overlay_kind"), overlayKindText(isAutoRecord));
    // Tells a failure for want of a screen, where the count is 0, from one with screens present.
    metadata.insert(QStringLiteral("screen_count"), QString::number(m_deps.screenCount()));
    m_deps.remoteLog.write(QStringLiteral("MeetingDetector: overlay unavailable"), RemoteLogger::Level::warning,
        RemoteLogger::Category::meeting, metadata);
}

void MeetingDetectionOverlayController::reportOverlayPresented(
    const QString& detectionId, bool isAutoRecord, const OverlayPanel& panel)
{
    const bool visible = panel.isPresented();
    const bool onActiveDesktop = panel.isOnActiveDesktop();
    const double alpha = panel.alpha();
    // The threshold of 0.99 leaves room for rounding in the opacity. A visible panel on the active
    // desktop at 0.95 is logged as unconfirmed, with the level raised to warning.
    const bool confirmed = visible && onActiveDesktop && alpha >= 0.99;
    RemoteLogger::Metadata metadata;
    metadata.insert(QStringLiteral("detection_id"), detectionId);
    metadata.insert(QStringLiteral("overlay_kind"), overlayKindText(isAutoRecord));
    metadata.insert(QStringLiteral("auto_record"), overlayFlagText(isAutoRecord));
    metadata.insert(QStringLiteral("is_visible"), overlayFlagText(visible));
    metadata.insert(QStringLiteral("is_on_active_space"), overlayFlagText(onActiveDesktop));
    metadata.insert(QStringLiteral("alpha_value"), QString::asprintf("%.2f", alpha));
    metadata.insert(QStringLiteral("presentation_confirmed"), overlayFlagText(confirmed));
    metadata.insert(QStringLiteral("screen_count"), QString::number(m_deps.screenCount()));
    metadata.insert(QStringLiteral("window_level"), QString::number(OverlayPanel::windowLevel));
    m_deps.remoteLog.write(QStringLiteral("MeetingDetector: overlay presented"),
        confirmed ? RemoteLogger::Level::info : RemoteLogger::Level::warning, RemoteLogger::Category::meeting,
        metadata);
}

} // namespace corvane
