/*
 * Declares the widget that ties one HotkeySettingsViewModel to the controls of the hotkey
 * settings. Services go into the constructor and hotkey state is read from the model; the fields
 * declared here are pointers, one to that model and the rest to widgets, menus and an action. The
 * public accessors hand those pointers out unchanged, so other code can look at a control without
 * a search through the widget tree. A pointer is null until the view has set it.
 */
#pragma once

#include "app/ui/settings/SettingsSectionContainer.h"
#include "app/ui/settings/hotkeys/HotkeySettingsViewModel.h"

class QAction;
class QMenu;

namespace corvane {
struct SettingsEnvironment;
}

namespace corvane::SettingsUI {

// Forward declarations are enough because this header names these types only through pointers.
// Code that calls a member on what an accessor returns has to include that type's own header.
class HotkeyChip;
class ScreenRecordingShortcutSettings;
class SettingsChoiceMenu;
class SettingsGroup;
class SettingsLabel;
class WorkspaceControlButton;
class WorkspaceMenuLabel;

// The Keyboard Shortcuts pane: the dictation hotkey with its mode and the
// single-key choices, the screen-recording shortcut, the YouTube import's
// shortcut, the read-aloud hotkey and voice, the capture hints and the
// warnings of a listener that cannot work.
class HotkeySettingsView : public SettingsSectionContainer {
    Q_OBJECT
public:
    // Services that are left empty are filled in by the model's constructor, so a caller supplies
    // just the ones it wants to replace.
    explicit HotkeySettingsView(HotkeySettingsViewModel::Services services, QWidget* parent = nullptr);
    ~HotkeySettingsView() override;

    // The settings window's pane, over the environment's hotkey manager, the
    // shared shortcut manager and the read-aloud coordinator.
    static QWidget* make(const SettingsEnvironment& environment, QWidget* parent);

    // Dereferences m_model without a check, so it may be called only once the constructor has set
    // the pointer.
    HotkeySettingsViewModel& model() { return *m_model; }
    // The accessors from here down are const, but what they point to is not: a caller can alter
    // the view's own widgets through them.
    HotkeyChip* dictationChip() const { return m_dictationChip; }
    SettingsLabel* dictationSubtitle() const { return m_dictationSubtitle; }
    WorkspaceControlButton* dictationChange() const { return m_dictationChange; }
    WorkspaceControlButton* dictationReset() const { return m_dictationReset; }
    SettingsChoiceMenu* modePicker() const { return m_modePicker; }
    SettingsLabel* modeNote() const { return m_modeNote; }
    WorkspaceMenuLabel* singleKey() const { return m_singleKey; }
    QMenu* singleKeyMenu() const { return m_singleKeyMenu; }
    QAction* functionKeyAction() const { return m_functionKey; }
    ScreenRecordingShortcutSettings* shortcutGroup() const { return m_shortcutGroup; }
    HotkeyChip* youTubeChip() const { return m_youTubeChip; }
    SettingsGroup* readAloudGroup() const { return m_readAloudGroup; }
    HotkeyChip* ttsChip() const { return m_ttsChip; }
    WorkspaceControlButton* ttsChange() const { return m_ttsChange; }
    WorkspaceControlButton* ttsReset() const { return m_ttsReset; }
    SettingsChoiceMenu* voicePicker() const { return m_voicePicker; }
    WorkspaceControlButton* previewButton() const { return m_preview; }
    QWidget* ttsCaptureHint() const { return m_ttsHint; }
    QWidget* permissionWarning() const { return m_permissionWarning; }
    QWidget* backgroundWarning() const { return m_backgroundWarning; }
    SettingsLabel* guidance() const { return m_guidance; }
    QWidget* dictationCaptureHint() const { return m_dictationHint; }
    SettingsGroup* sessionGroup() const { return m_sessionGroup; }
    SettingsLabel* sessionText() const { return m_sessionText; }
    WorkspaceControlButton* addDesktopShortcutsButton() const { return m_addDesktopShortcuts; }
    QWidget* takenWarning() const { return m_takenWarning; }
    SettingsLabel* takenText() const { return m_takenText; }

protected:
    // Qt calls this for objects on which the view was installed as a filter. Returning true ends
    // the event there; returning false lets the watched object have it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    // The one pointer without a null default: the constructor must set it, or model() reads an
    // indeterminate value.
    HotkeySettingsViewModel* m_model;
    HotkeyChip* m_dictationChip = nullptr;
    SettingsLabel* m_dictationSubtitle = nullptr;
    WorkspaceControlButton* m_dictationChange = nullptr;
    WorkspaceControlButton* m_dictationReset = nullptr;
    SettingsChoiceMenu* m_modePicker = nullptr;
    SettingsLabel* m_modeNote = nullptr;
    WorkspaceMenuLabel* m_singleKey = nullptr;
    QMenu* m_singleKeyMenu = nullptr;
    QAction* m_functionKey = nullptr;
    ScreenRecordingShortcutSettings* m_shortcutGroup = nullptr;
    HotkeyChip* m_youTubeChip = nullptr;
    SettingsGroup* m_readAloudGroup = nullptr;
    HotkeyChip* m_ttsChip = nullptr;
    WorkspaceControlButton* m_ttsChange = nullptr;
    WorkspaceControlButton* m_ttsReset = nullptr;
    SettingsChoiceMenu* m_voicePicker = nullptr;
    WorkspaceControlButton* m_preview = nullptr;
    QWidget* m_ttsHint = nullptr;
    QWidget* m_permissionWarning = nullptr;
    QWidget* m_backgroundWarning = nullptr;
    SettingsLabel* m_guidance = nullptr;
    QWidget* m_dictationHint = nullptr;
    SettingsGroup* m_sessionGroup = nullptr;
    SettingsLabel* m_sessionText = nullptr;
    WorkspaceControlButton* m_addDesktopShortcuts = nullptr;
    QWidget* m_takenWarning = nullptr;
    SettingsLabel* m_takenText = nullptr;
};

} // namespace corvane::SettingsUI
