/*
 * Keeps the permission flags that the interface shows, by asking a set of probes what works on
 * this desktop and storing the answers. The probes that may block run on a thread pool and are
 * awaited; the quick ones run in place, and results are written on the model's side after checking
 * that it still exists. Stored values pass through one helper that announces the change first,
 * apart from the cached answer on whether system audio can be captured. Requests can't raise a
 * system dialog, so a refusal sets a guidance text instead. The last part turns a session's
 * capabilities into advice for one feature or a summary of several.
 */
#include "app/audio/PermissionsModel.h"

#include "app/audio/PermissionProbes.h"
#include "app/diagnostics/AppLogs.h"

#include <QFuture>
#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace corvane {

// Probes passed in are not owned and must outlive the model. With null, the model makes the
// desktop's own probes and keeps them.
PermissionsModel::PermissionsModel(PermissionProbes* probes, QObject* parent)
    : QObject(parent)
    , m_probes(probes)
{
    if (!m_probes) {
        m_ownProbes = std::make_unique<DesktopPermissionProbes>();
        m_probes = m_ownProbes.get();
    }
}

// Defined here, where the probes' full type is known, as deleting the owned ones requires it.
PermissionsModel::~PermissionsModel() = default;

// The signal comes before the assignment, so a directly connected listener still reads the old
// value. It is sent even when the new value equals the old one.
template <typename T> void PermissionsModel::write(T& field, const T& value)
{
    Q_EMIT willChange();
    field = value;
}

// For the probes that may block. The task captures the probes pointer and not the model; after the
// wait only locals are used, and checking that the model still exists is left to the callers.
QCoro::Task<bool> PermissionsModel::offMainThread(bool (PermissionProbes::*probe)())
{
    PermissionProbes* probes = m_probes;
    QFuture<bool> running = QtConcurrent::run([probes, probe] { return (probes->*probe)(); });
    co_await running;
    co_return running.result();
}

// Returns false when the model was destroyed during the microphone probe; a caller must then leave
// without touching a member. The other three probes are quick and run on this thread after the
// wait.
QCoro::Task<bool> PermissionsModel::refreshCommonFlags()
{
    QPointer<PermissionsModel> self(this);
    QCoro::Task<bool> microphone = offMainThread(&PermissionProbes::microphone);
    const bool hasMicrophone = co_await microphone;
    if (!self)
        co_return false;
    write(m_hasMicrophonePermission, hasMicrophone);
    write(m_hasCalendarPermission, m_probes->calendar());
    write(m_hasAccessibilityPermission, m_probes->accessibility());
    write(m_hasInputMonitoringPermission, m_probes->inputMonitoring());
    co_return true;
}

QCoro::Task<> PermissionsModel::refreshAllPermissions()
{
    QCoro::Task<bool> refreshing = refreshCommonFlags();
    const bool alive = co_await refreshing;
    if (!alive)
        co_return;
    // Where the output cannot be captured, the screen check is what the
    // onboarding shows instead.
    m_systemAudioAvailable = m_probes->systemAudioAvailable();
    // With a monitor to capture, the audio flag is what counts and the screen is not grabbed at
    // all. Otherwise the screen check runs and the audio flag keeps its earlier value.
    if (*m_systemAudioAvailable) {
        checkAudioTapPermission();
        co_return;
    }
    QCoro::Task<> screen = checkScreenCapturePermission();
    co_await screen;
}

// Unlike the full refresh, this sets the audio flag in either case and never looks at the screen.
QCoro::Task<> PermissionsModel::refreshRecordingPermissions()
{
    QCoro::Task<bool> refreshing = refreshCommonFlags();
    const bool alive = co_await refreshing;
    if (alive)
        checkAudioTapPermission();
}

