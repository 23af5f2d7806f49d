/*
 * Drives the onboarding cards that pick the read-aloud voice and collect the system permissions.
 * It keeps only step flags, the voice list, the chosen voice and the current advice; grants are
 * read from the permissions model on each query, so they are not cached here. Slow requests run as
 * coroutines that await the server or the permissions model and then emit changed(), after which
 * listeners can re-read the getters. Each coroutine guards its await with a QPointer, because the
 * model can be destroyed meanwhile. The finish button and the check on appearance both end in
 * complete(), which calls onComplete at most once.
 */
#include "app/ui/onboarding/OnboardingModel.h"

#include "app/audio/PermissionProbes.h"
#include "app/audio/PermissionsModel.h"
#include "app/readaloud/TTSCoordinator.h"
#include "app/server/generated/APIConfiguration.h"
#include "platform/defaults/UserDefaults.h"

#include <QLoggingCategory>
#include <QPointer>

#include <qcoro/qcorotask.h>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcOnboarding, "ui.Onboarding")

constexpr auto kScreenCaptureAnchor = "Privacy_ScreenCapture";

} // namespace

// Members initialise in declaration order, so m_deps is filled before the references are taken
// from it, and m_defaults is bound before the saved voice is read through it. Reordering them in
// the class would break this.
OnboardingModel::OnboardingModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_permissions(*m_deps.permissions)
    , m_defaults(m_deps.defaults ? *m_deps.defaults : UserDefaults::standard())
    , m_selectedVoiceId(m_defaults.string(QString::fromLatin1(TTSCoordinator::voiceIdKey))
                            .value_or(QString::fromLatin1(TTSCoordinator::defaultVoiceId)))
{
    // The model announces a change before it writes: redraw once it has.
    connect(&m_permissions, &PermissionsModel::willChange, this, &OnboardingModel::changed, Qt::QueuedConnection);
}

OnboardingModel::~OnboardingModel()
{
    // Stops a voice request that still runs when the model goes; loadVoices() also checks its
    // QPointer before it touches a member.
    if (m_voiceLoad)
        m_voiceLoad->cancel();
}

// Works on the passed flags alone. With the microphone and screenCapture granted but not audioTap,
// the result is false where system audio capture is available and true where it is not.
bool OnboardingModel::requiredPermissionsGranted(const Grants& grants, bool systemAudioCaptureAvailable)
{
    const bool systemAudio = systemAudioCaptureAvailable ? grants.audioTap : grants.screenCapture;
    return grants.microphone && systemAudio;
}

bool OnboardingModel::systemAudioCaptureAvailable() const { return m_permissions.systemAudioCaptureAvailable(); }

bool OnboardingModel::requiredPermissionsGranted() const
{
    return requiredPermissionsGranted(grants(), systemAudioCaptureAvailable());
}

OnboardingModel::Grants OnboardingModel::grants() const
{
    // The values are matched to the fields of Grants by position. All six are bool, so a swapped
    // pair would still compile.
    return { m_permissions.hasMicrophonePermission(), m_permissions.hasScreenCapturePermission(),
        m_permissions.hasAudioTapPermission(), m_permissions.hasCalendarPermission(),
        m_permissions.hasAccessibilityPermission(), m_permissions.hasInputMonitoringPermission() };
}

QString OnboardingModel::dictationHotkeyText() const
{
    // Calling an empty std::function throws, so an unset callback yields an empty string instead.
    return m_deps.dictationHotkey ? m_deps.dictationHotkey() : QString();
}

QString OnboardingModel::readAloudHotkeyText() const
{
    return m_deps.readAloudHotkey ? m_deps.readAloudHotkey() : QString();
}

bool OnboardingModel::hasAccessibilityPermission() const { return m_permissions.hasAccessibilityPermission(); }

// The system-audio case must choose its flag by the same rule as requiredPermissionsGranted();
// otherwise the card could show both required rows granted while the finish button stays disabled.
bool OnboardingModel::rowGranted(PermissionRowKind row) const
{
    switch (row) {
    case PermissionRowKind::systemAudio:
        return systemAudioCaptureAvailable() ? m_permissions.hasAudioTapPermission()
                                             : m_permissions.hasScreenCapturePermission();
    case PermissionRowKind::microphone:
        return m_permissions.hasMicrophonePermission();
    case PermissionRowKind::inputMonitoring:
        return m_permissions.hasInputMonitoringPermission();
    case PermissionRowKind::calendar:
        return m_permissions.hasCalendarPermission();
    }
    return false;
}

// Builds the rows anew on each call, in display order, with isGranted false at first and filled in
// by the loop. The title of the first row follows the capture method, as its grant does.
QList<OnboardingModel::PermissionRowState> OnboardingModel::permissionRows() const
{
    using K = PermissionRowKind;
    QList<PermissionRowState> rows {
        { K::systemAudio, QStringLiteral("speaker.wave.2.fill"),
            systemAudioCaptureAvailable() ? QStringLiteral("System Audio") : QStringLiteral("Screen & System Audio"),
            QStringLiteral("Capture meeting audio"), true, false },
        { K::microphone, QStringLiteral("mic.fill"), QStringLiteral("Microphone"), QStringLiteral("Capture your voice"),
            true, false },
        { K::inputMonitoring, QStringLiteral("keyboard"), QStringLiteral("onboarding.label_voice_dictation_access"),
            QStringLiteral("onboarding.label_dictation_subtitle"), false, false },
        { K::calendar, QStringLiteral("calendar"), QStringLiteral("Calendar Access"),
            QStringLiteral("Show upcoming meetings"), false, false },
    };
    for (PermissionRowState& row : rows)
        row.isGranted = rowGranted(row.kind);
    return rows;
}

