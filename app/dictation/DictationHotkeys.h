/*
 * Separates the dictation's view of the hotkeys into an abstract interface and a thin adapter over
 * GlobalHotkeyManager. Commands and questions go down through the virtual methods, while hotkey
 * events come back through the callbacks given to installCallbacks.
 */
#pragma once

#include <QString>

#include <functional>

namespace corvane {

// A forward declaration is enough here, since the header only binds a reference to the manager.
class GlobalHotkeyManager;

// What the dictation coordinator needs of the global hotkey manager. Main
// thread.
class DictationHotkeys {
public:
    struct Callbacks {
        std::function<void()> start;
        std::function<void()> stop;
        std::function<void(const QString& episodeId, const QString& outcome)> watchdogRecovery;
        std::function<void()> cancel;
    };

    virtual ~DictationHotkeys() = default;
    virtual void refreshPermissionStatus() = 0;
    virtual void installCallbacks(Callbacks callbacks) = 0;
    virtual bool checkCodeSignatureChange() = 0;
    virtual void ensureListening(const QString& reason) = 0;
    // The listener is there, valid and enabled.
    virtual bool isTapHealthy() const = 0;
    virtual bool hasAccessibilityPermission() const = 0;
    virtual void setNeedsPermissionReset(bool value) = 0;
    // `awaitingRelease`: the key still held is ignored when released.
    virtual void resetHoldState(bool awaitingRelease) = 0;
};

class GlobalHotkeyDictation final : public DictationHotkeys {
public:
    explicit GlobalHotkeyDictation(GlobalHotkeyManager& manager)
        : m_manager(manager)
    {
    }
    void refreshPermissionStatus() override;
    void installCallbacks(Callbacks callbacks) override;
    bool checkCodeSignatureChange() override;
    void ensureListening(const QString& reason) override;
    bool isTapHealthy() const override;
    bool hasAccessibilityPermission() const override;
    void setNeedsPermissionReset(bool value) override;
    void resetHoldState(bool awaitingRelease) override;

private:
    // Not owned: the manager must outlive this object. Destroying the adapter does not take the
    // installed callbacks back, so what they capture must stay valid for as long as the manager
    // may call them.
    GlobalHotkeyManager& m_manager;
};

} // namespace corvane
