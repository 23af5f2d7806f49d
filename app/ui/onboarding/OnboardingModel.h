#pragma once

#include "app/server/generated/APITranscription.h"
#include "core/async/CancellationToken.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

class PermissionsModel;
class UserDefaults;

// The onboarding steps after the tour: the hotkeys and read-aloud voice with
// the Accessibility grant, then the recording, input and calendar grants.
// It stores only the chosen voice; finishing is the caller's `onComplete`.
// Main thread.
class OnboardingModel : public QObject {
    Q_OBJECT
public:
    enum class PermissionRowKind { systemAudio, microphone, inputMonitoring, calendar };

    // One row of the permissions card; titles and subtitles are string keys.
    struct PermissionRowState {
        PermissionRowKind kind;
        QString icon;
        QString title;
        QString subtitle;
        bool isRequired = false;
        bool isGranted = false;
    };

    // The six flags of the permissions model and whether the default output
    // can be captured.
    struct Grants {
        bool microphone = false;
        bool screenCapture = false;
        bool audioTap = false;
        bool calendar = false;
        bool accessibility = false;
        bool inputMonitoring = false;
    };

    struct Dependencies {
        PermissionsModel* permissions = nullptr; // required
        UserDefaults* defaults = nullptr; // standard when null
        // Display texts of the dictation and read-aloud hotkeys.
        std::function<QString()> dictationHotkey;
        std::function<QString()> readAloudHotkey;
        std::function<void()> onComplete;
    };

    explicit OnboardingModel(Dependencies dependencies, QObject* parent = nullptr);
    ~OnboardingModel() override;

    // Microphone and system audio; where the output cannot be captured, the
    // screen check is the system-audio grant. Calendar and input never count.
    static bool requiredPermissionsGranted(const Grants& grants, bool systemAudioCaptureAvailable);
    bool requiredPermissionsGranted() const;
    bool systemAudioCaptureAvailable() const;

    bool showPermissionsStep() const { return m_showPermissionsStep; }
    bool appeared() const { return m_appeared; }
    bool awaitingSettingsReturn() const { return m_awaitingSettingsReturn; }
    const QList<APIVoiceDto>& availableVoices() const { return m_availableVoices; }
    const QString& selectedVoiceId() const { return m_selectedVoiceId; }

    QString dictationHotkeyText() const;
    QString readAloudHotkeyText() const;
    bool hasAccessibilityPermission() const;
    QList<PermissionRowState> permissionRows() const;
    // The finish button's string key and enabled state, and whether the hint
    // under it shows.
    QString finishTitleKey() const;
    bool finishEnabled() const { return requiredPermissionsGranted(); }
    bool showsRequiredHint() const { return !requiredPermissionsGranted(); }
    // What to check for the last grant that stayed missing, while it does;
    // stands in for the privacy pane the grant would open. Empty otherwise.
    QString guidanceLine() const;
    std::optional<QString> guidanceAnchor() const;

    // The user's pick in the voice picker; written to the defaults at once.
    void setSelectedVoiceId(const QString& voiceId);

    // The first card came on screen: loads the voices until it goes.
    void featuresStepAppeared();
    void featuresStepDisappeared();
    // No way back.
    void continueToPermissions();
    // The permissions card came on screen: re-reads the flags and finishes
    // when the required ones are there.
    void permissionsStepAppeared();
    void grant(PermissionRowKind row);
    void grantAccessibility();
    // The application became active again.
    void applicationBecameActive();
    // The finish button.
    void finish();

Q_SIGNALS:
    // A flag, the step, the voices, the selection or the guidance changed.
    void changed();
    void showPermissionsStepChanged(bool show);
    void appearedChanged(bool appeared);

private:
    QCoro::Task<> loadVoices(CancellationToken cancellation);
    QCoro::Task<> runGrant(PermissionRowKind row);
    QCoro::Task<> refreshOnAppearance();
    QCoro::Task<> refreshAfterReturn();
    void applyVoices(const QList<APIVoiceDto>& voices);
    void complete();
    bool rowGranted(PermissionRowKind row) const;
    void setGuidance(std::optional<QString> anchor);
    Grants grants() const;

    Dependencies m_deps;
    PermissionsModel& m_permissions;
    UserDefaults& m_defaults;
    bool m_showPermissionsStep = false;
    bool m_appeared = false;
    bool m_awaitingSettingsReturn = false;
    bool m_returnRefreshRunning = false;
    bool m_completed = false;
    QList<APIVoiceDto> m_availableVoices;
    QString m_selectedVoiceId;
    std::optional<CancellationToken> m_voiceLoad;
    std::optional<QString> m_guidanceAnchor;
};

} // namespace corvane