QString OnboardingModel::finishTitleKey() const
{
    // finishEnabled() tests the same condition, so the "continue" title goes with a disabled
    // button.
    return requiredPermissionsGranted() ? QStringLiteral("onboarding.get_started")
                                        : QStringLiteral("onboarding.continue");
}

// Only hides stale advice and leaves m_guidanceAnchor stored, so the advice comes back if the
// grant is lost again. An anchor that matches no branch counts as not granted and stays visible.
std::optional<QString> OnboardingModel::guidanceAnchor() const
{
    if (!m_guidanceAnchor)
        return std::nullopt;
    // Advice for a grant that has since come through is stale.
    const QString& anchor = *m_guidanceAnchor;
    bool granted = false;
    if (anchor == QLatin1String(kScreenCaptureAnchor))
        granted = rowGranted(PermissionRowKind::systemAudio);
    else if (anchor == QLatin1String("Privacy_Microphone"))
        granted = m_permissions.hasMicrophonePermission();
    else if (anchor == QLatin1String("Privacy_ListenEvent"))
        granted = m_permissions.hasInputMonitoringPermission();
    else if (anchor == QLatin1String("Privacy_Calendars"))
        granted = m_permissions.hasCalendarPermission();
    else if (anchor == QLatin1String("Privacy_Accessibility"))
        granted = m_permissions.hasAccessibilityPermission();
    if (granted)
        return std::nullopt;
    return m_guidanceAnchor;
}

QString OnboardingModel::guidanceLine() const
{
    // Advice on a missing grant takes precedence over the session summary. Without either, as on
    // the first card before a grant is tried, the line is empty.
    const std::optional<QString> anchor = guidanceAnchor();
    if (anchor)
        return PermissionsModel::guidanceText(*anchor);
    // Under the permissions: what this desktop session allows, and what to do.
    return m_showPermissionsStep ? PermissionsModel::sessionSummary(m_deps.permissions->probes().session()) : QString();
}

void OnboardingModel::setGuidance(std::optional<QString> anchor)
{
    // The signal goes out even for an unchanged anchor, since a grant attempt may have changed the
    // flags that the rows show.
    m_guidanceAnchor = std::move(anchor);
    Q_EMIT changed();
}

void OnboardingModel::setSelectedVoiceId(const QString& voiceId)
{
    if (voiceId == m_selectedVoiceId)
        return;
    m_selectedVoiceId = voiceId;
    m_defaults.setString(QString::fromLatin1(TTSCoordinator::voiceIdKey), voiceId);
    Q_EMIT changed();
}

void OnboardingModel::featuresStepAppeared()
{
    // An engaged token marks the card as on screen. It stays engaged after the load ends, so the
    // voices are requested once per appearance, until featuresStepDisappeared() resets it.
    if (m_voiceLoad)
        return;
    m_voiceLoad = CancellationToken();
    QCoro::connect(loadVoices(*m_voiceLoad), this, [] {});
}

void OnboardingModel::featuresStepDisappeared()
{
    if (!m_voiceLoad)
        return;
    m_voiceLoad->cancel();
    m_voiceLoad.reset();
}

// The token is taken by value so that the coroutine frame owns one; a reference would dangle once
// featuresStepDisappeared() resets m_voiceLoad.
QCoro::Task<> OnboardingModel::loadVoices(CancellationToken cancellation)
{
    QPointer<OnboardingModel> self(this);
    QList<APIVoiceDto> voices;
    try {
        QCoro::Task<QList<APIVoiceDto>> sending = API::send(Paths::TtsController_getVoices(), cancellation);
        voices = co_await std::move(sending);
    } catch (const std::exception& error) {
        // The picker just stays empty; the step works without it.
        qCDebug(lcOnboarding, "Voice list not loaded: %s", error.what());
        co_return;
    }
    // A reply that arrives after the card went is dropped, so it cannot change the saved voice
    // behind the user's back.
    if (!self || cancellation.isCancelled())
        co_return;
    applyVoices(voices);
}

// Keeps the selection if the server still offers it, otherwise takes the first voice and saves it:
// with "b" saved and a list of "a" and "c", "a" is chosen. An empty list clears the selection. A
// failed request does not get here, so the saved voice survives it.
void OnboardingModel::applyVoices(const QList<APIVoiceDto>& voices)
{
    m_availableVoices = voices;
    Q_EMIT changed();
    for (const APIVoiceDto& voice : voices) {
        if (voice.id == m_selectedVoiceId)
            return;
    }
    setSelectedVoiceId(voices.isEmpty() ? QString() : voices.first().id);
}

