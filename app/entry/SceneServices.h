#pragma once

#include "app/audio/PermissionsModel.h"
#include "app/hotkeys/HotkeyManaging.h"
#include "app/ui/youtube/YouTubeImportOverlayController.h"

#include <QPointer>

#include <functional>

class QMenuBar;

namespace corvane {

// The grants the onboarding asked for, as the permissions model holds them.
struct PermissionGrants {
    bool microphone = false;
    bool systemAudio = false;
    bool calendar = false;
};

// What the root content and the menu-bar extra need of the parts of the
// application that own the main window, recording, onboarding and imports.
// Until a part is built its call does nothing and its state stays idle.
// Main thread.
class SceneServices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The root store's permissions model; none until the store exists.
    PermissionsModel* permissionsModel() const { return m_permissions ? m_permissions() : nullptr; }
    void setPermissionsSource(std::function<PermissionsModel*()> source) { m_permissions = std::move(source); }
    // The permissions model's grants when onboarding finishes; system audio
    // by the same capture rule the onboarding requires.
    virtual PermissionGrants permissionGrants() const
    {
        PermissionsModel* permissions = permissionsModel();
        if (!permissions)
            return {};
        return { permissions->hasMicrophonePermission(), permissions->hasSystemAudioGrant(),
            permissions->hasCalendarPermission() };
    }
    // Whether the on-device speech model is ready to use.
    virtual bool hasLocalModel() const { return false; }
    // Lets the software updater hold installs while a recording runs.
    virtual void bindRecordingState() { }
    // Opens the settings at the hotkeys pane.
    virtual void requestHotkeySettings() { }
    // Opens the global search palette.
    virtual void requestGlobalSearch() { }
    // The YouTube import prompt the three calls below reach; none: they do
    // nothing.
    void setYouTubeOverlay(YouTubeImportOverlayController* overlay) { m_youTubeOverlay = overlay; }
    // Reads a YouTube link from the clipboard and shows the import overlay.
    virtual void presentYouTubeImportFromClipboard()
    {
        if (m_youTubeOverlay)
            m_youTubeOverlay->presentFromClipboard();
    }
    // The YouTube import overlay: marked transcribing (its auto-dismiss timer
    // stopped) when an import starts, dismissed after one ends.
    virtual void markYouTubeOverlayTranscribing()
    {
        if (!m_youTubeOverlay)
            return;
        m_youTubeOverlay->setTranscribing(true);
        m_youTubeOverlay->invalidateAutoDismissTimer();
    }
    virtual void dismissYouTubeOverlay()
    {
        if (m_youTubeOverlay)
            m_youTubeOverlay->dismiss();
    }
    // Reads the selected text aloud, or stops reading.
    virtual void toggleReadAloud() { }

    // The update, go, recording and help command groups of the menu bar.
    virtual void addUpdateCommands(QMenuBar* bar) { Q_UNUSED(bar); }
    virtual void addGoCommands(QMenuBar* bar) { Q_UNUSED(bar); }
    virtual void addRecordingCommands(QMenuBar* bar) { Q_UNUSED(bar); }
    virtual void addHelpCommands(QMenuBar* bar) { Q_UNUSED(bar); }

    // Whether a meeting or note recording runs, and whether a screen
    // recording is in its recording phase.
    virtual bool isRecording() const { return false; }
    virtual bool isScreenRecording() const { return false; }

Q_SIGNALS:
    void youTubeTranscribingChanged(bool transcribing);
    // Either recording state changed.
    void recordingStateChanged();

private:
    std::function<PermissionsModel*()> m_permissions;
    QPointer<YouTubeImportOverlayController> m_youTubeOverlay;
};

} // namespace corvane
