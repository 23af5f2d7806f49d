#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>

namespace corvane {

class ScreenAreaRecordingCoordinator;
class ScreenRecordingShortcutManager;
class TerminationSignals;

// Starts the screen-recording shortcut when launching ends, and holds a quit
// while a screen recording is selected, running, finishing, reviewed or
// saved, until the coordinator has wound it down; then the application
// quits, without asking again. Every quit request meets the same decision:
// the application's quit (menus, tray, `QCoreApplication::quit`) and the
// session's termination signals. Main thread.
class ScreenRecordingTerminationDelegate : public QObject {
    Q_OBJECT
public:
    // Never `cancel`: a quit is only ever held, not refused.
    enum class TerminateReply { cancel = 0, now = 1, later = 2 };

    struct Dependencies {
        // The shared ones (looked up on each use) when null.
        ScreenAreaRecordingCoordinator* coordinator = nullptr;
        ScreenRecordingShortcutManager* shortcuts = nullptr;
        // Followed when set.
        TerminationSignals* signals = nullptr;
        // Ends the application once the decision allows it;
        // `QCoreApplication::quit` when empty.
        std::function<void()> quit;
    };

    explicit ScreenRecordingTerminationDelegate(Dependencies dependencies, QObject* parent = nullptr);
    ~ScreenRecordingTerminationDelegate() override;

    // Filters the application's quit requests and follows the termination
    // signals from now on.
    void attach();
    void applicationDidFinishLaunching();
    // The decision; `later` has started (or joined) the wind-down.
    TerminateReply applicationShouldTerminate();
    bool isFinishingRecording() const { return m_isFinishingRecording; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ScreenAreaRecordingCoordinator& coordinator() const;
    void handleTerminationSignal();
    QCoro::Task<> finishRecordingThenQuit();
    void terminate();

    QPointer<ScreenAreaRecordingCoordinator> m_coordinator;
    QPointer<ScreenRecordingShortcutManager> m_shortcuts;
    QPointer<TerminationSignals> m_signals;
    std::function<void()> m_quit;
    bool m_isFinishingRecording = false;
    // The allowed quit passes the filter.
    bool m_terminating = false;
    bool m_attached = false;
};

} // namespace corvane