void OnboardingModel::continueToPermissions()
{
    if (m_showPermissionsStep)
        return;
    m_showPermissionsStep = true;
    // Advice of the first card does not carry over.
    m_guidanceAnchor.reset();
    // The step and the advice are both updated before either signal, so a slot on either one sees
    // the final state.
    Q_EMIT showPermissionsStepChanged(true);
    Q_EMIT changed();
}

void OnboardingModel::permissionsStepAppeared()
{
    // The refresh runs on each appearance, while appearedChanged is emitted just the first time.
    QCoro::connect(refreshOnAppearance(), this, [] {});
    if (!m_appeared) {
        m_appeared = true;
        Q_EMIT appearedChanged(true);
    }
}

QCoro::Task<> OnboardingModel::refreshOnAppearance()
{
    QPointer<OnboardingModel> self(this);
    QCoro::Task<> refreshing = m_permissions.refreshAllPermissions();
    co_await std::move(refreshing);
    if (!self)
        co_return;
    Q_EMIT changed();
    // Whoever granted everything before passes without pressing anything.
    if (requiredPermissionsGranted())
        complete();
}

void OnboardingModel::grant(PermissionRowKind row)
{
    // Set before the request because the user may leave for the system settings;
    // applicationBecameActive() refreshes only while this is set.
    m_awaitingSettingsReturn = true;
    if (row == PermissionRowKind::inputMonitoring) {
        m_permissions.requestInputMonitoringPermission();
        // The flag is read right after the request. A grant given later is picked up by the
        // refresh on return, and guidanceAnchor() then hides this advice.
        setGuidance(m_permissions.hasInputMonitoringPermission()
                ? std::nullopt
                : std::optional(QStringLiteral("Privacy_ListenEvent")));
        return;
    }
    QCoro::connect(runGrant(row), this, [] {});
}

QCoro::Task<> OnboardingModel::runGrant(PermissionRowKind row)
{
    QPointer<OnboardingModel> self(this);
    PermissionsModel& permissions = m_permissions;
    QString anchor;
    switch (row) {
    case PermissionRowKind::systemAudio: {
        QCoro::Task<> checking = permissions.systemAudioCaptureAvailable() ? permissions.verifySystemAudioPermission()
                                                                           : permissions.checkScreenCapturePermission();
        co_await std::move(checking);
        // Both ways of checking system audio share this anchor, which guidanceAnchor() maps back
        // to the system-audio row.
        anchor = QString::fromLatin1(kScreenCaptureAnchor);
        break;
    }
    case PermissionRowKind::microphone: {
        QCoro::Task<> requesting = permissions.requestMicrophonePermission();
        co_await std::move(requesting);
        anchor = QStringLiteral("Privacy_Microphone");
        break;
    }
    case PermissionRowKind::calendar: {
        QCoro::Task<> requesting = permissions.requestCalendarPermission();
        co_await std::move(requesting);
        anchor = QStringLiteral("Privacy_Calendars");
        break;
    }
    // grant() handles this row itself without awaiting; the case keeps the switch complete.
    case PermissionRowKind::inputMonitoring:
        co_return;
    }
    if (!self)
        co_return;
    // Where the grant stays missing, the advice stands in for the pane.
    setGuidance(rowGranted(row) ? std::nullopt : std::optional(anchor));
}

// Accessibility has no row on the permissions card and does not count towards finishing, so it has
// its own entry point, which works like the input-monitoring branch of grant().
void OnboardingModel::grantAccessibility()
{
    m_awaitingSettingsReturn = true;
    m_permissions.requestAccessibilityPermission();
    setGuidance(m_permissions.hasAccessibilityPermission() ? std::nullopt
                                                           : std::optional(QStringLiteral("Privacy_Accessibility")));
}

void OnboardingModel::applicationBecameActive()
{
    // One refresh per return; a second activation while it runs adds none.
    if (!m_awaitingSettingsReturn || m_returnRefreshRunning)
        return;
    // Must be set before the coroutine starts: a QCoro task runs at once up to its first
    // suspension, and if the refresh finished without suspending, setting the flag afterwards
    // would block all later refreshes.
    m_returnRefreshRunning = true;
    QCoro::connect(refreshAfterReturn(), this, [] {});
}

QCoro::Task<> OnboardingModel::refreshAfterReturn()
{
    QPointer<OnboardingModel> self(this);
    QCoro::Task<> refreshing = m_permissions.refreshAllPermissions();
    co_await std::move(refreshing);
    if (!self)
        co_return;
    m_awaitingSettingsReturn = false;
    m_returnRefreshRunning = false;
    Q_EMIT changed();
}

void OnboardingModel::finish()
{
    // Checked again here against the current flags, so a call made while a required grant is
    // missing does nothing.
    if (!requiredPermissionsGranted())
        return;
    complete();
}

void OnboardingModel::complete()
{
    // The caller replaces this screen; a second call would count twice.
    if (m_completed)
        return;
    // Set before the callback, so a call that comes back in from within onComplete returns at the
    // guard.
    m_completed = true;
    if (m_deps.onComplete)
        m_deps.onComplete();
}

} // namespace corvane
