#pragma once

#include <QIcon>
#include <QObject>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace corvane {

class SceneServices;

// The menu-bar extra: a tray icon that shows whether anything records (a
// meeting or note recording, or a screen recording in its recording phase),
// opening the panel when clicked. Without a tray on the desktop there is no
// icon, and one log line says so. Main thread.
class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> openMainWindow;
        std::function<void()> quit;
    };

    // `trayAvailable` is whether the desktop has a tray to put the icon in.
    MenuBarExtra(SceneServices& scene, Actions actions, bool trayAvailable, QObject* parent = nullptr);
    ~MenuBarExtra() override;

    bool isRecording() const;
    // Null without a tray.
    QSystemTrayIcon* trayIcon() const { return m_tray.get(); }

    // The label's icon, drawn at `size` pixels.
    static QIcon icon(bool recording, int size = 64);

    // Brings the main window back from hidden or minimised, raises it and
    // gives it the focus; nothing without a window.
    static void openMainWindow(QWidget* window);

private:
    void update();

    SceneServices& m_scene;
    Actions m_actions;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    bool m_shownRecording = false;
};

} // namespace corvane
