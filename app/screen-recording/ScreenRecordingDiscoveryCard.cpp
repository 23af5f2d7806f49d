/*
 * Holds what a card about screen recording shows, and passes on its start press and usage events.
 * Changes in the coordinator or the shortcut manager are relayed as this object's own signal,
 * after which a view can read the state again through the getters. The dismissed flag lives both
 * in the defaults and in a member: reportExposure() brings the member up to date, and dismiss()
 * writes both. Both usage events leave through send() and carry the same exposure id, so a
 * dismissal can be matched to its showing.
 */
#include "app/screen-recording/ScreenRecordingDiscoveryCard.h"

#include "app/diagnostics/AppLogs.h"
#include "app/runmode/LaunchSwitches.h"
#include "app/screen-recording/ScreenRecordingShortcutManager.h"
#include "core/telemetry/FeatureUsageEvent.h"
#include "platform/defaults/UserDefaults.h"

#include <QUuid>

namespace corvane {

ScreenRecordingDiscoveryCard::ScreenRecordingDiscoveryCard(QObject* parent)
    : ScreenRecordingDiscoveryCard(Dependencies {}, parent)
{
}

// The dismissed flag is read through m_defaults, so that member must stay declared before it:
// members are initialised in declaration order.
ScreenRecordingDiscoveryCard::ScreenRecordingDiscoveryCard(Dependencies d, QObject* parent)
    : QObject(parent)
    , m_recording(d.recording ? d.recording : &ScreenAreaRecordingCoordinator::shared())
    , m_shortcuts(d.shortcuts ? d.shortcuts : &ScreenRecordingShortcutManager::shared())
    , m_defaults(d.defaults ? *d.defaults : UserDefaults::standard())
    , m_log(d.log.log ? d.log : RemoteLogSink::shared())
    , m_hostedByTestRunner(d.hostedByTestRunner.value_or(isRunningUnderTests()))
    , m_screenshotMode(d.screenshotMode.value_or(isScreenshotMode()))
    , m_isDismissed(m_defaults.boolValue(QString::fromLatin1(dismissedKey)).value_or(false))
    // Upper case, as every run id of the feature is written.
    , m_exposureID(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
    // Signal to signal: nothing is copied here, and Qt drops the connection when either end is
    // destroyed.
    connect(m_recording, &ScreenAreaRecordingCoordinator::changed, this, &ScreenRecordingDiscoveryCard::changed);
    connect(m_shortcuts, &ScreenRecordingShortcutManager::changed, this, &ScreenRecordingDiscoveryCard::changed);
}

void ScreenRecordingDiscoveryCard::reportExposure()
{
    // The key may have been written elsewhere since construction; a missing key counts as not
    // dismissed.
    const bool dismissed = m_defaults.boolValue(QString::fromLatin1(dismissedKey)).value_or(false);
    if (dismissed != m_isDismissed) {
        m_isDismissed = dismissed;
        Q_EMIT changed();
    }
    if (m_isDismissed || m_reportedExposure)
        return;
    // Set even when send() then drops the event, so reportedExposure() also turns true under a
    // test runner.
    m_reportedExposure = true;
    send(QStringLiteral("discovery_shown"));
}

void ScreenRecordingDiscoveryCard::dismiss()
{
    send(QStringLiteral("discovery_dismissed"));
    m_defaults.setBool(QString::fromLatin1(dismissedKey), true);
    if (m_isDismissed)
        return;
    // Changed before the signal, so a slot that calls isDismissed() sees the new value.
    m_isDismissed = true;
    Q_EMIT changed();
}

void ScreenRecordingDiscoveryCard::send(const QString& event) const
{
    if (m_hostedByTestRunner || m_screenshotMode)
        return;
    const FeatureUsageEvent usage(
        FeatureUsageEvent::Feature::screenRecording, event, m_exposureID, QString::fromLatin1(usageSource));
    m_log.write(QStringLiteral("Feature usage"), usage.logLevel(), RemoteLogger::Category::general, usage.logFields());
}

void ScreenRecordingDiscoveryCard::beginRecording()
{
    // A press may arrive after the state changed under the button: the
    // coordinator tests the rule again.
    if (m_recording)
        m_recording->start(QString::fromLatin1(usageSource));
}

// The QPointer turns null once the coordinator is destroyed, and the button then reads as
// disabled.
bool ScreenRecordingDiscoveryCard::isStartEnabled() const { return m_recording && m_recording->canBeginRecording(); }

ScreenRecordingDiscoveryCard::ShortcutPart ScreenRecordingDiscoveryCard::shortcutPart() const
{
    if (!m_shortcuts)
        return ShortcutPart::hidden;
    // Tested before capturing: a registration error stays visible even while a new shortcut is
    // being captured.
    if (m_shortcuts->registrationError())
        return ShortcutPart::error;
    if (m_shortcuts->isCapturingShortcut())
        return ShortcutPart::hidden;
    return ShortcutPart::chip;
}

QString ScreenRecordingDiscoveryCard::registrationErrorText() const
{
    return m_shortcuts ? m_shortcuts->registrationError().value_or(QString()) : QString();
}

QString ScreenRecordingDiscoveryCard::shortcutText() const
{
    return m_shortcuts ? m_shortcuts->shortcutDisplayText() : QString();
}

} // namespace corvane
