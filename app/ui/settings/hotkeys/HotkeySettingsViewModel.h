#pragma once

#include "app/hotkeys/DesktopHotkeys.h"
#include "app/hotkeys/HotkeyConfig.h"
#include "app/server/generated/APITranscription.h"
#include "app/ui/settings/hotkeys/HotkeySettingsHotkeys.h"
#include "app/ui/settings/hotkeys/HotkeySettingsReadAloud.h"
#include "app/ui/settings/hotkeys/HotkeySettingsShortcut.h"
#include "app/ui/settings/hotkeys/VoicePreviewPlayer.h"
#include "core/async/CancellationToken.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class GlobalHotkeyManager;
class ScreenRecordingShortcutManager;
class TTSCoordinator;
class UserDefaults;

// The Keyboard Shortcuts pane's state and actions: the dictation and
// read-aloud hotkeys with their captures, the screen-recording shortcut, the
// warnings of a listener that cannot work, and the read-aloud voice with its
// preview. It owns no hotkey logic: the managers capture, check and store.
// Main thread.
class HotkeySettingsViewModel : public QObject {
    Q_OBJECT
public:
    using VoiceRequest = std::function<QCoro::Task<QList<APIVoiceDto>>(CancellationToken cancellation)>;

    using Hotkeys = HotkeySettingsHotkeys;
    using Shortcut = HotkeySettingsShortcut;
    using ReadAloud = HotkeySettingsReadAloud;
    using PreviewPlayer = VoicePreviewPlayer;

    struct Services {
        std::shared_ptr<Hotkeys> hotkeys;
        std::shared_ptr<Shortcut> shortcut;
        std::shared_ptr<ReadAloud> readAloud; // none: no sample is spoken
        // Made when a recording is played; QMediaPlayer when empty.
        std::function<std::unique_ptr<PreviewPlayer>()> makePlayer;
        VoiceRequest fetchVoices; // "/tts/voices" through the REST client when empty
        UserDefaults* defaults = nullptr; // the standard defaults when null
        std::function<void()> beep; // QApplication::beep when empty
        QString youTubeShortcut; // the import command's when empty
        // What this desktop session does for global keys; the process's
        // detection and the desktop's own shortcut settings when null.
        std::shared_ptr<DesktopHotkeys> desktop;

        // Over the process's managers and read-aloud coordinator; a null
        // manager or coordinator gets an idle stand-in.
        static Services standard(
            GlobalHotkeyManager* hotkeys, ScreenRecordingShortcutManager* shortcut, TTSCoordinator* readAloud);
    };

    enum class SingleKey { option, control, function };

    explicit HotkeySettingsViewModel(Services services, QObject* parent = nullptr);
    ~HotkeySettingsViewModel() override;

    static HotkeyConfig singleKeyHotkey(SingleKey key);
    static HotkeyConfig defaultShortcut();

    // Dictation.
    HotkeyConfig currentHotkey() const;
    bool isRecordingHotkey() const;
    // "hotkey.mode_hold" for a modifier-only or hold hotkey.
    QString dictationSubtitle() const;
    // What the mode picker shows: hold for a modifier-only hotkey.
    DictationHotkeyMode recordingMode() const;
    bool isRecordingModeEnabled() const;
    // Holding the hotkey can work: not where the desktop's own shortcut
    // starts dictation, which tells a press and never a release.
    bool canHold() const { return !usesDesktopShortcut(); }
    // Why the mode picker offers only pressing to start and stop; empty
    // where holding works.
    QString recordingModeNote() const;
    bool canResetDictationHotkey() const;
    void changeDictationHotkey();
    void cancelDictationCapture();
    void resetDictationHotkey();
    void setRecordingMode(DictationHotkeyMode mode);
    void useSingleKey(SingleKey key);
    // Fn is read only from a Logitech keyboard's own reports.
    bool isFunctionKeyAvailable() const { return m_functionKeyAvailable; }

    // Read-aloud.
    HotkeyConfig ttsHotkey() const;
    bool isRecordingTtsHotkey() const;
    bool canResetTtsHotkey() const;
    void changeTtsHotkey();
    void cancelTtsCapture();
    void resetTtsHotkey();

    // The screen-recording shortcut.
    HotkeyConfig shortcut() const;
    bool isCapturingShortcut() const;
    std::optional<QString> registrationError() const;
    bool canResetShortcut() const;
    void toggleShortcutCapture();
    void resetShortcut();
    // The group left the view: a running capture ends.
    void shortcutGroupDisappeared();

    QString youTubeShortcut() const { return m_youTubeShortcut; }

    // This desktop session.
    // The session's keys come from the desktop's own shortcuts (GNOME on
    // Wayland); the dictation hotkey then toggles.
    bool usesDesktopShortcut() const;
    // What of the desktop's takes the dictation hotkey first, as the user
    // reads it; nothing when the chord is free.
    std::optional<QString> hotkeyTakenBy() const;
    bool canAddDesktopShortcuts() const;
    bool desktopShortcutsAdded() const;
    // What the session group says, all told.
    QString desktopShortcutText() const;
    void addDesktopShortcuts();

    // Warnings.
    bool showsPermissionWarning() const;
    bool showsBackgroundWarning() const;
    void openPermissionSettings();
    void retryListening();
    // What to check, once "Open Settings" was pressed; empty before.
    const QString& permissionGuidance() const { return m_guidance; }

    // The voice.
    const QList<APIVoiceDto>& availableVoices() const { return m_voices; }
    const QString& selectedVoiceId() const { return m_selectedVoiceId; }
    // A choice of the picker; stored at once.
    void setSelectedVoiceId(const QString& voiceId);
    // The read-aloud group came into view (loads the voices) or left it.
    void readAloudGroupAppeared();
    void readAloudGroupDisappeared();
    bool isLoadingVoices() const { return m_voiceLoad.has_value(); }
    bool isPreviewPlaying() const { return m_isPreviewPlaying; }
    bool isPlayingRecording() const { return m_player != nullptr; }
    void togglePreview();
    // "Hey, I'm <name>. I can read your notes aloud."
    static QString sampleText(const QString& voiceName);
    // A preview address the player may open: http or https only.
    static std::optional<QUrl> previewAddress(const std::optional<QString>& previewURL);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> loadVoices(CancellationToken cancellation);
    void applyVoices(const QList<APIVoiceDto>& voices);
    void storeVoiceId(const QString& voiceId);
    void stopPreview();
    void beep();

    Services m_services;
    UserDefaults& m_defaults;
    QString m_youTubeShortcut;
    bool m_functionKeyAvailable = false;
    QString m_guidance;
    bool m_desktopShortcutsFailed = false;
    // What the last writing of the desktop's shortcuts chose for dictation
    // in place of a chord the desktop holds ("Alt+Space belongs to …").
    QString m_desktopChordNote;
    // The chords the desktop's entries were last given, to follow a change.
    std::optional<HotkeyConfig> m_desktopDictation;
    std::optional<HotkeyConfig> m_desktopScreenRecording;
    bool m_writingDesktopShortcuts = false;
    void writeDesktopShortcuts();
    void followDesktopShortcuts();
    QList<APIVoiceDto> m_voices;
    QString m_selectedVoiceId;
    std::optional<CancellationToken> m_voiceLoad;
    std::unique_ptr<PreviewPlayer> m_player;
    bool m_isPreviewPlaying = false;
};

} // namespace corvane
