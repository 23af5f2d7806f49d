#pragma once

#include <QObject>
#include <QWidgetList>

#include <functional>

class QWidget;

namespace corvane {

class Clock;

// The one routine that brings the main window to the front, and the opener
// it falls back on when no main window is left: the tray sets the opener
// when its icon is first shown. Main thread.
class MainWindowOpening final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 followUpDelayMs = 150;
    static constexpr qint64 unhideFollowUpDelayMs = 200;
    static constexpr int minimumWindowWidth = 200;

    struct Dependencies {
        Clock* clock = nullptr; // the real one when null
        // The top-level windows in the order they are tried;
        // `QApplication::topLevelWidgets` when empty.
        std::function<QWidgetList()> windows;
    };

    MainWindowOpening();
    explicit MainWindowOpening(Dependencies dependencies, QObject* parent = nullptr);
    static MainWindowOpening& shared();

    // Shows the main window again, made anew when it is gone; empty until
    // the tray icon is first shown.
    const std::function<void()>& mainWindowOpener() const { return m_opener; }
    void setMainWindowOpener(std::function<void()> opener) { m_opener = std::move(opener); }
    // What stands in for unhiding the application: shows the main window.
    void setUnhide(std::function<void()> unhide) { m_unhide = std::move(unhide); }

    // The first shown or minimised ordinary window wider than 200 px is
    // restored, raised and activated, and `followUp` runs 150 ms later; else
    // the opener, 150 ms; else the unhide, 200 ms.
    void openMainWindow(std::function<void()> followUp = {});

    // An ordinary window (no popup, tool window or always-on-top overlay),
    // shown or minimised, wider than 200 px.
    static bool isMainWindowCandidate(const QWidget* window);

private:
    void later(qint64 delayMs, std::function<void()> followUp);

    Dependencies m_deps;
    Clock& m_clock;
    std::function<void()> m_opener;
    std::function<void()> m_unhide;
};

// The shared routine's `openMainWindow`.
void openMainWindow(std::function<void()> followUp = {});

} // namespace corvane
