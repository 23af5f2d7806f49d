#pragma once

#include "app/diagnostics/RemoteLogSink.h"
#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "app/screen-recording/ScreenRecordingShortcutManager.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace corvane {

class UserDefaults;

// The dashboard's dismissible introduction to area recording: whether it is
// dismissed (kept for good in the defaults), its one exposure report per
// card, the start press and what the shortcut part shows. A card is one
// place on the dashboard; a new card reports its exposure again. Main thread.
class ScreenRecordingDiscoveryCard : public QObject {
    Q_OBJECT
public:
    using Phase = ScreenAreaRecordingCoordinator::Phase;

    struct Dependencies {
        // The shared coordinator when null.
        ScreenAreaRecordingCoordinator* recording = nullptr;
        // The shared shortcut manager when null.
        ScreenRecordingShortcutManager* shortcuts = nullptr;
        // The standard defaults when null.
        UserDefaults* defaults = nullptr;
        // Where the two usage events go; the shared remote logger when empty.
        RemoteLogSink log;
        // Inside a test program or with "-screenshots" no event is sent.
        std::optional<bool> hostedByTestRunner;
        std::optional<bool> screenshotMode;
    };

    // No product prefix: the one key of this card, only ever written true.
    static constexpr const char* dismissedKey = "screenRecording.discovery.dismissed";
    static constexpr const char* usageSource = "dashboard";

    enum class ShortcutPart { error, hidden, chip };

    // The shared coordinator, shortcut manager, defaults and remote logger.
    explicit ScreenRecordingDiscoveryCard(QObject* parent = nullptr);
    explicit ScreenRecordingDiscoveryCard(Dependencies dependencies, QObject* parent = nullptr);

    bool isDismissed() const { return m_isDismissed; }
    const QString& exposureID() const { return m_exposureID; }
    bool reportedExposure() const { return m_reportedExposure; }

    // The appear step, on every showing: reads the key again, and reports
    // the card's one exposure while it is not dismissed.
    void reportExposure();
    // Reported, stored for good, and the card goes.
    void dismiss();
    // The start button: a new run from the dashboard, unless busy.
    void beginRecording();
    bool isStartEnabled() const;

    // What the shortcut part shows now.
    ShortcutPart shortcutPart() const;
    QString registrationErrorText() const;
    QString shortcutText() const;


    ScreenAreaRecordingCoordinator* recording() const { return m_recording; }
    ScreenRecordingShortcutManager* shortcuts() const { return m_shortcuts; }

Q_SIGNALS:
    // The dismissed state, the start rule or the shortcut part changed.
    void changed();

private:
    void send(const QString& event) const;

    QPointer<ScreenAreaRecordingCoordinator> m_recording;
    QPointer<ScreenRecordingShortcutManager> m_shortcuts;
    UserDefaults& m_defaults;
    RemoteLogSink m_log;
    bool m_hostedByTestRunner;
    bool m_screenshotMode;

    bool m_isDismissed;
    QString m_exposureID;
    bool m_reportedExposure = false;
};

} // namespace corvane
