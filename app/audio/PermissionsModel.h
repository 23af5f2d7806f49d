#pragma once

#include "platform/desktop/ApplicationWorkspace.h"
#include "platform/session/SessionCapabilities.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvane {

class PermissionProbes;

// What the user can do where a permission is missing. There are no privacy
// panes on this desktop: the model shows what to check instead.
struct PermissionGuidance {
    QString anchor; // "Privacy_Microphone", "Privacy_Calendars", "Privacy_ListenEvent", "Privacy_Accessibility",
                    // "Privacy_ScreenCapture"
    QString text;
    friend bool operator==(const PermissionGuidance&, const PermissionGuidance&) = default;
};

// The one place that checks what recording, calendars, accessibility and
// key listening need, and publishes the results as flags. Nothing polls: a
// flag changes only through the operations below. Main thread; `willChange`
// fires before any published property is written.
class PermissionsModel final : public QObject {
    Q_OBJECT
public:
    static constexpr auto ownApplicationName = "Corvane";

    // The desktop's own probes when `probes` is null.
    explicit PermissionsModel(PermissionProbes* probes = nullptr, QObject* parent = nullptr);
    ~PermissionsModel() override;

    PermissionProbes& probes() const { return *m_probes; }
    bool hasMicrophonePermission() const { return m_hasMicrophonePermission; }
    bool hasScreenCapturePermission() const { return m_hasScreenCapturePermission; }
    bool hasAudioTapPermission() const { return m_hasAudioTapPermission; }
    bool hasCalendarPermission() const { return m_hasCalendarPermission; }
    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }
    const QList<RunningApplication>& availableApps() const { return m_availableApps; }
    bool hasInputMonitoringPermission() const { return m_hasInputMonitoringPermission; }
    // The last advice shown for a missing permission.
    const std::optional<PermissionGuidance>& guidance() const { return m_guidance; }

    // Whether the default output can be captured at all; where it cannot,
    // the screen check stands in for system audio. The last refresh's answer,
    // asked of the desktop the first time.
    bool systemAudioCaptureAvailable();
    // The system-audio grant by that same rule.
    bool hasSystemAudioGrant();

    // Every flag; the screen check stands in for system audio where the
    // output cannot be captured.
    QCoro::Task<> refreshAllPermissions();
    // The flags recording needs, with the quick system-audio check.
    QCoro::Task<> refreshRecordingPermissions();
    QCoro::Task<> checkScreenCapturePermission();
    // Quick: the default output has a monitor.
    void checkAudioTapPermission();
    // Full: the monitor opens and delivers, and is released again.
    QCoro::Task<> verifySystemAudioPermission();
    QCoro::Task<> requestMicrophonePermission();
    QCoro::Task<> requestCalendarPermission();
    void requestInputMonitoringPermission();
    void requestAccessibilityPermission();

    // The advice shown for an anchor.
    static QString guidanceText(const QString& anchor);
    // What calendar access says where the desktop has no calendar store.
    static QString noCalendarStoreText();
    // What `capability` does in `session`, and what to do where it cannot
    // work everywhere.
    static QString sessionAdvice(SessionCapability capability, const SessionCapabilities& session);
    // One short line per capability that needs a step of the user's in
    // `session` (nothing for an X11 session, where all of them work).
    static QString sessionSummary(const SessionCapabilities& session);

Q_SIGNALS:
    void willChange();

private:
    QCoro::Task<bool> offMainThread(bool (PermissionProbes::*probe)());
    void showGuidance(const QString& anchor);
    // The microphone, calendar, accessibility and input flags; false when
    // the model went away meanwhile.
    QCoro::Task<bool> refreshCommonFlags();
    template <typename T> void write(T& field, const T& value);

    std::unique_ptr<PermissionProbes> m_ownProbes;
    PermissionProbes* m_probes;
    bool m_hasMicrophonePermission = false;
    bool m_hasScreenCapturePermission = false;
    bool m_hasAudioTapPermission = false;
    bool m_hasCalendarPermission = false;
    bool m_hasAccessibilityPermission = false;
    QList<RunningApplication> m_availableApps;
    bool m_hasInputMonitoringPermission = false;
    std::optional<PermissionGuidance> m_guidance;
    std::optional<bool> m_systemAudioAvailable;
};

} // namespace corvane
