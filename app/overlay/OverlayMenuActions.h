#pragma once

#include <QObject>

#include <functional>

class QMenu;
class QWidget;

namespace corvane {

class UISettings;

// What the right-click menus of the floating overlays do, and the menus
// themselves: each switches its overlay's setting and brings the main window
// forward. The menus are built anew on every right click, so the check mark
// shows the setting as it is when the menu opens. Main thread.
class OverlayMenuActions final : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        UISettings* ui = nullptr; // default: the shared settings' group
        // Raises and activates the main window; the window wiring hands it in.
        std::function<void()> openMainWindow;
    };

    // The process's one instance, over the shared settings; the window wiring
    // gives it the main window's opener.
    static OverlayMenuActions& shared();

    OverlayMenuActions();
    explicit OverlayMenuActions(Dependencies dependencies, QObject* parent = nullptr);

    void setOpenMainWindow(std::function<void()> open) { m_deps.openMainWindow = std::move(open); }

    // The items' actions.
    void toggleDictationHint();
    void toggleRecordingOverlay();
    void openApp();

    // Three items: the overlay's toggle (checked from the setting now), a
    // separator, and "Open Corvane". The caller owns the menu.
    QMenu* makeDictationPillMenu(QWidget* parent = nullptr);
    QMenu* makeRecordingWidgetMenu(QWidget* parent = nullptr);

private:
    UISettings& ui() const;
    QMenu* makeMenu(QWidget* parent, const QString& title, bool checked, void (OverlayMenuActions::*toggle)());

    Dependencies m_deps;
};

} // namespace corvane