QCoro::Task<> PermissionsModel::checkScreenCapturePermission()
{
    // Nothing is awaited in here, so the whole check runs before the call returns, on the main
    // thread as these probes require.
    const bool granted = m_probes->screenGrab();
    QList<RunningApplication> kept;
    if (granted) {
        // Only positive process IDs are compared, because windows without a known one can't be
        // told apart as one application: IDs 41, 41, 0 and 0 give three entries.
        QSet<qint64> seen;
        for (const RunningApplication& app : m_probes->runningApplications()) {
            if (app.localizedName.isEmpty() || app.localizedName == QLatin1String(ownApplicationName))
                continue;
            // The window list names an application once per window.
            if (app.pid > 0 && seen.contains(app.pid))
                continue;
            seen.insert(app.pid);
            kept.append(app);
        }
    } else {
        qCCritical(AppLogs::app(), "Screen capture permission denied: %s", "the X display refused a screen grab");
    }
    write(m_hasScreenCapturePermission, granted);
    // After a refusal the list is empty, so applications from an earlier successful check don't
    // linger.
    write(m_availableApps, kept);
    co_return;
}

// Asks the probe once and then answers from the stored value. refreshAllPermissions and
// checkAudioTapPermission ask afresh and replace it.
bool PermissionsModel::systemAudioCaptureAvailable()
{
    if (!m_systemAudioAvailable)
        m_systemAudioAvailable = m_probes->systemAudioAvailable();
    return *m_systemAudioAvailable;
}

// Picks the flag that matters on this desktop: the audio one where the output has a monitor, the
// screen one where it has none.
bool PermissionsModel::hasSystemAudioGrant()
{
    return systemAudioCaptureAvailable() ? m_hasAudioTapPermission : m_hasScreenCapturePermission;
}

// The light check: a monitor that exists counts as permission, without opening it.
// verifySystemAudioPermission runs the full test and may turn the same flag to false afterwards.
void PermissionsModel::checkAudioTapPermission()
{
    m_systemAudioAvailable = m_probes->systemAudioAvailable();
    if (*m_systemAudioAvailable) {
        write(m_hasAudioTapPermission, true);
        qCInfo(AppLogs::app(), "System Audio Recording: authorized");
    } else {
        write(m_hasAudioTapPermission, false);
        qCInfo(AppLogs::app(), "System Audio Recording: not authorized (OSStatus %d)", -1);
    }
}

// The capture test may wait for audio, so it runs on the pool. Its result overwrites the flag in
// both directions.
QCoro::Task<> PermissionsModel::verifySystemAudioPermission()
{
    QPointer<PermissionsModel> self(this);
    QCoro::Task<bool> testing = offMainThread(&PermissionProbes::systemAudioCaptures);
    const bool granted = co_await testing;
    if (!self)
        co_return;
    if (granted)
        qCInfo(AppLogs::app(), "System Audio Recording permission verified (full test)");
    else
        qCCritical(AppLogs::app(), "System Audio Recording not granted: OSStatus %d", -1);
    write(m_hasAudioTapPermission, granted);
}

QCoro::Task<> PermissionsModel::requestMicrophonePermission()
{
    QPointer<PermissionsModel> self(this);
    QCoro::Task<bool> microphone = offMainThread(&PermissionProbes::microphone);
    const bool granted = co_await microphone;
    if (!self)
        co_return;
    // Nothing can be asked for here: a microphone that does not open is a
    // refusal, which leaves the flag and shows what to check.
    if (granted)
        write(m_hasMicrophonePermission, true);
    else
        showGuidance(QStringLiteral("Privacy_Microphone"));
}

QCoro::Task<> PermissionsModel::requestCalendarPermission()
{
    // Three outcomes: a connected calendar sets the flag, a desktop without a store gets the text
    // on what works instead, and the rest get the usual guidance. The flag is not cleared in the
    // last two.
    if (m_probes->calendar())
        write(m_hasCalendarPermission, true);
    else if (!m_probes->desktopCalendarStore())
        // Nothing to allow without a store: say so, and what works instead.
        write(m_guidance,
            std::optional(PermissionGuidance { QStringLiteral("Privacy_Calendars"), noCalendarStoreText() }));
    else
        showGuidance(QStringLiteral("Privacy_Calendars"));
    co_return;
}

