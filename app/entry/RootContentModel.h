#pragma once

#include "app/diagnostics/RemoteLogSink.h"
#include "app/settings/HotkeyValidation.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

class AnalyticsService;
class Clock;
class HotkeyManaging;
class ProviderSelectionCoordinator;
class SceneServices;
class UserDefaults;

// The main window's root content: which screen it shows, its theme and
// accent, and the pieces that hang on the main view (launch task, hotkey
// check, dialogs, activation log, YouTube overlay follow-up). Main thread.
class RootContentModel : public QObject {
    Q_OBJECT
public:
    enum class Screen {
        empty, // under the test runner: nothing shown, nothing started
        screenshotMain, // the main view without its launch task and handlers
        signIn,
        tour,
        onboarding,
        main,
    };
    enum class ColorScheme { system, light, dark };

    struct Inputs {
        bool runningUnderTests = false;
        bool screenshotMode = false;
        bool signedIn = false;
        bool hasSeenTour = false;
        bool hasLaunchedBefore = false; // "io.velbor.corvane.hasLaunchedBefore"
        bool hasCompletedOnboarding = false;
    };
    // The first rule that holds decides.
    static Screen choose(const Inputs& inputs);
    // "Light", "Dark"; anything else follows the desktop.
    static ColorScheme colorScheme(const QString& themeRawValue);
    // The named accent colours; an unknown text is blue.
    static QColor accentColor(const QString& accentRawValue);

    // One button of a dialog, in the order shown.
    struct DialogButton {
        enum class Role { normal, defaultAction, destructive, cancel };
        QString text;
        Role role = Role::normal;
        bool enabled = true;
        std::function<void()> action;
    };
    struct Dialog {
        QString title;
        QString message;
        QList<DialogButton> buttons;
    };

    struct Dependencies {
        UserDefaults* defaults = nullptr; // standard when null
        Clock* clock = nullptr; // system when null
        AnalyticsService* analytics = nullptr; // shared when null
        RemoteLogSink log; // shared when empty
        HotkeyManaging* hotkeys = nullptr; // required
        SceneServices* scene = nullptr; // required
        ProviderSelectionCoordinator* providerSelection = nullptr; // required
        bool runningUnderTests = false;
        bool screenshotMode = false;
        // The main view's launch task, started each time the main view is shown.
        std::function<void()> launchTask;
    };

    explicit RootContentModel(Dependencies dependencies, QObject* parent = nullptr);
    ~RootContentModel() override;

    Screen screen() const { return m_screen; }
    ColorScheme colorScheme() const;
    QColor accentColor() const;

    // The window is on screen: from now on the main view's appearance counts.
    void activate();
    void setSignedIn(bool signedIn);
    bool hasSeenTour() const { return m_hasSeenTour; }
    void setHasSeenTour(bool seen);
    bool needsHotkeyValidation() const { return m_needsHotkeyValidation; }
    void setNeedsHotkeyValidation(bool needed) { m_needsHotkeyValidation = needed; }
    bool showHotkeyConflictAlert() const { return m_showHotkeyConflictAlert; }
    void setShowHotkeyConflictAlert(bool show);
    // Re-reads the persisted inputs (theme, accent, onboarding, tour keys).
    void refresh();

    // Screen actions.
    void completeTour();
    void tourAppeared();
    void completeOnboarding();
    void applicationBecameActive();

    // The dialogs of the main view, as shown now.
    Dialog transcriptionMethodDialog() const;
    Dialog shortcutConflictAlert() const;
    Dialog accessibilityResetAlert() const;

Q_SIGNALS:
    void screenChanged(RootContentModel::Screen screen);
    void appearanceChanged();
    void showHotkeyConflictAlertChanged(bool show);
    // The main view was shown to a signed-in, onboarded user.
    void mainViewShown();

private:
    void evaluate();
    void mainViewAppeared();
    void youTubeTranscribingChanged(bool transcribing);
    bool isMainViewDecorated() const { return m_active && m_screen == Screen::main; }

    Dependencies m_deps;
    UserDefaults& m_defaults;
    Clock& m_clock;
    AnalyticsService& m_analytics;
    HotkeyValidation m_hotkeyValidation;
    Screen m_screen = Screen::empty;
    bool m_active = false;
    bool m_signedIn = false;
    bool m_hasSeenTour = false;
    bool m_needsHotkeyValidation = false;
    bool m_showHotkeyConflictAlert = false;
};

} // namespace corvane
