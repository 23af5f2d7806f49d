#pragma once

#include "app/ui/settings/SettingsSectionContainer.h"
#include "app/ui/settings/developer/DeleteAllNotesRun.h"
#include "app/ui/settings/developer/DeveloperViewModel.h"
#include "app/ui/settings/developer/ProcessRunner.h"

// The controls are used here only as pointers, so forward declarations are enough. Code that calls
// into a control it got from a getter must include that control's own header.
class QPlainTextEdit;
class QSlider;

namespace corvane {
struct SettingsEnvironment;
}

namespace corvane::SettingsUI {

class DangerZoneView;
class ErrorTestingView;
class PermissionTestingView;
class SettingsChoiceMenu;
class SettingsLabel;
class SettingsSwitch;
class SettingsSymbol;
class WorkspaceControlButton;

// The Developer pane: the server environment, the meeting transcription
// options sent to the server, the diagnostic switches, the onboarding
// resets, and the testing tools. The settings window builds it only for its
// developer section, which its list never shows.
class DeveloperSettingsView : public SettingsSectionContainer {
    Q_OBJECT
public:
    // The unique_ptr member makes this struct move-only: a caller has to build it in place or pass
    // it with std::move.
    struct Services {
        DeveloperViewModel::Services model;
        DeleteAllNotesRun::Services deletion;
        std::unique_ptr<ProcessRunner> runner; // the system's when null
    };

    // The view model keeps references to both settings objects, so they must outlive the pane.
    DeveloperSettingsView(DeveloperSettings& developer, MeetingSettings& meeting, Services services,
        QWidget* parent = nullptr);

    // Returns a plain QWidget and takes only the environment, so the caller needs neither this
    // class's type nor its Services.
    static QWidget* make(const SettingsEnvironment& environment, QWidget* parent);

    // Dereferences without a check, so it is valid only once the constructor has set the model.
    DeveloperViewModel& model() { return *m_model; }
    SettingsChoiceMenu* environmentPicker() const { return m_environment; }
    SettingsLabel* serverHost() const { return m_host; }
    SettingsSymbol* serverSymbol() const { return m_serverSymbol; }
    QWidget* productionWarning() const { return m_warning; }
    SettingsChoiceMenu* chunkSourcePicker() const { return m_chunkSource; }
    SettingsSymbol* chunkSourceSymbol() const { return m_chunkSymbol; }
    SettingsLabel* chunkSourceSubtitle() const { return m_chunkSubtitle; }
    SettingsChoiceMenu* diarizationPicker() const { return m_diarization; }
    SettingsLabel* speakersText() const { return m_speakers; }
    QSlider* speakersSlider() const { return m_slider; }
    SettingsSwitch* postProcessSwitch() const { return m_postProcess; }
    QWidget* promptEditor() const { return m_promptEditor; }
    QPlainTextEdit* promptText() const { return m_prompt; }
    SettingsSwitch* screenshotsSwitch() const { return m_screenshots; }
    SettingsSwitch* preserveSwitch() const { return m_preserve; }
    WorkspaceControlButton* resetMeetingButton() const { return m_resetMeeting; }
    ErrorTestingView* errorTesting() const { return m_errorTesting; }
    PermissionTestingView* permissionTesting() const { return m_permissionTesting; }
    DangerZoneView* dangerZone() const { return m_dangerZone; }

private:
    void refresh();

    // The one pointer here without a null default, so the constructor has to set it before
    // anything reads it.
    DeveloperViewModel* m_model;
    SettingsChoiceMenu* m_environment = nullptr;
    SettingsLabel* m_host = nullptr;
    SettingsSymbol* m_serverSymbol = nullptr;
    QWidget* m_warningDivider = nullptr;
    QWidget* m_warning = nullptr;
    SettingsChoiceMenu* m_chunkSource = nullptr;
    SettingsSymbol* m_chunkSymbol = nullptr;
    SettingsLabel* m_chunkSubtitle = nullptr;
    SettingsChoiceMenu* m_diarization = nullptr;
    SettingsLabel* m_speakers = nullptr;
    // The model's side of this value runs from 0 to 10, where 0 stands for no stored number.
    QSlider* m_slider = nullptr;
    SettingsSwitch* m_postProcess = nullptr;
    QWidget* m_promptDivider = nullptr;
    QWidget* m_promptEditor = nullptr;
    QPlainTextEdit* m_prompt = nullptr;
    SettingsSwitch* m_screenshots = nullptr;
    SettingsSwitch* m_preserve = nullptr;
    WorkspaceControlButton* m_resetMeeting = nullptr;
    ErrorTestingView* m_errorTesting = nullptr;
    PermissionTestingView* m_permissionTesting = nullptr;
    DangerZoneView* m_dangerZone = nullptr;
};

} // namespace corvane::SettingsUI
