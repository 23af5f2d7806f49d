#pragma once

#include <QObject>

#include <functional>

namespace corvane {

class UserDefaults;

// Whether the home screen shows the orange card about the dictation hotkey
// that cannot listen to the keyboard, and its two buttons. The dismissal is
// kept in the user defaults until the problem has gone away while the home
// screen was shown. Main thread.
class HotkeyPermissionBannerModel final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* dismissedKey = "hotkey.inputMonitoring.banner.dismissed";

    struct Dependencies {
        UserDefaults* defaults = nullptr; // the standard defaults when null
        // The hotkey manager's flag when the banner is built; later values
        // come through setNeedsInputMonitoring.
        bool needsInputMonitoring = false;
        std::function<void()> openPermissionSettings;
    };

    explicit HotkeyPermissionBannerModel(Dependencies dependencies, QObject* parent = nullptr);

    bool needsInputMonitoring() const { return m_needs; }
    bool isDismissed() const;
    bool isShown() const { return m_needs && !isDismissed(); }
    bool isOnScreen() const { return m_onScreen; }

    // The manager's flag changed.
    void setNeedsInputMonitoring(bool needed);
    // The home screen came on or went off the screen.
    void setOnScreen(bool onScreen);
    // Leaves the card shown: it goes once the manager clears the flag.
    void openSettings();
    void dismiss();

Q_SIGNALS:
    void changed();

private:
    Dependencies m_deps;
    UserDefaults* m_defaults;
    bool m_needs;
    bool m_onScreen = false;
};

} // namespace corvane
