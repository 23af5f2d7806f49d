#pragma once

#include <QObject>

#include <memory>

namespace corvane {

class DictationCoordinator;
class DictationHotkeys;
class DictationMicrophone;
class FrontmostApps;
class GlobalHotkeyManager;
class OnDeviceDictationEngine;

// The application's dictation: the coordinator over the process's
// microphone recorder, hotkey manager, X11 frontmost window, on-device
// recognizer, history, rules, settings, session and analytics. Parts not
// built yet (field reading, text insertion, the cloud route, enhancement)
// are empty seams here. Main thread; one per process.
class ApplicationDictation final : public QObject {
    Q_OBJECT
public:
    explicit ApplicationDictation(GlobalHotkeyManager& hotkeys, QObject* parent = nullptr);
    ~ApplicationDictation() override;

    // The process's dictation once start-up made it; null before.
    static ApplicationDictation* instance();

    DictationCoordinator& coordinator() { return *m_coordinator; }

private:
    std::unique_ptr<DictationHotkeys> m_hotkeys;
    std::unique_ptr<DictationMicrophone> m_microphone;
    std::unique_ptr<FrontmostApps> m_frontmost;
    std::unique_ptr<OnDeviceDictationEngine> m_speech;
    std::unique_ptr<DictationCoordinator> m_coordinator;
};

} // namespace corvane