void PermissionsModel::requestInputMonitoringPermission()
{
    // The answer is stored either way, so a refusal clears the flag here, unlike in the microphone
    // and calendar requests.
    write(m_hasInputMonitoringPermission, m_probes->inputMonitoring());
    qCInfo(AppLogs::app(), "🔐 Input Monitoring: %d", m_hasInputMonitoringPermission);
    if (!m_hasInputMonitoringPermission)
        showGuidance(QStringLiteral("Privacy_ListenEvent"));
}

void PermissionsModel::requestAccessibilityPermission()
{
    write(m_hasAccessibilityPermission, m_probes->accessibility());
    qCInfo(AppLogs::app(), "🔐 Accessibility: %d", m_hasAccessibilityPermission);
    if (!m_hasAccessibilityPermission)
        showGuidance(QStringLiteral("Privacy_Accessibility"));
}

QString PermissionsModel::noCalendarStoreText()
{
    return tr("This desktop has no calendar store (Evolution Data Server), so there is no access to allow. Connect "
              "Google Calendar in Corvane's Calendars settings.");
}

// The anchor is a plain key that must match one of these strings exactly; an unknown one gives an
// empty text.
QString PermissionsModel::guidanceText(const QString& anchor)
{
    if (anchor == QLatin1String("Privacy_Microphone"))
        return tr("Corvane cannot open a microphone. Connect one, check that the sound server (PulseAudio or "
                  "PipeWire) is running and that the microphone is not muted in the sound settings, then try again.");
    if (anchor == QLatin1String("Privacy_Calendars"))
        return tr("No calendar is connected. Connect a calendar in Corvane's Calendars settings.");
    // This test must come before the next one for the same anchor: on Wayland the advice depends
    // on the session's route for hotkeys, and the text about the X server's XInput 2 would be
    // beside the point.
    if (anchor == QLatin1String("Privacy_ListenEvent")
        && SessionDetector::shared().capabilities().kind() == SessionCapabilities::Kind::wayland)
        return sessionAdvice(SessionCapability::globalHotkeys, SessionDetector::shared().capabilities());
    if (anchor == QLatin1String("Privacy_ListenEvent"))
        return tr("Corvane cannot listen to the keyboard: the X server lacks the XInput 2 extension. Global hotkeys "
                  "need an X11 session with XInput 2.");
    if (anchor == QLatin1String("Privacy_Accessibility"))
        return tr("Assistive technologies are turned off. Turn on accessibility in your desktop's settings (for "
                  "example: gsettings set org.gnome.desktop.interface toolkit-accessibility true), then log in again.");
    if (anchor == QLatin1String("Privacy_ScreenCapture"))
        return tr("Corvane cannot record what your computer plays. Check that the sound server (PulseAudio or "
                  "PipeWire) is running with an output device, or, without one, that Corvane runs in an X11 session "
                  "that allows screen capture, then try again.");
    return {};
}

namespace {

// A portal that keeps what the user allowed asks once; an older one asks
// again for every session it opens: ScreenCast keeps it from version 4,
// RemoteDesktop from 2 (GNOME 43's is version 1: its keyboard prompt comes
// back at every start).
bool portalAsksOnce(SessionCapability capability, const SessionCapabilities& session)
{
    // ScreenCast at version 3 gives false and at 4 gives true. The two capabilities without a
    // version rule leave the switch and count as asked once.
    switch (capability) {
    case SessionCapability::screenCapture:
        return session.portalVersion(DesktopPortal::screenCast) >= 4;
    case SessionCapability::synthesizedKeys:
        return session.portalVersion(DesktopPortal::remoteDesktop) >= 2;
    case SessionCapability::globalHotkeys:
    case SessionCapability::focusedFieldReading:
        break;
    }
    return true;
}

} // namespace

