#pragma once

#include "app/look/Theme.h"
#include "app/ui/menubar/MenuBarComingUpModel.h"
#include "app/ui/menubar/MenuBarIcon.h"
#include "app/ui/menubar/MenuBarViewModel.h"

#include <QIcon>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace corvane {

class CalendarStore;
class DesktopAnimations;
class MainWindowOpening;
class MeetingSettings;
class MenuBarClock;
class MenuBarView;
class SceneServices;

// The menu-bar extra: a tray icon that shows whether anything records (a
// meeting or note recording, or a screen recording in its recording phase)
// and, in its tooltip, the meeting under way or about to start. A click
// opens the quick-action panel; the context menu carries the same actions
// for hosts that show only menus. Without a tray on the desktop there is no
// icon, and one log line says so. Main thread.
class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        MenuBarViewModel::Dependencies panel;
        MenuBarComingUpModel::Dependencies comingUp;
        // The meeting countdown's events; none when null.
        CalendarStore* calendar = nullptr;
        // Whether only meetings count; they do when null.
        MeetingSettings* meetings = nullptr;
        MenuBarClock* clock = nullptr; // the shared one when null
        MainWindowOpening* opening = nullptr; // the shared one when null
        // Registered as the main window's opener once the icon shows.
        std::function<void()> mainWindowOpener;
        DesktopAnimations* animations = nullptr; // the settings portal's when null
        // The colour the desktop's tray asks icons to draw in; on X11 read
        // from the tray itself when empty.
        std::function<std::optional<QColor>()> trayForeground;
    };

    // `trayAvailable` is whether the desktop has a tray to put the icon in.
    MenuBarExtra(SceneServices& scene, Dependencies dependencies, bool trayAvailable, QObject* parent = nullptr);
    MenuBarExtra(SceneServices& scene, bool trayAvailable);
    ~MenuBarExtra() override;

    bool isRecording() const;
    // Null without a tray.
    QSystemTrayIcon* trayIcon() const { return m_tray.get(); }
    QMenu* contextMenu() const { return m_menu.get(); }
    // Made on first use.
    MenuBarViewModel& panelModel();
    MenuBarView* panel() const;

    // Opens the panel beside the tray icon, or the pointer when the tray
    // does not say where its icon is.
    void showPanel();
    // The context menu's items from the panel's state.
    void rebuildMenu();

private:
    void update();
    MenuBarClock& clock() const;

    SceneServices& m_scene;
    Dependencies m_deps;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::unique_ptr<MenuBarViewModel> m_panelModel;
    std::unique_ptr<MenuBarComingUpModel> m_comingUp;
    QPointer<MenuBarView> m_panel;
    bool m_registeredOpener = false;
    std::optional<std::pair<bool, MenuBarIcon::MenuBarPanel>> m_shownIcon;
    std::optional<ColorScheme> m_panelReadFor;
    MenuBarIcon::MenuBarPanel m_trayPanel;
};

} // namespace corvane
