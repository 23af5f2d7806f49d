#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace corvane {

class Accessibility;
class ApplicationWorkspace;
class CloudDictationRoute;
class DictationCoordinator;
class DictationEnhancement;
class DictationHotkeys;
class DictationMicrophone;
class DictationTextDelivery;
class FrontmostApps;
class GlobalHotkeyManager;
class HistoryRetranscription;
class KeyChordPoster;
class LogindSleepInhibitor;
class OnDeviceDictationEngine;
class Pasteboard;
class PortalGlobalShortcuts;
class RemoteDesktopKeyboard;
class ServerDictationCloudRoute;
class ServerDictationEnhancer;
class SessionDetector;
class TextDeliveryFocusedField;
class TextDeliveryInserter;
class TTSCoordinator;

// The application's dictation: the coordinator over the process's
// microphone recorder, hotkey manager, X11 frontmost window, on-device
// recognizer, the service's cloud route and enhancement, text delivery over
// the accessibility bus, the clipboard and XTest, logind's sleep lock,
// history, rules, settings, session and analytics. Main thread; one per
// process.
class ApplicationDictation final : public QObject {
    Q_OBJECT
public:
    explicit ApplicationDictation(GlobalHotkeyManager& hotkeys, QObject* parent = nullptr);
    ~ApplicationDictation() override;

    // The process's dictation once start-up made it; null before.
    static ApplicationDictation* instance();

    DictationCoordinator& coordinator() { return *m_coordinator; }
    // Retries from the history screen.
    HistoryRetranscription& retranscription() { return *m_retranscription; }
    TTSCoordinator& readAloud() { return *m_readAloud; }

private:
    void bindPortalShortcuts(SessionDetector& session);

    std::unique_ptr<DictationHotkeys> m_hotkeys;
    std::unique_ptr<DictationMicrophone> m_microphone;
    std::unique_ptr<FrontmostApps> m_frontmost;
    std::unique_ptr<OnDeviceDictationEngine> m_speech;
    std::unique_ptr<Accessibility> m_accessibility;
    std::unique_ptr<ApplicationWorkspace> m_workspace;
    std::unique_ptr<Pasteboard> m_pasteboard;
    // On a Wayland session; before the keys that use it.
    std::unique_ptr<RemoteDesktopKeyboard> m_portalKeyboard;
    std::unique_ptr<KeyChordPoster> m_keys;
    std::unique_ptr<DictationTextDelivery> m_delivery;
    std::unique_ptr<TextDeliveryInserter> m_inserter;
    std::unique_ptr<TextDeliveryFocusedField> m_focusedField;
    std::unique_ptr<CloudDictationRoute> m_cloud;
    std::unique_ptr<DictationEnhancement> m_enhancement;
    std::unique_ptr<ServerDictationCloudRoute> m_cloudRoute;
    std::unique_ptr<ServerDictationEnhancer> m_enhancer;
    std::unique_ptr<LogindSleepInhibitor> m_sleepInhibitor;
    std::unique_ptr<DictationCoordinator> m_coordinator;
    std::unique_ptr<HistoryRetranscription> m_retranscription;
    GlobalHotkeyManager& m_hotkeyManager;
    // KDE on Wayland: the dictation hotkey through the desktop's portal.
    std::unique_ptr<PortalGlobalShortcuts> m_portalShortcuts;
    qint64 m_portalPressMs = 0;
    std::unique_ptr<TTSCoordinator> m_readAloud;
};

} // namespace corvane