QString PermissionsModel::sessionAdvice(SessionCapability capability, const SessionCapabilities& session)
{
    // Each at most two short sentences: the row's subtitle.
    const QString x11Session = tr("For every app, choose the X11 session at login.");
    // The route decides the text. Each case returns except none, which goes on to the reasons
    // below.
    switch (session.route(capability)) {
    case CapabilityRoute::x11:
        return tr("Works in this X11 session.");
    case CapabilityRoute::portal:
        // A portal that asks only once has the same text for each capability. The two texts after
        // it say when the prompt comes back: at every recording for the screen, at every start for
        // the rest.
        if (portalAsksOnce(capability, session))
            return tr("The desktop asks once for your permission. Allow it when it appears.");
        if (capability == SessionCapability::screenCapture)
            return tr("The desktop asks for your permission at every recording. Allow it each time.");
        return tr("The desktop asks for your permission each time Corvane starts. Allow it each time.");
    case CapabilityRoute::desktopShortcut:
        return tr("Add the desktop shortcuts in Corvane's Hotkeys settings. They toggle: press once to start, again "
                  "to stop.");
    case CapabilityRoute::x11WindowsOnly:
        if (capability == SessionCapability::focusedFieldReading)
            return tr("Only the fields of X11 apps can be read here. ") + x11Session;
        return tr("Typing reaches X11 apps only; elsewhere the text is left on the clipboard. ") + x11Session;
    case CapabilityRoute::none:
        break;
    }
    // Checked before the advice to choose an X11 session, which the two texts below end with.
    if (session.kind() == SessionCapabilities::Kind::none)
        return tr("No desktop display was found, so this cannot work here.");
    if (capability == SessionCapability::screenCapture)
        return tr("This session does not let Corvane record the screen. ") + x11Session;
    return tr("This session does not allow it. ") + x11Session;
}

// One line for each capability that needs a step or is limited, in the order of the table below.
// Empty in an X11 session, and also when no capability has anything to say.
QString PermissionsModel::sessionSummary(const SessionCapabilities& session)
{
    if (session.kind() == SessionCapabilities::Kind::x11)
        return {};
    const struct {
        SessionCapability capability;
        QString title;
    } rows[] = {
        { SessionCapability::globalHotkeys, tr("Global hotkeys") },
        { SessionCapability::synthesizedKeys, tr("Typing into other apps") },
        { SessionCapability::focusedFieldReading, tr("Reading the focused field") },
        { SessionCapability::screenCapture, tr("Screen recording") },
    };
    QStringList lines;
    bool limited = false;
    for (const auto& row : rows) {
        QString step;
        switch (session.route(row.capability)) {
        case CapabilityRoute::x11:
            // Continues the loop, not the switch: a capability that works through X11 gets no
            // line. The breaks in the other cases leave only the switch and reach the line that
            // adds the text.
            continue;
        case CapabilityRoute::portal:
            step = tr("grant the desktop's prompt when it appears");
            break;
        case CapabilityRoute::desktopShortcut:
            step = tr("add the desktop shortcuts in Settings \u2192 Keyboard Shortcuts; they toggle");
            break;
        case CapabilityRoute::x11WindowsOnly:
            step = row.capability == SessionCapability::synthesizedKeys
                ? tr("X11 apps only; elsewhere the text is left on the clipboard to paste")
                : tr("X11 apps only");
            // Set for X11-only and unavailable features, but not for portals or shortcuts, which
            // work once the user has done their step. It decides whether the closing advice on the
            // X11 session is added.
            limited = true;
            break;
        case CapabilityRoute::none:
            step = row.capability == SessionCapability::synthesizedKeys
                ? tr("the text is left on the clipboard to paste")
                : tr("not in this session");
            limited = true;
            break;
        }
        // Gives, for example, "Screen recording: not in this session."
        lines << row.title + QStringLiteral(": ") + step + QLatin1Char('.');
    }
    if (limited)
        lines << tr("For all of it, choose the X11 session at login.");
    return lines.join(QLatin1Char('\n'));
}

// The anchor is stored with its text, so whoever shows the guidance can tell which permission it
// is about.
void PermissionsModel::showGuidance(const QString& anchor)
{
    write(m_guidance, std::optional(PermissionGuidance { anchor, guidanceText(anchor) }));
}

} // namespace corvane
